// The fast float convolution against the literal float reference, bit for bit: every
// substitution variant, masks, missing samples, borders, scales, kernel sizes, image shapes,
// instruction sets and thread counts; its agreement with the 16-bit pass on integer images;
// missing samples left out with the weights renormalised; the progress protocol.

#include "engine/FloatConvolve.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/BorderedConvolve.h"
#include "engine/ChannelSet.h"
#include "engine/EngineThreads.h"
#include "engine/FilterKernel.h"
#include "engine/FloatConvolveKernel.h"
#include "engine/ProcessingParameters.h"
#include "engine/ProtectionMask.h"
#include "image/RGBImage.h"
#include "tests/engine/ProgressRecorder.h"
#include "tests/support/ReferenceFloatConvolve.h"
#include "tests/support/SampleCompare.h"
#include "tests/support/StarField.h"

using FloatPlanes = PixelData<float>;
using Image = PixelData<unsigned short>;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

enum class Content { Random, StarField, Extremes, Flat };
enum class Holes { None, Scattered, Rows, Columns, Block };
enum class MaskKind { None, OneChannel, PerChannel, Uniform, Runs };

struct Case {
  std::string name;
  int width, height, channels;
  std::vector<int> weights;  // n x n
  int n;
  EdgeProtection protection;
  uint32_t channelSet;
  MaskKind mask;
  Content content;
  Holes holes;
  BorderMode border;
  SampleScale scale;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<int> KernelOf(float radius, float order, int* n) {
  FilterKernel k;
  k.Build(radius, order, 0.001f);
  *n = k.Size;
  return k.Weights;
}

FilterKernel KernelFrom(const std::vector<int>& weights, int n) {
  FilterKernel k;
  k.Size = n;
  k.Weights = weights;
  return k;
}

// Values of the 16-bit content mapped onto the scale (v / 65535 as a fraction of it).
void MakeContent(FloatPlanes& image, const Case& c, uint64_t seed) {
  Image samples;
  switch (c.content) {
    case Content::Random:
    case Content::Flat: MakeRandomImage(samples, c.width, c.height, c.channels, seed); break;
    case Content::StarField: {
      RGBImage<unsigned short> rgb;
      MakeNoisyStarField(rgb, c.width, c.height, c.channels, seed);
      CopySamples(rgb, samples);
      break;
    }
    case Content::Extremes: {
      MakeRandomImage(samples, c.width, c.height, c.channels, seed);
      for (int ch = 0; ch < c.channels; ++ch)
        for (size_t i = 0; i < samples.PlaneSize(); ++i) {
          const unsigned v = samples.Data[ch][i];
          samples.Data[ch][i] = (v % 3 == 0) ? 0 : (v % 3 == 1) ? 65535 : static_cast<unsigned short>(v);
        }
      break;
    }
  }
  image.Allocate(c.width, c.height, c.channels);
  for (int ch = 0; ch < c.channels; ++ch)
    for (size_t i = 0; i < image.PlaneSize(); ++i) {
      const double f = c.content == Content::Flat ? 0.3 : samples.Data[ch][i] / 65535.0;
      image.Data[ch][i] = static_cast<float>(c.scale.ValueOf(f));
    }
  std::mt19937 rng(static_cast<unsigned>(seed * 31 + 5));
  for (int ch = 0; ch < c.channels; ++ch)
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        bool hole = false;
        switch (c.holes) {
          case Holes::None: break;
          case Holes::Scattered: hole = rng() % 7 == 0; break;
          case Holes::Rows: hole = y % 5 == 1 || y == c.height - 1; break;
          case Holes::Columns: hole = x < 3 || x % 9 == 4; break;
          case Holes::Block: hole = x >= c.width / 3 && x < c.width / 2 && y >= c.height / 4 && y < c.height / 2; break;
        }
        if (hole) image.Data[ch][static_cast<size_t>(y) * c.width + x] = kNaN;
      }
}

