// The automatic parameters of float images: thresholds that follow a noise far below the
// 16-bit floor, and a radius measured without the rounding of 16-bit samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/AutoParameters.h"
#include "engine/NoiseEstimate.h"
#include "tests/support/SyntheticSky.h"

namespace {

using Image = PixelData<unsigned short>;
using Floats = PixelData<float>;

std::vector<NoiseSigma> Noise(const std::vector<double>& sigmas) {
  std::vector<NoiseSigma> noise;
  for (double s : sigmas) noise.push_back({s, {}});
  return noise;
}

void ExpectSameParameters(const ProcessingParameters& a, const ProcessingParameters& b) {
  EXPECT_EQ(a.FilterRadius, b.FilterRadius);
  EXPECT_EQ(a.FilterOrder, b.FilterOrder);
  EXPECT_EQ(a.EdgesProtectionDarkThreshold, b.EdgesProtectionDarkThreshold);
  EXPECT_EQ(a.EdgesProtectionBrightThreshold, b.EdgesProtectionBrightThreshold);
  EXPECT_EQ(a.EdgesProtectionDarkAmount, b.EdgesProtectionDarkAmount);
  EXPECT_EQ(a.EdgesProtectionBrightAmount, b.EdgesProtectionBrightAmount);
  EXPECT_EQ(a.UniformMask, b.UniformMask);
  EXPECT_EQ(a.EnableImageMasks, b.EnableImageMasks);
}

// Without floatImage (and with floatImage false) the parameters are today's, bit for bit.
TEST(FloatAutoParameters, TheSixteenBitChoiceIsUnchanged) {
  for (const std::vector<double>& sigmas : {std::vector<double>{0}, {0.4}, {2}, {40}, {20, 90, 50}, {12000}}) {
    std::vector<NoiseSigma> noise = Noise(sigmas);
    noise[0].LocalLevels = {30, 35, 40, 45, 50, 55, 60, 70, 80, 95};
    ExpectSameParameters(AutoParameters(noise, 3.0f, false), AutoParameters(noise, 3.0f));
  }
}

struct ThresholdCase {
  const char* Name;
  double Sigma;  // steps of 65535 over the scale
};

class FloatThresholds : public ::testing::TestWithParam<ThresholdCase> {};

// The thresholds follow the noise down to FloatThresholdLow; the radius, measured without
// rounding, is the one of any larger noise (the thresholds scale with it).
TEST_P(FloatThresholds, FollowTheNoiseAndKeepTheRadius) {
  const ThresholdCase& c = GetParam();
  const ProcessingParameters p = AutoParameters(Noise({c.Sigma}), 3.0f, true);
  const auto threshold = [&c](double sigmas) {
    return std::clamp(static_cast<float>(sigmas * c.Sigma / 65535.0), ParameterRanges::FloatThresholdLow, 0.75f);
  };
  EXPECT_EQ(p.EdgesProtectionDarkThreshold, threshold(AutoDarkThresholdSigmas));
  EXPECT_EQ(p.EdgesProtectionBrightThreshold, threshold(AutoBrightThresholdSigmas));
  EXPECT_TRUE(ParametersWithinRanges(p, true));
  EXPECT_EQ(ParametersWithinRanges(p, false), p.EdgesProtectionBrightThreshold >= 0.001f);
  const ProcessingParameters large = AutoParameters(Noise({1000}), 3.0f, true);
  EXPECT_EQ(p.FilterRadius, large.FilterRadius);
  ProcessingParameters same = p;
  same.EdgesProtectionDarkThreshold = large.EdgesProtectionDarkThreshold;
  same.EdgesProtectionBrightThreshold = large.EdgesProtectionBrightThreshold;
  ExpectSameParameters(same, large);
}

INSTANTIATE_TEST_SUITE_P(Noise, FloatThresholds,
                         ::testing::Values(ThresholdCase{"TwentiethOfAStep", 0.05},
                                           ThresholdCase{"OneStep", 1}, ThresholdCase{"TwoSteps", 2},
                                           ThresholdCase{"Forty", 40}, ThresholdCase{"NoNoise", 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(FloatAutoParameters, ThresholdsDownToTheFloatFloorAreWithinRangeForFloatImagesOnly) {
  ProcessingParameters p;
  const struct {
    float Dark, Bright;
    bool Float, Sixteen;
  } cases[] = {{0.001f, 0.001f, true, true},  {1e-6f, 0.25f, true, false}, {0.25f, 5e-5f, true, false},
               {9e-7f, 0.25f, false, false},  {0.25f, 0.76f, false, false}, {0.75f, 0.75f, true, true}};
  for (const auto& c : cases) {
    p.EdgesProtectionDarkThreshold = c.Dark;
    p.EdgesProtectionBrightThreshold = c.Bright;
    EXPECT_EQ(ParametersWithinRanges(p, true), c.Float) << c.Dark << ' ' << c.Bright;
    EXPECT_EQ(ParametersWithinRanges(p, false), c.Sixteen) << c.Dark << ' ' << c.Bright;
    EXPECT_EQ(ParametersWithinRanges(p), c.Sixteen) << c.Dark << ' ' << c.Bright;
  }
  p = ProcessingParameters{};
  p.EdgesProtectionDarkThreshold = 1e-5f;
  p.FilterRadius = 20;  // another field out of range stays out of range
  EXPECT_FALSE(ParametersWithinRanges(p, true));
}

// ---- Frames of the field ------------------------------------------------------------------------

struct FrameCase {
  const char* Name;
  double Unit;        // physical value of one sample of the field
  double ReadNoise;   // samples of the field
  double Sky;         // samples of the field
  bool Rounded;       // integers of the physical unit (an integer frame)
  float HotPixel;     // a saturated pixel's value (0: none), which sets the scale's top
};

SkyOptions FieldOf(const FrameCase& c) {
  SkyOptions options;
  options.Width = 320;
  options.Height = 240;
  options.ReadNoise = c.ReadNoise;
  options.Sky = c.Sky;
  options.Gradient = c.Sky / 10;
  options.ClassPeaks = {3 * c.ReadNoise, 10 * c.ReadNoise, 100 * c.ReadNoise};
  return options;
}

void MakeFrame(const FrameCase& c, Floats& frame) {
  const SkyOptions options = FieldOf(c);
  SkyTruth truth;
  MakeSkyTruth(options, truth);
  MakeNoisyFloatSky(truth, frame, c.Unit);
  if (c.Rounded)
    for (size_t i = 0; i < frame.PlaneSize(); ++i) frame.Data[0][i] = std::round(frame.Data[0][i]);
  if (c.HotPixel > 0) frame.Data[0][frame.PlaneSize() / 2 + 7] = c.HotPixel;
}

class FloatFrames : public ::testing::TestWithParam<FrameCase> {};

// The thresholds of every frame follow its noise (4 and 3.25 deviations, as fractions of its
// scale, however small), and the radius is the one of the same field at a comfortable 16-bit
// noise of 30 steps.
TEST_P(FloatFrames, ThresholdsFollowTheNoiseAndTheRadiusIsTheField) {
  const FrameCase& c = GetParam();
  Floats frame;
  MakeFrame(c, frame);
  const SampleScale scale = FullScaleOf(frame);
  const std::vector<NoiseSigma> noise = EstimateNoiseOfChannels(frame, scale);
  const ProcessingParameters p = AutoParameters(noise, 3.0f, true);
  // The noise as a fraction of the scale; the rounding of an integer frame adds 1/12 ADU^2.
  const double adu = c.Rounded ? std::sqrt(c.ReadNoise * c.ReadNoise + 1.0 / 12) : c.ReadNoise;
  const double sigma = adu * c.Unit / scale.Span();
  EXPECT_NEAR(p.EdgesProtectionDarkThreshold, AutoDarkThresholdSigmas * sigma, 0.05 * AutoDarkThresholdSigmas * sigma);
  EXPECT_NEAR(p.EdgesProtectionBrightThreshold, AutoBrightThresholdSigmas * sigma,
              0.05 * AutoBrightThresholdSigmas * sigma);
  EXPECT_TRUE(ParametersWithinRanges(p, true));

  // The same field, with the same relative noise and stars, as a 16-bit image of 30 steps of noise.
  FrameCase comfortable{"16-bit", 1.0, 30, 30 * c.Sky / c.ReadNoise, true, 0};
  const SkyOptions options = FieldOf(comfortable);
  SkyTruth truth;
  MakeSkyTruth(options, truth);
  Image image;
  MakeNoisySky(truth, image);
  const ProcessingParameters reference = AutoParameters(EstimateNoiseOfChannels(image), 3.0f);
  EXPECT_NEAR(p.FilterRadius, reference.FilterRadius, 0.03);
}

// The frames: an integer frame of 0 ... 1037 ADU with 0.8 ADU of noise (and the same
// with a saturated pixel at 65535, which puts its noise at a hundredth of the 16-bit floor of
// the thresholds), a deep normalised stack (sky 0.0015, noise 1.5e-5: a step of 65535) and a
// flux-calibrated frame (1e-16).
INSTANTIATE_TEST_SUITE_P(
    Frames, FloatFrames,
    ::testing::Values(FrameCase{"SmallIntegers", 1.0, 0.8, 200, true, 0},
                      FrameCase{"SmallIntegersWithASaturatedPixel", 1.0, 0.8, 200, true, 65535},
                      FrameCase{"DeepNormalisedStack", 1.0 / 65535, 1.5e-5 * 65535, 0.0015 * 65535, false, 1.0f},
                      FrameCase{"Flux", 1e-19, 10, 40, false, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
