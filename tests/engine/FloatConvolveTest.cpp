// The fast float convolution against the literal float reference, bit for bit: every
// substitution variant, masks, missing samples, borders, scales, kernel sizes, image shapes,
// instruction sets and thread counts; its agreement with the 16-bit pass on integer images;
// missing samples left out with the weights renormalised; the progress protocol.

#include "engine/FloatConvolve.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/BorderedConvolve.h"
#include "engine/ChannelSet.h"
#include "engine/EngineThreads.h"
#include "engine/FilterKernel.h"
#include "engine/FloatConvolveKernel.h"
#include "image/RGBImage.h"
#include "tests/engine/ProgressRecorder.h"
#include "tests/support/ReferenceFloatConvolve.h"
#include "tests/support/SampleCompare.h"
#include "tests/support/StarField.h"

using FloatPlanes = PixelData<float>;
using Image = PixelData<unsigned short>;

namespace {

// Marks a missing sample. MakeContent writes it into the holes, and since a NaN compares unequal
// even to itself, results have to be compared with a function made for floats.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Selects how MakeContent fills the samples before the holes are cut. Flat gives every sample the
// same fraction of the scale, 0.3.
enum class Content { Random, StarField, Extremes, Flat };
// Where MakeContent puts missing samples. Only Scattered draws random numbers; the other patterns
// depend on the position alone, so they are the same in each channel and for each seed.
enum class Holes { None, Scattered, Rows, Columns, Block };
// OneChannel and Runs use a mask of a single plane, PerChannel one plane for each image channel.
// Uniform builds no mask image: it travels as a pointer to kUniform.
enum class MaskKind { None, OneChannel, PerChannel, Uniform, Runs };

// One row of the table in Cases(), which fills the fields by position: a field inserted or moved
// here shifts the values of every row. The vector weights must hold n * n entries.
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

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The size is a result of Build, not a choice of the caller, so it is handed back through n
// together with the weights it belongs to.
std::vector<int> KernelOf(float radius, float order, int* n) {
  FilterKernel k;
  k.Build(radius, order, 0.001f);
  *n = k.Size;
  return k.Weights;
}

// Fills the kernel directly instead of through Build, so that weights which come from no radius
// and order, such as the random ones, can be given to the fast pass.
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
    // Flat needs the planes only for their shape; the values drawn here are ignored when the float
    // image is filled below.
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
          // A third of the values go to each end of the range on average: 6 becomes 0, 65533
          // becomes 65535 and 65534 stays as it is.
          samples.Data[ch][i] = (v % 3 == 0) ? 0 : (v % 3 == 1) ? 65535 : static_cast<unsigned short>(v);
        }
      break;
    }
  }
  image.Allocate(c.width, c.height, c.channels);
  for (int ch = 0; ch < c.channels; ++ch)
    for (size_t i = 0; i < image.PlaneSize(); ++i) {
      // The fraction is worked out in double and narrowed to float only after scaling, so the
      // sample is rounded to float once.
      const double f = c.content == Content::Flat ? 0.3 : samples.Data[ch][i] / 65535.0;
      image.Data[ch][i] = static_cast<float>(c.scale.ValueOf(f));
    }
  // A generator of its own, seeded from the test seed (1 gives 36, 2 gives 67), keeps the
  // scattered holes repeatable. It runs on across the channels, so each plane gets its own
  // pattern.
  std::mt19937 rng(static_cast<unsigned>(seed * 31 + 5));
  for (int ch = 0; ch < c.channels; ++ch)
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        bool hole = false;
        switch (c.holes) {
          case Holes::None: break;
          case Holes::Scattered: hole = rng() % 7 == 0; break;
          // In an image of 30 rows these are rows 1, 6, 11, 16, 21, 26 and the last one, 29, so
          // that a whole border row is missing too.
          case Holes::Rows: hole = y % 5 == 1 || y == c.height - 1; break;
          // Columns 0 to 2 make the left border missing; after them come the single columns 4, 13,
          // 22 and so on.
          case Holes::Columns: hole = x < 3 || x % 9 == 4; break;
          // Integer division sets the bounds, and the upper ones are exclusive: 64 x 40 samples
          // lose columns 21 to 31 of rows 10 to 19.
          case Holes::Block: hole = x >= c.width / 3 && x < c.width / 2 && y >= c.height / 4 && y < c.height / 2; break;
        }
        // The hole is cut after scaling, so the NaN replaces a finished value and never passes
        // through the scale.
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
      // For example 35 gives 0, 36 gives 1 and 437 gives 0.437. About a fifth of the samples land
      // on each exact end.
      mask.Data[c][i] = v % 5 == 0 ? 0.0f : v % 5 == 1 ? 1.0f : static_cast<float>(v) / 1000.0f;
    }
}

// CheckAgainstReference passes the address of this constant to both passes; a null pointer there
// stands for no uniform mask.
constexpr float kUniform = 0.8f;

