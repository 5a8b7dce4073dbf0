// The patch method's automatic parameters: the strength is the fall of white noise they give,
// on the patch they are measured on and on a fresh noise field alike.

#include "engine/PatchAutoParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>

#include "engine/AutoParameters.h"
#include "engine/BackgroundNoise.h"
#include "image/RGBImage.h"

namespace {

NoiseSigma Sigma(double samples, std::vector<double> levels = {}) {
  NoiseSigma n;
  n.Samples = samples;
  n.LocalLevels = std::move(levels);
  return n;
}

TEST(PatchAutoParameters, ReachTheStrengthOnWhiteNoise) {
  struct Case {
    std::vector<NoiseSigma> noise;
    float strength;
  };
  const Case cases[] = {
      {{Sigma(40)}, 1.5f},
      {{Sigma(30), Sigma(50), Sigma(40)}, 1.5f},
      {{Sigma(40)}, 3.0f},
      {{Sigma(300)}, 6.0f},
      {{Sigma(30), Sigma(50), Sigma(40)}, 3.66f},
      {{Sigma(200, {100, 120, 150, 180, 200, 220, 250, 280, 320, 400})}, 3.0f},
  };
  for (const Case& c : cases) {
    const PatchParameters p = AutoPatchParameters(c.noise, {}, c.strength);
    ASSERT_EQ(p.Noise.size(), c.noise.size());
    for (size_t i = 0; i < c.noise.size(); ++i) EXPECT_DOUBLE_EQ(p.Noise[i], c.noise[i].Samples / 65535.0);
    EXPECT_EQ(p.PatchRadius, AutoPatchRadius);
    EXPECT_EQ(p.SearchRadius, AutoSearchRadius(c.strength));

    // On the patch it is measured on, the strength to the bisection's precision (the 16-bit
    // estimate moves by up to 2 % between its last steps).
    std::vector<std::vector<double>> levels;
    for (const NoiseSigma& n : c.noise) {
      levels.emplace_back();
      for (double l : n.LocalLevels.empty() ? std::vector<double>{n.Samples} : n.LocalLevels)
        levels.back().push_back(l / 65535.0);
    }
    EXPECT_NEAR(PatchWhiteNoiseReduction(p, levels) / c.strength, 1.0, 0.03) << "strength " << c.strength;
    // A fresh field of white noise of the same deviations, as the command line runs it: its
    // background noise falls by the strength to a few percent (another draw of the noise,
    // another size). Noise in bands of rows is left to the patch: the estimate's clipping
    // weighs such a mixture by the tiles it falls into.
    if (!c.noise[0].LocalLevels.empty()) continue;
    RGBImage<unsigned short> field;
    const int channels = static_cast<int>(c.noise.size());
    field.Allocate(200, 200, channels);
    std::mt19937_64 random(5);
    for (int ch = 0; ch < channels; ++ch) {
      std::normal_distribution<double> gauss(20000, c.noise[ch].Samples);
      for (size_t i = 0; i < field.PlaneSize(); ++i)
        field.Data[ch][i] = static_cast<unsigned short>(std::lround(gauss(random)));
    }
    auto rms = [&] {
      double q = 0;
      for (const NoiseSigma& n : EstimateBackgroundNoiseOfChannels(field)) q += n.Samples * n.Samples;
      return std::sqrt(q / channels);
    };
    const double before = rms();
    PatchDenoise(field, p);
    EXPECT_NEAR(before / rms() / c.strength, 1.0, 0.06) << "strength " << c.strength;
  }
}

TEST(PatchAutoParameters, StrongerMeansSmoother) {
  const std::vector<NoiseSigma> noise = {Sigma(50)};
  float last = 0;
  for (float strength : {1.5f, 2.0f, 2.5f, 3.0f}) {  // one search radius
    const float smoothing = AutoPatchParameters(noise, {}, strength).Smoothing;
    EXPECT_GE(smoothing, last) << strength;
    last = smoothing;
  }
}

TEST(PatchAutoParameters, RefusesAStrengthOutOfRangeAndNoChannels) {
  EXPECT_THROW(AutoPatchParameters({Sigma(10)}, {}, 1.0f), std::invalid_argument);
  EXPECT_THROW(AutoPatchParameters({Sigma(10)}, {}, 8.5f), std::invalid_argument);
  EXPECT_THROW(AutoPatchParameters({}, {}, 3.0f), std::invalid_argument);
  // A channel without noise still gives parameters within range.
  EXPECT_TRUE(PatchParametersWithinRanges(AutoPatchParameters({Sigma(0)}, {}, 3.0f)));
}

}  // namespace
