/*
 * Runs the same filter step through RunNoiseReduction and through LiteralRun, which spells it out
 * with ReferenceConvolve, and requires identical samples and progress calls. A case passes from
 * RunCase through ParametersOf to a kernel and mask levels that both runs share, and both start
 * from copies of one star field. Aborts and a refused balance are compared in the same way, and
 * the image must come back with neither event nor mask attached. Further tests pin the ends of the
 * blend: a zero mask changes nothing, a full one gives the filtered value.
 */
#include "engine/NoiseReduction.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "engine/EngineThreads.h"
#include "engine/SampleOperations.h"
#include "tests/engine/ProgressRecorder.h"
#include "tests/support/ReferenceConvolve.h"
#include "tests/support/StarField.h"

namespace {

using Image = PixelData<unsigned short>;

// The filter step written out with the literal convolution: per channel its own image mask
// attached for Iterations passes over that channel, or a filled three-channel mask attached for
// Iterations passes over channel set 7. Returns whether the event aborted the run.
bool LiteralRun(Image& image, const FilterKernel& kernel, const ProcessingParameters& p, const MaskLevels& levels,
                const ProgressEvent& event) {
  const EdgeProtection protection = EdgeProtectionOf(p);
  // Declared outside the try, so that after an abort the mask is still alive while image.Mask
  // points to it, until that pointer is cleared below.
  std::unique_ptr<Image> mask;
  image.Monitor.Event = event;
  bool aborted = false;
  try {
    if (p.EnableImageMasks) {
      for (int c = 0; c < image.NumberOfChannels; ++c) {
        // The mask is taken from the channel before its first pass and kept for the rest; later
        // passes do not get a new mask from the already smoothed channel.
        mask = Image::ExtractChannel(image, c);
        // The mask steps report through the mask's own monitor, so their calls land in the same
        // record, ahead of those of the convolution.
        mask->Monitor.Event = event;
        // Bright samples become low mask values, and a low mask value means little filtering, so
        // stars are changed less than dark sky.
        Invert(*mask, ~0u);
        TransformMask(*mask, 0, levels.ShadowsLevel[c], p.MidtonesBalance, levels.HighlightsLevel[c]);
        image.Mask = mask.get();
        for (int i = 0; i < p.Iterations; ++i)
          ReferenceConvolve(image, kernel.Weights.data(), kernel.Size, 1u << c, protection);
        image.Mask = nullptr;
      }
    } else {
      mask = std::make_unique<Image>();
      mask->Allocate(image.Width, image.Height, 3);
      // The mask has no event in this branch, so filling it adds no calls to the expected record.
      Fill(*mask, FractionToSample(p.UniformMask), 7);
      image.Mask = mask.get();
      for (int i = 0; i < p.Iterations; ++i)
        ReferenceConvolve(image, kernel.Weights.data(), kernel.Size, 7, protection);
    }
  } catch (const Image::AbortProcessEvent&) {
    aborted = true;
  }
  image.Mask = nullptr;
  image.Monitor.Event = nullptr;
  return aborted;
}

struct RunCase {
  const char* Name;
  int Channels;
  bool ImageMasks;
  int Iterations;
  float Radius, Order;
  bool Dark, Bright;
  float Midtones;
  float UniformMask;
};

ProcessingParameters ParametersOf(const RunCase& r) {
  ProcessingParameters p;
  p.FilterRadius = r.Radius;
  p.FilterOrder = r.Order;
  p.Iterations = r.Iterations;
  p.EnableEdgesProtectionDark = r.Dark;
  p.EnableEdgesProtectionBright = r.Bright;
  p.EdgesProtectionBrightThreshold = 0.1f;
  p.EdgesProtectionBrightAmount = 0.7f;
  p.EnableImageMasks = r.ImageMasks;
  p.MidtonesBalance = r.Midtones;
  p.UniformMask = r.UniformMask;
  return p;
}

}  // namespace

