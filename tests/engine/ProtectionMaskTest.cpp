/*
 * Checks each step in making a protection mask: a fraction becomes a 16-bit sample, histograms
 * give two levels per channel, and an inverted channel goes through a levels table and a midtones
 * table. The levels are measured on the image but applied to its inverse, so the shadows level
 * comes from the bright end of the histogram. Images with countable pixels pin exact numbers, and
 * star fields are compared with the same steps spelled out in the test. Recorded progress calls
 * show the passes made, where an abort stops them, and that the event does not stay assigned.
 */
#include "engine/ProtectionMask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "engine/Histogram.h"
#include "engine/SampleOperations.h"
#include "tests/engine/ProgressRecorder.h"
#include "tests/support/StarField.h"

namespace {

using Image = PixelData<unsigned short>;
// The expected levels below are written with 16384 for this length. As it is a power of two, a bin
// index divided by it is exact in a float, which lets the levels be compared with EXPECT_EQ.
constexpr int R = MaskLevels::HistogramLength;

// One sample of every value: after a transformation, sample i reads the table entry of i.
void MakeRamp(Image& image) {
  // 256 x 256 gives exactly the 65536 values of a 16-bit sample, so the index of a sample and its
  // value coincide.
  image.Allocate(256, 256, 1);
  for (unsigned i = 0; i < 65536; ++i) image.Data[0][i] = static_cast<unsigned short>(i);
}

// Reads the combined effect of both tables off a ramp: entry v of the result is what a sample of
// value v becomes. The arguments are the shadows level, the midtones balance and the highlights
// level, in that order.
std::vector<unsigned short> TableOf(float b, float m, float d) {
  Image ramp;
  MakeRamp(ramp);
  TransformMask(ramp, 0, b, m, d);
  return std::vector<unsigned short>(ramp.Data[0], ramp.Data[0] + 65536);
}

// Half the pixels black, half white, in every channel.
void MakeHalfBlackHalfWhite(Image& image, int channels) {
  // 2048 pixels, an even number, so 1024 are black and 1024 white. Both end bins then normalise to
  // 1 and the histogram total is 2, the figures the clipping tests reckon with.
  image.Allocate(64, 32, channels);
  for (int c = 0; c < channels; ++c)
    for (size_t i = 0; i < image.PlaneSize(); ++i) image.Data[c][i] = i % 2 ? 65535 : 0;
}

// Sets the two clips that decide the levels and leaves the other parameters at their defaults.
ProcessingParameters Clips(float shadows, float highlights) {
  ProcessingParameters p;
  p.ShadowsClip = shadows;
  p.HighlightsClip = highlights;
  return p;
}

}  // namespace

// The product has to be taken in single precision. 0.9f lies a little below 0.9 and its exact
// product is about 58981.4984, but the nearest float is 58981.5, which rounds up to 58982; a
// product in double would give 58981.
TEST(FractionToSample, RoundsTheSinglePrecisionProductHalfUp) {
  EXPECT_EQ(FractionToSample(0.8f), 52428);
  EXPECT_EQ(FractionToSample(0.1f), 6554);  // 6553.5
  EXPECT_EQ(FractionToSample(0.9f), 58982);  // 58981.5
  EXPECT_EQ(FractionToSample(1.0f), 65535);
  EXPECT_EQ(FractionToSample(0.0f), 0);
  EXPECT_EQ(FractionToSample(0.5f), 32768);   // 32767.5
  EXPECT_EQ(FractionToSample(0.25f), 16384);  // 16383.75
  EXPECT_EQ(FractionToSample(0.75f), 49151);  // 49151.25
}

TEST(FractionToSample, ClampsWhatLiesOutsideTheSampleRange) {
  EXPECT_EQ(FractionToSample(-0.5f), 0);
  EXPECT_EQ(FractionToSample(2.0f), 65535);
  // NaN compares false with both limits, so a plain range check lets it through, and converting it
  // to an integer is undefined in C++. The rule here is that it becomes 0.
  EXPECT_EQ(FractionToSample(std::numeric_limits<float>::quiet_NaN()), 0);
}