// Mask values 0, 1 and everything between.
void MakeMask(FloatPlanes& mask, int width, int height, int channels, uint64_t seed) {
  mask.Allocate(width, height, channels);
  std::mt19937 rng(static_cast<unsigned>(seed));
  for (int c = 0; c < channels; ++c)
    for (size_t i = 0; i < mask.PlaneSize(); ++i) {
      const unsigned v = rng() % 1000;
      mask.Data[c][i] = v % 5 == 0 ? 0.0f : v % 5 == 1 ? 1.0f : static_cast<float>(v) / 1000.0f;
    }
}

constexpr float kUniform = 0.8f;

void RunFast(FloatPlanes& image, const Case& c, const float* uniform) {
  ConvolveWithBorder(image, KernelFrom(c.weights, c.n), c.channelSet, c.protection, c.scale, c.border, uniform);
}

// Runs the fast and the reference pass on copies of the same image and compares them.
void CheckAgainstReference(const Case& c, uint64_t seed) {
  FloatPlanes original, fast, reference, mask;
  MakeContent(original, c, seed);
  CopyFloatSamples(original, fast);
  CopyFloatSamples(original, reference);
  if (c.mask == MaskKind::OneChannel) MakeMask(mask, c.width, c.height, 1, seed + 7);
  if (c.mask == MaskKind::PerChannel) MakeMask(mask, c.width, c.height, c.channels, seed + 7);
  if (c.mask == MaskKind::Runs) {
    // Long runs of 0 beside runs of other values: whole vectors are skipped next to vectors
    // that are filtered.
    MakeMask(mask, c.width, c.height, 1, seed + 7);
    for (size_t i = 0; i < mask.PlaneSize(); ++i)
      if ((i / 19) % 3 != 0) mask.Data[0][i] = 0;
  }
  if (c.mask != MaskKind::None && c.mask != MaskKind::Uniform) fast.Mask = reference.Mask = &mask;
  const float* uniform = c.mask == MaskKind::Uniform ? &kUniform : nullptr;

  std::vector<int64_t> fastCalls, referenceCalls;
  fast.Monitor.Event = [&](ProgressMonitor& m) { fastCalls.push_back(m.Count); return 0; };
  ReferenceFloatConvolve(reference, c.weights.data(), c.n, c.channelSet, c.protection, c.scale, uniform,
                         c.border);
  RunFast(fast, c, uniform);
  const int64_t diff = FirstFloatDifference(fast, reference);
  ASSERT_EQ(diff, -1) << c.name << " seed " << seed << " first difference at sample " << diff << " on "
                      << zelor::convolve::FloatConvolveTargetName();
  // One call at the start, then one at every 256th of the units (and the last).
  const int64_t planeUnits = static_cast<int64_t>(c.width) * c.height;
  const int h = c.n / 2;
  const int64_t total = c.border == BorderMode::Mirror
                            ? static_cast<int64_t>(c.width + 2 * h) * (c.height + 2 * h) * c.channels
                            : planeUnits * c.channels;
  ASSERT_FALSE(fastCalls.empty());
  EXPECT_EQ(fastCalls.front(), 0);
  EXPECT_EQ(fastCalls.back(), total);
}

std::vector<int> RandomKernel(int n, uint64_t seed, int zeroEvery) {
  std::mt19937 rng(static_cast<unsigned>(seed));
  std::vector<int> w(static_cast<size_t>(n) * n);
  for (auto& v : w) v = (zeroEvery && rng() % zeroEvery == 0) ? 0 : static_cast<int>(rng() % 1001);
  return w;
}