// The mask image is not an argument: it is read from image.Mask, which the caller must have set
// beforehand. The pointer uniform is null unless the case uses a uniform mask.
void RunFast(FloatPlanes& image, const Case& c, const float* uniform) {
  ConvolveWithBorder(image, KernelFrom(c.weights, c.n), c.channelSet, c.protection, c.scale, c.border, uniform);
}

// Runs the fast and the reference pass on copies of the same image and compares them.
void CheckAgainstReference(const Case& c, uint64_t seed) {
  // The images keep only a pointer to mask, so it has to live in this function until both passes
  // are done.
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
    // Samples 0 to 18 keep their values, 19 to 56 become 0, and 57 starts the next run. The index
    // runs through the whole plane, so at a width of 203 the pattern starts at another phase in
    // the next row.
    for (size_t i = 0; i < mask.PlaneSize(); ++i)
      if ((i / 19) % 3 != 0) mask.Data[0][i] = 0;
  }
  if (c.mask != MaskKind::None && c.mask != MaskKind::Uniform) fast.Mask = reference.Mask = &mask;
  const float* uniform = c.mask == MaskKind::Uniform ? &kUniform : nullptr;

  std::vector<int64_t> fastCalls, referenceCalls;
  // Returning 0 lets the pass go on. The counts are collected here and checked against the
  // expected first and last values below.
  fast.Monitor.Event = [&](ProgressMonitor& m) { fastCalls.push_back(m.Count); return 0; };
  // The last argument is asked of the fast kernel at every call, after the test has chosen the
  // instruction set. The comparison is bit for bit, so the reference must do its arithmetic in the
  // same way as the kernel.
  ReferenceFloatConvolve(reference, c.weights.data(), c.n, c.channelSet, c.protection, c.scale, uniform,
                         c.border, zelor::convolve::FloatConvolveFuses());
  RunFast(fast, c, uniform);
  const int64_t diff = FirstFloatDifference(fast, reference);
  ASSERT_EQ(diff, -1) << c.name << " seed " << seed << " first difference at sample " << diff << " on "
                      << zelor::convolve::FloatConvolveTargetName();
  // One call at the start, then one at every 256th of the units (and the last).
  const int64_t planeUnits = static_cast<int64_t>(c.width) * c.height;
  const int h = c.n / 2;
  // With Mirror the units include a margin of h on every side: 33 x 29 samples in 3 channels with
  // a 7 x 7 kernel count 39 * 35 * 3 = 4095 instead of 2871. Channels outside the channel set
  // count as well.
  const int64_t total = c.border == BorderMode::Mirror
                            ? static_cast<int64_t>(c.width + 2 * h) * (c.height + 2 * h) * c.channels
                            : planeUnits * c.channels;
  // This has to be a fatal check, because front() and back() are undefined on an empty vector.
  ASSERT_FALSE(fastCalls.empty());
  EXPECT_EQ(fastCalls.front(), 0);
  EXPECT_EQ(fastCalls.back(), total);
}

// Weights lie in 0 ... 1000. A zeroEvery of 3 sets about one weight in three to 0 on top of that;
// with 0 the test stops before the modulo, so there is no division by zero. The sequence of
// mt19937 is fixed by the standard, so a seed names the same kernel on every platform.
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
  // Each value is two pairs: dark and bright hold the same two pairs in opposite order, and
  // darkOffBrightOn keeps a nonzero 0.4 beside a 1. The 1e-6 of tiny is about a fifteenth of
  // 1/65535, finer than a 16-bit step.
  const EdgeProtection off{1, 0, 1, 0}, dark{0.25f, 0.5f, 1, 0}, bright{1, 0, 0.25f, 0.5f},
      both{0.25f, 0.5f, 0.25f, 0.5f}, zeros{0, 0.3f, 0, 0.7f}, strong{0.001f, 1, 0.001f, 1},
      darkOffBrightOn{1, 0.4f, 0.1f, 0.2f}, weak{0.75f, 0, 0.75f, 0}, tiny{1e-6f, 0.5f, 1e-6f, 0.5f};
  // These cover a range that starts below zero and one whose top is only 1e-16, so a constant that
  // assumes samples near 0 ... 1 would show up as a difference.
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
    // An ASSERT inside CheckAgainstReference returns from that function only, so the failure is
    // looked up here. Leaving by break rather than return lets the two resets below run.
    if (HasFatalFailure()) break;
  }
  // Passing 0 lifts the restriction to one target. Both settings are global and would otherwise
  // carry over into the tests that run next.
  hwy::SetSupportedTargetsForTest(0);
  SetEngineThreads(0);
}

// The 30 cases times 4 thread counts give 120 tests, each of them run with two seeds.
INSTANTIATE_TEST_SUITE_P(Cases, FloatConvolveMatchesReference,
                         ::testing::Combine(::testing::ValuesIn(Cases()), ::testing::Values(0, 1, 2, 7)),
                         [](const auto& info) {
                           std::string name = std::get<0>(info.param).name;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and requires them to be unique, so case names must differ by
                           // more than '-' against '_'. An example is default_both_rgb_threads_0.
                           for (auto& ch : name)
                             if (ch == '-') ch = '_';
                           return name + "_threads_" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace
