// A float document from file to file: a FITS frame of physical values far from 0 ... 65535 (a
// flux frame of 1e-16, which the 16-bit model showed black) with missing samples is held as
// float planes; Apply, Undo, Redo, Preview, Auto and the statistics work on those planes and
// the 16-bit image is only their rendition, kept in step; a float save gives back what a plain
// float filter run gives, NaN where the input had none.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "document/ApplyCommand.h"
#include "document/AutoCommand.h"
#include "document/ExchangeWithSwapFile.h"
#include "document/FileCommands.h"
#include "document/PreviewCommands.h"
#include "document/StatisticsCommands.h"
#include "engine/AutoParameters.h"
#include "engine/FloatRendition.h"
#include "engine/NoiseEstimate.h"
#include "engine/NoiseReduction.h"
#include "engine/Statistics.h"
#include "engine/SwapFile.h"
#include "tests/document/FakeCommandHost.h"
#include "tests/document/FileCommandsFixture.h"
#include "tests/document/FloatDocumentSupport.h"
#include "tests/files/FITSTestSupport.h"
#include "tests/support/SampleCompare.h"

namespace {

using namespace file_commands_test;

constexpr int Width = 40;
constexpr int Height = 32;
constexpr double Sky = 2e-17;        // erg/s/cm2/A
constexpr double SkyNoise = 1.5e-18;
constexpr double StarPeak = 1e-16;
const float NaN = std::numeric_limits<float>::quiet_NaN();

// The missing samples of the frame, (x, y) from the top left: a hole and a short row.
const std::vector<std::pair<int, int>> MissingPixels = {{9, 7}, {10, 7}, {9, 8}, {20, 30}, {21, 30}, {22, 30}};

// A flux frame as the file holds it, top row first, `channels` planes after each other.
std::vector<float> FluxFrame(int channels, uint64_t seed = 5) {
  std::mt19937_64 random(seed);
  std::normal_distribution<double> noise(0.0, SkyNoise);
  std::vector<float> values;
  for (int c = 0; c < channels; ++c) {
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) {
        const double r2 = (x - 25.0) * (x - 25.0) + (y - 14.0) * (y - 14.0);
        values.push_back(static_cast<float>(Sky * (1 + 0.2 * c) + StarPeak * std::exp(-r2 / 4.0) + noise(random)));
      }
    for (const auto& [x, y] : MissingPixels) values[static_cast<size_t>(c * Width * Height + y * Width + x)] = NaN;
  }
  return values;
}

// Writes `values` (top row first) as a BITPIX -32 FITS file of `channels` planes.
void WriteFluxFITS(const std::string& path, const std::vector<float>& values, int channels) {
  fits_test::Fixture f;
  f.BitPix = -32;
  f.Axes = {Width, Height};
  if (channels == 3) f.Axes.push_back(3);
  f.Cards = {"BUNIT   = 'erg/s/cm2/A'"};
  for (int c = 0; c < channels; ++c) {
    const std::vector<double> plane(values.begin() + c * Width * Height, values.begin() + (c + 1) * Width * Height);
    const std::vector<double> rows = fits_test::FromTopRow(plane, Width);
    f.Raw.insert(f.Raw.end(), rows.begin(), rows.end());
  }
  fits_test::WriteFixture(path, f);
}

size_t DistinctValues(const PixelData<float>& image) {
  std::set<float> values;
  for (int c = 0; c < image.NumberOfChannels; ++c)
    for (size_t i = 0; i < image.PlaneSize(); ++i)
      if (!std::isnan(image.Data[c][i])) values.insert(image.Data[c][i]);
  return values.size();
}

class FloatDocumentTest : public FileCommandsTest, public ::testing::WithParamInterface<int> {
 protected:
  // Opens the flux frame through the file command and prepares the kernel and levels as the
  // main window does after opening.
  void OpenFlux(int channels, const std::string& name = "flux.fits") {
    values_ = FluxFrame(channels);
    path_ = dir.File(name);
    WriteFluxFITS(path_, values_, channels);
    ASSERT_TRUE(OpenImageFile(document, host, path_)) << (dialogs.Messages.empty() ? "" : dialogs.Messages.front().Text);
    ASSERT_TRUE(document.IsFloat());
    const ProcessingParameters& p = document.Parameters;
    document.Kernel.Build(p.FilterRadius, p.FilterOrder, p.KernelCutoff);
    document.Levels.Clear();
    ComputeMaskLevels(*document.OpenFloats, document.OpenFloats->Scale, p, document.Levels, {});
  }


  std::vector<float> values_;
  std::string path_;
  FakeCommandHost commands{document};
};

TEST_P(FloatDocumentTest, OpenApplyUndoRedoAndSaveKeepTheFloatValues) {
  const int channels = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenFlux(channels));
  FloatImage& floats = *document.OpenFloats;
  ASSERT_EQ(floats.Width, Width);
  ASSERT_EQ(floats.NumberOfChannels, channels);
  // The planes hold the file's values as they are, NaN where they are missing.
  for (int c = 0; c < channels; ++c)
    for (size_t i = 0; i < floats.PlaneSize(); ++i) {
      const float v = values_[c * floats.PlaneSize() + i];
      if (std::isnan(v)) EXPECT_TRUE(std::isnan(floats.Data[c][i])) << i;
      else ASSERT_EQ(floats.Data[c][i], v) << i;
    }
  EXPECT_EQ(floats.Scale, FullScaleOf(floats));
  // The frame no longer shows black: its rendition reaches the top of the 16-bit range.
  EXPECT_TRUE(RenditionInStep(document));
  unsigned short brightest = 0;
  for (int c = 0; c < channels; ++c)
    brightest = std::max(brightest, *std::max_element(document.OpenImage->Data[c], document.OpenImage->Data[c] + floats.PlaneSize()));
  EXPECT_EQ(brightest, 65535);
  const auto original = FloatCopy(floats);
  const auto expected = Filtered(floats, document);

  Apply(document, commands);
  ASSERT_TRUE(dialogs.Messages.empty());
  EXPECT_EQ(document.ModifiedCount, 1);
  EXPECT_TRUE(document.UndoAvailable);
  EXPECT_TRUE(SameBits(*document.OpenFloats, *expected));
  EXPECT_TRUE(RenditionInStep(document));
  for (const auto& [x, y] : MissingPixels) EXPECT_TRUE(std::isnan(document.OpenFloats->Data[0][y * Width + x]));
  // Not quantised to 65536 steps: (nearly) every present sample is a value of its own.
  EXPECT_GT(DistinctValues(*document.OpenFloats), (Width * Height - MissingPixels.size()) * channels * 9 / 10);
  // The swap file holds the planes before Apply.
  {
    PixelData<float> swapped;
    ReadSwapFile(swapped, document.Scratch.SwapPath());
    EXPECT_TRUE(SameBits(swapped, *original));
  }

  ExchangeWithSwapFile(document, commands);  // Undo
  EXPECT_TRUE(SameBits(*document.OpenFloats, *original));
  EXPECT_TRUE(RenditionInStep(document));
  EXPECT_EQ(document.ModifiedCount, 0);
  EXPECT_TRUE(document.RedoAvailable);
  ExchangeWithSwapFile(document, commands);  // Redo
  EXPECT_TRUE(SameBits(*document.OpenFloats, *expected));
  EXPECT_TRUE(RenditionInStep(document));

  // Save As float FITS: the filtered values, NaN kept, in the file's row order.
  const std::string saved = dir.File("denoised.fits");
  dialogs.Choices.push_back(1);  // 32-bit floating point
  ASSERT_TRUE(SaveImageFile(document, host, saved)) << (dialogs.Messages.empty() ? "" : dialogs.Messages.front().Text);
  const fits_test::CfitsioView view = fits_test::ReadWithCfitsio(saved);
  EXPECT_EQ(view.BitPix, -32);
  ASSERT_EQ(view.Values.size(), static_cast<size_t>(Width * Height * channels));
  for (int c = 0; c < channels; ++c) {
    std::vector<double> plane(view.Values.begin() + c * Width * Height, view.Values.begin() + (c + 1) * Width * Height);
    plane = fits_test::FromTopRow(plane, Width);  // FITS row 1 is the bottom row
    for (size_t i = 0; i < plane.size(); ++i) {
      const float held = expected->Data[c][i];
      if (std::isnan(held)) EXPECT_TRUE(std::isnan(plane[i])) << i;
      else ASSERT_EQ(static_cast<float>(plane[i]), held) << "channel " << c << " sample " << i;
    }
  }
  EXPECT_FALSE(document.UndoAvailable);
  EXPECT_TRUE(document.IsFloat());
}

