// Seeded random sequences of the image commands against a model of what was applied and
// undone: after every step the swap file exists exactly while Undo or Redo is available, the
// image equals the model's, and the swap file holds the model's other image.

#include <gtest/gtest.h>

#include <random>

#include "document/ApplyCommand.h"
#include "document/ExchangeWithSwapFile.h"
#include "document/PreviewCommands.h"
#include "document/StatisticsCommands.h"
#include "tests/document/CommandTestSupport.h"

namespace {

struct Model {
  std::unique_ptr<Image> Current;
  std::unique_ptr<Image> Other;  // the image in the swap file, if any
  int ModifiedCount = 0;
  bool Undo = false, Redo = false;
};

class CommandSequence : public CommandTest, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(CommandSequence, KeepsTheInvariantsAfterEveryStep) {
  std::mt19937_64 random(GetParam());
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint64_t>(n)); };
  OpenStarField(document, 24, 16, 3, GetParam());
  Model model;
  model.Current = CopyOf(*document.OpenImage);

  for (int step = 0; step < 150; ++step) {
    FakeCommandHost stepHost(document);
    messages.Shown.clear();
    std::string action;
    switch (pick(9)) {
      case 0:
      case 1: {
        action = "apply";
        auto expected = FilteredCopy(*model.Current, document);
        Apply(document, stepHost);
        model.Other = std::move(model.Current);
        model.Current = std::move(expected);
        model.ModifiedCount += 1;
        model.Undo = true;
        model.Redo = false;
        break;
      }
      case 2: {
        // A fault somewhere in the run: the first clean run tells how many progress calls it has.
        const Fault kind = pick(2) == 0 ? Fault::Abort : Fault::ImageException;
        action = std::string("apply with ") + FaultName(kind);
        const int64_t calls = 4 + 3 * 257 * document.Parameters.Iterations;
        stepHost.InjectAt(pick(static_cast<int>(calls)), kind);
        Apply(document, stepHost);
        if (!stepHost.Injections[0].Fired || (kind == Fault::Abort && stepHost.StatusText != "Process aborted.")) {
          // The fault fell where it could not stop the run: it went through.
          model.Other = std::move(model.Current);
          model.Current = CopyOf(*document.OpenImage);
          model.ModifiedCount += 1;
          model.Undo = true;
          model.Redo = false;
        }
        break;
      }
      case 3:
      case 4:
        action = "undo/redo";
        ExchangeWithSwapFile(document, stepHost);
        if (model.Undo || model.Redo) {
          std::swap(model.Current, model.Other);
          model.ModifiedCount += model.Undo ? -1 : 1;
          std::swap(model.Undo, model.Redo);
        }
        break;
      case 5:
        action = "parameters";
        document.Parameters.Iterations = 1 + pick(2);
        document.Parameters.EnableImageMasks = pick(2) == 0;
        document.Parameters.UniformMask = 0.2f + 0.1f * static_cast<float>(pick(8));
        break;
      case 6:
        action = "preview";
        if (pick(2) == 0) stepHost.InjectAt(pick(200), Fault::Abort);
        Preview(document, stepHost, stepHost.Preview.PreviewImage, stepHost.Preview.PreviewMasks);
        break;
      case 7:
        action = "image statistics";
        ShowImageStatistics(document, stepHost);
        break;
      case 8:
        action = "abort request outside abort mode";
        stepHost.InjectAt(0, Fault::Abort);
        ExchangeWithSwapFile(document, stepHost);
        if (model.Undo || model.Redo) {
          std::swap(model.Current, model.Other);
          model.ModifiedCount += model.Undo ? -1 : 1;
          std::swap(model.Undo, model.Redo);
        }
        break;
    }
    SCOPED_TRACE("step " + std::to_string(step) + ": " + action);
    ASSERT_TRUE(BetweenCommands(document, stepHost));
    ASSERT_EQ(stepHost.BusyDepth, 0);
    ASSERT_TRUE(SameSamples(*document.OpenImage, *model.Current));
    ASSERT_EQ(document.ModifiedCount, model.ModifiedCount);
    ASSERT_EQ(document.UndoAvailable, model.Undo);
    ASSERT_EQ(document.RedoAvailable, model.Redo);
    if (model.Undo || model.Redo) {
      const auto swapped = ImageInSwapFile();
      ASSERT_TRUE(swapped);
      ASSERT_TRUE(SameSamples(*swapped, *model.Other));
    }
    for (const ShownMessage& m : messages.Shown) ASSERT_EQ(m.Text, "File write error") << m;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, CommandSequence, ::testing::Values(1, 2, 3));

}  // namespace