// Between the ends a sample v becomes (v - 65535b) / (d - b), rounded. For 10000 that is (10000 -
// 6553.5) / 0.8 = 4308.125, stored as 4308.
TEST(TransformMask, LevelsTable) {
  const std::vector<unsigned short> t = TableOf(0.1f, 0.5f, 0.9f);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[6553], 0);
  // 6554 is the shadows level as a sample, and samples up to it are forced to 0. The formula alone
  // would give 0.5 / 0.8 = 0.625 and round to 1.
  EXPECT_EQ(t[6554], 0);
  // The first sample past the level follows the formula with the unrounded level: 1.5 / 0.8 =
  // 1.875, so 2. Counting from 6554 would give 1.
  EXPECT_EQ(t[6555], 2);
  EXPECT_EQ(t[10000], 4308);
  EXPECT_EQ(t[32768], 32768);
  EXPECT_EQ(t[58981], 65534);
  EXPECT_EQ(t[58982], 65535);
  EXPECT_EQ(t[65535], 65535);
  EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
}

// The midtones table is two straight lines that meet where the input equals the balance and the
// output is one half.
TEST(TransformMask, MidtonesTableBelowOneHalf) {
  const std::vector<unsigned short> t = TableOf(0.0f, 0.25f, 1.0f);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[16384], 32768);
  // Above the balance the upper line applies: 0.5 + 0.5 x (0.5 - 0.25) / 0.75 = 2/3 of 65535,
  // which is 43690.
  EXPECT_EQ(t[32768], 43690);
  EXPECT_EQ(t[65535], 65535);
  EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
}

TEST(TransformMask, MidtonesTableAboveOneHalf) {
  const std::vector<unsigned short> t = TableOf(0.0f, 0.75f, 1.0f);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[16384], 10923);
  EXPECT_EQ(t[32768], 21845);
  EXPECT_EQ(t[49151], 32767);
  // The knee lies at 49151.25. Sample 49151 is still on the flat line (slope 2/3) and gives
  // 32767.33; 49152 is 0.75 past the knee on the steep one (slope 2) and gives 32767.5 + 1.5 =
  // 32769, so 32768 is skipped.
  EXPECT_EQ(t[49152], 32769);
  EXPECT_EQ(t[65535], 65535);
}

TEST(TransformMask, MidtonesAfterLevels) {
  // Both tables apply, levels first: the result is the midtones table of the levels table.
  const std::vector<unsigned short> levels = TableOf(0.1f, 0.5f, 0.9f);
  const std::vector<unsigned short> midtones = TableOf(0.0f, 0.25f, 1.0f);
  const std::vector<unsigned short> both = TableOf(0.1f, 0.25f, 0.9f);
  // The levels result is rounded to a sample before the midtones table sees it. Sample 10001 gives
  // 4309.375, stored as 4309, and then 8618; merging both formulas without that rounding would
  // give 8619.
  for (unsigned i = 0; i < 65536; ++i) ASSERT_EQ(both[i], midtones[levels[i]]) << i;
  // The mask's lower quarter is stretched over the lower half.
  EXPECT_EQ(midtones[16384], 32768);
}

// Levels 0 and 1 and a balance of one half each stand for an identity table. Such a table is
// skipped, and so is its progress pass, so the number of passes depends on the arguments.
TEST(TransformMask, NeutralLevelsAndBalanceChangeNothingAndReportNothing) {
  Image ramp;
  MakeRamp(ramp);
  ProgressRecorder recorder;
  ramp.Monitor.Event = recorder.Event();
  TransformMask(ramp, 0, 0.0f, 0.5f, 1.0f);
  for (unsigned i = 0; i < 65536; ++i) ASSERT_EQ(ramp.Data[0][i], i);
  EXPECT_TRUE(recorder.Calls.empty());
}

TEST(TransformMask, EqualLevelsGiveAConstantMask) {
  // The second pair differs by one float step, yet both levels become sample 6554. Levels this
  // close count as equal; the levels formula would otherwise divide by a difference of almost
  // nothing.
  for (auto [b, d] : {std::pair{0.3f, 0.3f}, std::pair{0.1f, 0.10000001f}, std::pair{0.0f, 0.0f}}) {
    const std::vector<unsigned short> t = TableOf(b, 0.25f, d);  // the midtones step is skipped
    // The constant is the shadows level itself. Had the midtones table still run with balance
    // 0.25, the 0.3 case would come out brighter than this.
    const unsigned short s = FractionToSample(b);
    EXPECT_TRUE(std::all_of(t.begin(), t.end(), [s](unsigned short v) { return v == s; })) << b << " " << d;
  }
}

