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

namespace {

constexpr int Width = 36, Height = 28;

// A float document of normalised units (sky 0.0015, noise of one 16-bit step, a star) with
// missing samples; its kernel and levels as the main window prepares them.
void OpenFloatSky(Document& document, int channels, bool imageMasks) {
  auto floats = std::make_unique<FloatImage>();
  floats->Allocate(Width, Height, channels);
  std::mt19937_64 random(3);
  std::normal_distribution<double> noise(0.0, 1.5e-5);
  for (int c = 0; c < channels; ++c)
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) {
        const double r2 = (x - 12.0) * (x - 12.0) + (y - 15.0) * (y - 15.0);
        floats->Data[c][y * Width + x] = static_cast<float>(0.0015 + 0.02 * std::exp(-r2 / 5.0) + noise(random));
      }
  floats->Data[0][3 * Width + 4] = std::numeric_limits<float>::quiet_NaN();
  floats->Data[channels - 1][Height * Width - 1] = std::numeric_limits<float>::quiet_NaN();
  floats->Scale = FullScaleOf(*floats);
  floats->BitsPerSample = 32;
  document.OpenFloats = std::move(floats);
  document.OpenImage.reset();
  document.RenderDisplayImage();
  document.ModifiedCount = 0;
  document.UndoAvailable = document.RedoAvailable = false;
  document.Parameters.EnableImageMasks = imageMasks;
  document.Parameters.FilterRadius = 2.0f;
  document.Border = BorderMode::Missing;
  const ProcessingParameters& p = document.Parameters;
  document.Kernel.Build(p.FilterRadius, p.FilterOrder, p.KernelCutoff);
  document.Levels.Clear();
  ComputeMaskLevels(*document.OpenFloats, document.OpenFloats->Scale, p, document.Levels, {});
}

std::unique_ptr<FloatImage> FloatCopy(const FloatImage& image) {
  return std::make_unique<FloatImage>(image, 0, 0, image.Width, image.Height);
}

::testing::AssertionResult SameBits(const PixelData<float>& a, const PixelData<float>& b) {
  if (a.Width != b.Width || a.Height != b.Height || a.NumberOfChannels != b.NumberOfChannels)
    return ::testing::AssertionFailure() << "geometry differs";
  for (int c = 0; c < a.NumberOfChannels; ++c)
    if (std::memcmp(a.Data[c], b.Data[c], a.PlaneSize() * sizeof(float)) != 0)
      return ::testing::AssertionFailure() << "channel " << c << " differs";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult RenditionInStep(const Document& document) {
  Image expected;
  RenderFloatImage(*document.OpenFloats, document.OpenFloats->Scale, expected);
  if (FirstDifference(expected, *document.OpenImage) != -1) return ::testing::AssertionFailure() << "rendition out of step";
  if (document.OpenImage->BitsPerSample != 32) return ::testing::AssertionFailure() << "depth not the floats'";
  return ::testing::AssertionSuccess();
}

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
    OpenFloatSky(document, GetParam().Channels, GetParam().ImageMasks);
    document.FilterCopyWhileSwapFileIsWritten = GetParam().FiltersACopy;
  }
  std::unique_ptr<FloatImage> Filtered(const FloatImage& image) {
    auto copy = FloatCopy(image);
    RunNoiseReduction(*copy, document.Kernel, document.Parameters, document.Levels, {}, document.Border,
                      image.Scale);
    return copy;
  }
};

TEST_P(FloatApplyTest, ApplyUndoRedoExchangeFloatPlanes) {
  const auto original = FloatCopy(*document.OpenFloats);
  const auto expected = Filtered(*original);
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
  const auto twice = Filtered(*expected);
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
