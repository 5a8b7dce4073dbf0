// The fast convolution against the literal reference: every variant, masks, channel sets,
// kernel sizes, image shapes, instruction sets and thread counts, sample for sample; and the
// progress protocol (same event calls, abort leaves the same partly filtered image).

#include "engine/Convolve.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/ChannelSet.h"
#include "engine/ConvolveKernel.h"
#include "engine/EngineThreads.h"
#include "engine/FilterKernel.h"
#include "image/RGBImage.h"
#include "tests/support/ReferenceConvolve.h"
#include "tests/support/SampleCompare.h"
#include "tests/support/StarField.h"

using Image = PixelData<unsigned short>;

namespace {

enum class Content { Random, Dark, StarField, Extremes };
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
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<int> KernelOf(float radius, float order, int* n) {
  FilterKernel k;
  k.Build(radius, order, 0.001f);
  *n = k.Size;
  return k.Weights;
}

void MakeContent(Image& img, const Case& c, uint64_t seed) {
  switch (c.content) {
    case Content::Random: MakeRandomImage(img, c.width, c.height, c.channels, seed); break;
    case Content::Dark: MakeRandomImage(img, c.width, c.height, c.channels, seed, 0, 3000); break;
    case Content::StarField: {
      RGBImage<unsigned short> rgb;
      MakeNoisyStarField(rgb, c.width, c.height, c.channels, seed);
      CopySamples(rgb, img);
      break;
    }
    case Content::Extremes: {
      MakeRandomImage(img, c.width, c.height, c.channels, seed);
      for (int ch = 0; ch < c.channels; ++ch)
        for (size_t i = 0; i < img.PlaneSize(); ++i) {
          const unsigned v = img.Data[ch][i];
          img.Data[ch][i] = (v % 3 == 0) ? 0 : (v % 3 == 1) ? 65535 : static_cast<unsigned short>(v);
        }
      break;
    }
  }
}

// Mask values 0, 65535 and everything between.
void MakeMask(Image& mask, int width, int height, int channels, uint64_t seed) {
  MakeRandomImage(mask, width, height, channels, seed);
  for (int c = 0; c < channels; ++c)
    for (size_t i = 0; i < mask.PlaneSize(); ++i) {
      const unsigned v = mask.Data[c][i];
      if (v % 5 == 0) mask.Data[c][i] = 0;
      if (v % 5 == 1) mask.Data[c][i] = 65535;
    }
}

constexpr unsigned short kUniform = 52428;

// Runs the fast and the reference pass on copies of the same image and compares them.
void CheckAgainstReference(const Case& c, uint64_t seed) {
  Image original, fast, reference, mask, uniformMask;
  MakeContent(original, c, seed);
  CopySamples(original, fast);
  CopySamples(original, reference);
  if (c.mask == MaskKind::OneChannel) MakeMask(mask, c.width, c.height, 1, seed + 7);
  if (c.mask == MaskKind::PerChannel) MakeMask(mask, c.width, c.height, c.channels, seed + 7);
  if (c.mask == MaskKind::Runs) {
    // Long runs of 0 beside runs of other values: whole vector groups are skipped next to
    // groups that are filtered.
    MakeMask(mask, c.width, c.height, 1, seed + 7);
    for (size_t i = 0; i < mask.PlaneSize(); ++i)
      if ((i / 19) % 3 != 0) mask.Data[0][i] = 0;
  }
  if (c.mask == MaskKind::Uniform) {
    uniformMask.Allocate(c.width, c.height, 3);
    for (int ch = 0; ch < 3; ++ch) std::fill_n(uniformMask.Data[ch], uniformMask.PlaneSize(), kUniform);
  }

  std::vector<int64_t> fastCalls, referenceCalls;
  fast.Monitor.Event = [&](ProgressMonitor& m) { fastCalls.push_back(m.Count); return 0; };
  reference.Monitor.Event = [&](ProgressMonitor& m) { referenceCalls.push_back(m.Count); return 0; };

  if (c.mask == MaskKind::Uniform) {
    reference.Mask = &uniformMask;
    ReferenceConvolve(reference, c.weights.data(), c.n, c.channelSet, c.protection);
    FilterKernel k;
    k.Size = c.n;
    k.Weights = c.weights;
    ConvolveWithUniformMask(fast, k, c.channelSet, c.protection, kUniform);
  } else {
    if (c.mask != MaskKind::None) fast.Mask = reference.Mask = &mask;
    ReferenceConvolve(reference, c.weights.data(), c.n, c.channelSet, c.protection);
    Convolve(fast, c.weights.data(), c.n, c.channelSet, c.protection);
  }
  const int64_t diff = FirstDifference(fast, reference);
  ASSERT_EQ(diff, -1) << c.name << " seed " << seed << " first difference at sample " << diff << " on "
                      << zelor::convolve::ConvolveTargetName();
  ASSERT_EQ(fastCalls, referenceCalls) << c.name;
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
  const std::vector<int> full1000(9 * 9, 1000);  // runs must be cut to stay within 32 bits
  const EdgeProtection off{1, 0, 1, 0}, dark{0.25f, 0.5f, 1, 0}, bright{1, 0, 0.25f, 0.5f},
      both{0.25f, 0.5f, 0.25f, 0.5f}, zeros{0, 0.3f, 0, 0.7f}, strong{0.001f, 1, 0.001f, 1},
      darkOffBrightOn{1, 0.4f, 0.1f, 0.2f}, weak{0.75f, 0, 0.75f, 0};
  std::vector<Case> cases = {
      {"default-both-rgb", 61, 37, 3, k21, n21, both, 7, MaskKind::None, Content::StarField},
      {"default-both-uniform", 61, 37, 3, k21, n21, both, 7, MaskKind::Uniform, Content::StarField},
      {"plain-random", 45, 30, 3, k21, n21, off, 7, MaskKind::None, Content::Random},
      {"dark-only", 45, 30, 1, k7, n7, dark, 1, MaskKind::None, Content::Random},
      {"bright-only", 45, 30, 1, k7, n7, bright, 1, MaskKind::None, Content::Random},
      {"both-extremes", 33, 29, 3, k7, n7, both, 7, MaskKind::PerChannel, Content::Extremes},
      {"zero-thresholds", 33, 29, 3, k7, n7, zeros, 7, MaskKind::None, Content::Extremes},
      {"strong", 40, 20, 3, k21, n21, strong, 7, MaskKind::OneChannel, Content::Random},
      {"dark-off-bright-on", 40, 20, 1, k7, n7, darkOffBrightOn, 1, MaskKind::None, Content::Extremes},
      {"weak-dark-image", 50, 40, 3, k21, n21, weak, 7, MaskKind::OneChannel, Content::Dark},
      {"channel-set-2", 30, 25, 3, k7, n7, both, 2, MaskKind::PerChannel, Content::Random},
      {"channel-set-5", 30, 25, 3, k7, n7, both, 5, MaskKind::None, Content::Random},
      {"set-7-on-gray", 30, 25, 1, k7, n7, both, 7, MaskKind::OneChannel, Content::Random},
      {"one-pixel", 1, 1, 3, k21, n21, both, 7, MaskKind::None, Content::Random},
      {"one-row", 70, 1, 1, k21, n21, both, 1, MaskKind::None, Content::Random},
      {"one-column", 1, 70, 1, k7, n7, dark, 1, MaskKind::None, Content::Random},
      {"fewer-rows-than-half", 90, 5, 3, k21, n21, both, 7, MaskKind::PerChannel, Content::StarField},
      {"narrower-than-kernel", 6, 40, 1, k29, n29, both, 1, MaskKind::None, Content::Random},
      {"centre-only-kernel", 20, 20, 3, k3, n3, both, 7, MaskKind::OneChannel, Content::Random},
      {"weights-1000-runs-cut", 40, 30, 3, full1000, 9, both, 7, MaskKind::None, Content::Extremes},
      {"random-kernel-with-zeros", 37, 31, 3, RandomKernel(11, 5, 3), 11, both, 7, MaskKind::PerChannel,
       Content::Random},
      {"random-kernel-wide", 97, 13, 1, RandomKernel(35, 9, 0), 35, dark, 1, MaskKind::OneChannel,
       Content::Random},
      {"kernel-29", 70, 45, 3, k29, n29, both, 7, MaskKind::Uniform, Content::StarField},
      {"width-not-multiple-of-lanes", 131, 17, 3, k7, n7, both, 7, MaskKind::None, Content::StarField},
      {"mask-runs-of-zeros", 203, 23, 3, k7, n7, both, 7, MaskKind::Runs, Content::Extremes},
      {"mask-runs-plain", 203, 23, 1, k21, n21, off, 1, MaskKind::Runs, Content::Random},
  };
  return cases;
}

// Every case on explicit worker counts, so that a machine with few cores runs the parallel
// schedules too (0: all cores). The instruction sets are independent of the schedule: every
// one of them runs on all cores, the other counts use the best one.
class ConvolveMatchesReference : public ::testing::TestWithParam<std::tuple<Case, int>> {};

TEST_P(ConvolveMatchesReference, OnEveryInstructionSetAndThreadCount) {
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

INSTANTIATE_TEST_SUITE_P(Cases, ConvolveMatchesReference,
                         ::testing::Combine(::testing::ValuesIn(Cases()),
                                            ::testing::Values(0, 1, 2, 4, 7)),
                         [](const auto& info) {
                           std::string name = std::get<0>(info.param).name;
                           for (auto& ch : name)
                             if (ch == '-') ch = '_';
                           return name + "_threads_" + std::to_string(std::get<1>(info.param));
                         });

TEST(Convolve, ThreadCountsGiveTheSameImage) {
  int n;
  const auto k = KernelOf(1.5f, 1.0f, &n);
  RGBImage<unsigned short> base;
  MakeNoisyStarField(base, 300, 257, 3, 11);
  const EdgeProtection both{0.25f, 0.5f, 0.25f, 0.5f};
  Image one;
  CopySamples(base, one);
  SetEngineThreads(1);
  Convolve(one, k.data(), n, 7, both);
  for (int threads : {2, 4, 7, 0}) {
    SetEngineThreads(threads);
    Image many;
    CopySamples(base, many);
    Convolve(many, k.data(), n, 7, both);
    EXPECT_EQ(FirstDifference(one, many), -1) << "threads " << threads;
  }
  SetEngineThreads(0);
}

// Images taller than the row history, without an event (so the whole plane is one batch),
// on one worker and on many.
TEST(Convolve, TallImagesWithoutAnEvent) {
  int n;
  const auto k = KernelOf(3.0f, 1.5f, &n);
  Image base;
  MakeRandomImage(base, 100, 900, 1, 21);
  Image reference;
  CopySamples(base, reference);
  const EdgeProtection both{0.25f, 0.5f, 0.25f, 0.5f};
  ReferenceConvolve(reference, k.data(), n, 1, both);
  for (int threads : {1, 2, 4, 7, 0}) {
    SetEngineThreads(threads);
    Image fast;
    CopySamples(base, fast);
    Convolve(fast, k.data(), n, 1, both);
    EXPECT_EQ(FirstDifference(fast, reference), -1) << "threads " << threads;
  }
  SetEngineThreads(0);
}

// A narrow, tall image with the largest kernel: chunks of a few rows, so that on every worker
// count up to 7 the row history wraps around while chunks run ahead of the events.
TEST(Convolve, HistoryWrapsOnEveryWorkerCount) {
  int n;
  const auto k = KernelOf(10.0f, 0.37f, &n);
  Image base;
  MakeRandomImage(base, 64, 800, 1, 8);
  const EdgeProtection both{0.25f, 0.5f, 0.25f, 0.5f};
  auto run = [&](int threads, Image& out, std::vector<int64_t>& calls) {
    SetEngineThreads(threads);
    CopySamples(base, out);
    out.Monitor.Event = [&calls](ProgressMonitor& m) { return calls.push_back(m.Count), 0; };
    Convolve(out, k.data(), n, 1, both);
  };
  Image one;
  std::vector<int64_t> oneCalls;
  run(1, one, oneCalls);
  for (int threads : {2, 4, 7, 0}) {
    Image many;
    std::vector<int64_t> manyCalls;
    run(threads, many, manyCalls);
    EXPECT_EQ(FirstDifference(one, many), -1) << "threads " << threads;
    EXPECT_EQ(manyCalls, oneCalls) << "threads " << threads;
  }
  SetEngineThreads(0);
}

// An abort at any event call leaves exactly the pixels before it filtered, as the reference,
// on every schedule: the pixels done ahead of the abort are put back (0: all cores).
TEST(Convolve, AbortLeavesTheSamePartlyFilteredImage) {
  int n;
  const auto k = KernelOf(1.0f, 2.0f, &n);
  Image base;
  MakeRandomImage(base, 150, 120, 3, 3);
  for (int threads : {0, 1, 2, 4, 7}) {
    SetEngineThreads(threads);
    for (int64_t abortAt : {int64_t{70}, int64_t{150 * 120 + 5000}, int64_t{150 * 120 * 3}}) {
      Image fast, reference;
      CopySamples(base, fast);
      CopySamples(base, reference);
      auto event = [abortAt](ProgressMonitor& m) { return m.Count >= abortAt ? 1 : 0; };
      fast.Monitor.Event = event;
      reference.Monitor.Event = event;
      const EdgeProtection both{0.25f, 0.5f, 0.25f, 0.5f};
      EXPECT_THROW(ReferenceConvolve(reference, k.data(), n, 7, both), Image::AbortProcessEvent);
      EXPECT_THROW(Convolve(fast, k.data(), n, 7, both), Image::AbortProcessEvent);
      EXPECT_EQ(FirstDifference(fast, reference), -1) << abortAt << " on " << threads << " threads";
      EXPECT_EQ(fast.Monitor.Count, reference.Monitor.Count);
    }
  }
  SetEngineThreads(0);
}

TEST(Convolve, WorkedExamples) {
  // Mask 32768 on a zero pixel whose filtered value is 1000 gives 500.
  std::vector<int> centre(9, 0);
  centre[4] = 1000;
  Image img, mask;
  img.Allocate(3, 1, 1);
  img.Data[0][0] = 2000, img.Data[0][1] = 0, img.Data[0][2] = 0;
  std::vector<int> left(9, 0);
  left[3] = 500, left[4] = 500;  // (row 1, columns 0 and 1): mean of the pixel and its left neighbour
  mask.Allocate(3, 1, 1);
  std::fill_n(mask.Data[0], 3, 32768);
  mask.Data[0][0] = 0;
  img.Mask = &mask;
  Convolve(img, left.data(), 3, 1, EdgeProtection{});
  EXPECT_EQ(img.Data[0][0], 2000);  // mask 0: untouched
  EXPECT_EQ(img.Data[0][1], 500);   // filtered 1000 blended halfway with 0
  EXPECT_EQ(img.Data[0][2], 0);

  // A uniform image stays uniform away from the borders, whatever the protection and mask.
  int n;
  const auto k = KernelOf(1.0f, 2.0f, &n);
  Image flat;
  flat.Allocate(40, 40, 1);
  std::fill_n(flat.Data[0], flat.PlaneSize(), 40000);
  ConvolveWithUniformMask(flat, FilterKernel{n, k}, 1, EdgeProtection{0.25f, 0.5f, 0.25f, 0.5f}, 30000);
  for (int y = 3; y < 37; ++y)
    for (int x = 3; x < 37; ++x) ASSERT_EQ(flat.Data[0][y * 40 + x], 40000);
}

// A channel set names channels 0 ... 31 only: channels from 32 on are never filtered, whatever
// the set, and still count in the progress total.
TEST(Convolve, ChannelsFrom32OnAreNeverSelected) {
  int n;
  const auto k = KernelOf(1.0f, 2.0f, &n);
  Image base;
  MakeRandomImage(base, 12, 9, 34, 5);
  for (uint32_t set : {1u, 0xFFFFFFFFu}) {
    Image image;
    CopySamples(base, image);
    int64_t lastCount = 0;
    image.Monitor.Event = [&](ProgressMonitor& m) { return lastCount = m.Count, 0; };
    Convolve(image, k.data(), n, set, EdgeProtection{1, 0, 1, 0});
    EXPECT_EQ(lastCount, int64_t{12} * 9 * 34);
    for (int c = 0; c < 34; ++c) {
      const bool same =
          std::memcmp(image.Data[c], base.Data[c], base.PlaneSize() * sizeof(unsigned short)) == 0;
      EXPECT_EQ(same, c >= 32 || !ChannelSelected(set, c)) << "set " << set << " channel " << c;
    }
  }
}

TEST(Convolve, RefusesBadArguments) {
  Image img, mask;
  img.Allocate(10, 8, 3);
  std::fill_n(img.Data[0], img.PlaneSize(), 5);
  std::vector<int> w(9, 1);
  const EdgeProtection ok{};
  EXPECT_THROW(Convolve(img, w.data(), 2, 7, ok), std::invalid_argument);
  std::vector<int> tooHeavy(9, 1001);
  EXPECT_THROW(Convolve(img, tooHeavy.data(), 3, 7, ok), std::invalid_argument);
  EXPECT_THROW(Convolve(img, w.data(), 3, 7, EdgeProtection{1.5f, 0, 1, 0}), std::invalid_argument);
  EXPECT_THROW(Convolve(img, w.data(), 3, 7, EdgeProtection{std::nanf(""), 0, 1, 0}), std::invalid_argument);
  for (auto [mw, mh, mc] : {std::tuple{10, 7, 1}, std::tuple{11, 8, 1}, std::tuple{10, 8, 2}}) {
    mask.Allocate(mw, mh, mc);
    img.Mask = &mask;
    EXPECT_THROW(Convolve(img, w.data(), 3, 7, ok), Image::InvalidMask);
  }
  img.Mask = nullptr;
  // Weights summing to 0 change nothing and report nothing.
  std::vector<int> zero(9, 0);
  int calls = 0;
  img.Monitor.Event = [&](ProgressMonitor&) { return ++calls, 0; };
  Convolve(img, zero.data(), 3, 7, ok);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(img.Data[0][0], 5);
}

}  // namespace