INSTANTIATE_TEST_SUITE_P(Channels, FloatDocumentTest, ::testing::Values(1, 3),
                         [](const auto& info) { return info.param == 1 ? std::string("Gray") : std::string("RGB"); });

// Revert reads the float planes again; closing the document forgets them.
TEST_F(FileCommandsTest, RevertAndCloseOfAFloatDocument) {
  const std::vector<float> values = FluxFrame(1);
  const std::string path = dir.File("flux.fits");
  WriteFluxFITS(path, values, 1);
  ASSERT_TRUE(OpenImageFile(document, host, path));
  ASSERT_TRUE(document.IsFloat());
  const auto original = FloatCopy(*document.OpenFloats);
  FakeCommandHost commands(document);
  document.Kernel.Build(2.0f, 1.0f, 0.001f);
  Apply(document, commands);
  ASSERT_FALSE(SameBits(*document.OpenFloats, *original));
  FileRevertCommand(document, host);
  ASSERT_TRUE(document.IsFloat());
  EXPECT_TRUE(SameBits(*document.OpenFloats, *original));
  EXPECT_TRUE(RenditionInStep(document));
  EXPECT_EQ(document.ModifiedCount, 0);
  host.CloseImage();
  EXPECT_FALSE(document.HasImage());
  EXPECT_EQ(document.OpenFloats, nullptr);
}

class FloatMeasureTest : public FloatDocumentTest {};

// The statistics and Auto of a float document measure its planes and leave the missing
// samples out: the figures are those of the engine on the planes, and finite.
TEST_F(FloatMeasureTest, StatisticsAndAutoIgnoreTheMissingSamples) {
  ASSERT_NO_FATAL_FAILURE(OpenFlux(1));
  FloatImage& floats = *document.OpenFloats;
  ShowImageStatistics(document, commands);
  ASSERT_EQ(commands.Statistics.size(), 1u);
  ASSERT_EQ(commands.Statistics[0].Records.size(), 1u);
  ChannelStatistics expected;
  ComputeStatistics(floats, floats.Scale, expected, 0);
  const ChannelStatistics& shown = commands.Statistics[0].Records[0];
  EXPECT_EQ(shown.Mean, expected.Mean);
  EXPECT_TRUE(std::isfinite(shown.Mean));
  EXPECT_TRUE(std::isfinite(shown.StdDev));
  // The sky's mean as a fraction of the scale, not pulled down by the holes.
  EXPECT_NEAR(floats.Scale.ValueOf(shown.Mean), Sky, 0.2 * Sky);

  const std::optional<AutoChoice> chosen = ChooseAutoParameters(document, commands, 3.0f);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->Border, BorderMode::Missing);
  const std::vector<NoiseSigma> noise = EstimateNoiseOfChannels(floats, floats.Scale);
  ASSERT_EQ(noise.size(), 1u);
  // The noise in 16-bit steps of the scale: the sky's noise, the holes left out.
  EXPECT_NEAR(noise[0].Samples, SkyNoise / floats.Scale.Span() * 65535, 0.15 * SkyNoise / floats.Scale.Span() * 65535);
  const ProcessingParameters p = AutoParameters(noise, 3.0f, true);
  EXPECT_EQ(chosen->Parameters.FilterRadius, p.FilterRadius);
  EXPECT_EQ(chosen->Parameters.EdgesProtectionDarkThreshold, p.EdgesProtectionDarkThreshold);
  EXPECT_EQ(chosen->Parameters.EdgesProtectionBrightThreshold, p.EdgesProtectionBrightThreshold);
  EXPECT_TRUE(ParametersWithinRanges(chosen->Parameters, true));
  EXPECT_TRUE(commands.StatusText.find("Auto parameters for noise sigma") == 0) << commands.StatusText;
}

}  // namespace
