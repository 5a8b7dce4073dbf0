/*
 * Checks the parameters chosen automatically from measured noise and a wanted strength. Each
 * result is judged by its effect: WhiteNoiseReduction must reach the strength at the chosen radius
 * and miss it at a radius one hundredth smaller. Other tests cover the order of radii for growing
 * strengths, noise with local levels, and refused arguments.
 */
#include "engine/AutoParameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace {

struct AutoCase {
  const char* Name;
  std::vector<double> Sigmas;  // per channel, samples
  float Strength;
  double Sigma;  // the channel that decides
};

class AutoCases : public ::testing::TestWithParam<AutoCase> {};

// Builds one record per channel with no local levels, so the noise counts as even across the
// image.
std::vector<NoiseSigma> Noise(const std::vector<double>& sigmas) {
  std::vector<NoiseSigma> noise;
  for (double s : sigmas) noise.push_back({s, {}});
  return noise;
}

TEST_P(AutoCases, OrdinaryParametersThatReachTheStrengthWithTheSmallestRadius) {
  const AutoCase& c = GetParam();
  const ProcessingParameters p = AutoParameters(Noise(c.Sigmas), c.Strength);
  EXPECT_TRUE(ParametersWithinRanges(p));
  EXPECT_EQ(p.FilterOrder, AutoFilterOrder);
  EXPECT_EQ(p.Iterations, 1);
  EXPECT_EQ(p.KernelCutoff, ProcessingParameters{}.KernelCutoff);
  EXPECT_TRUE(p.EnableEdgesProtectionDark && p.EnableEdgesProtectionBright);
  // Thresholds in units of the noise, as fractions of full scale, within their range.
  const auto threshold = [&c](double sigmas) {
    return std::clamp(static_cast<float>(sigmas * c.Sigma / 65535.0), 0.001f, 0.75f);
  };
  // Sigma 0 gives a product of 0, which the clamp lifts to 0.001; the expected value repeats the
  // float conversion so that exact equality can hold.
  EXPECT_EQ(p.EdgesProtectionDarkThreshold, threshold(AutoDarkThresholdSigmas));
  EXPECT_EQ(p.EdgesProtectionBrightThreshold, threshold(AutoBrightThresholdSigmas));
  EXPECT_EQ(p.EdgesProtectionDarkAmount, 0.0f);
  EXPECT_EQ(p.EdgesProtectionBrightAmount, 0.0f);
  EXPECT_EQ(p.UniformMask, 1.0f);
  EXPECT_FALSE(p.EnableImageMasks);

  // The radius reaches the strength on white noise, and one hundredth less does not.
  const double measured = std::max(c.Sigma, 0.5);
  // Noise of sigma 0 offers nothing to reduce, so the NoNoise case is measured at 0.5 instead; the
  // other cases use their own sigma.
  EXPECT_GE(WhiteNoiseReduction(p, measured), c.Strength);
  ProcessingParameters smaller = p;
  smaller.FilterRadius = p.FilterRadius - 0.01f;
  // Together with the check above, this pins the radius to the smallest step of 0.01 that
  // suffices; a search that overshoots by one step fails here.
  EXPECT_LT(WhiteNoiseReduction(smaller, measured), c.Strength);

  // The same noise gives the same parameters, bit for bit.
  const ProcessingParameters again = AutoParameters(Noise(c.Sigmas), c.Strength);
  EXPECT_EQ(again.FilterRadius, p.FilterRadius);
  EXPECT_EQ(again.EdgesProtectionDarkThreshold, p.EdgesProtectionDarkThreshold);
}

// With several channels the median sigma decides: 20, 90, 50 sorts to 20, 50, 90 and gives 50,
// neither the first nor the noisiest channel. The cases with sigma 0 and 12000 try the ends of the
// threshold range.
INSTANTIATE_TEST_SUITE_P(Noise, AutoCases,
                         ::testing::Values(AutoCase{"GrayModerate", {40}, 3.0f, 40},
                                           AutoCase{"GrayStrong", {40}, 6.0f, 40},
                                           AutoCase{"GrayGentle", {300}, 1.5f, 300},
                                           AutoCase{"RgbMedianChannel", {20, 90, 50}, 3.0f, 50},
                                           AutoCase{"TinyNoiseThresholdFloor", {2}, 3.0f, 2},
                                           AutoCase{"NoNoise", {0}, 3.0f, 0},
                                           AutoCase{"HugeNoise", {12000}, 3.0f, 12000}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(AutoParameters, AStrongerReductionTakesALargerRadius) {
  // Starting from 0 also requires the first radius to be positive.
  float previous = 0;
  for (const float strength : {1.5f, 2.0f, 3.0f, 4.0f, 6.0f}) {
    const float radius = AutoParameters(Noise({50}), strength).FilterRadius;
    EXPECT_GT(radius, previous) << strength;
    previous = radius;
  }
}

// Noise that varies across the image needs a larger radius for the same reduction; the
// thresholds still follow the channel's sigma.
TEST(AutoParameters, VaryingNoiseIsMeasuredWithItsLocalLevels) {
  std::vector<NoiseSigma> noise = {{50, {}}};
  const ProcessingParameters even = AutoParameters(noise, 3.0f);
  // Only the local levels change, while the sigma stays 50. The thresholds must therefore match
  // the even case exactly, and just the radius may grow.
  noise[0].LocalLevels = {30, 35, 40, 45, 50, 55, 60, 70, 80, 95};
  const ProcessingParameters varying = AutoParameters(noise, 3.0f);
  EXPECT_EQ(varying.EdgesProtectionDarkThreshold, even.EdgesProtectionDarkThreshold);
  EXPECT_EQ(varying.EdgesProtectionBrightThreshold, even.EdgesProtectionBrightThreshold);
  EXPECT_GT(varying.FilterRadius, even.FilterRadius);
  // The reduction is measured over the local levels here; measuring with the single sigma would
  // not show whether the larger radius was needed.
  EXPECT_GE(WhiteNoiseReduction(varying, noise[0].LocalLevels), 3.0);
  ProcessingParameters smaller = varying;
  smaller.FilterRadius -= 0.01f;
  EXPECT_LT(WhiteNoiseReduction(smaller, noise[0].LocalLevels), 3.0);
}

TEST(AutoParameters, RefusesStrengthsOutsideTheRangeAndNoChannels) {
  EXPECT_THROW(AutoParameters(Noise({10}), 1.1f), std::invalid_argument);
  EXPECT_THROW(AutoParameters(Noise({10}), 8.5f), std::invalid_argument);
  // Without channels there is no median sigma to work from, so an empty list is refused as well.
  EXPECT_THROW(AutoParameters({}, 3.0f), std::invalid_argument);
  // Both ends of the range are themselves accepted.
  EXPECT_NO_THROW(AutoParameters(Noise({10}), AutoStrength::Low));
  EXPECT_NO_THROW(AutoParameters(Noise({10}), AutoStrength::High));
}

}  // namespace
