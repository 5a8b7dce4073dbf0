/*
 * Holds the background noise estimate against two yardsticks: synthetic images whose noise is
 * known, within a tolerance, and the plain ReferenceNoise, to the last bit. The first kind draws a
 * sky or Gaussian samples, runs EstimateNoiseOfChannels and compares the result with the deviation
 * put in. The second fills an ExactCase image and repeats the estimate over worker counts and
 * instruction sets, for the channels together and one by one. Those two settings are process-wide,
 * so the fixture resets them after a test.
 */
#include "engine/NoiseEstimate.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/EngineThreads.h"
#include "tests/engine/ProgressRecorder.h"
#include "tests/support/ReferenceNoise.h"
#include "tests/support/SyntheticSky.h"

namespace {

using Image = PixelData<unsigned short>;

struct NoiseCase {
  const char* Name;
  double ReadNoise;  // samples
  double Gain;       // electrons per sample, 0 for Gaussian noise only
  double Gradient;
  int StarsPerClass;
  int Channels;
};

// The deviation the noise has at the sky level of the middle column.
double ExpectedSigma(const SkyTruth& truth, const NoiseCase& c, int channel) {
  // Variances add, not deviations. S samples at gain G are S * G electrons with a variance of S *
  // G, which is S / G in samples squared. With ReadNoise 5, Gain 0.5 and a sky of 1000 the sum is
  // 25 + 2000, a deviation of 45.
  double variance = c.ReadNoise * c.ReadNoise;
  if (c.Gain > 0) variance += truth.SkyAt(channel, truth.Width / 2) / c.Gain;
  return std::sqrt(variance);
}

class NoiseEstimateCases : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(NoiseEstimateCases, FindsTheNoiseOfTheBackgroundWithinAFewPercent) {
  const NoiseCase& c = GetParam();
  SkyOptions options;
  options.Width = 600;
  options.Height = 400;
  options.Channels = c.Channels;
  options.ReadNoise = c.ReadNoise;
  options.Gain = c.Gain;
  options.Gradient = c.Gradient;
  options.StarsPerClass = c.StarsPerClass;
  SkyTruth truth;
  MakeSkyTruth(options, truth);
  Image image;
  MakeNoisySky(truth, image);
  const std::vector<NoiseSigma> sigma = EstimateNoiseOfChannels(image);
  ASSERT_EQ(sigma.size(), static_cast<size_t>(c.Channels));
  for (int ch = 0; ch < c.Channels; ++ch) {
    const double expected = ExpectedSigma(truth, c, ch);
    EXPECT_NEAR(sigma[ch].Samples, expected, 0.04 * expected) << "channel " << ch;
    EXPECT_DOUBLE_EQ(sigma[ch].Fraction(), sigma[ch].Samples / 65535.0);
  }
}

INSTANTIATE_TEST_SUITE_P(KnownNoise, NoiseEstimateCases,
                         ::testing::Values(NoiseCase{"GaussianFlat", 20, 0, 0, 0, 1},
                                           NoiseCase{"GaussianSmall", 2.5, 0, 500, 40, 1},
                                           NoiseCase{"GaussianStarsGradient", 40, 0, 8000, 60, 1},
                                           NoiseCase{"GaussianLarge", 900, 0, 4000, 40, 1},
                                           NoiseCase{"PoissonStarsGradient", 5, 0.5, 1000, 60, 3},
                                           NoiseCase{"PoissonManyStars", 3, 2.0, 3000, 120, 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Noise growing from 20 to 60 samples across the image: the local levels follow it, sorted;
// even noise gives ten levels at its deviation.
TEST(NoiseEstimate, LocalLevelsFollowTheNoiseAcrossTheImage) {
  Image image;
  image.Allocate(640, 320, 2);
  uint64_t state = 12345;
  // Box-Muller: two uniform draws make one normal draw. The state starts from a fixed number, so a
  // failure can be repeated.
  auto gauss = [&] {
    auto unit = [&] {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      // The top 53 bits fill a double, and the added half keeps the result above 0, so the
      // logarithm in gauss stays finite.
      return (static_cast<double>(state >> 11) + 0.5) * 0x1p-53;
    };
    return std::sqrt(-2 * std::log(unit())) * std::cos(2 * M_PI * unit());
  };
  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < 640; ++x) {
      const size_t i = static_cast<size_t>(y) * 640 + x;
      // A draw cannot exceed about 8.7 deviations, so even at 60 samples the value stays within
      // about 520 of 10000 and needs no clamp before the cast.
      image.Data[0][i] =
          static_cast<unsigned short>(std::lround(10000 + (20 + 40.0 * x / 639) * gauss()));
      image.Data[1][i] = static_cast<unsigned short>(std::lround(10000 + 30 * gauss()));
    }
  const auto noise = EstimateNoiseOfChannels(image);
  ASSERT_EQ(noise[0].LocalLevels.size(), 10u);
  EXPECT_TRUE(std::is_sorted(noise[0].LocalLevels.begin(), noise[0].LocalLevels.end()));
  // The deviation in the middle of the first tenth of the width is 20 + 40 * 0.05 = 22, and in the
  // middle of the last tenth 20 + 40 * 0.95 = 58.
  EXPECT_NEAR(noise[0].LocalLevels.front(), 22, 3);
  EXPECT_NEAR(noise[0].LocalLevels.back(), 58, 4);
  ASSERT_EQ(noise[1].LocalLevels.size(), 10u);
  for (double level : noise[1].LocalLevels) EXPECT_NEAR(level, 30, 1.5);
}

TEST(NoiseEstimate, ConstantAndClippedChannelsAndTinyImagesGiveZero) {
  Image image;
  image.Allocate(50, 40, 2);
  std::fill_n(image.Data[0], image.PlaneSize(), 1234);
  std::fill_n(image.Data[1], image.PlaneSize(), 65535);
  const auto sigma = EstimateNoiseOfChannels(image);
  EXPECT_EQ(sigma[0].Samples, 0.0);
  EXPECT_EQ(sigma[1].Samples, 0.0);
  Image tiny;
  // Two columns leave no pixel with a neighbour on both sides. That must give 0, not an exception;
  // a channel index beyond the last one does throw.
  tiny.Allocate(2, 9, 1);
  std::fill_n(tiny.Data[0], tiny.PlaneSize(), 7);
  EXPECT_EQ(EstimateNoise(tiny, 0).Samples, 0.0);
  EXPECT_THROW(EstimateNoise(tiny, 1), std::invalid_argument);
}

TEST(NoiseEstimate, ReportsRowsAndAborts) {
  SkyOptions options;
  options.Channels = 3;
  SkyTruth truth;
  MakeSkyTruth(options, truth);
  Image image;
  MakeNoisySky(truth, image);
  ProgressRecorder recorder;
  image.Monitor.Event = recorder.Event();
  EstimateNoiseOfChannels(image);
  ASSERT_FALSE(recorder.Calls.empty());
  // One progress run covers the channels together: it opens with a call at count 0 that already
  // carries the full total of rows, and ends at that total.
  EXPECT_EQ(recorder.Calls.front(), (ProgressCall{"Estimating noise", 0, 3 * options.Height}));
  EXPECT_EQ(recorder.Calls.back().Count, 3 * options.Height);

  ProgressRecorder aborting;
  aborting.AbortAtCall = 3;
  image.Monitor.Event = aborting.Event();
  EXPECT_THROW(EstimateNoiseOfChannels(image), Image::AbortProcessEvent);
  // The event writes into aborting, which is destroyed before image, so it is taken off first.
  image.Monitor.Event = nullptr;
}

// ---- The fast estimate against the plain one ------------------------------------------------

struct ExactCase {
  const char* Name;
  int Width, Height, Channels;
  // Samples: base + deviation x (Gaussian), or uniform over 0 ... 65535 when Uniform; then a
  // share of them set to 0 and as many to 65535.
  double Base, Deviation;
  bool Uniform;
  double ClippedShare;
};

void FillExactCase(const ExactCase& c, Image& image) {
  image.Allocate(c.Width, c.Height, c.Channels);
  uint64_t state = 99;
  auto unit = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (static_cast<double>(state >> 11) + 0.5) * 0x1p-53;
  };
  for (int ch = 0; ch < c.Channels; ++ch)
    for (size_t i = 0; i < image.PlaneSize(); ++i) {
      // The generator runs on from one channel to the next and the base rises by a fifth of itself
      // per channel, as in 3000, 3600, 4200, so channels taken for one another would show.
      double v = c.Uniform ? 65535.0 * unit()
                           : c.Base * (1 + 0.2 * ch) +
                                 c.Deviation * std::sqrt(-2 * std::log(unit())) * std::cos(2 * M_PI * unit());
      // A single draw decides: at a share of 0.1, a pick below 0.1 gives 0, one from 0.1 up to 0.2
      // gives 65535, and the other 80 percent keep their value.
      const double pick = unit();
      if (pick < c.ClippedShare) v = 0;
      else if (pick < 2 * c.ClippedShare) v = 65535;
      // Gaussian tails around 32768 with deviation 5000 can pass either end; without the clamp the
      // cast would wrap a value just above 65535 round to nearly 0.
      image.Data[ch][i] = static_cast<unsigned short>(std::lround(std::clamp(v, 0.0, 65535.0)));
    }
}

void ExpectSame(const NoiseSigma& fast, const NoiseSigma& plain, const std::string& what) {
  EXPECT_EQ(fast.Samples, plain.Samples) << what;
  EXPECT_EQ(fast.LocalLevels, plain.LocalLevels) << what;
}

class NoiseEstimateExact : public ::testing::TestWithParam<ExactCase> {
 protected:
  // TearDown runs after a fatal assertion too, so a failing case cannot pass its instruction set
  // or worker count on to later tests.
  void TearDown() override {
    hwy::SetSupportedTargetsForTest(0);
    SetEngineThreads(0);
  }
};

// Every width from below one vector to several tiles plus a remainder, clipped pixels,
// high-pass values beyond the last bin and limits at it: the very same doubles as the plain
// estimate, per channel and for all channels at once. On explicit worker counts, so that a
// machine with few cores runs the parallel schedule too (0: all cores), and on all cores with
// every instruction set.
TEST_P(NoiseEstimateExact, MatchesThePlainEstimate) {
  const ExactCase& c = GetParam();
  Image image;
  FillExactCase(c, image);
  std::vector<NoiseSigma> plain;
  for (int ch = 0; ch < c.Channels; ++ch) plain.push_back(ReferenceNoise(image, ch));
  for (const int threads : {1, 3, 0}) {
    SetEngineThreads(threads);
    // With T instruction sets this makes T + 2 rounds: worker counts 1 and 3 use the first listed
    // set alone, and 0 goes through the whole list.
    const std::vector<int64_t> targets =
        threads == 0 ? hwy::SupportedAndGeneratedTargets()
                     : std::vector<int64_t>{hwy::SupportedAndGeneratedTargets()[0]};
    for (const int64_t target : targets) {
      hwy::SetSupportedTargetsForTest(target);
      const std::vector<NoiseSigma> all = EstimateNoiseOfChannels(image);
      ASSERT_EQ(all.size(), plain.size());
      for (int ch = 0; ch < c.Channels; ++ch) {
        const std::string what = "channel " + std::to_string(ch) + ", threads " +
                                 std::to_string(threads) + ", " + hwy::TargetName(target);
        ExpectSame(all[ch], plain[ch], what);
        ExpectSame(EstimateNoise(image, ch), plain[ch], what + ", alone");
      }
    }
  }
}

// With a one-pixel border taken off, 3 by 3 leaves one pixel, 300 by 4 leaves two rows, and 130 by
// 66 leaves 128 by 64. A ClippedShare of 0.3 clips 60 percent of the samples, since it counts once
// for each end. Base and Deviation are not read when Uniform is true.
INSTANTIATE_TEST_SUITE_P(
    Images, NoiseEstimateExact,
    ::testing::Values(ExactCase{"Tiny3x3", 3, 3, 1, 5000, 30, false, 0},
                      ExactCase{"TooSmall2x9", 2, 9, 2, 5000, 30, false, 0},
                      ExactCase{"NarrowerThanAVector", 7, 150, 1, 5000, 30, false, 0},
                      ExactCase{"TwoRows", 300, 4, 3, 5000, 30, false, 0},
                      ExactCase{"WholeTiles", 130, 66, 1, 5000, 30, false, 0},
                      ExactCase{"TilesAndRemainder", 333, 251, 3, 3000, 12, false, 0},
                      ExactCase{"Clipped", 211, 149, 3, 2000, 40, false, 0.1},
                      ExactCase{"MostlyClipped", 97, 131, 1, 2000, 40, false, 0.3},
                      ExactCase{"UniformFullRange", 150, 100, 1, 0, 0, true, 0},
                      ExactCase{"LimitAtTheLastBin", 259, 197, 1, 32768, 5000, false, 0.01},
                      ExactCase{"Constant", 80, 80, 1, 1234, 0, false, 0},
                      ExactCase{"ManyChunks", 1001, 703, 3, 8000, 300, false, 0.001}),
    [](const auto& info) { return std::string(info.param.Name); });

// A star field with a gradient, gray and colour, as the estimate meets it.
TEST(NoiseEstimate, MatchesThePlainEstimateOnAStarField) {
  // No worker count or instruction set is chosen here, so the defaults apply.
  for (const int channels : {1, 3}) {
    SkyOptions options;
    options.Width = 517;
    options.Height = 389;
    options.Channels = channels;
    options.Gain = 1.5;
    SkyTruth truth;
    MakeSkyTruth(options, truth);
    Image image;
    MakeNoisySky(truth, image);
    const std::vector<NoiseSigma> all = EstimateNoiseOfChannels(image);
    for (int ch = 0; ch < channels; ++ch)
      ExpectSame(all[ch], ReferenceNoise(image, ch), "channel " + std::to_string(ch));
  }
}

}  // namespace
