// The noise estimates of float images: the same figures as the 16-bit ones on integer
// samples, the same in steps of the scale whatever the scale, and missing samples left out.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/BackgroundNoise.h"
#include "engine/NoiseEstimate.h"
#include "tests/engine/ProgressRecorder.h"
#include "tests/support/SyntheticSky.h"

namespace {

using Image = PixelData<unsigned short>;
using Floats = PixelData<float>;
constexpr SampleScale SixteenBitScale{0, 65535};

// The float planes holding the very samples of `image`.
void CopyToFloats(const Image& image, Floats& floats) {
  floats.Allocate(image.Width, image.Height, image.NumberOfChannels);
  for (int c = 0; c < image.NumberOfChannels; ++c)
    for (size_t i = 0; i < image.PlaneSize(); ++i) floats.Data[c][i] = image.Data[c][i];
}

SkyOptions Field(double readNoise, int channels = 1) {
  SkyOptions options;
  options.Width = 400;
  options.Height = 300;
  options.Channels = channels;
  options.ReadNoise = readNoise;
  return options;
}

using Estimate = std::function<std::vector<NoiseSigma>(Image&)>;
using FloatEstimate = std::function<std::vector<NoiseSigma>(Floats&, const SampleScale&)>;

struct Estimator {
  const char* Name;
  Estimate Sixteen;
  FloatEstimate Float;
};

const Estimator Estimators[] = {
    {"fine-scale", [](Image& i) { return EstimateNoiseOfChannels(i); },
     [](Floats& f, const SampleScale& s) { return EstimateNoiseOfChannels(f, s); }},
    {"background", [](Image& i) { return EstimateBackgroundNoiseOfChannels(i); },
     [](Floats& f, const SampleScale& s) { return EstimateBackgroundNoiseOfChannels(f, s); }},
};

// ---- Integer samples on the 16-bit scale ----------------------------------------------------

struct IntegerCase {
  double ReadNoise;
  int Channels;
  double Tolerance;  // relative; 0: equal
};

class IntegerSamples : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerSamples, GiveTheSixteenBitEstimates) {
  const IntegerCase& c = GetParam();
  const SkyOptions options = Field(c.ReadNoise, c.Channels);
  SkyTruth truth;
  MakeSkyTruth(options, truth);
  Image image;
  MakeNoisySky(truth, image);
  Floats floats;
  CopyToFloats(image, floats);
  for (const Estimator& e : Estimators) {
    SCOPED_TRACE(e.Name);
    const std::vector<NoiseSigma> sixteen = e.Sixteen(image), fl = e.Float(floats, SixteenBitScale);
    ASSERT_EQ(fl.size(), sixteen.size());
    for (size_t ch = 0; ch < fl.size(); ++ch) {
      EXPECT_NEAR(fl[ch].Samples, sixteen[ch].Samples, c.Tolerance * sixteen[ch].Samples + 1e-9) << ch;
      ASSERT_EQ(fl[ch].LocalLevels.size(), sixteen[ch].LocalLevels.size());
      for (size_t k = 0; k < fl[ch].LocalLevels.size(); ++k)
        EXPECT_NEAR(fl[ch].LocalLevels[k], sixteen[ch].LocalLevels[k],
                    2 * c.Tolerance * sixteen[ch].LocalLevels[k] + 1e-9) << k;
    }
  }
}

// Above a few steps of noise the fine-scale estimate counts the same bins as the 16-bit one;
// at a step or two its bins are finer (the 16-bit bins spread each integer over a step).
INSTANTIATE_TEST_SUITE_P(Noise, IntegerSamples,
                         ::testing::Values(IntegerCase{30, 1, 1e-12}, IntegerCase{300, 3, 1e-12},
                                           IntegerCase{4, 1, 1e-12}, IntegerCase{1.2, 1, 0.08}));

// ---- The same field on other scales ---------------------------------------------------------

struct ScaleCase {
  const char* Name;
  double Unit;    // physical value of one step of the 16-bit field
  double Offset;  // added to every sample
};

class OtherScales : public ::testing::TestWithParam<ScaleCase> {};

