// Values in units of the local noise: the stabiliser against the integral of 1 / sigma worked
// out by hand, and the noise curves measured on frames whose noise is known at every level.

#include "engine/NoiseStabiliser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "engine/EngineThreads.h"
#include "engine/NoiseCurveEstimate.h"
#include "image/RGBImage.h"

namespace {

TEST(NoiseStabiliser, IsTheIntegralOfTheInverseDeviation) {
  const SampleScale scale{-100, 900};  // span 1000
  // Deviation 0.01 (10 units) at level 0.2 (value 100), rising linearly to 0.03 (30) at 0.6 (500).
  const NoiseStabiliser g(NoiseCurve{{0.2, 0.6}, {0.01, 0.03}}, scale);
  // Within the curve: ln(sigma(b) / sigma(a)) / k with k = 20 / 400 units per unit.
  auto sigma = [](double v) { return 10 + (v - 100) * 0.05; };
  for (auto [a, b] : {std::pair{100.0, 500.0}, {150.0, 160.0}, {320.5, 321.0}}) {
    const double exact = std::log(sigma(b) / sigma(a)) / 0.05;
    EXPECT_NEAR(g(b) - g(a), exact, 1e-6 * exact) << a << " " << b;
    EXPECT_NEAR(g.Map(static_cast<float>(b)) - g.Map(static_cast<float>(a)), exact, 2e-4 * exact + 1e-4);
  }
  // Beyond the ends the end deviations hold.
  EXPECT_NEAR(g(100) - g(40), 60.0 / 10, 1e-9);
  EXPECT_NEAR(g(800) - g(500), 300.0 / 30, 1e-9);
  EXPECT_NEAR(g.Map(800.0f) - g.Map(500.0f), 300.0f / 30, 1e-4);
  EXPECT_TRUE(std::isnan(g(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_TRUE(std::isnan(g.Map(std::numeric_limits<float>::quiet_NaN())));

  // One point: a constant deviation; a deviation of 0 counts as a millionth of the span.
  const NoiseStabiliser flat(NoiseCurve{{0.5}, {0.002}}, SampleScale{});
  EXPECT_NEAR(flat(30000) - flat(20000), 10000 / (0.002 * 65535), 1e-6);
  const NoiseStabiliser none(NoiseCurve{{0.0}, {0.0}}, SampleScale{});
  EXPECT_NEAR(none(2) - none(1), 1 / (1e-6 * 65535), 1e-3);
  EXPECT_THROW(NoiseStabiliser(NoiseCurve{}, SampleScale{}), std::invalid_argument);
}

// A sky rising from left to right with photon noise (deviation the square root of the level)
// and read noise 10, a band of clipped black and a block of missing samples.
void MakeSky(PixelData<float>& image, uint64_t seed) {
  image.Allocate(512, 256, 1);
  std::mt19937_64 random(seed);
  std::normal_distribution<double> gauss(0, 1);
  for (int y = 0; y < image.Height; ++y)
    for (int x = 0; x < image.Width; ++x) {
      const double level = 1000 + 40.0 * x;
      double v = level + std::sqrt(level + 100) * gauss(random);
      if (y >= 224) v = 0;  // clipped
      if (y < 40 && x < 64) v = std::numeric_limits<double>::quiet_NaN();
      image.Data[0][static_cast<size_t>(y) * image.Width + x] = static_cast<float>(std::round(v));
    }
}

TEST(NoiseCurveEstimate, FollowsTheNoiseOfEachLevel) {
  PixelData<float> sky;
  MakeSky(sky, 3);
  const SampleScale scale{0, 65535};
  std::vector<NoiseCurve> first;
  for (int threads : {1, 3, 0}) {
    SetEngineThreads(threads);
    const std::vector<NoiseCurve> curves = EstimateNoiseCurves(sky, scale);
    ASSERT_EQ(curves.size(), 1u);
    const NoiseCurve& c = curves[0];
    ASSERT_GE(c.Levels.size(), 10u);
    EXPECT_GT(c.Levels.front() * 65535, 1000);  // no point of the clipped band
    for (size_t i = 0; i < c.Levels.size(); ++i) {
      const double level = c.Levels[i] * 65535;
      EXPECT_NEAR(c.Deviations[i] * 65535 / std::sqrt(level + 100), 1.0, 0.08) << "level " << level;
      if (i > 0) {
        EXPECT_GT(c.Levels[i], c.Levels[i - 1]);
      }
    }
    if (first.empty()) first = curves;
    EXPECT_EQ(curves, first) << threads << " threads";
  }
  SetEngineThreads(0);

  // The 16-bit entry measures the same samples alike.
  PixelData<unsigned short> integers;
  integers.Allocate(sky.Width, sky.Height, 1);
  for (size_t i = 0; i < sky.PlaneSize(); ++i)
    integers.Data[0][i] = std::isnan(sky.Data[0][i]) ? 0 : static_cast<unsigned short>(sky.Data[0][i]);
  const std::vector<NoiseCurve> sixteen = EstimateNoiseCurves(integers);
  ASSERT_EQ(sixteen[0].Levels.size(), first[0].Levels.size());
  for (size_t i = 0; i < first[0].Levels.size(); ++i)
    EXPECT_NEAR(sixteen[0].Deviations[i], first[0].Deviations[i], 0.05 * first[0].Deviations[i]);
}

TEST(NoiseCurveEstimate, NothingToMeasureGivesAnEmptyCurve) {
  PixelData<float> tiny;
  tiny.Allocate(2, 2, 3);
  for (int c = 0; c < 3; ++c) std::fill(tiny.Data[c], tiny.Data[c] + 4, 1.0f);
  const std::vector<NoiseCurve> curves = EstimateNoiseCurves(tiny, SampleScale{0, 2});
  ASSERT_EQ(curves.size(), 3u);
  for (const NoiseCurve& c : curves) EXPECT_TRUE(c.Levels.empty());
  PixelData<unsigned short> flat;
  flat.Allocate(100, 100, 1);
  std::fill(flat.Data[0], flat.Data[0] + flat.PlaneSize(), 500);
  EXPECT_TRUE(EstimateNoiseCurves(flat)[0].Levels.empty());
}

}  // namespace
