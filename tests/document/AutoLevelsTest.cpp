// The auto levels as the application computes them when a file opens: clips the levels check
// refuses fall back to a shadows clip of 0.

#include "document/AutoLevels.h"

#include <gtest/gtest.h>

#include <limits>

#include "image/RGBImage.h"
#include "tests/support/StarField.h"

namespace {

using Image = PixelData<unsigned short>;

// The other parameters keep their defaults, so two calls can differ in the clips alone.
ProcessingParameters Clips(float shadows, float highlights) {
  ProcessingParameters p;
  p.ShadowsClip = shadows;
  p.HighlightsClip = highlights;
  return p;
}

// Half the pixels black, half white.
void MakeHalfBlackHalfWhite(Image& image) {
  image.Allocate(64, 32, 1);
  // Odd samples are white and even ones black: 1024 of each among the 64 x 32 = 2048.
  for (size_t i = 0; i < image.PlaneSize(); ++i) image.Data[0][i] = i % 2 ? 65535 : 0;
}

TEST(AutoLevels, RefusedClipsResetTheShadowsClipAndGiveTheWorkedLevels) {
  Image image;
  MakeHalfBlackHalfWhite(image);
  MaskLevels levels;
  ProcessingParameters p = Clips(0.6f, 0.75f);
  EXPECT_TRUE(ComputeAutoLevels(image, p, levels, nullptr));
  // The parameters are passed for update: the fallback writes the 0 back into them and leaves the
  // highlights clip alone.
  EXPECT_EQ(p.ShadowsClip, 0.0f);
  EXPECT_EQ(p.HighlightsClip, 0.75f);
  // The levels of ShadowsClip 0 and HighlightsClip 0.75.
  EXPECT_EQ(levels.ShadowsLevel[0], 0.0f);
  // Only half of the samples are white, so a highlights clip of 0.75 reaches past them into the
  // black half, and the level is 0.
  EXPECT_EQ(levels.HighlightsLevel[0], 0.0f);
}

TEST(AutoLevels, OnAStarFieldTheFallbackGivesTheLevelsOfShadowsClipZero) {
  RGBImage<unsigned short> image;
  MakeNoisyStarField(image, 400, 300, 3, 8);
  MaskLevels levels, direct;
  ProcessingParameters p = Clips(0.6f, 0.75f);
  EXPECT_TRUE(ComputeAutoLevels(image, p, levels, nullptr));
  // Fresh clips, not `p`, feed the reference, so it holds even if the write-back to `p` went
  // wrong.
  ASSERT_EQ(ComputeMaskLevels(image, Clips(0.0f, 0.75f), direct, nullptr), MaskLevelsResult::Ok);
  EXPECT_EQ(levels.ShadowsLevel, direct.ShadowsLevel);
  EXPECT_EQ(levels.HighlightsLevel, direct.HighlightsLevel);
}

TEST(AutoLevels, AcceptedClipsAreKept) {
  RGBImage<unsigned short> image;
  MakeNoisyStarField(image, 200, 150, 3, 8);
  MaskLevels levels, direct;
  ProcessingParameters p = Clips(0.1f, 0.2f);
  // False means the clips were used as given; true, as in the tests above, goes with the reset of
  // the shadows clip.
  EXPECT_FALSE(ComputeAutoLevels(image, p, levels, nullptr));
  EXPECT_EQ(p.ShadowsClip, 0.1f);
  ASSERT_EQ(ComputeMaskLevels(image, Clips(0.1f, 0.2f), direct, nullptr), MaskLevelsResult::Ok);
  EXPECT_EQ(levels.ShadowsLevel, direct.ShadowsLevel);
  EXPECT_EQ(levels.HighlightsLevel, direct.HighlightsLevel);
}

// A float image's levels come from its values on its scale, missing samples left out: half of
// its present samples at the bottom, half at the top of a flux scale, the rest NaN, gives the
// levels of the 16-bit image of black and white, and the same fallback.
TEST(AutoLevels, AFloatImageOnItsScaleIgnoringMissingSamples) {
  PixelData<float> image;
  image.Allocate(64, 48, 1);
  for (size_t i = 0; i < image.PlaneSize(); ++i)
    image.Data[0][i] = i % 3 == 2 ? std::numeric_limits<float>::quiet_NaN() : (i % 3 ? 1e-16f : 0.0f);
  const SampleScale scale{0, 1e-16};
  MaskLevels levels;
  ProcessingParameters p = Clips(0.6f, 0.75f);
  EXPECT_TRUE(ComputeAutoLevels(image, scale, p, levels, nullptr));
  EXPECT_EQ(p.ShadowsClip, 0.0f);
  Image sixteen;
  MakeHalfBlackHalfWhite(sixteen);
  MaskLevels expected;
  ProcessingParameters q = Clips(0.6f, 0.75f);
  ComputeAutoLevels(sixteen, q, expected, nullptr);
  EXPECT_EQ(levels.ShadowsLevel[0], expected.ShadowsLevel[0]);
  EXPECT_EQ(levels.HighlightsLevel[0], expected.HighlightsLevel[0]);
  p = Clips(0.1f, 0.2f);
  EXPECT_FALSE(ComputeAutoLevels(image, scale, p, levels, nullptr));
  EXPECT_EQ(p.ShadowsClip, 0.1f);
}

}  // namespace
