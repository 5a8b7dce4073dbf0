// The 16-bit rendition of float images.
#include "engine/FloatRendition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/EngineThreads.h"

namespace {

using Floats = PixelData<float>;
constexpr float Missing = std::numeric_limits<float>::quiet_NaN();

// One sample, the scale it is read on and the 16-bit value it must give.
struct RenditionCase {
  float Sample;
  SampleScale Scale;
  unsigned short Expected;
};

TEST(FloatRendition, RoundsTheFractionOfTheScaleHalfUpAndClamps) {
  // 0 on -1 ... 1 is the fraction 0.5, so 32767.5 steps, and the half goes up to 32768. 1 on 0 ...
  // 1037 is 65535 / 1037 = 63.2 steps, so 63. A missing sample gives 0.
  const RenditionCase cases[] = {
      {0, {0, 65535}, 0},           {1, {0, 65535}, 1},       {1.5f, {0, 65535}, 2},
      {2.4999f, {0, 65535}, 2},     {65535, {0, 65535}, 65535}, {70000, {0, 65535}, 65535},
      {-3, {0, 65535}, 0},          {Missing, {0, 65535}, 0}, {0, {-1, 1}, 32768},
      {-1, {-1, 1}, 0},             {1, {-1, 1}, 65535},      {5e-17f, {0, 1e-16}, 32768},
      {1037, {0, 1037}, 65535},     {1, {0, 1037}, 63},       {-std::numeric_limits<float>::infinity(), {0, 1}, 0},
      {std::numeric_limits<float>::infinity(), {0, 1}, 65535}};
  for (const RenditionCase& c : cases) {
    Floats floats;
    floats.Allocate(1, 1, 1);
    floats.Data[0][0] = c.Sample;
    PixelData<unsigned short> rendition;
    RenderFloatImage(floats, c.Scale, rendition);
    ASSERT_EQ(rendition.Width, 1);
    EXPECT_EQ(rendition.Data[0][0], c.Expected) << c.Sample << " on " << c.Scale.Lo << " ... " << c.Scale.Hi;
  }
}

// A large image (rendered on the workers) and a region of it give the per-sample rule
// everywhere, every channel.
TEST(FloatRendition, WholeImagesAndRegionsFollowTheRuleOnEverySample) {
  Floats floats;
  constexpr int W = 901, H = 500;
  floats.Allocate(W, H, 3);
  // The sine reaches 2.5 either way, past both ends of the scale, so clamping is tested too.
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < W * H; ++i)
      floats.Data[c][i] = i % 101 == 0 ? Missing : static_cast<float>(std::sin(i * 0.01 + c) * 2.5);
  const SampleScale scale{-2, 2};
  const double steps = RenditionStepsPerUnit(scale);
  // The count is restored before the first ASSERT, which returns on failure and would otherwise
  // leave three workers set for later tests.
  const int threads = EngineThreads();
  SetEngineThreads(3);
  PixelData<unsigned short> whole, region;
  RenderFloatImage(floats, scale, whole);
  // The width is cut to the 901 - 850 = 51 columns left, while the height stays 20, counted from
  // row 0.
  RenderFloatRegion(floats, scale, 850, -5, 100, 20, region);  // clamped to 850, 0, 51 x 20
  SetEngineThreads(threads);
  ASSERT_EQ(whole.Width, W);
  ASSERT_EQ(whole.Height, H);
  ASSERT_EQ(whole.NumberOfChannels, 3);
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < W * H; ++i)
      ASSERT_EQ(whole.Data[c][i], RenditionOf(floats.Data[c][i], scale.Lo, steps)) << c << ' ' << i;
  ASSERT_EQ(region.Width, 51);
  ASSERT_EQ(region.Height, 20);
  // Rows are 51 samples apart in the region but W apart in the whole image.
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 51; ++x)
        ASSERT_EQ(region.Data[c][y * 51 + x], whole.Data[c][y * W + 850 + x]);
  // The target still holds the large rendition, so this also shows that an empty image clears an
  // earlier result.
  Floats empty;
  RenderFloatImage(empty, scale, whole);
  EXPECT_TRUE(whole.Empty());
}

}  // namespace
