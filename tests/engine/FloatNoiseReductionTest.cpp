// The noise-reduction run on float images against the literal float pipeline (the float
// masks, then the plain float reference pass after pass), with the event calls of the 16-bit
// run on an image of the same size; aborts and refused arguments.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "engine/EngineThreads.h"
#include "engine/FloatConvolveKernel.h"
#include "engine/NoiseReduction.h"
#include "image/RGBImage.h"
#include "tests/engine/ProgressRecorder.h"
#include "tests/support/ReferenceFloatConvolve.h"
#include "tests/support/StarField.h"

namespace {

using Image = PixelData<unsigned short>;
using FloatPlanes = PixelData<float>;

// Zero falls inside the range, so a sample value and its fraction of the scale differ in offset as
// well as in size.
const SampleScale kScale{-0.001, 0.019};  // a physical scale: span 0.02 from below 0

// The star field's samples on kScale, with a few missing samples.
void FloatFieldOf(const Image& samples, FloatPlanes& floats) {
  floats.Allocate(samples.Width, samples.Height, samples.NumberOfChannels);
  // Plane indices 5, 102, 199 and so on become NaN, at the same places in each channel. In an
  // image 100 wide that is column 5 of row 0, then columns 2 and 99 of row 1.
  for (int c = 0; c < samples.NumberOfChannels; ++c)
    for (size_t i = 0; i < samples.PlaneSize(); ++i)
      floats.Data[c][i] = i % 97 == 5 ? std::numeric_limits<float>::quiet_NaN()
                                      : static_cast<float>(kScale.ValueOf(samples.Data[c][i] / 65535.0));
}

// Per channel its own float mask attached for Iterations reference passes over that channel,
// or the uniform mask for Iterations passes over channel set 7.
void LiteralRun(FloatPlanes& image, const FilterKernel& kernel, const ProcessingParameters& p,
                const MaskLevels& levels, BorderMode border) {
  const EdgeProtection protection = EdgeProtectionOf(p);
  if (p.EnableImageMasks) {
    for (int c = 0; c < image.NumberOfChannels; ++c) {
      // The mask is built once, before the channel's first pass, so later passes still use the
      // mask of the unfiltered channel.
      auto mask = BuildImageMask(image, kScale, c, levels, p.MidtonesBalance, nullptr);
      // The image holds only a plain pointer to the mask, which is freed at the end of this loop
      // body; the pointer must be cleared before that.
      image.Mask = mask.get();
      for (int i = 0; i < p.Iterations; ++i)
        ReferenceFloatConvolve(image, kernel.Weights.data(), kernel.Size, 1u << c, protection, kScale, nullptr,
                               border);
      image.Mask = nullptr;
    }
  } else {
    // Channel set 7 is 1 | 2 | 4, all three channels in one pass, where the branch above picks one
    // bit, such as 4 for channel 2.
    for (int i = 0; i < p.Iterations; ++i)
      ReferenceFloatConvolve(image, kernel.Weights.data(), kernel.Size, 7, protection, kScale, &p.UniformMask,
                             border);
  }
}

// One parameter set of the comparison; the thread count is combined with it separately. LiteralRun
// reads Midtones only with ImageMasks set and UniformMask only without.
struct RunCase {
  const char* Name;
  int Channels;
  bool ImageMasks;
  int Iterations;
  float Radius;
  float Midtones;
  float UniformMask;
  BorderMode Border;
};

// Fields not set here keep their defaults, among them the FilterOrder and KernelCutoff that the
// test passes to the kernel.
ProcessingParameters ParametersOf(const RunCase& r) {
  ProcessingParameters p;
  p.FilterRadius = r.Radius;
  p.Iterations = r.Iterations;
  p.EdgesProtectionBrightThreshold = 0.1f;
  p.EdgesProtectionBrightAmount = 0.7f;
  p.EnableImageMasks = r.ImageMasks;
  p.MidtonesBalance = r.Midtones;
  p.UniformMask = r.UniformMask;
  return p;
}

class FloatNoiseReductionRun : public ::testing::TestWithParam<std::tuple<RunCase, int>> {};

TEST_P(FloatNoiseReductionRun, MatchesTheLiteralPipelineWithTheSixteenBitCalls) {
  const auto& [r, threads] = GetParam();
  SetEngineThreads(threads);
  const ProcessingParameters p = ParametersOf(r);
  RGBImage<unsigned short> samples;
  MakeNoisyStarField(samples, 100, 70, r.Channels, 17);
  FloatPlanes source;
  FloatFieldOf(samples, source);
  FilterKernel kernel;
  kernel.Build(p.FilterRadius, p.FilterOrder, p.KernelCutoff);
  MaskLevels levels;
  // Both float runs and the 16-bit run receive these same levels, so a mismatch cannot come from
  // the levels themselves.
  ASSERT_EQ(ComputeMaskLevels(source, kScale, p, levels, nullptr), MaskLevelsResult::Ok);

  FloatPlanes fast, literal;
  CopyFloatSamples(source, fast);
  CopyFloatSamples(source, literal);
  LiteralRun(literal, kernel, p, levels, r.Border);
  ProgressRecorder sixteen, actual;
  // This run supplies the expected event calls only; its filtered samples are not compared. The
  // float source was taken from samples beforehand.
  RunNoiseReduction(samples, kernel, p, levels, sixteen.Event(), r.Border);
  // The result counts the pixels of each channel once, whatever the number of passes: 21000 for
  // the colour cases, also with three iterations, and 7000 for gray.
  EXPECT_EQ(RunNoiseReduction(fast, kernel, p, levels, actual.Event(), r.Border, kScale), 100 * 70 * r.Channels);
  EXPECT_EQ(FirstFloatDifference(fast, literal), -1);
  // Guards against a false match in which both runs left the image as it was.
  EXPECT_NE(FirstFloatDifference(fast, source), -1);
  EXPECT_EQ(actual.Calls, sixteen.Calls);
  EXPECT_FALSE(fast.Monitor.Assigned());
  EXPECT_EQ(fast.Mask, nullptr);
  SetEngineThreads(0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FloatNoiseReductionRun,
    ::testing::Combine(
        ::testing::Values(RunCase{"rgb_uniform", 3, false, 1, 1.5f, 0.5f, 0.8f, BorderMode::Zero},
                          RunCase{"rgb_uniform_three_passes_missing", 3, false, 3, 1.0f, 0.5f, 1.0f, BorderMode::Missing},
                          RunCase{"gray_uniform_mirror", 1, false, 2, 1.5f, 0.5f, 0.3f, BorderMode::Mirror},
                          RunCase{"rgb_image_masks", 3, true, 1, 1.5f, 0.5f, 0.8f, BorderMode::Missing},
                          RunCase{"rgb_image_masks_midtones_two_passes", 3, true, 2, 2.0f, 0.25f, 0.8f, BorderMode::Zero},
                          RunCase{"gray_image_masks_mirror", 1, true, 3, 1.0f, 0.75f, 0.8f, BorderMode::Mirror}),
        ::testing::Values(1, 7, 0)),
    [](const auto& info) {
      // Test names must be unique, so the thread count is appended, as in rgb_uniform_threads_7.
      return std::string(std::get<0>(info.param).Name) + "_threads_" + std::to_string(std::get<1>(info.param));
    });

// An abort in the second channel's steps: the run throws, unassigns the event, detaches the
// mask (also one the caller had left attached) and leaves the third channel untouched.
TEST(FloatNoiseReduction, AbortInTheSecondChannelUnassignsAndDetaches) {
  ProcessingParameters p;
  p.EnableImageMasks = true;
  p.Iterations = 2;
  RGBImage<unsigned short> samples;
  MakeNoisyStarField(samples, 90, 60, 3, 23);
  FloatPlanes source;
  FloatFieldOf(samples, source);
  FilterKernel kernel;
  kernel.Build(p.FilterRadius, p.FilterOrder, p.KernelCutoff);
  MaskLevels levels;
  ComputeMaskLevels(source, kScale, p, levels, nullptr);
  ProgressRecorder full;
  FloatPlanes complete;
  CopyFloatSamples(source, complete);
  // A complete run first records the event calls, from which the abort points below are taken.
  RunNoiseReduction(complete, kernel, p, levels, full.Event(), BorderMode::Missing, kScale);
  std::vector<int64_t> starts;
  // A call with count 0 opens a step, so starts holds the call index at which each step begins.
  for (size_t i = 0; i < full.Calls.size(); ++i)
    if (full.Calls[i].Count == 0) starts.push_back(static_cast<int64_t>(i));
  ASSERT_EQ(starts.size(), 3u * 4u);  // per channel: inversion, levels table, two passes
  // With four steps per channel, entries 4 to 7 are the second channel's: inversion, levels table,
  // first pass, second pass. Each offset lands past the step's opening call.
  for (int64_t abortAt : {starts[4] + 10, starts[5] + 1, starts[6] + 50, starts[7] + 200}) {
    FloatPlanes image, stray;
    CopyFloatSamples(source, image);
    stray.Allocate(90, 60, 1);
    // A mask attached by the caller must be gone after the abort too, not put back.
    image.Mask = &stray;
    ProgressRecorder recorder;
    recorder.AbortAtCall = abortAt;
    EXPECT_THROW(RunNoiseReduction(image, kernel, p, levels, recorder.Event(), BorderMode::Missing, kScale),
                 FloatPlanes::AbortProcessEvent);
    // Call indices start at 0 and the aborting call is recorded as well, so an abort at call 10
    // leaves 11 entries. Any more would mean that reporting went on after the abort.
    EXPECT_EQ(recorder.Calls.size(), static_cast<size_t>(abortAt + 1));
    EXPECT_FALSE(image.Monitor.Assigned());
    EXPECT_EQ(image.Mask, nullptr);
    // NaN is unequal to itself, so a plain comparison would fail at the missing samples of an
    // untouched channel.
    EXPECT_TRUE(std::equal(image.Data[2], image.Data[2] + image.PlaneSize(), source.Data[2],
                           [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }));
  }
}

TEST(FloatNoiseReduction, RefusedArgumentsThrow) {
  FloatPlanes image;
  image.Allocate(20, 10, 3);
  for (int c = 0; c < 3; ++c) std::fill_n(image.Data[c], image.PlaneSize(), 0.5f);
  FilterKernel kernel;
  kernel.Build(1.5f, 1.0f, 0.001f);
  ProcessingParameters p;
  p.Iterations = 0;
  EXPECT_THROW(RunNoiseReduction(image, kernel, p, MaskLevels{}, nullptr, BorderMode::Zero, SampleScale{0, 1}),
               std::invalid_argument);
  // The iteration count is valid from here on, leaving the midtones balance of 1 as the reason for
  // the second refusal.
  p.Iterations = 1;
  p.EnableImageMasks = true;
  p.MidtonesBalance = 1.0f;
  ProgressRecorder recorder;
  EXPECT_THROW(RunNoiseReduction(image, kernel, p, MaskLevels{}, recorder.Event(), BorderMode::Zero, SampleScale{0, 1}),
               std::invalid_argument);
  ASSERT_FALSE(recorder.Calls.empty());  // the inversion is reported before the balance is refused
  EXPECT_STREQ(recorder.Calls.front().Message.c_str(), "Inverting image");
  EXPECT_FALSE(image.Monitor.Assigned());
  EXPECT_EQ(image.Mask, nullptr);
  // Neither refused run may have altered a sample. The plane is uniform and free of NaN, so exact
  // equality is enough.
  for (int c = 0; c < 3; ++c)
    for (size_t i = 0; i < image.PlaneSize(); ++i) ASSERT_EQ(image.Data[c][i], 0.5f);
}

}  // namespace