std::vector<Case> Cases() {
  int n3, n7, n21, n29;
  const auto k3 = KernelOf(0.1f, 0.15f, &n3);  // minimum 3 x 3, centre only
  const auto k7 = KernelOf(1.0f, 2.0f, &n7);
  const auto k21 = KernelOf(1.5f, 1.0f, &n21);
  const auto k29 = KernelOf(3.0f, 1.5f, &n29);
  const std::vector<int> full1000(9 * 9, 1000);
  const EdgeProtection off{1, 0, 1, 0}, dark{0.25f, 0.5f, 1, 0}, bright{1, 0, 0.25f, 0.5f},
      both{0.25f, 0.5f, 0.25f, 0.5f}, zeros{0, 0.3f, 0, 0.7f}, strong{0.001f, 1, 0.001f, 1},
      darkOffBrightOn{1, 0.4f, 0.1f, 0.2f}, weak{0.75f, 0, 0.75f, 0}, tiny{1e-6f, 0.5f, 1e-6f, 0.5f};
  const SampleScale sixteen{0, 65535}, unit{0, 1}, negative{-0.002, 0.05}, flux{0, 1e-16};
  using B = BorderMode;
  std::vector<Case> cases = {
      {"default-both-rgb", 61, 37, 3, k21, n21, both, 7, MaskKind::None, Content::StarField, Holes::None, B::Zero, sixteen},
      {"default-both-uniform", 61, 37, 3, k21, n21, both, 7, MaskKind::Uniform, Content::StarField, Holes::Scattered, B::Missing, unit},
      {"plain-random", 45, 30, 3, k21, n21, off, 7, MaskKind::None, Content::Random, Holes::None, B::Zero, unit},
      {"plain-missing-holes", 45, 30, 3, k21, n21, off, 7, MaskKind::None, Content::Random, Holes::Scattered, B::Missing, unit},
      {"dark-only", 45, 30, 1, k7, n7, dark, 1, MaskKind::None, Content::Random, Holes::None, B::Zero, negative},
      {"bright-only", 45, 30, 1, k7, n7, bright, 1, MaskKind::None, Content::Random, Holes::Rows, B::Zero, negative},
      {"both-extremes", 33, 29, 3, k7, n7, both, 7, MaskKind::PerChannel, Content::Extremes, Holes::None, B::Mirror, sixteen},
      {"zero-thresholds", 33, 29, 3, k7, n7, zeros, 7, MaskKind::None, Content::Extremes, Holes::Columns, B::Zero, unit},
      {"strong", 40, 20, 3, k21, n21, strong, 7, MaskKind::OneChannel, Content::Random, Holes::Block, B::Missing, flux},
      {"tiny-thresholds", 40, 20, 3, k7, n7, tiny, 7, MaskKind::None, Content::StarField, Holes::None, B::Missing, flux},
      {"dark-off-bright-on", 40, 20, 1, k7, n7, darkOffBrightOn, 1, MaskKind::None, Content::Extremes, Holes::None, B::Mirror, unit},
      {"weak", 50, 40, 3, k21, n21, weak, 7, MaskKind::OneChannel, Content::StarField, Holes::Rows, B::Mirror, negative},
      {"channel-set-2", 30, 25, 3, k7, n7, both, 2, MaskKind::PerChannel, Content::Random, Holes::Scattered, B::Zero, unit},
      {"channel-set-5", 30, 25, 3, k7, n7, both, 5, MaskKind::None, Content::Random, Holes::None, B::Missing, unit},
      {"set-7-on-gray", 30, 25, 1, k7, n7, both, 7, MaskKind::OneChannel, Content::Random, Holes::None, B::Zero, unit},
      {"one-pixel", 1, 1, 3, k21, n21, both, 7, MaskKind::None, Content::Random, Holes::None, B::Missing, unit},
      {"one-row", 70, 1, 1, k21, n21, both, 1, MaskKind::None, Content::Random, Holes::Scattered, B::Mirror, unit},
      {"one-column", 1, 70, 1, k7, n7, dark, 1, MaskKind::None, Content::Random, Holes::None, B::Zero, unit},
      {"fewer-rows-than-half", 90, 5, 3, k21, n21, both, 7, MaskKind::PerChannel, Content::StarField, Holes::None, B::Missing, sixteen},
      {"narrower-than-kernel", 6, 40, 1, k29, n29, both, 1, MaskKind::None, Content::Random, Holes::None, B::Mirror, unit},
      {"centre-only-kernel", 20, 20, 3, k3, n3, both, 7, MaskKind::OneChannel, Content::Random, Holes::Scattered, B::Zero, unit},
      {"weights-1000", 40, 30, 3, full1000, 9, both, 7, MaskKind::None, Content::Extremes, Holes::Block, B::Zero, sixteen},
      {"random-kernel-with-zeros", 37, 31, 3, RandomKernel(11, 5, 3), 11, both, 7, MaskKind::PerChannel, Content::Random, Holes::Scattered, B::Missing, unit},
      {"random-kernel-zero-centre", 37, 31, 1, RandomKernel(5, 6, 2), 5, dark, 1, MaskKind::None, Content::Random, Holes::Scattered, B::Missing, unit},
      {"random-kernel-wide", 97, 13, 1, RandomKernel(35, 9, 0), 35, dark, 1, MaskKind::OneChannel, Content::Random, Holes::Columns, B::Zero, unit},
      {"kernel-29", 70, 45, 3, k29, n29, both, 7, MaskKind::Uniform, Content::StarField, Holes::Block, B::Missing, negative},
      {"width-not-multiple-of-lanes", 131, 17, 3, k7, n7, both, 7, MaskKind::None, Content::StarField, Holes::None, B::Zero, unit},
      {"mask-runs-of-zeros", 203, 23, 3, k7, n7, both, 7, MaskKind::Runs, Content::Extremes, Holes::Scattered, B::Zero, unit},
      {"mask-runs-plain", 203, 23, 1, k21, n21, off, 1, MaskKind::Runs, Content::Random, Holes::None, B::Missing, unit},
      {"flat-with-holes", 64, 40, 1, k21, n21, both, 1, MaskKind::None, Content::Flat, Holes::Block, B::Missing, unit},
  };
  return cases;
}

