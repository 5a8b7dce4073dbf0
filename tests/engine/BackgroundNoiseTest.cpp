#include "engine/BackgroundNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
};

class BackgroundNoiseCases : public ::testing::TestWithParam<SmoothingCase> {};

// The fall of the background noise that the estimate reports, before over after the
// smoothing, against the true fall of the deviation from the noiseless sky.
TEST_P(BackgroundNoiseCases, ReportsTheTrueFallOfTheNoiseWithinTenPercent) {
  const SmoothingCase& c = GetParam();
  SkyOptions options;
  options.Width = 480;
  options.Height = 360;
  options.Channels = c.Channels;
  options.ReadNoise = c.ReadNoise;
  options.Gain = c.Gain;
  options.Gradient = c.Gradient;
  options.StarsPerClass = c.StarsPerClass;
  SkyTruth truth;
  MakeSkyTruth(options, truth);
  Image before;
  MakeNoisySky(truth, before);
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
  const std::vector<uint8_t> background = SkyBackground(truth, 16, 10);
  const std::vector<NoiseSigma> reportedBefore = EstimateBackgroundNoiseOfChannels(before);
  const std::vector<NoiseSigma> reportedAfter = EstimateBackgroundNoiseOfChannels(after);
  for (int ch = 0; ch < c.Channels; ++ch) {
    const double trueBefore = DeviationFromTruth(before, truth, background, ch);
    const double trueAfter = DeviationFromTruth(after, truth, background, ch);
    EXPECT_NEAR(reportedBefore[ch].Samples, trueBefore, 0.05 * trueBefore) << "channel " << ch;
    const double trueFall = trueBefore / trueAfter;
    const double reportedFall = reportedBefore[ch].Samples / reportedAfter[ch].Samples;
    std::printf("%-24s channel %d: true %.2f -> %.2f (/%.2f), reported %.2f -> %.2f (/%.2f)\n",
                c.Name, ch, trueBefore, trueAfter, trueFall, reportedBefore[ch].Samples,
                reportedAfter[ch].Samples, reportedFall);
    EXPECT_NEAR(reportedFall / trueFall, 1.0, 0.10) << "channel " << ch;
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
                      SmoothingCase{"PoissonRGBBox2", 5, 0.5, 1000, 40, 3, 0, 2}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