TEST(EdgeProtectionOf, DisabledSidesGetThresholdOne) {
  ProcessingParameters p;
  p.EdgesProtectionDarkThreshold = 0.3f;
  p.EdgesProtectionDarkAmount = 0.2f;
  p.EdgesProtectionBrightThreshold = 0.4f;
  p.EdgesProtectionBrightAmount = 0.9f;
  // No Enable flag has been set so far: these first expectations hold because both sides are on by
  // default.
  EdgeProtection e = EdgeProtectionOf(p);
  EXPECT_EQ(e.DarkThreshold, 0.3f);
  EXPECT_EQ(e.DarkAmount, 0.2f);
  EXPECT_EQ(e.BrightThreshold, 0.4f);
  EXPECT_EQ(e.BrightAmount, 0.9f);
  // Switching a side off moves its threshold to 1 and leaves its amount as it was, so the switch
  // travels in the threshold.
  p.EnableEdgesProtectionDark = false;
  e = EdgeProtectionOf(p);
  EXPECT_EQ(e.DarkThreshold, 1.0f);
  EXPECT_EQ(e.DarkAmount, 0.2f);
  EXPECT_EQ(e.BrightThreshold, 0.4f);
  p.EnableEdgesProtectionBright = false;
  e = EdgeProtectionOf(p);
  EXPECT_EQ(e.BrightThreshold, 1.0f);
  EXPECT_EQ(e.BrightAmount, 0.9f);
}

// The run against the literal pipeline: the same samples and the same event calls, on
// explicit worker counts (0: all cores), so that a machine with few cores runs the parallel
// schedules (and the image masks built ahead) too.
class NoiseReductionRun : public ::testing::TestWithParam<std::tuple<RunCase, int>> {};

