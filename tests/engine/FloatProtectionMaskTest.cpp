// Protection masks and mask levels of float images: fractions of the image's scale, missing
// samples ignored, masks as float planes 0..1 that the 16-bit masks are the 16-bit steps of;
// the progress of the 16-bit functions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "engine/ProtectionMask.h"
#include "image/RGBImage.h"
#include "tests/engine/ProgressRecorder.h"
#include "tests/support/StarField.h"

namespace {

using Image = PixelData<unsigned short>;
using FloatPlanes = PixelData<float>;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The samples of a 16-bit image as floats on `scale` (v / 65535 as the fraction).
void FloatsOf(const Image& samples, const SampleScale& scale, FloatPlanes& floats) {
  floats.Allocate(samples.Width, samples.Height, samples.NumberOfChannels);
  for (int c = 0; c < samples.NumberOfChannels; ++c)
    for (size_t i = 0; i < samples.PlaneSize(); ++i)
      floats.Data[c][i] = static_cast<float>(scale.ValueOf(samples.Data[c][i] / 65535.0));
}

// On an integer image of the scale 0 ... 65535 the float histograms, levels and progress are
// those of the 16-bit image.
TEST(FloatMaskLevels, AnIntegerImageGivesTheSixteenBitHistogramsAndLevels) {
  RGBImage<unsigned short> samples;
  MakeNoisyStarField(samples, 150, 100, 3, 12);
  FloatPlanes floats;
  FloatsOf(samples, SampleScale{0, 65535}, floats);
  ProcessingParameters p;
  p.ShadowsClip = 0.002f;
  p.HighlightsClip = 0.6f;
  MaskLevels sixteen, single;
  ProgressRecorder expected, actual;
  ASSERT_EQ(ComputeMaskLevels(samples, p, sixteen, expected.Event()), MaskLevelsResult::Ok);
  ASSERT_EQ(ComputeMaskLevels(floats, SampleScale{0, 65535}, p, single, actual.Event()), MaskLevelsResult::Ok);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(single.LevelsHistogram[c], sixteen.LevelsHistogram[c]) << c;
    EXPECT_EQ(single.ShadowsLevel[c], sixteen.ShadowsLevel[c]) << c;
    EXPECT_EQ(single.HighlightsLevel[c], sixteen.HighlightsLevel[c]) << c;
  }
  EXPECT_EQ(actual.Calls, expected.Calls);
  EXPECT_FALSE(floats.Monitor.Assigned());

  // The same on a physical scale: the fractions decide, not the values.
  FloatPlanes physical;
  const SampleScale flux{0, 1e-16};
  FloatsOf(samples, flux, physical);
  MaskLevels onFlux;
  ComputeLevelsHistograms(physical, flux, onFlux, nullptr);
  for (int c = 0; c < 3; ++c) {
    const auto& a = onFlux.LevelsHistogram[c];
    const auto& b = sixteen.LevelsHistogram[c];
    ASSERT_EQ(a.size(), b.size());
    // Fractions formed from the float values may cross a bin edge where v / 65535 falls on it.
    int moved = 0;
    for (size_t i = 0; i < a.size(); ++i) moved += a[i] != b[i];
    EXPECT_LE(moved, 8) << c;
  }
}

// Missing samples are left out of the histograms (and so out of the levels); an abort keeps
// only the histograms completed before it and unassigns the event.
TEST(FloatMaskLevels, MissingSamplesAreIgnoredAndAnAbortKeepsCompleteHistograms) {
  FloatPlanes image;
  image.Allocate(40, 10, 2);
  for (size_t i = 0; i < image.PlaneSize(); ++i) {
    image.Data[0][i] = i % 4 == 0 ? 0.25f : kNaN;  // a quarter at 1/4 of the scale
    image.Data[1][i] = i % 2 ? 1.0f : kNaN;
  }
  MaskLevels levels;
  ComputeLevelsHistograms(image, SampleScale{0, 1}, levels, nullptr);
  const int at = static_cast<int>(std::lround(0.25 * (MaskLevels::HistogramLength - 1)));
  for (int i = 0; i < MaskLevels::HistogramLength; ++i) {
    ASSERT_EQ(levels.LevelsHistogram[0][i], i == at ? 1.0f : 0.0f) << i;
    ASSERT_EQ(levels.LevelsHistogram[1][i], i == MaskLevels::HistogramLength - 1 ? 1.0f : 0.0f) << i;
  }
  EXPECT_TRUE(levels.LevelsHistogram[2].empty());

  ProgressRecorder recorder;
  recorder.AbortAtCall = 410;  // in the second channel's pass (401 calls per channel)
  EXPECT_THROW(ComputeLevelsHistograms(image, SampleScale{0, 1}, levels, recorder.Event()),
               FloatPlanes::AbortProcessEvent);
  EXPECT_FALSE(levels.LevelsHistogram[0].empty());
  EXPECT_TRUE(levels.LevelsHistogram[1].empty());
  EXPECT_FALSE(image.Monitor.Assigned());
  EXPECT_EQ(recorder.Calls.front(), (ProgressCall{"Calculating histograms", 0, 400}));

  FloatPlanes four;
  four.Allocate(2, 2, 4);
  EXPECT_THROW(ComputeLevelsHistograms(four, SampleScale{0, 1}, levels, nullptr), std::invalid_argument);
}

