#include "engine/BackgroundNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/AutoParameters.h"
#include "engine/EngineThreads.h"
#include "engine/FilterKernel.h"
#include "engine/NoiseReduction.h"
#include "engine/ProtectionMask.h"
#include "tests/engine/ProgressRecorder.h"
#include "tests/support/SampleCompare.h"
#include "tests/support/SyntheticSky.h"

namespace {

using Image = PixelData<unsigned short>;

// The mean of the (2 r + 1) x (2 r + 1) box about each pixel, the image mirrored at its edges,
// rounded half up.
void BoxBlur(Image& image, int r) {
  const int W = image.Width, H = image.Height;
  auto mirror = [](int i, int n) {
    while (i < 0 || i >= n) i = i < 0 ? -i : 2 * (n - 1) - i;
    return i;
  };
  for (int c = 0; c < image.NumberOfChannels; ++c) {
    const std::vector<unsigned short> in(image.Data[c], image.Data[c] + image.PlaneSize());
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        double sum = 0;
        for (int dy = -r; dy <= r; ++dy)
          for (int dx = -r; dx <= r; ++dx)
            sum += in[static_cast<size_t>(mirror(y + dy, H)) * W + mirror(x + dx, W)];
        image.Data[c][static_cast<size_t>(y) * W + x] =
            static_cast<unsigned short>(std::floor(sum / ((2 * r + 1) * (2 * r + 1)) + 0.5));
      }
  }
}

struct SmoothingCase {
  const char* Name;
  double ReadNoise, Gain, Gradient;  // samples, electrons per sample (0: none), samples
  int StarsPerClass, Channels;
  float Strength;  // our filter with the automatic parameters of this strength, or 0:
  int BoxRadius;   // a box blur of this radius (0: no smoothing)
  bool BenchStars = false;  // the quality benchmark's sky and stars (sky 1000, peaks 150 ... 200000)
  bool Stretched = false;   // then asinh-stretched as the benchmark's stretched scenes: a noise
                            // that varies about fourfold across the image
  int Width = 480, Height = 360;  // the quality benchmark's scenes: 640 x 480
};

class BackgroundNoiseCases : public ::testing::TestWithParam<SmoothingCase> {};

// The fall of the background noise that the estimate reports, before over after the
// smoothing, against the true fall of the deviation from the noiseless sky.
TEST_P(BackgroundNoiseCases, ReportsTheTrueFallOfTheNoiseWithinTenPercent) {
  const SmoothingCase& c = GetParam();
  SkyOptions options;
  options.Width = c.Width;
  options.Height = c.Height;
  options.Channels = c.Channels;
  options.ReadNoise = c.ReadNoise;
  options.Gain = c.Gain;
  options.Gradient = c.Gradient;
  options.StarsPerClass = c.StarsPerClass;
  if (c.BenchStars) {
    options.Sky = 1000;
    options.ClassPeaks = {150, 600, 6000, 200000};
  }
  SkyTruth truth;
  MakeSkyTruth(options, truth);
  Image before;
  MakeNoisySky(truth, before);
  const std::vector<uint8_t> background = SkyBackground(truth, 16, 10);
  if (c.Stretched) {
    auto stretch = [](double v) { return AsinhStretch(std::clamp(v, 0.0, 65535.0), 800, 300); };
    for (int ch = 0; ch < c.Channels; ++ch)
      for (size_t i = 0; i < before.PlaneSize(); ++i) {
        before.Data[ch][i] = static_cast<unsigned short>(std::lround(stretch(before.Data[ch][i])));
        truth.Planes[ch][i] = stretch(truth.Planes[ch][i]);
      }
  }
  Image after;
  CopySamples(before, after);
  if (c.Strength > 0) {
    const ProcessingParameters p = AutoParameters(EstimateNoiseOfChannels(after), c.Strength);
    FilterKernel kernel;
    kernel.Build(p.FilterRadius, p.FilterOrder, p.KernelCutoff);
    RunNoiseReduction(after, kernel, p, MaskLevels{}, ProgressEvent{}, AutoBorder);
  } else if (c.BoxRadius > 0) {
    BoxBlur(after, c.BoxRadius);
  }
  const std::vector<NoiseSigma> reportedBefore = EstimateBackgroundNoiseOfChannels(before);
  const std::vector<NoiseSigma> reportedAfter = EstimateBackgroundNoiseOfChannels(after);
  for (int ch = 0; ch < c.Channels; ++ch) {
    const double trueBefore = DeviationFromTruth(before, truth, background, ch);
    const double trueAfter = DeviationFromTruth(after, truth, background, ch);
    // The level within 5 %; a stretched sky's noise, highest at its dark edge where the true
    // figure leaves out a margin the tiles cover, within 12 %.
    EXPECT_NEAR(reportedBefore[ch].Samples, trueBefore, (c.Stretched ? 0.12 : 0.05) * trueBefore)
        << "channel " << ch;
    const double trueFall = trueBefore / trueAfter;
    const double reportedFall = reportedBefore[ch].Samples / reportedAfter[ch].Samples;
    EXPECT_NEAR(reportedFall / trueFall, 1.0, 0.10)
        << "channel " << ch << ": true " << trueBefore << " -> " << trueAfter << ", reported "
        << reportedBefore[ch].Samples << " -> " << reportedAfter[ch].Samples;
  }
}