// Every case on explicit worker counts, so that a machine with few cores runs the parallel
// schedules too (0: all cores); every instruction set runs on all cores.
class FloatConvolveMatchesReference : public ::testing::TestWithParam<std::tuple<Case, int>> {};

TEST_P(FloatConvolveMatchesReference, OnEveryInstructionSetAndThreadCount) {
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

INSTANTIATE_TEST_SUITE_P(Cases, FloatConvolveMatchesReference,
                         ::testing::Combine(::testing::ValuesIn(Cases()), ::testing::Values(0, 1, 2, 7)),
                         [](const auto& info) {
                           std::string name = std::get<0>(info.param).name;
                           for (auto& ch : name)
                             if (ch == '-') ch = '_';
                           return name + "_threads_" + std::to_string(std::get<1>(info.param));
                         });

// The float copy of a 16-bit image, its samples as they are.
void FloatCopyOf(const Image& samples, FloatPlanes& floats) {
  floats.Allocate(samples.Width, samples.Height, samples.NumberOfChannels);
  for (int c = 0; c < samples.NumberOfChannels; ++c)
    for (size_t i = 0; i < samples.PlaneSize(); ++i) floats.Data[c][i] = samples.Data[c][i];
}

double LargestDifference(const FloatPlanes& floats, const Image& samples) {
  double worst = 0;
  for (int c = 0; c < samples.NumberOfChannels; ++c)
    for (size_t i = 0; i < samples.PlaneSize(); ++i)
      worst = std::max(worst, std::fabs(static_cast<double>(floats.Data[c][i]) - samples.Data[c][i]));
  return worst;
}

// On an integer image with the scale 0 ... 65535 the float pass is the 16-bit pass without
// its rounding: thresholds whose sample step the 16-bit pass rounds up (0.25 -> 16384,
// 0.1 -> 6554) test the same neighbours, and amounts of 1 substitute the same values (0 and
// 65535), so the two differ by the 16-bit rounding and the float sums' rounding only.
TEST(FloatConvolve, AgreesWithTheSixteenBitPassWithinRounding) {
  struct Agreement {
    const char* Name;
    EdgeProtection Protection;
    float Uniform;  // < 0: no mask
    BorderMode Border;
    float Radius;
  };
  const Agreement cases[] = {
      {"plain", {1, 0, 1, 0}, -1, BorderMode::Zero, 1.5f},
      {"both-sides", {0.25f, 1, 0.1f, 1}, -1, BorderMode::Zero, 1.5f},
      {"dark-side-uniform-mask", {0.1f, 1, 1, 0}, 0.8f, BorderMode::Zero, 1.0f},
      {"bright-side-mirror", {1, 0, 0.25f, 1}, 0.5f, BorderMode::Mirror, 2.0f},
      {"wide-kernel-mirror", {0.25f, 1, 0.25f, 1}, -1, BorderMode::Mirror, 3.0f},
  };
  RGBImage<unsigned short> field;
  MakeNoisyStarField(field, 120, 90, 3, 4);
  for (const Agreement& a : cases) {
    FilterKernel kernel;
    kernel.Build(a.Radius, 1.0f, 0.001f);
    Image sixteen;
    CopySamples(field, sixteen);
    FloatPlanes floats;
    FloatCopyOf(sixteen, floats);
    const unsigned short level = FractionToSample(a.Uniform);
    ConvolveWithBorder(sixteen, kernel, 7, a.Protection, a.Border, a.Uniform < 0 ? nullptr : &level);
    ConvolveWithBorder(floats, kernel, 7, a.Protection, SampleScale{0, 65535}, a.Border,
                       a.Uniform < 0 ? nullptr : &a.Uniform);
    EXPECT_LE(LargestDifference(floats, sixteen), 0.5 + 0.02) << a.Name;
  }
}

// A flat field with missing samples (a registration border of NaN columns, NaN rows and a
// hole) stays flat to the last valid pixel beside them, with the outside read as missing
// too; with the 16-bit model's reading of missing samples as 0 the first valid column fell
// by about a tenth.
TEST(FloatConvolve, MissingSamplesAreLeftOutAndAFlatFieldStaysFlat) {
  const int W = 80, H = 60;
  FloatPlanes image;
  image.Allocate(W, H, 1);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool missing = x < 6 || y == 20 || y == 21 || (x >= 40 && x < 48 && y >= 35 && y < 45);
      image.Data[0][static_cast<size_t>(y) * W + x] = missing ? kNaN : 0.0015f;
    }
  ProcessingParameters defaults;
  FilterKernel kernel;
  kernel.Build(defaults.FilterRadius, defaults.FilterOrder, defaults.KernelCutoff);
  const EdgeProtection both{0.25f, 0.5f, 0.25f, 0.5f};
  const float uniform = 0.8f;
  ConvolveWithBorder(image, kernel, 1, both, SampleScale{0, 0.01}, BorderMode::Missing, &uniform);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float v = image.Data[0][static_cast<size_t>(y) * W + x];
      const bool missing = x < 6 || y == 20 || y == 21 || (x >= 40 && x < 48 && y >= 35 && y < 45);
      if (missing) {
        ASSERT_TRUE(std::isnan(v)) << x << ", " << y;
      } else {
        ASSERT_NEAR(v, 0.0015f, 0.0015f * 1e-5f) << x << ", " << y;  // single-precision sums
      }
    }
}