// A field scaled to flux units or normalised, or offset below zero, keeps its noise in steps
// of its scale: the estimates are those of the field on the 16-bit scale.
TEST_P(OtherScales, GiveTheEstimatesInStepsOfTheScale) {
  const ScaleCase& c = GetParam();
  SkyOptions options = Field(20);
  SkyTruth truth;
  MakeSkyTruth(options, truth);
  Floats field, scaled;
  MakeNoisyFloatSky(truth, field);
  MakeNoisyFloatSky(truth, scaled, c.Unit);
  for (size_t i = 0; i < scaled.PlaneSize(); ++i) scaled.Data[0][i] += static_cast<float>(c.Offset);
  const SampleScale fieldScale{0, 65535};
  const SampleScale scale{c.Offset, c.Offset + 65535 * c.Unit};
  for (const Estimator& e : Estimators) {
    SCOPED_TRACE(e.Name);
    const NoiseSigma expected = e.Float(field, fieldScale).front();
    const NoiseSigma got = e.Float(scaled, scale).front();
    EXPECT_NEAR(got.Samples, expected.Samples, 2e-3 * expected.Samples);
    EXPECT_NEAR(got.Fraction(), expected.Samples / 65535, 2e-3 * expected.Fraction());
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, OtherScales,
                         ::testing::Values(ScaleCase{"flux", 1e-16 / 65535, 0},
                                           ScaleCase{"normalised", 1.0 / 65535, 0},
                                           ScaleCase{"adu", 1037.0 / 65535, 0},
                                           ScaleCase{"below_zero", 1.0 / 65535, -0.5}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Noise of a step or less ------------------------------------------------------------------

// A deep normalised stack: sky 0.0015, noise 1.5e-5 on a scale whose top is a bright star
// near 1, so that the noise is about one step of 65535; and the same with a tenth of it.
TEST(FloatNoiseEstimate, MeasuresANoiseOfOneStepOrLess) {
  for (const double noise : {1.5e-5, 1.5e-6}) {
    SCOPED_TRACE(noise);
    SkyOptions options = Field(noise * 65535);
    options.Sky = 0.0015 * 65535;
    options.Gradient = 0.0002 * 65535;
    options.ClassPeaks = {0.001 * 65535, 0.01 * 65535, 0.9 * 65535};
    SkyTruth truth;
    MakeSkyTruth(options, truth);
    Floats floats;
    MakeNoisyFloatSky(truth, floats, 1.0 / 65535);
    const SampleScale scale = FullScaleOf(floats);
    const double expected = noise / scale.Span() * 65535;
    EXPECT_NEAR(EstimateNoise(floats, 0, scale).Samples, expected, 0.04 * expected);
    EXPECT_NEAR(EstimateBackgroundNoise(floats, 0, scale).Samples, expected, 0.04 * expected);
    for (double level : EstimateNoise(floats, 0, scale).LocalLevels)
      EXPECT_NEAR(level, expected, 0.15 * expected);
  }
}

// ---- Missing samples --------------------------------------------------------------------------

struct HoleCase {
  const char* Name;
  std::function<bool(int x, int y)> Missing;
};

class MissingSamples : public ::testing::TestWithParam<HoleCase> {};

// NaN holes (a registration border, rows, a hole, scattered pixels) are left out: the estimate
// is that of the image without them.
TEST_P(MissingSamples, AreLeftOut) {
  const HoleCase& c = GetParam();
  SkyTruth truth;
  const SkyOptions options = Field(25);
  MakeSkyTruth(options, truth);
  Floats whole, holed;
  MakeNoisyFloatSky(truth, whole);
  MakeNoisyFloatSky(truth, holed);
  for (int y = 0; y < holed.Height; ++y)
    for (int x = 0; x < holed.Width; ++x)
      if (c.Missing(x, y)) holed.Data[0][static_cast<size_t>(y) * holed.Width + x] = NAN;
  const SampleScale scale = FullScaleOf(whole);
  for (const Estimator& e : Estimators) {
    SCOPED_TRACE(e.Name);
    const NoiseSigma expected = e.Float(whole, scale).front(), got = e.Float(holed, scale).front();
    EXPECT_NEAR(got.Samples, expected.Samples, 0.03 * expected.Samples);
    const double truth25 = 25.0 / scale.Span() * 65535;  // the read noise in steps of the scale
    EXPECT_NEAR(got.Samples, truth25, 0.05 * truth25);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Holes, MissingSamples,
    ::testing::Values(HoleCase{"border", [](int x, int) { return x < 30; }},
                      HoleCase{"rows", [](int, int y) { return y >= 200 && y < 220; }},
                      HoleCase{"hole", [](int x, int y) { return (x - 200) * (x - 200) + (y - 150) * (y - 150) < 900; }},
                      HoleCase{"scattered", [](int x, int y) { return (x * 7 + y * 13) % 29 == 0; }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(FloatNoiseEstimate, NothingPresentOrOnlyClippedGivesZero) {
  Floats floats;
  floats.Allocate(64, 64, 2);
  for (size_t i = 0; i < floats.PlaneSize(); ++i) {
    floats.Data[0][i] = NAN;
    floats.Data[1][i] = i % 2 ? 5.0f : 0.0f;  // at the scale's ends
  }
  const SampleScale scale{0, 5};
  for (const Estimator& e : Estimators)
    for (const NoiseSigma& n : e.Float(floats, scale)) {
      EXPECT_EQ(n.Samples, 0.0) << e.Name;
      EXPECT_TRUE(n.LocalLevels.empty()) << e.Name;
    }
}

TEST(FloatNoiseEstimate, ReportsRowsAbortsAndRefusesAMissingChannel) {
  SkyTruth truth;
  const SkyOptions options = Field(10, 3);
  MakeSkyTruth(options, truth);
  Floats floats;
  MakeNoisyFloatSky(truth, floats);
  const SampleScale scale = FullScaleOf(floats);
  for (const Estimator& e : Estimators) {
    SCOPED_TRACE(e.Name);
    ProgressRecorder recorder;
    floats.Monitor.Event = recorder.Event();
    e.Float(floats, scale);
    ASSERT_FALSE(recorder.Calls.empty());
    EXPECT_EQ(recorder.Calls.front(), (ProgressCall{"Estimating noise", 0, 3 * options.Height}));
    EXPECT_EQ(recorder.Calls.back().Count, 3 * options.Height);
    ProgressRecorder aborting;
    aborting.AbortAtCall = 3;
    floats.Monitor.Event = aborting.Event();
    EXPECT_THROW(e.Float(floats, scale), Floats::AbortProcessEvent);
  }
  floats.Monitor.Event = nullptr;
  EXPECT_THROW(EstimateNoise(floats, 3, scale), std::invalid_argument);
  EXPECT_THROW(EstimateBackgroundNoise(floats, -1, scale), std::invalid_argument);
}

}  // namespace