INSTANTIATE_TEST_SUITE_P(
    KnownTruth, BackgroundNoiseCases,
    ::testing::Values(SmoothingCase{"WhiteFlat", 30, 0, 0, 0, 1, 0, 0},
                      SmoothingCase{"WhiteFlatStrength1_5", 30, 0, 0, 0, 1, 1.5f, 0},
                      SmoothingCase{"WhiteFlatStrength3", 30, 0, 0, 0, 1, 3, 0},
                      SmoothingCase{"WhiteFlatStrength8", 30, 0, 0, 0, 1, 8, 0},
                      SmoothingCase{"StarsGradient", 20, 0, 3000, 40, 1, 0, 0},
                      SmoothingCase{"StarsGradientStrength3", 20, 0, 3000, 40, 1, 3, 0},
                      SmoothingCase{"StarsGradientStrength8", 20, 0, 3000, 40, 1, 8, 0},
                      SmoothingCase{"StarsGradientBox1", 20, 0, 3000, 40, 1, 0, 1},
                      SmoothingCase{"StarsGradientBox3", 20, 0, 3000, 40, 1, 0, 3},
                      SmoothingCase{"LowNoiseStrength8", 2.5, 0, 500, 40, 1, 8, 0},
                      SmoothingCase{"PoissonRGBStrength3", 5, 0.5, 1000, 40, 3, 3, 0},
                      SmoothingCase{"PoissonRGBBox2", 5, 0.5, 1000, 40, 3, 0, 2},
                      // The quality benchmark's linear scenes: Poisson with read noise 10.
                      SmoothingCase{"BenchSceneStrength3", 10, 1, 2000, 40, 3, 3, 0, true},
                      SmoothingCase{"BenchSceneStrength8", 10, 1, 2000, 40, 1, 8, 0, true},
                      SmoothingCase{"StretchedBenchScene", 10, 1, 2000, 40, 1, 3, 0, true, true},
                      SmoothingCase{"StretchedBenchSceneRGB", 10, 1, 2000, 40, 3, 3, 0, true, true},
                      // The benchmark's stretched scene at its size, smoothed at strength 8: long
                      // tails in the smoothed dark part, borders smoothed less than inside.
                      SmoothingCase{"StretchedBenchSceneStrength8", 10, 1, 2000, 40, 1, 8, 0, true, true, 640, 480}),
    [](const auto& info) { return std::string(info.param.Name); });