TEST(TransformMask, EachTableIsOnePassOfProgress) {
  Image mask;
  MakeRandomImage(mask, 30, 20, 1, 4);
  ProgressRecorder recorder;
  mask.Monitor.Event = recorder.Event();
  TransformMask(mask, 0, 0.1f, 0.3f, 0.8f);
  ASSERT_EQ(recorder.Calls.size(), 2u * 301u);  // 600 units, Step 2, plus the start
  EXPECT_EQ(recorder.Calls[0], (ProgressCall{"Applying transformation", 0, 600}));
  // The count restarts at 0 for the second table, so an observer sees two full runs under the same
  // message and not one run of 1200 units.
  EXPECT_EQ(recorder.Calls[301], (ProgressCall{"Applying transformation", 0, 600}));
  recorder.Calls.clear();
  // The balance of 0.5 plays no part in this count: with equal levels the midtones step is dropped
  // whatever its value.
  TransformMask(mask, 0, 0.2f, 0.5f, 0.2f);  // constant: one table
  EXPECT_EQ(recorder.Calls.size(), 301u);
}

TEST(TransformMask, InvalidArgumentsThrow) {
  Image mask;
  MakeRandomImage(mask, 4, 4, 1, 4);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The mask has one channel, so index 1 is already out of range.
  EXPECT_THROW(TransformMask(mask, 1, 0.1f, 0.5f, 0.9f), std::invalid_argument);
  EXPECT_THROW(TransformMask(mask, 0, -0.1f, 0.5f, 0.9f), std::invalid_argument);
  EXPECT_THROW(TransformMask(mask, 0, 0.1f, 0.5f, 1.5f), std::invalid_argument);
  // The balance must lie strictly between 0 and 1, as it and its complement are the divisors of
  // the two midtones lines. The levels may be 0 or 1 themselves.
  EXPECT_THROW(TransformMask(mask, 0, 0.1f, 0.0f, 0.9f), std::invalid_argument);
  EXPECT_THROW(TransformMask(mask, 0, 0.1f, 1.0f, 0.9f), std::invalid_argument);
  // NaN has to be refused too, which a check written as "below 0 or above 1" would not do.
  EXPECT_THROW(TransformMask(mask, 0, nan, 0.5f, 0.9f), std::invalid_argument);
}

TEST(LevelsHistograms, NormalisedToTheLargestBin) {
  RGBImage<unsigned short> image;
  MakeNoisyStarField(image, 300, 200, 3, 5);
  MaskLevels levels;
  ProgressRecorder recorder;
  ComputeLevelsHistograms(image, levels, recorder.Event());
  EXPECT_FALSE(image.Monitor.Assigned());
  // Each channel is a pass of its own over 60000 pixels, so the start call turns up three times.
  EXPECT_EQ(std::count(recorder.Calls.begin(), recorder.Calls.end(),
                       ProgressCall{"Calculating histograms", 0, 60000}),
            3);
  for (int c = 0; c < 3; ++c) {
    std::vector<int> counts(R);
    const int largest = Histogram(image, counts.data(), c, R);
    ASSERT_EQ(levels.LevelsHistogram[c].size(), static_cast<size_t>(R));
    EXPECT_EQ(*std::max_element(levels.LevelsHistogram[c].begin(), levels.LevelsHistogram[c].end()), 1.0f);
    // Exact equality holds because the expected value repeats the same float division; counts up
    // to 60000 convert to float without loss.
    for (int i = 0; i < R; ++i)
      ASSERT_EQ(levels.LevelsHistogram[c][i], static_cast<float>(counts[i]) / static_cast<float>(largest));
  }
}

