// Apply, Undo and Redo of a float document: the float planes go through the float filter and
// into the swap file as floats, the rendition follows them, and a run stopped anywhere (an
// abort, a failure, no memory) leaves the planes, their rendition, the undo state and the
// scratch files as they were, whether a copy is filtered beside the swap file's write or the
// planes in place.

#include "document/ApplyCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "document/ExchangeWithSwapFile.h"
#include "engine/FloatRendition.h"
#include "tests/document/CommandTestSupport.h"
#include "tests/document/FloatDocumentSupport.h"

namespace {

constexpr int Width = 36, Height = 28;

struct FloatApplyCase {
  const char* Name;
  int Channels;
  bool ImageMasks;
  bool FiltersACopy;
};

void PrintTo(const FloatApplyCase& c, std::ostream* out) { *out << c.Name; }

class FloatApplyTest : public CommandTest, public ::testing::WithParamInterface<FloatApplyCase> {
 protected:
  void SetUp() override {
    OpenFloatSky(document, Width, Height, GetParam().Channels, GetParam().ImageMasks);
    document.FilterCopyWhileSwapFileIsWritten = GetParam().FiltersACopy;
  }
};

TEST_P(FloatApplyTest, ApplyUndoRedoExchangeFloatPlanes) {
  const auto original = FloatCopy(*document.OpenFloats);
  const auto expected = Filtered(*original, document);
  ASSERT_FALSE(SameBits(*original, *expected));

  Apply(document, host);
  ASSERT_TRUE(messages.Shown.empty()) << messages.Shown.front().Text;
  EXPECT_TRUE(SameBits(*document.OpenFloats, *expected));
  EXPECT_TRUE(std::isnan(document.OpenFloats->Data[0][3 * Width + 4]));
  EXPECT_EQ(document.OpenFloats->Scale, original->Scale);  // chosen once, when read
  EXPECT_TRUE(RenditionInStep(document));
  EXPECT_TRUE(BetweenCommands(document, host));
  EXPECT_EQ(host.Count("ImageChanged"), 1);
  EXPECT_EQ(ReadWholeFile(SwapFileName).size(), 12u + 4u * Width * Height * GetParam().Channels);
  EXPECT_EQ(host.StatusText.rfind("Processed ", 0), 0u) << host.StatusText;

  ExchangeWithSwapFile(document, host);
  EXPECT_TRUE(SameBits(*document.OpenFloats, *original));
  EXPECT_TRUE(RenditionInStep(document));
  EXPECT_TRUE(document.RedoAvailable);
  EXPECT_TRUE(BetweenCommands(document, host));
  ExchangeWithSwapFile(document, host);
  EXPECT_TRUE(SameBits(*document.OpenFloats, *expected));
  EXPECT_TRUE(RenditionInStep(document));

  // A second Apply over the first: the swap file then holds the first result.
  const auto twice = Filtered(*expected, document);
  Apply(document, host);
  EXPECT_TRUE(SameBits(*document.OpenFloats, *twice));
  PixelData<float> swapped;
  ReadSwapFile(swapped, SwapFileName);
  EXPECT_TRUE(SameBits(swapped, *expected));
  EXPECT_EQ(document.ModifiedCount, 2);
}

// Stopped in each operation of the run, by each kind of stop.
TEST_P(FloatApplyTest, AStoppedRunLeavesThePlanesAndTheirRendition) {
  FakeCommandHost recorder(document);
  const auto original = FloatCopy(*document.OpenFloats);
  const Image renditionBefore(*document.OpenImage, 0, 0, Width, Height);
  {
    Apply(document, recorder);  // the calls of a clean run
    ExchangeWithSwapFile(document, recorder);
    ASSERT_TRUE(SameBits(*document.OpenFloats, *original));
    DeleteScratchFiles();
    document.UndoAvailable = document.RedoAvailable = false;
    document.ModifiedCount = 0;
  }
  int stopped = 0;
  for (const Fault kind : {Fault::Abort, Fault::ImageException, Fault::OutOfMemory}) {
    std::vector<std::string> tried;
    for (const ReceivedProgress& call : recorder.Progress) {
      if (call.Count == 0 || (kind == Fault::Abort && (!call.InAbortMode || call.Count >= call.Total))) continue;
      if (call.Message == "Reading swap file") continue;  // only the exchange reads it
      // Once per operation: at its first call past its start.
      if (std::find(tried.begin(), tried.end(), call.Message) != tried.end()) continue;
      tried.push_back(call.Message);
      SCOPED_TRACE(std::string(FaultName(kind)) + " during " + call.Message);
      FakeCommandHost faulty(document);
      faulty.InjectAt(0, kind, call.Message);
      messages.Shown.clear();
      Apply(document, faulty);
      if (!faulty.Injections[0].Fired) continue;
      ++stopped;
      EXPECT_TRUE(SameBits(*document.OpenFloats, *original));
      EXPECT_EQ(FirstDifference(renditionBefore, *document.OpenImage), -1);
      EXPECT_FALSE(document.UndoAvailable);
      EXPECT_EQ(document.ModifiedCount, 0);
      EXPECT_FALSE(ScratchFilesExist());
      EXPECT_EQ(faulty.Count("ImageChanged"), 0);
      if (kind == Fault::Abort) EXPECT_TRUE(messages.Shown.empty());
      else EXPECT_EQ(messages.Shown.size(), 1u);
      if (HasFailure()) return;
    }
  }
  // The swap file's write and the filter, for each kind; the abort only in the filter.
  EXPECT_GE(stopped, 5);
}

INSTANTIATE_TEST_SUITE_P(Cases, FloatApplyTest,
                         ::testing::Values(FloatApplyCase{"GrayCopy", 1, false, true},
                                           FloatApplyCase{"GrayInPlace", 1, false, false},
                                           FloatApplyCase{"RGBImageMasksCopy", 3, true, true},
                                           FloatApplyCase{"RGBImageMasksInPlace", 3, true, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
