// The patch method against its literal reference (double precision, pixel by pixel): image
// shapes, channels, patch and window sizes, missing samples, every instruction set and a few
// thread counts; the 16-bit entry; the progress protocol and abort.

#include "engine/PatchDenoise.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/EngineThreads.h"
#include "engine/NoiseEstimate.h"
#include "engine/PatchDenoiseKernel.h"
#include "image/RGBImage.h"
#include "tests/engine/ProgressRecorder.h"
#include "tests/support/ReferencePatch.h"
#include "tests/support/StarField.h"

namespace {

enum class Content { StarField, Physical };

struct Case {
  std::string name;
  int width, height, channels;
  int patchRadius, searchRadius;
  float smoothing;
  int missing;  // NaN samples scattered over the image, and one missing 3 x 3 block
  Content content = Content::StarField;
  float offset = 2.0f;
  bool curves = false;  // noise rising with the level, a curve per channel
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A noisy star field as floats (16-bit values, or physical values of a frame whose full
// scale runs from -2e-3 to 5e-3), with `missing` samples set to NaN.
struct Input {
  RGBImage<float> Image;
  SampleScale Scale;
  std::vector<double> Noise;  // fractions of the scale
};

void MakeInput(Input& in, const Case& c, uint64_t seed) {
  RGBImage<unsigned short> field;
  MakeNoisyStarField(field, c.width, c.height, c.channels, seed);
  if (c.width >= 3 && c.height >= 3) {
    for (const NoiseSigma& n : EstimateNoiseOfChannels(field)) in.Noise.push_back(std::max(n.Fraction(), 1e-4));
  } else {
    in.Noise.assign(c.channels, 0.01);
  }
  in.Image.Allocate(c.width, c.height, c.channels);
  if (c.content == Content::Physical) in.Scale = {-2e-3, 5e-3};
  for (int ch = 0; ch < c.channels; ++ch)
    for (size_t i = 0; i < field.PlaneSize(); ++i)
      in.Image.Data[ch][i] = static_cast<float>(in.Scale.ValueOf(field.Data[ch][i] / 65535.0));
  std::mt19937_64 random(seed);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int k = 0; k < c.missing; ++k) {
    const int ch = static_cast<int>(random() % c.channels);
    in.Image.Data[ch][random() % in.Image.PlaneSize()] = nan;
  }
  if (c.missing > 0 && c.width > 8 && c.height > 8)
    for (int y = 3; y < 6; ++y)
      for (int x = 4; x < 7; ++x)
        for (int ch = 0; ch < c.channels; ++ch) in.Image.Data[ch][y * c.width + x] = nan;
}

PatchParameters ParametersOf(const Case& c, const Input& in) {
  PatchParameters p;
  p.PatchRadius = c.patchRadius;
  p.SearchRadius = c.searchRadius;
  p.Smoothing = c.smoothing;
  p.Offset = c.offset;
  if (c.curves)
    for (double n : in.Noise) p.Curves.push_back({{0.05, 0.3, 0.8}, {0.6 * n, n, 2 * n}});
  p.Noise = in.Noise;
  return p;
}

// Float sums of up to (2R + 1)^2 weighted candidates against double ones, and the kernel's
// exponential (a few units in the last place): the largest difference seen is 1.6e-7 of the
// full scale. 2e-6 leaves a margin of ten times that and stays far below any fault (a wrong
// offset, pair or weight moves a sample by a good part of the noise, 1e-3 of the scale and more).
constexpr double Tolerance = 2e-6;

void CheckAgainstReference(const Case& c, uint64_t seed) {
  Input in;
  MakeInput(in, c, seed);
  const PatchParameters p = ParametersOf(c, in);
  const auto expected = ReferencePatchDenoise(in.Image, p, in.Scale);
  PatchDenoise(in.Image, p, in.Scale);
  ASSERT_EQ(in.Image.Width, c.width);
  double worst = 0;
  for (int ch = 0; ch < c.channels; ++ch)
    for (size_t i = 0; i < in.Image.PlaneSize(); ++i) {
      const double want = expected[ch][i], got = in.Image.Data[ch][i];
      if (std::isnan(want)) {
        ASSERT_TRUE(std::isnan(got)) << "channel " << ch << " sample " << i;
        continue;
      }
      ASSERT_FALSE(std::isnan(got)) << "channel " << ch << " sample " << i;
      worst = std::max(worst, std::abs(got - want) / in.Scale.Span());
      ASSERT_NEAR(got, want, Tolerance * in.Scale.Span())
          << "channel " << ch << " x " << i % c.width << " y " << i / c.width << " seed " << seed
          << " on " << zelor::patch::PatchTargetName();
    }
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", worst);
  ::testing::Test::RecordProperty("worst", text);
}

class PatchMatchesReference : public ::testing::TestWithParam<std::tuple<Case, int>> {};

// Every case on explicit worker counts, so that a machine with few cores runs the parallel
// schedules too (0: all cores); every instruction set runs on all cores.
TEST_P(PatchMatchesReference, OnEveryInstructionSetAndThreadCount) {
  const auto& [c, threads] = GetParam();
  SetEngineThreads(threads);
  const std::vector<int64_t> targets =
      threads == 0 ? hwy::SupportedAndGeneratedTargets()
                   : std::vector<int64_t>{hwy::SupportedAndGeneratedTargets()[0]};
  for (int64_t target : targets) {
    hwy::SetSupportedTargetsForTest(target);
    for (uint64_t seed : {1u, 2u}) CheckAgainstReference(c, seed);
    if (HasFatalFailure()) break;
  }
  hwy::SetSupportedTargetsForTest(0);
  SetEngineThreads(0);
}

const Case Cases[] = {
    {"OnePixel", 1, 1, 1, 1, 2, 0.5f, 0},
    {"NarrowerThanWindow", 3, 7, 1, 1, 4, 0.5f, 0},
    {"Gray", 37, 29, 1, 1, 3, 0.5f, 0},
    {"GrayMissing", 37, 29, 1, 1, 3, 0.7f, 30},
    {"RGBMissing", 33, 40, 3, 1, 2, 0.4f, 40},
    {"LargePatch", 24, 21, 3, 2, 3, 1.0f, 10},
    {"PhysicalUnits", 30, 25, 3, 1, 3, 0.5f, 15, Content::Physical},
    {"TwoTilesManyChunks", 300, 40, 1, 1, 2, 0.5f, 20},
    {"WideSmoothing", 26, 30, 1, 3, 2, 8.0f, 0},
    {"LowOffset", 30, 26, 3, 1, 3, 0.3f, 5, Content::StarField, 0.7f},
    // Wide enough for tiles whose windows reach neither the edges nor a missing sample.
    {"InteriorTiles", 560, 50, 1, 1, 2, 0.5f, 3},
    {"InteriorTilesRGB", 540, 40, 3, 1, 1, 0.5f, 0, Content::StarField, 1.0f, true},
    {"NoiseCurves", 41, 33, 3, 1, 3, 0.4f, 12, Content::StarField, 1.0f, true},
    {"NoiseCurvesPhysical", 35, 30, 1, 2, 2, 0.6f, 8, Content::Physical, 1.5f, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, PatchMatchesReference,
                         ::testing::Combine(::testing::ValuesIn(Cases), ::testing::Values(1, 2, 3, 0)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "_threads" +
                                  std::to_string(std::get<1>(info.param));
                         });

// A 16-bit image runs as floats and rounds half up: every sample within half a step of the
// reference (and a little for the float sums).
TEST(PatchDenoise, SixteenBitEntryRoundsTheFloatResult) {
  RGBImage<unsigned short> field;
  MakeNoisyStarField(field, 45, 38, 3, 7);
  std::vector<double> noise;
  for (const NoiseSigma& n : EstimateNoiseOfChannels(field)) noise.push_back(n.Fraction());
  RGBImage<float> floats;
  floats.Allocate(field.Width, field.Height, 3);
  for (int ch = 0; ch < 3; ++ch)
    for (size_t i = 0; i < field.PlaneSize(); ++i) floats.Data[ch][i] = field.Data[ch][i];
  PatchParameters p;
  p.SearchRadius = 3;
  p.Noise = noise;
  const auto expected = ReferencePatchDenoise(floats, p, SampleScale{});
  PatchDenoise(field, p);
  int changed = 0;
  for (int ch = 0; ch < 3; ++ch)
    for (size_t i = 0; i < field.PlaneSize(); ++i) {
      ASSERT_NEAR(field.Data[ch][i], expected[ch][i], 0.5 + Tolerance * 65535.0) << ch << " " << i;
      changed += field.Data[ch][i] != floats.Data[ch][i];
    }
  EXPECT_GT(changed, static_cast<int>(field.PlaneSize()));  // it did smooth
}

// One noise deviation serves every channel; the same list per channel gives the same result.
TEST(PatchDenoise, OneNoiseEntryServesEveryChannel) {
  auto run = [](std::vector<double> noise) {
    RGBImage<unsigned short> field;
    MakeNoisyStarField(field, 40, 30, 3, 3);
    PatchParameters p;
    p.Noise = noise;
    PatchDenoise(field, p);
    std::vector<unsigned short> all;
    for (int ch = 0; ch < 3; ++ch) all.insert(all.end(), field.Data[ch], field.Data[ch] + field.PlaneSize());
    return all;
  };
  EXPECT_EQ(run({0.002}), run({0.002, 0.002, 0.002}));
}

TEST(PatchDenoise, RefusesParametersOutOfRange) {
  RGBImage<float> image;
  image.Allocate(8, 8, 3);
  for (int ch = 0; ch < 3; ++ch) std::fill(image.Data[ch], image.Data[ch] + 64, 1.0f);
  const SampleScale scale{0, 2};
  PatchParameters good;
  struct Bad {
    const char* name;
    void (*spoil)(PatchParameters&);
  };
  const Bad bad[] = {
      {"patch radius 0", [](PatchParameters& p) { p.PatchRadius = 0; }},
      {"patch radius 4", [](PatchParameters& p) { p.PatchRadius = 4; }},
      {"search radius 0", [](PatchParameters& p) { p.SearchRadius = 0; }},
      {"search radius 16", [](PatchParameters& p) { p.SearchRadius = 16; }},
      {"smoothing 0", [](PatchParameters& p) { p.Smoothing = 0; }},
      {"smoothing NaN", [](PatchParameters& p) { p.Smoothing = std::nanf(""); }},
      {"smoothing 11", [](PatchParameters& p) { p.Smoothing = 11; }},
      {"offset below 0", [](PatchParameters& p) { p.Offset = -0.1f; }},
      {"offset above 2", [](PatchParameters& p) { p.Offset = 2.1f; }},
      {"no noise", [](PatchParameters& p) { p.Noise.clear(); }},
      {"negative noise", [](PatchParameters& p) { p.Noise = {-0.1}; }},
      {"two noise entries for three channels", [](PatchParameters& p) { p.Noise = {0.1, 0.1}; }},
  };
  for (const Bad& b : bad) {
    PatchParameters p = good;
    b.spoil(p);
    EXPECT_THROW(PatchDenoise(image, p, scale), std::invalid_argument) << b.name;
    EXPECT_EQ(image.Data[0][0], 1.0f) << b.name;
  }
}

// Progress: one run of Height units under "Comparing patches", ending at Height; an abort at
// any call throws and leaves every sample as it was.
TEST(PatchDenoise, ReportsProgressAndAbortLeavesTheImage) {
  for (int threads : {1, 3}) {
    SetEngineThreads(threads);
    RGBImage<unsigned short> field;
    MakeNoisyStarField(field, 60, 300, 3, 5);
    std::vector<unsigned short> before(field.Data[1], field.Data[1] + field.PlaneSize());
    PatchParameters p;
    p.SearchRadius = 2;
    p.Noise = {0.003};

    ProgressRecorder full;
    field.Monitor.Event = full.Event();
    {
      RGBImage<unsigned short> copy(field, 0, 0, field.Width, field.Height);
      copy.Monitor.Event = full.Event();
      PatchDenoise(copy, p);
    }
    ASSERT_GE(full.Calls.size(), 3u);
    EXPECT_EQ(full.Calls.front(), (ProgressCall{"Comparing patches", 0, 300}));
    EXPECT_EQ(full.Calls.back(), (ProgressCall{"Comparing patches", 300, 300}));
    for (size_t i = 1; i < full.Calls.size(); ++i) EXPECT_GT(full.Calls[i].Count, full.Calls[i - 1].Count);

    for (int64_t at : {int64_t{1}, static_cast<int64_t>(full.Calls.size() / 2),
                       static_cast<int64_t>(full.Calls.size()) - 1}) {
      ProgressRecorder aborting;
      aborting.AbortAtCall = at;
      field.Monitor.Event = aborting.Event();
      EXPECT_THROW(PatchDenoise(field, p), PixelData<unsigned short>::AbortProcessEvent) << at;
      EXPECT_EQ(static_cast<int64_t>(aborting.Calls.size()), at + 1);
      EXPECT_TRUE(std::equal(before.begin(), before.end(), field.Data[1])) << "abort at call " << at;
    }
  }
  SetEngineThreads(0);
}

}  // namespace
