/*
 * Checks the range FullScaleOf derives from an image's samples, first over a table of one-row,
 * single-channel images, then over an image with three channels.
 */
#include "image/SampleScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

void Fill(PixelData<float>& image, const std::vector<float>& values) {
  image.Allocate(static_cast<int>(values.size()), 1, 1);
  for (size_t i = 0; i < values.size(); ++i) image.Data[0][i] = values[i];
}

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

}  // namespace

TEST(FullScaleOf, ReachesFromZeroOrTheLowestSampleToTheHighest) {
  // Where all samples equal -4, Hi is expected one above Lo, at -3, so the range keeps a width.
  struct Case {
    const char* name;
    std::vector<float> values;
    // Expected values keep the f suffix: 1e-16f widened to double matches the stored sample, while
    // plain 1e-16 would fall outside EXPECT_DOUBLE_EQ's tolerance.
    double lo, hi;
  } cases[] = {
      {"flux-calibrated frame", {2e-18f, 5e-17f, 1e-16f}, 0, 1e-16f},
      {"small integer frame", {0, 12, 1037}, 0, 1037},
      {"sky-subtracted frame", {-5e-19f, 0, 1e-16f}, -5e-19f, 1e-16f},
      {"normalised stack", {0.0015f, 0.2f, 1.0f}, 0, 1},
      {"missing and infinite samples left out", {NaN, 3, Inf, -Inf, 7}, 0, 7},
      {"constant frame", {-4, -4}, -4, -3},
      {"nothing finite", {NaN, NaN}, 0, 1},
  };
  for (const Case& c : cases) {
    PixelData<float> image;
    Fill(image, c.values);
    const SampleScale scale = FullScaleOf(image);
    EXPECT_DOUBLE_EQ(scale.Lo, c.lo) << c.name;
    EXPECT_DOUBLE_EQ(scale.Hi, c.hi) << c.name;
  }
}

TEST(FullScaleOf, CoversEveryChannel) {
  PixelData<float> image;
  image.Allocate(2, 1, 3);
  // The extremes sit in channels 1 and 2; scanning channel 0 alone would give 0 to 2.
  const float values[3][2] = {{1, 2}, {-1, 0.5f}, {3, 9}};
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 2; ++i) image.Data[c][i] = values[c][i];
  EXPECT_EQ(FullScaleOf(image), (SampleScale{-1, 9}));
}