// Worked examples: a missing neighbour is left out and the weights renormalised over the
// present ones (zeros outside count with their weight); a missing centre stays missing; a
// pixel without a present neighbour keeps its value; mask 0 leaves a pixel and mask 1/2 takes
// half of the filtered value.
TEST(FloatConvolve, WorkedExamples) {
  FilterKernel box;
  box.Size = 3;
  box.Weights.assign(9, 1000);
  const EdgeProtection off{1, 0, 1, 0};
  const SampleScale unit{0, 1};
  auto row = [](std::vector<float> values) {
    auto image = std::make_unique<FloatPlanes>();
    image->Allocate(static_cast<int>(values.size()), 1, 1);
    std::copy(values.begin(), values.end(), image->Data[0]);
    return image;
  };
  auto zero = row({1, kNaN, 4});
  Convolve(*zero, box, 1, off, unit);
  EXPECT_FLOAT_EQ(zero->Data[0][0], 1.0f / 8);  // 8 present: six zeros above and below, one left
  EXPECT_TRUE(std::isnan(zero->Data[0][1]));
  EXPECT_FLOAT_EQ(zero->Data[0][2], 4.0f / 8);

  auto missing = row({1, kNaN, 4});
  ConvolveWithBorder(*missing, box, 1, off, unit, BorderMode::Missing, nullptr);
  EXPECT_FLOAT_EQ(missing->Data[0][0], 1.0f);
  EXPECT_FLOAT_EQ(missing->Data[0][2], 4.0f);

  FilterKernel ring = box;
  ring.Weights[4] = 0;  // the centre not among the taps
  auto alone = row({kNaN, 0.5f, kNaN});
  ConvolveWithBorder(*alone, ring, 1, off, unit, BorderMode::Missing, nullptr);
  EXPECT_FLOAT_EQ(alone->Data[0][1], 0.5f);

  auto masked = row({0, 1, 0, 0.5f});
  FloatPlanes mask;
  mask.Allocate(4, 1, 1);
  const float maskValues[] = {0.0f, 0.5f, 1.0f, 0.0f};
  std::copy(maskValues, maskValues + 4, mask.Data[0]);
  masked->Mask = &mask;
  ConvolveWithBorder(*masked, box, 1, off, unit, BorderMode::Missing, nullptr);
  EXPECT_FLOAT_EQ(masked->Data[0][0], 0.0f);
  EXPECT_FLOAT_EQ(masked->Data[0][1], 0.5f * (1.0f / 3) + 0.5f * 1.0f);
  EXPECT_FLOAT_EQ(masked->Data[0][2], 1.5f / 3);
  EXPECT_FLOAT_EQ(masked->Data[0][3], 0.5f);
}