TEST(LevelsHistograms, AbortUnassignsTheEventAndKeepsOnlyCompleteHistograms) {
  RGBImage<unsigned short> image;
  MakeNoisyStarField(image, 300, 200, 3, 5);
  MaskLevels levels;
  // Fills the three histograms first. Only then do the empty ones after the abort show that old
  // results were dropped and not just left uncomputed.
  ComputeLevelsHistograms(image, levels, nullptr);
  ProgressRecorder recorder;
  recorder.AbortAtCall = 257 + 100;  // inside the second channel
  EXPECT_THROW(ComputeLevelsHistograms(image, levels, recorder.Event()), Image::AbortProcessEvent);
  EXPECT_FALSE(image.Monitor.Assigned());
  // Channel 0 was finished before the abort and stays usable. The interrupted channel and the one
  // after it are empty, so a later call can tell that they are missing.
  EXPECT_EQ(levels.LevelsHistogram[0].size(), static_cast<size_t>(R));
  EXPECT_TRUE(levels.LevelsHistogram[1].empty());
  EXPECT_TRUE(levels.LevelsHistogram[2].empty());
}

TEST(LevelsHistograms, KeptCountsGiveTheSameHistogramsWithoutAnotherPass) {
  RGBImage<unsigned short> image;
  MakeNoisyStarField(image, 300, 200, 3, 5);
  MaskLevels fresh, first, second;
  ComputeLevelsHistograms(image, fresh, nullptr);
  SampleValueCounts kept;
  // This call finds nothing in kept and counts the samples into it; the next one takes its
  // histograms from there, which is why its recorder stays empty.
  ComputeLevelsHistograms(image, first, nullptr, kept);
  ProgressRecorder recorder;
  ComputeLevelsHistograms(image, second, recorder.Event(), kept);
  EXPECT_TRUE(recorder.Calls.empty());
  EXPECT_FALSE(image.Monitor.Assigned());
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(first.LevelsHistogram[c], fresh.LevelsHistogram[c]) << c;
    EXPECT_EQ(second.LevelsHistogram[c], fresh.LevelsHistogram[c]) << c;
  }
}

TEST(MaskLevels, HalfBlackHalfWhiteGivesZeroLevels) {
  Image image;
  MakeHalfBlackHalfWhite(image, 1);
  MaskLevels levels;
  // The highlights level is found by adding bins from the dark end until the sum reaches 0.75 x 2
  // = 1.5. Bin 0 gives only 1, so the walk runs to the last bin and the level is 0. The shadows
  // level is 0 as well, and equal levels are accepted.
  ASSERT_EQ(ComputeMaskLevels(image, Clips(0.0f, 0.75f), levels, nullptr), MaskLevelsResult::Ok);
  EXPECT_EQ(levels.LevelsHistogram[0][0], 1.0f);
  EXPECT_EQ(levels.LevelsHistogram[0][R - 1], 1.0f);
  EXPECT_EQ(levels.ShadowsLevel[0], 0.0f);
  EXPECT_EQ(levels.HighlightsLevel[0], 0.0f);
  // s = t = 0: the whole mask is 0.
  const auto mask = BuildImageMask(image, 0, levels, 0.5f, nullptr);
  EXPECT_TRUE(std::all_of(mask->Data[0], mask->Data[0] + mask->PlaneSize(), [](auto v) { return v == 0; }));
}

TEST(MaskLevels, HalfBlackHalfWhiteWithHighlightsClipOneHalf) {
  Image image;
  MakeHalfBlackHalfWhite(image, 1);
  MaskLevels levels;
  // Now the sum has to reach 0.5 x 2 = 1, which bin 0 does alone. The walk stops at once and the
  // level is one bin below full scale.
  ASSERT_EQ(ComputeMaskLevels(image, Clips(0.0f, 0.5f), levels, nullptr), MaskLevelsResult::Ok);
  EXPECT_EQ(levels.ShadowsLevel[0], 0.0f);
  EXPECT_EQ(levels.HighlightsLevel[0], 16383.0f / 16384.0f);
  EXPECT_EQ(FractionToSample(levels.HighlightsLevel[0]), 65531);
  const auto mask = BuildImageMask(image, 0, levels, 0.5f, nullptr);
  // After inversion black is 65535, at or above the highlights sample 65531, so it stays white;
  // inverted white is 0 and stays 0.
  for (size_t i = 0; i < image.PlaneSize(); ++i)
    ASSERT_EQ(mask->Data[0][i], image.Data[0][i] == 0 ? 65535 : 0) << i;  // black pixels are filtered
}