// The float image mask is the 16-bit one without its steps: within one step of 1/65535 of
// it on every level and balance (no curve, levels, midtones, both, a constant mask), with the
// same event calls; missing samples get mask 0.
TEST(FloatMasks, ImageMaskIsTheSixteenBitMaskWithoutItsSteps) {
  RGBImage<unsigned short> samples;
  MakeNoisyStarField(samples, 130, 70, 3, 9);
  FloatPlanes floats;
  const SampleScale scale{-5, 1000};
  FloatsOf(samples, scale, floats);
  floats.Data[1][17] = kNaN;
  struct Levels {
    float b, m, d;
  };
  for (const Levels& l : {Levels{0.0f, 0.5f, 1.0f}, Levels{0.1f, 0.5f, 0.9f}, Levels{0.0f, 0.3f, 1.0f},
                          Levels{0.2f, 0.7f, 0.8f}, Levels{0.4f, 0.3f, 0.4f}}) {
    MaskLevels levels;
    levels.ShadowsLevel = {l.b, l.b, l.b};
    levels.HighlightsLevel = {l.d, l.d, l.d};
    for (int c = 0; c < 3; ++c) {
      ProgressRecorder expected, actual;
      const auto sixteen = BuildImageMask(samples, c, levels, l.m, expected.Event());
      const auto mask = BuildImageMask(floats, scale, c, levels, l.m, actual.Event());
      ASSERT_EQ(mask->NumberOfChannels, 1);
      EXPECT_EQ(actual.Calls, expected.Calls) << l.b << " " << l.m << " " << l.d;
      double worst = 0;
      for (size_t i = 0; i < mask->PlaneSize(); ++i) {
        const float v = mask->Data[0][i];
        ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << i;
        if (c == 1 && i == 17) {
          EXPECT_EQ(v, 0.0f);
          continue;
        }
        worst = std::max(worst, std::fabs(v - sixteen->Data[0][i] / 65535.0));
      }
      // The 16-bit tables round each curve's result to a step (up to two curves).
      EXPECT_LE(worst, 1.5 / 65535 + 1e-6) << l.b << " " << l.m << " " << l.d;
      EXPECT_FALSE(mask->Monitor.Assigned());
    }
  }
  MaskLevels levels;
  EXPECT_THROW(BuildImageMask(floats, scale, 3, levels, 0.5f, nullptr), std::invalid_argument);
  levels.ShadowsLevel[0] = 1.5f;
  EXPECT_THROW(BuildImageMask(floats, scale, 0, levels, 0.5f, nullptr), std::invalid_argument);

  // An abort in the inversion's report throws for the mask and unassigns.
  ProgressRecorder stop;
  stop.AbortAtCall = 5;
  EXPECT_THROW(BuildImageMask(floats, scale, 0, MaskLevels{}, 0.5f, stop.Event()), FloatPlanes::AbortProcessEvent);
}

TEST(FloatMasks, UniformMaskHasThreeChannelsOfTheLevel) {
  FloatPlanes image;
  image.Allocate(20, 10, 1);
  Image sixteen;
  sixteen.Allocate(20, 10, 1);
  for (const float level : {0.8f, 1.0f, 0.0f}) {
    ProgressRecorder expected, actual;
    BuildUniformMask(sixteen, level, expected.Event());
    const auto mask = BuildUniformMask(image, level, actual.Event());
    ASSERT_EQ(mask->NumberOfChannels, 3);
    EXPECT_EQ(mask->Width, 20);
    EXPECT_EQ(mask->Height, 10);
    for (int c = 0; c < 3; ++c)
      EXPECT_TRUE(std::all_of(mask->Data[c], mask->Data[c] + 200, [level](float v) { return v == level; }));
    EXPECT_EQ(actual.Calls, expected.Calls) << level;
    EXPECT_FALSE(mask->Monitor.Assigned());
  }
  const auto clamped = BuildUniformMask(image, 1.5f, nullptr);
  EXPECT_EQ(clamped->Data[0][0], 1.0f);
}

}  // namespace