// The substitution on a physical scale: a neighbour a dark threshold above the centre reads
// Lo + (D - Lo) x (1 - amount), one a bright threshold below it G + (Hi - G) x amount.
TEST(FloatConvolve, SubstitutionOnAPhysicalScale) {
  FilterKernel pair;
  pair.Size = 3;
  pair.Weights = {0, 0, 0, 0, 1000, 1000, 0, 0, 0};  // the pixel and its right neighbour
  const SampleScale scale{-10, 90};  // span 100
  auto run = [&](float centre, float neighbour, const EdgeProtection& p) {
    FloatPlanes image;
    image.Allocate(2, 1, 1);
    image.Data[0][0] = centre;
    image.Data[0][1] = neighbour;
    Convolve(image, pair, 1, p, scale);
    return image.Data[0][0];
  };
  const EdgeProtection dark{0.2f, 0.25f, 1, 0}, bright{1, 0, 0.2f, 0.25f};
  // D = 10 + 20 = 30: 50 reads -10 + 40 x 0.75 = 20; 29 is below D and read as it is.
  EXPECT_FLOAT_EQ(run(10, 50, dark), (10 + 20) / 2.0f);
  EXPECT_FLOAT_EQ(run(10, 29, dark), (10 + 29) / 2.0f);
  // G = 40 - 20 = 20: 5 reads 20 + 70 x 0.25 = 37.5; 21 is above G.
  EXPECT_FLOAT_EQ(run(40, 5, bright), (40 + 37.5f) / 2.0f);
  EXPECT_FLOAT_EQ(run(40, 21, bright), (40 + 21) / 2.0f);
  // An inactive side: D = 80 + 20 above Hi, G = -5 - 20 below Lo.
  EXPECT_FLOAT_EQ(run(80, 89, dark), (80 + 89) / 2.0f);
  EXPECT_FLOAT_EQ(run(-5, -10, bright), (-5 - 10) / 2.0f);
}