TEST(MaskLevels, CrossingLevelsAreBadClipping) {
  Image image;
  MakeHalfBlackHalfWhite(image, 1);
  MaskLevels levels;
  levels.ShadowsLevel[0] = 0.125f;
  levels.HighlightsLevel[0] = 0.625f;
  // From the bright end the sum must reach 0.6 x 2 = 1.2, and the top bin gives 1, so the shadows
  // level climbs to 16383/16384 while the highlights level is 0. Crossed levels are reported by
  // the result, not by an exception.
  EXPECT_EQ(ComputeMaskLevels(image, Clips(0.6f, 0.75f), levels, nullptr), MaskLevelsResult::BadClipping);
  EXPECT_EQ(levels.ShadowsLevel[0], 0.125f);  // left as they were
  EXPECT_EQ(levels.HighlightsLevel[0], 0.625f);
}

TEST(MaskLevels, FallbackAlwaysSucceedsWithShadowsClipZero) {
  // With ShadowsClip 0 the shadows index is 0 and the bottom-up sum ends at the total, so no
  // highlights clip up to 0.999 can be bad.
  RGBImage<unsigned short> image;
  MakeNoisyStarField(image, 400, 300, 3, 8);
  MaskLevels levels;
  for (float highlights : {0.0f, 0.25f, 0.75f, 0.9f, 0.999f}) {
    ASSERT_EQ(ComputeMaskLevels(image, Clips(0.0f, highlights), levels, nullptr), MaskLevelsResult::Ok);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(levels.ShadowsLevel[c], 0.0f);
      EXPECT_GE(levels.HighlightsLevel[c], 0.0f);
      EXPECT_LE(levels.HighlightsLevel[c], 16383.0f / 16384.0f);
    }
  }
}

TEST(MaskLevels, BadClippingStopsAtThatChannel) {
  // Channel 0 all white passes the check; channel 1 half black, half white does not.
  Image image;
  MakeHalfBlackHalfWhite(image, 3);
  std::fill(image.Data[0], image.Data[0] + image.PlaneSize(), 65535);
  MaskLevels levels;
  levels.ShadowsLevel = {0.5f, 0.5f, 0.5f};
  // For channel 0 the single white bin yields levels 0 and 0, which are stored before channel 1 is
  // examined. After BadClipping the levels may therefore be partly new, and a caller must not take
  // them as unchanged.
  EXPECT_EQ(ComputeMaskLevels(image, Clips(0.6f, 0.75f), levels, nullptr), MaskLevelsResult::BadClipping);
  EXPECT_EQ(levels.ShadowsLevel[0], 0.0f);
  EXPECT_EQ(levels.ShadowsLevel[1], 0.5f);
  EXPECT_EQ(levels.ShadowsLevel[2], 0.5f);
}

TEST(MaskLevels, MatchesTheIndexWalksOnAStarField) {
  RGBImage<unsigned short> image;
  MakeNoisyStarField(image, 500, 400, 3, 9);
  MaskLevels levels;
  const ProcessingParameters p = Clips(0.01f, 0.75f);
  ASSERT_EQ(ComputeMaskLevels(image, p, levels, nullptr), MaskLevelsResult::Ok);
  for (int c = 0; c < 3; ++c) {
    const std::vector<float>& h = levels.LevelsHistogram[c];
    // The sums are kept in float and added in the same bin order as the walks. Another order or
    // type could round differently and move an index by one.
    float total = 0;
    for (float v : h) total += v;
    float sum = 0;
    int k = 0;
    while (k < R && (sum += h[R - 1 - k]) < total * p.ShadowsClip) ++k;
    sum = 0;
    int j = 0;
    while (j < R && (sum += h[j]) < total * p.HighlightsClip) ++j;
    EXPECT_EQ(levels.ShadowsLevel[c], static_cast<float>(k) / R);
    EXPECT_EQ(levels.HighlightsLevel[c], static_cast<float>(R - 1 - j) / R);
    EXPECT_LT(levels.ShadowsLevel[c], levels.HighlightsLevel[c]);
  }
}