// The old readout's fault, kept in view: the fine-scale estimate falls about three times as
// fast as the noise under smoothing, so it must not stand for the image's noise.
TEST(BackgroundNoise, FallsWhereTheFineScaleEstimateOverstatesTheFall) {
  SkyOptions options;
  options.Width = 320;
  options.Height = 256;
  options.StarsPerClass = 0;
  options.Gradient = 0;
  SkyTruth truth;
  MakeSkyTruth(options, truth);
  Image before;
  MakeNoisySky(truth, before);
  Image after;
  CopySamples(before, after);
  const ProcessingParameters p = AutoParameters(EstimateNoiseOfChannels(after), 3.0f);
  FilterKernel kernel;
  kernel.Build(p.FilterRadius, p.FilterOrder, p.KernelCutoff);
  RunNoiseReduction(after, kernel, p, MaskLevels{}, ProgressEvent{}, AutoBorder);
  const double fineFall = EstimateNoise(before, 0).Samples / EstimateNoise(after, 0).Samples;
  const double fall =
      EstimateBackgroundNoise(before, 0).Samples / EstimateBackgroundNoise(after, 0).Samples;
  EXPECT_NEAR(fall, 3.0, 0.3);
  EXPECT_GT(fineFall, 2 * fall);
}

// Nothing to measure gives 0: constant or clipped channels, and images too small for a tile
// of 16 samples; a channel the image lacks is an error.
TEST(BackgroundNoise, EmptyConstantAndClippedChannelsGiveZero) {
  Image image;
  image.Allocate(50, 40, 3);
  std::fill_n(image.Data[0], image.PlaneSize(), 1234);
  std::fill_n(image.Data[1], image.PlaneSize(), 65535);
  std::fill_n(image.Data[2], image.PlaneSize(), 0);
  image.Data[2][7] = 500;  // one sample is not half the tile
  for (const NoiseSigma& n : EstimateBackgroundNoiseOfChannels(image)) {
    EXPECT_EQ(n.Samples, 0.0);
    EXPECT_TRUE(n.LocalLevels.empty());
  }
  Image tiny;
  tiny.Allocate(3, 5, 1);
  for (size_t i = 0; i < tiny.PlaneSize(); ++i) tiny.Data[0][i] = static_cast<unsigned short>(100 + 37 * (i % 3));
  EXPECT_EQ(EstimateBackgroundNoise(tiny, 0).Samples, 0.0);
  EXPECT_THROW(EstimateBackgroundNoise(tiny, 1), std::invalid_argument);
  EXPECT_THROW(EstimateBackgroundNoise(tiny, -1), std::invalid_argument);
}

// A region smaller than a tile (the preview at a high zoom) is one tile.
TEST(BackgroundNoise, ASmallRegionIsOneTile) {
  SkyOptions options;
  options.Width = 40;
  options.Height = 30;
  options.StarsPerClass = 0;
  options.ReadNoise = 25;
  SkyTruth truth;
  MakeSkyTruth(options, truth);
  Image image;
  MakeNoisySky(truth, image);
  EXPECT_NEAR(EstimateBackgroundNoise(image, 0).Samples, 25, 2.5);
}

// The same figures on any number of threads; "Estimating noise" over the rows of every
// channel, and an abort stops it.
TEST(BackgroundNoise, IsDeterministicReportsRowsAndAborts) {
  SkyOptions options;
  options.Width = 700;
  options.Height = 500;
  options.Channels = 3;
  SkyTruth truth;
  MakeSkyTruth(options, truth);
  Image image;
  MakeNoisySky(truth, image);
  std::vector<double> reference;
  for (const int threads : {1, 2, 0}) {
    SetEngineThreads(threads);
    std::vector<double> sigma;
    for (const NoiseSigma& n : EstimateBackgroundNoiseOfChannels(image)) sigma.push_back(n.Samples);
    if (reference.empty()) reference = sigma;
    EXPECT_EQ(sigma, reference) << threads << " threads";
    EXPECT_EQ(EstimateBackgroundNoise(image, 1).Samples, reference[1]);
  }
  SetEngineThreads(0);

  ProgressRecorder recorder;
  image.Monitor.Event = recorder.Event();
  EstimateBackgroundNoiseOfChannels(image);
  ASSERT_FALSE(recorder.Calls.empty());
  EXPECT_EQ(recorder.Calls.front(), (ProgressCall{"Estimating noise", 0, 3 * options.Height}));
  EXPECT_EQ(recorder.Calls.back().Count, 3 * options.Height);
  ProgressRecorder aborting;
  aborting.AbortAtCall = 3;
  image.Monitor.Event = aborting.Event();
  EXPECT_THROW(EstimateBackgroundNoiseOfChannels(image), Image::AbortProcessEvent);
  image.Monitor.Event = nullptr;
}

}  // namespace