// The event calls are those of the 16-bit pass on an image of the same size; an abort at any
// of them leaves exactly the pixels before it filtered (the reference's values) and the rest
// untouched, on every schedule.
TEST(FloatConvolve, ProgressAndAbortAsTheSixteenBitPass) {
  const int W = 150, H = 120;
  int n;
  const auto weights = KernelOf(1.0f, 2.0f, &n);
  const FilterKernel kernel = KernelFrom(weights, n);
  const EdgeProtection both{0.25f, 0.5f, 0.25f, 0.5f};
  Image samples;
  MakeRandomImage(samples, W, H, 3, 3);
  FloatPlanes base;
  FloatCopyOf(samples, base);
  const SampleScale scale{0, 65535};

  std::vector<int64_t> sixteenCalls;
  samples.Monitor.Event = [&](ProgressMonitor& m) { return sixteenCalls.push_back(m.Count), 0; };
  Convolve(samples, kernel, 5, both);

  FloatPlanes filtered;
  CopyFloatSamples(base, filtered);
  ReferenceFloatConvolve(filtered, weights.data(), n, 5, both, scale, nullptr, BorderMode::Zero);
  for (int threads : {0, 1, 2, 7}) {
    SetEngineThreads(threads);
    FloatPlanes image;
    CopyFloatSamples(base, image);
    std::vector<int64_t> calls;
    image.Monitor.Event = [&](ProgressMonitor& m) { return calls.push_back(m.Count), 0; };
    Convolve(image, kernel, 5, both, scale);
    EXPECT_EQ(calls, sixteenCalls) << threads << " threads";
    EXPECT_EQ(FirstFloatDifference(image, filtered), -1) << threads << " threads";

    for (int64_t abortAt : {int64_t{70}, int64_t{W * H + 5000}, int64_t{2 * W * H + 9000}, int64_t{3 * W * H}}) {
      FloatPlanes partly;
      CopyFloatSamples(base, partly);
      partly.Monitor.Event = [abortAt](ProgressMonitor& m) { return m.Count >= abortAt ? 1 : 0; };
      EXPECT_THROW(Convolve(partly, kernel, 5, both, scale), FloatPlanes::AbortProcessEvent);
      // Units before the aborting one are done, that one and all after it untouched.
      const int64_t done = partly.Monitor.Count - 1;
      FloatPlanes expected;
      CopyFloatSamples(base, expected);
      for (int c = 0; c < 3; ++c)
        for (size_t i = 0; i < expected.PlaneSize(); ++i)
          if (static_cast<int64_t>(c * expected.PlaneSize() + i) < done)
            expected.Data[c][i] = filtered.Data[c][i];
      EXPECT_EQ(FirstFloatDifference(partly, expected), -1) << "abort at " << abortAt << " on " << threads;
    }
  }
  SetEngineThreads(0);
}