TEST(MaskLevels, ComputesMissingHistogramsWithTheEvent) {
  RGBImage<unsigned short> image;
  MakeNoisyStarField(image, 100, 80, 1, 9);
  MaskLevels levels;
  ProgressRecorder recorder;
  // Finding the levels needs the histograms, so empty ones are computed first, with the event
  // handed on to that pass.
  EXPECT_EQ(ComputeMaskLevels(image, Clips(0.0f, 0.75f), levels, recorder.Event()), MaskLevelsResult::Ok);
  EXPECT_EQ(recorder.Calls.front(), (ProgressCall{"Calculating histograms", 0, 8000}));
  EXPECT_FALSE(image.Monitor.Assigned());
  recorder.Calls.clear();
  ComputeMaskLevels(image, Clips(0.0f, 0.5f), levels, recorder.Event());
  EXPECT_TRUE(recorder.Calls.empty());  // the histograms are kept
}

TEST(MaskLevels, NothingWithoutAnImage) {
  Image none;
  MaskLevels levels;
  // These clips are bad for the half black, half white image. Without an image there is nothing to
  // check, so the answer is Ok and no histogram is made.
  EXPECT_EQ(ComputeMaskLevels(none, Clips(0.6f, 0.75f), levels, nullptr), MaskLevelsResult::Ok);
  EXPECT_TRUE(levels.LevelsHistogram[0].empty());
}

TEST(MaskLevels, ClearForgetsHistogramsAndLevels) {
  Image image;
  MakeHalfBlackHalfWhite(image, 1);
  MaskLevels levels;
  ComputeMaskLevels(image, Clips(0.0f, 0.75f), levels, nullptr);
  levels.Clear();
  EXPECT_TRUE(levels.LevelsHistogram[0].empty());
  EXPECT_EQ(levels.ShadowsLevel[0], 0.0f);
  // The highlights level was 0 before Clear. 0 and 1 are the neutral pair, with which the levels
  // table is skipped.
  EXPECT_EQ(levels.HighlightsLevel[0], 1.0f);
}

TEST(BuildMask, UniformMaskHasThreeChannelsOfTheLevel) {
  Image image;
  MakeRandomImage(image, 20, 10, 1, 1);
  ProgressRecorder recorder;
  // The source has one channel and lends only its size; the mask gets three channels regardless.
  const auto mask = BuildUniformMask(image, 0.8f, recorder.Event());
  ASSERT_EQ(mask->NumberOfChannels, 3);
  EXPECT_EQ(mask->Width, 20);
  EXPECT_EQ(mask->Height, 10);
  for (int c = 0; c < 3; ++c)
    EXPECT_TRUE(std::all_of(mask->Data[c], mask->Data[c] + 200, [](auto v) { return v == 52428; }));
  EXPECT_EQ(mask->Mask, nullptr);
  EXPECT_FALSE(mask->Monitor.Assigned());
  EXPECT_EQ(recorder.Calls.size(), 1u + 300u);  // 600 units, Step 2, plus the start
  EXPECT_EQ(recorder.Calls.back(), (ProgressCall{"Filling image", 600, 600}));

  const auto full = BuildUniformMask(image, 1.0f, nullptr);
  EXPECT_TRUE(std::all_of(full->Data[2], full->Data[2] + 200, [](auto v) { return v == 65535; }));
}

TEST(BuildMask, ImageMaskIsTheInvertedTransformedChannel) {
  RGBImage<unsigned short> image;
  MakeNoisyStarField(image, 120, 90, 3, 2);
  MaskLevels levels;
  // The levels differ per channel, so using those of a neighbouring channel would change the
  // samples.
  levels.ShadowsLevel = {0.1f, 0.2f, 0.3f};
  levels.HighlightsLevel = {0.9f, 0.8f, 0.7f};
  for (int c = 0; c < 3; ++c) {
    ProgressRecorder expected, actual;
    auto literal = Image::ExtractChannel(image, c);
    literal->Monitor.Event = expected.Event();
    // Inversion comes before the tables. With levels that are not symmetric around one half, as in
    // some midtones cases, swapping the steps gives another mask.
    Invert(*literal, ~0u);
    TransformMask(*literal, 0, levels.ShadowsLevel[c], 0.3f, levels.HighlightsLevel[c]);

    const auto mask = BuildImageMask(image, c, levels, 0.3f, actual.Event());
    EXPECT_TRUE(SameSamples(*mask, *literal)) << c;
    EXPECT_EQ(actual.Calls, expected.Calls) << c;
    EXPECT_FALSE(mask->Monitor.Assigned());
    EXPECT_FALSE(image.Monitor.Assigned());
  }
  EXPECT_THROW(BuildImageMask(image, 3, levels, 0.5f, nullptr), std::invalid_argument);
}