TEST_P(NoiseReductionRun, MatchesTheLiteralPipeline) {
  const auto& [r, threads] = GetParam();
  SetEngineThreads(threads);
  const ProcessingParameters p = ParametersOf(r);
  RGBImage<unsigned short> source;
  MakeNoisyStarField(source, 160, 120, r.Channels, 17);
  FilterKernel kernel;
  kernel.Build(p.FilterRadius, p.FilterOrder, p.KernelCutoff);
  MaskLevels levels;
  ASSERT_EQ(ComputeMaskLevels(source, p, levels, nullptr), MaskLevelsResult::Ok);

  Image fast, literal;
  CopySamples(source, fast);
  CopySamples(source, literal);
  ProgressRecorder expected, actual;
  ASSERT_FALSE(LiteralRun(literal, kernel, p, levels, expected.Event()));
  // The return value counts the samples of the image, not the passes: 57600 for three channels,
  // also in the case with three iterations.
  EXPECT_EQ(RunNoiseReduction(fast, kernel, p, levels, actual.Event()), 160 * 120 * r.Channels);
  EXPECT_TRUE(SameSamples(fast, literal));
  // Without this check, two runs that both did nothing would pass.
  EXPECT_FALSE(SameSamples(fast, source));
  EXPECT_EQ(actual.Calls, expected.Calls);
  EXPECT_FALSE(fast.Monitor.Assigned());
  EXPECT_EQ(fast.Mask, nullptr);
  SetEngineThreads(0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoiseReductionRun,
    ::testing::Combine(
        ::testing::Values(
            RunCase{"rgb_uniform", 3, false, 1, 1.5f, 1.0f, true, true, 0.5f, 0.8f},
            RunCase{"rgb_uniform_full_three_passes", 3, false, 3, 1.0f, 2.0f, true, false, 0.5f,
                    1.0f},
            RunCase{"gray_uniform", 1, false, 2, 1.5f, 1.0f, false, true, 0.5f, 0.3f},
            RunCase{"rgb_image_masks", 3, true, 1, 1.5f, 1.0f, true, true, 0.5f, 0.8f},
            RunCase{"rgb_image_masks_midtones_two_passes", 3, true, 2, 2.0f, 1.5f, true, true,
                    0.25f, 0.8f},
            RunCase{"gray_image_masks", 1, true, 3, 1.0f, 2.0f, false, false, 0.75f, 0.8f}),
        ::testing::Values(1, 2, 4, 7, 0)),
    [](const auto& info) {
      // Parameter names in GoogleTest may hold letters, digits and underscores, and must be
      // unique, hence names such as rgb_uniform_threads_0.
      return std::string(std::get<0>(info.param).Name) + "_threads_" +
             std::to_string(std::get<1>(info.param));
    });

TEST(NoiseReduction, AbortInTheSecondChannelUnassignsAndDetaches) {
  const RunCase r{"abort", 3, true, 2, 1.5f, 1.0f, true, true, 0.5f, 0.8f};
  const ProcessingParameters p = ParametersOf(r);
  RGBImage<unsigned short> source;
  MakeNoisyStarField(source, 120, 90, 3, 23);
  FilterKernel kernel;
  kernel.Build(p.FilterRadius, p.FilterOrder, p.KernelCutoff);
  MaskLevels levels;
  ComputeMaskLevels(source, p, levels, nullptr);

  // Where the second channel's steps start in a complete run: its inversion, its table, and its
  // two convolution passes. Abort inside each.
  Image complete;
  CopySamples(source, complete);
  ProgressRecorder full;
  RunNoiseReduction(complete, kernel, p, levels, full.Event());
  std::vector<int64_t> starts;
  // A step opens with a call at count 0, so step s of channel c begins at starts[4 * c + s], and
  // entries 4 to 7 belong to the second channel.
  for (size_t i = 0; i < full.Calls.size(); ++i)
    if (full.Calls[i].Count == 0) starts.push_back(static_cast<int64_t>(i));
  ASSERT_EQ(starts.size(), 3u * 4u);  // per channel: inversion, levels table, two passes

  // The four offsets fall inside the inversion, the table, the first pass and the second pass, in
  // that order. In the last one the first pass is complete and must stay in the image.
  for (int threads : {1, 2, 4, 7, 0})
    for (int64_t abortAt : {starts[4] + 10, starts[5] + 1, starts[6] + 50, starts[7] + 200}) {
      SetEngineThreads(threads);
      Image fast, literal;
      CopySamples(source, fast);
      CopySamples(source, literal);
      ProgressRecorder expected, actual;
      expected.AbortAtCall = actual.AbortAtCall = abortAt;
      ASSERT_TRUE(LiteralRun(literal, kernel, p, levels, expected.Event()));
      EXPECT_THROW(RunNoiseReduction(fast, kernel, p, levels, actual.Event()),
                   Image::AbortProcessEvent);
      EXPECT_EQ(actual.Calls, expected.Calls) << abortAt;
      // Workers may have run ahead of the point where the event stopped the run; nothing of that
      // may remain in the samples.
      EXPECT_TRUE(SameSamples(fast, literal)) << abortAt;
      EXPECT_FALSE(fast.Monitor.Assigned());
      EXPECT_EQ(fast.Mask, nullptr);
      // The literal order never reaches the third channel, so whatever was prepared early for it
      // must not have touched its samples.
      EXPECT_TRUE(std::equal(fast.Data[2], fast.Data[2] + fast.PlaneSize(), source.Data[2]));
    }
  SetEngineThreads(0);
}

// A balance the mask refuses: the run reports what building the first mask reports before
// it refuses it, throws, and leaves the image as it was.
TEST(NoiseReduction, RefusedBalanceWithImageMasksThrowsAfterTheSameCalls) {
  RGBImage<unsigned short> source, image;
  MakeNoisyStarField(source, 60, 40, 3, 4);
  CopySamples(source, image);
  FilterKernel kernel;
  kernel.Build(1.5f, 1.0f, 0.001f);
  ProcessingParameters p;
  p.EnableImageMasks = true;
  p.MidtonesBalance = 1.0f;
  const MaskLevels levels;
  ProgressRecorder expected, actual;
  // Building the mask of channel 0 alone gives the whole expected record, because the refusal
  // comes there and the run gets no further.
  EXPECT_THROW(BuildImageMask(source, 0, levels, 1.0f, expected.Event()), std::invalid_argument);
  EXPECT_THROW(RunNoiseReduction(image, kernel, p, levels, actual.Event()), std::invalid_argument);
  EXPECT_FALSE(expected.Calls.empty());
  EXPECT_EQ(actual.Calls, expected.Calls);
  EXPECT_TRUE(SameSamples(image, source));
  EXPECT_FALSE(image.Monitor.Assigned());
  EXPECT_EQ(image.Mask, nullptr);
}

TEST(NoiseReduction, AbortWithTheUniformMaskUnassigns) {
  RGBImage<unsigned short> image;
  MakeNoisyStarField(image, 100, 80, 3, 5);
  FilterKernel kernel;
  kernel.Build(1.5f, 1.0f, 0.001f);
  ProgressRecorder recorder;
  recorder.AbortAtCall = 100;
  EXPECT_THROW(RunNoiseReduction(image, kernel, ProcessingParameters{}, MaskLevels{}, recorder.Event()),
               Image::AbortProcessEvent);
  EXPECT_FALSE(image.Monitor.Assigned());
  EXPECT_EQ(image.Mask, nullptr);
}

TEST(NoiseReduction, ZeroImageMasksLeaveTheImageUntouched) {
  // Half black, half white with the default clips: both levels 0, every mask sample 0.
  Image image, before;
  image.Allocate(64, 32, 3);
  // Runs of seven samples alternate, so of the 2048 in a channel 1026 are 0 and 1022 are 65535.
  // These hard edges are what a filter would blur if any mask weight were left.
  for (int c = 0; c < 3; ++c)
    for (size_t i = 0; i < image.PlaneSize(); ++i) image.Data[c][i] = (i / 7) % 2 ? 65535 : 0;
  CopySamples(image, before);
  ProcessingParameters p;
  p.EnableImageMasks = true;
  MaskLevels levels;
  ASSERT_EQ(ComputeMaskLevels(image, p, levels, nullptr), MaskLevelsResult::Ok);
  FilterKernel kernel;
  kernel.Build(p.FilterRadius, p.FilterOrder, p.KernelCutoff);
  RunNoiseReduction(image, kernel, p, levels, nullptr);
  EXPECT_TRUE(SameSamples(image, before));
}

TEST(NoiseReduction, FullUniformMaskIsThePlainFilteredValue) {
  RGBImage<unsigned short> image;
  MakeNoisyStarField(image, 90, 70, 3, 6);
  Image plain;
  CopySamples(image, plain);
  ProcessingParameters p;
  p.UniformMask = 1.0f;
  FilterKernel kernel;
  kernel.Build(p.FilterRadius, p.FilterOrder, p.KernelCutoff);
  RunNoiseReduction(image, kernel, p, MaskLevels{}, nullptr);
  // No mask is attached to plain, so this is the bare filter, and a full mask must blend to
  // exactly this value, not one rounding step off. The single pass relies on Iterations being 1 by
  // default.
  ReferenceConvolve(plain, kernel.Weights.data(), kernel.Size, 7, EdgeProtectionOf(p));
  EXPECT_TRUE(SameSamples(image, plain));
}

TEST(NoiseReduction, IterationsBelowOneAreRejected) {
  Image image;
  MakeRandomImage(image, 8, 8, 1, 1);
  ProcessingParameters p;
  // Zero passes count as an error, not as a run that changes nothing.
  p.Iterations = 0;
  FilterKernel kernel;
  kernel.Build(1.5f, 1.0f, 0.001f);
  EXPECT_THROW(RunNoiseReduction(image, kernel, p, MaskLevels{}, nullptr), std::invalid_argument);
  EXPECT_FALSE(image.Monitor.Assigned());
}