// Images taller than the row history, with missing samples, without an event (so the whole
// plane is one batch) and with one, on one worker and on many: the reference's samples; and
// a narrow, tall image with the largest kernel, so that on every worker count the history
// wraps around while chunks run ahead of the events: the same samples and calls everywhere.
TEST(FloatConvolve, HistoryWrapsOnEveryWorkerCount) {
  Case tall{"tall", 100, 900, 1, {}, 0, {0.25f, 0.5f, 0.25f, 0.5f}, 1, MaskKind::None, Content::StarField,
            Holes::Scattered, BorderMode::Missing, SampleScale{0, 1}};
  tall.weights = KernelOf(3.0f, 1.5f, &tall.n);
  FloatPlanes base, reference;
  MakeContent(base, tall, 21);
  CopyFloatSamples(base, reference);
  ReferenceFloatConvolve(reference, tall.weights.data(), tall.n, 1, tall.protection, tall.scale, nullptr,
                         BorderMode::Missing);
  for (int threads : {1, 2, 4, 7, 0})
    for (const bool withEvent : {false, true}) {
      SetEngineThreads(threads);
      FloatPlanes fast;
      CopyFloatSamples(base, fast);
      if (withEvent) fast.Monitor.Event = [](ProgressMonitor&) { return 0; };
      RunFast(fast, tall, nullptr);
      EXPECT_EQ(FirstFloatDifference(fast, reference), -1) << "threads " << threads;
    }

  int n;
  const std::vector<int> widestWeights = KernelOf(10.0f, 0.37f, &n);
  const FilterKernel widest = KernelFrom(widestWeights, n);
  Case narrow{"narrow", 48, 600, 1, {}, 0, {0.25f, 0.5f, 0.25f, 0.5f}, 1, MaskKind::None, Content::Random,
              Holes::Block, BorderMode::Zero, SampleScale{0, 1}};
  MakeContent(base, narrow, 8);
  auto run = [&](int threads, FloatPlanes& out, std::vector<int64_t>& calls) {
    SetEngineThreads(threads);
    CopyFloatSamples(base, out);
    out.Monitor.Event = [&calls](ProgressMonitor& m) { return calls.push_back(m.Count), 0; };
    Convolve(out, widest, 1, narrow.protection, narrow.scale);
  };
  FloatPlanes one;
  std::vector<int64_t> oneCalls;
  run(1, one, oneCalls);
  for (int threads : {2, 4, 7, 0}) {
    FloatPlanes many;
    std::vector<int64_t> manyCalls;
    run(threads, many, manyCalls);
    EXPECT_EQ(FirstFloatDifference(one, many), -1) << "threads " << threads;
    EXPECT_EQ(manyCalls, oneCalls) << "threads " << threads;
  }
  SetEngineThreads(0);
}

TEST(FloatConvolve, RefusesBadArguments) {
  FloatPlanes image;
  image.Allocate(8, 6, 3);
  for (int c = 0; c < 3; ++c) std::fill_n(image.Data[c], image.PlaneSize(), 0.5f);
  FilterKernel kernel;
  kernel.Build(1.0f, 1.0f, 0.001f);
  const EdgeProtection ok{0.25f, 0.5f, 0.25f, 0.5f};
  const SampleScale unit{0, 1};
  EXPECT_THROW(Convolve(image, FilterKernel{}, 7, ok, unit), std::invalid_argument);
  FilterKernel even;
  even.Size = 4;
  even.Weights.assign(16, 1);
  EXPECT_THROW(Convolve(image, even, 7, ok, unit), std::invalid_argument);
  FilterKernel heavy = kernel;
  heavy.Weights[0] = 1001;
  EXPECT_THROW(Convolve(image, heavy, 7, ok, unit), std::invalid_argument);
  EXPECT_THROW(Convolve(image, kernel, 7, EdgeProtection{1.5f, 0, 1, 0}, unit), std::invalid_argument);
  EXPECT_THROW(Convolve(image, kernel, 7, EdgeProtection{0.25f, -0.1f, 1, 0}, unit), std::invalid_argument);
  EXPECT_THROW(Convolve(image, kernel, 7, ok, SampleScale{1, 1}), std::invalid_argument);
  EXPECT_THROW(Convolve(image, kernel, 7, ok, SampleScale{0, std::nan("")}), std::invalid_argument);
  FloatPlanes small;
  small.Allocate(7, 6, 1);
  image.Mask = &small;
  EXPECT_THROW(Convolve(image, kernel, 7, ok, unit), FloatPlanes::InvalidMask);
  EXPECT_THROW(ConvolveWithBorder(image, kernel, 7, ok, unit, BorderMode::Mirror, nullptr), FloatPlanes::InvalidMask);
  FloatPlanes twoChannels;
  twoChannels.Allocate(8, 6, 2);
  image.Mask = &twoChannels;
  EXPECT_THROW(Convolve(image, kernel, 7, ok, unit), FloatPlanes::InvalidMask);
  image.Mask = nullptr;
  for (int c = 0; c < 3; ++c)
    for (size_t i = 0; i < image.PlaneSize(); ++i) ASSERT_EQ(image.Data[c][i], 0.5f);
}

}  // namespace