// The mask built ahead without progress, and the progress reported for it afterwards, against
// BuildImageMask: no table, the levels table, the midtones table, both, a constant table.
TEST(BuildMask, MaskBuiltAheadAndItsProgressAreThoseOfBuildImageMask) {
  RGBImage<unsigned short> image;
  MakeNoisyStarField(image, 130, 70, 3, 9);
  struct Levels {
    float b, m, d;
  };
  // Each set leads to a different number of passes after the inversion: none, one, one, two, and
  // one for the constant mask.
  for (const Levels& l :
       {Levels{0.0f, 0.5f, 1.0f}, Levels{0.1f, 0.5f, 0.9f}, Levels{0.0f, 0.3f, 1.0f},
        Levels{0.2f, 0.7f, 0.8f}, Levels{0.4f, 0.3f, 0.4f}}) {
    MaskLevels levels;
    levels.ShadowsLevel = {l.b, l.b, l.b};
    levels.HighlightsLevel = {l.d, l.d, l.d};
    for (int c = 0; c < 3; ++c) {
      ProgressRecorder expected, actual;
      const auto built = BuildImageMask(image, c, levels, l.m, expected.Event());
      const auto ahead = ComputeImageMask(image, c, levels, l.m);
      EXPECT_TRUE(SameSamples(*ahead, *built)) << l.b << " " << l.m << " " << l.d;
      // The report has to work out from the arguments which passes the build would have made,
      // since the finished mask does not tell. It must not alter the samples.
      ReportImageMaskProgress(*ahead, c, levels, l.m, actual.Event());
      EXPECT_EQ(actual.Calls, expected.Calls) << l.b << " " << l.m << " " << l.d;
      EXPECT_FALSE(ahead->Monitor.Assigned());
    }
  }
  // An abort stops the report at the same call, with the same exception.
  MaskLevels levels;
  levels.ShadowsLevel = {0.1f, 0.1f, 0.1f};
  const auto ahead = ComputeImageMask(image, 1, levels, 0.3f);
  ProgressRecorder complete;
  BuildImageMask(image, 1, levels, 0.3f, complete.Event());
  std::vector<int64_t> inPass;  // a few calls into each pass: the inversion and two tables
  // A call with count 0 opens a pass, so five calls later is well inside it, whatever the pass
  // length.
  for (size_t i = 0; i < complete.Calls.size(); ++i)
    if (complete.Calls[i].Count == 0) inPass.push_back(static_cast<int64_t>(i) + 5);
  ASSERT_EQ(inPass.size(), 3u);
  for (int64_t abortAt : inPass) {
    ProgressRecorder expected, actual;
    expected.AbortAtCall = actual.AbortAtCall = abortAt;
    EXPECT_THROW(BuildImageMask(image, 1, levels, 0.3f, expected.Event()),
                 Image::AbortProcessEvent);
    EXPECT_THROW(ReportImageMaskProgress(*ahead, 1, levels, 0.3f, actual.Event()),
                 Image::AbortProcessEvent);
    EXPECT_EQ(actual.Calls, expected.Calls) << abortAt;
    EXPECT_FALSE(ahead->Monitor.Assigned());
  }
  EXPECT_THROW(ComputeImageMask(image, 3, levels, 0.5f), std::invalid_argument);
  // The balance limits of TransformMask hold on this path as well, even though no progress is
  // reported here.
  EXPECT_THROW(ComputeImageMask(image, 0, levels, 1.0f), std::invalid_argument);
}
