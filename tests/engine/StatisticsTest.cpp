/*
 * Checks ComputeStatistics against a plain two-pass reference and against values worked out by
 * hand. LiteralStatistics builds a histogram and the mean in its first pass and the deviations
 * from that mean in its second, ticking the image's progress monitor once per sample. The
 * parameterized test runs both on the same image, each with its own recorder hooked to the
 * monitor, and compares results as well as event calls. The remaining tests pin down small inputs,
 * thread counts, aborts in either pass and bad channel numbers.
 */
#include "engine/Statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "engine/EngineThreads.h"
#include "tests/engine/ProgressRecorder.h"
#include "tests/support/StarField.h"

namespace {

using Image = PixelData<unsigned short>;

// The two passes exactly as defined, sample by sample.
void LiteralStatistics(Image& image, ChannelStatistics& record, int channel) {
  // Needs N >= 2: with an empty plane the search for first would run off the histogram, and with
  // one sample StdDev would be 0 / 0.
  const int64_t N = static_cast<int64_t>(image.PlaneSize());
  const unsigned short* plane = image.Data[channel];
  std::vector<int64_t> count(65536, 0);
  // One total covers both passes, so the count runs on from N to 2N during the second.
  image.Monitor.BeginProgress("Calculating statistics", 2 * N);
  double sum = 0;
  for (int64_t i = 0; i < N; ++i) {
    if (image.Monitor.ProgressTick()) break;
    sum += plane[i];
    ++count[plane[i]];
  }
  // The break only leaves the loop. Throwing here, before anything is stored in record, is what
  // keeps an aborted run from changing it.
  if (image.Monitor.Abort) throw Image::AbortProcessEvent(&image);
  // The second pass measures from this rounded float, not from the exact quotient, so
  // ComputeStatistics must round at the same point to agree bit for bit.
  const float m = static_cast<float>(sum / N);
  int first = 0;
  while (count[first] == 0) ++first;
  int last = 65535;
  while (count[last] == 0) --last;
  int median = 0;
  for (int64_t running = 0;; ++median) {
    running += count[median];
    if (running >= N / 2) break;
  }
  double A = 0, Q = 0, D = 0;
  for (int64_t i = 0; i < N; ++i) {
    if (image.Monitor.ProgressTick()) break;
    const double d = plane[i] - static_cast<double>(m);
    A += std::fabs(d);
    Q += d * d;
    // With an exact mean D would be zero; the term D * D / N in StdDev takes out what the rounding
    // of m adds to Q.
    D += d;
  }
  if (image.Monitor.Abort) throw Image::AbortProcessEvent(&image);
  record.Mean = static_cast<float>(m * 0x1p-16);
  record.Median = static_cast<float>(median * 0x1p-16);
  record.StdDev = static_cast<float>(std::sqrt((Q - D * D / N) / (N - 1)) * 0x1p-16);
  record.AvgDev = static_cast<float>(A / N * 0x1p-16);
  record.ShadowsLimit = static_cast<float>(first * 0x1p-16);
  // The upper limit is exclusive: a highest value of 65535 gives 65536 / 65536 = 1.
  record.HighlightsLimit = static_cast<float>((last + 1) * 0x1p-16);
}

// EXPECT_EQ compares floats exactly, without a tolerance, so a difference in the last bit fails.
void ExpectSame(const ChannelStatistics& a, const ChannelStatistics& b) {
  EXPECT_EQ(a.Mean, b.Mean);
  EXPECT_EQ(a.Median, b.Median);
  EXPECT_EQ(a.StdDev, b.StdDev);
  EXPECT_EQ(a.AvgDev, b.AvgDev);
  EXPECT_EQ(a.ShadowsLimit, b.ShadowsLimit);
  EXPECT_EQ(a.HighlightsLimit, b.HighlightsLimit);
}

// Lays the samples out as a single row of one channel, so N is the length of the list.
void SetSamples(Image& image, const std::vector<unsigned short>& samples) {
  image.Allocate(static_cast<int>(samples.size()), 1, 1);
  std::copy(samples.begin(), samples.end(), image.Data[0]);
}

}  // namespace

TEST(Statistics, ConstantChannel) {
  Image image;
  image.Allocate(33, 17, 1);
  std::fill(image.Data[0], image.Data[0] + image.PlaneSize(), 32768);
  ChannelStatistics s;
  ComputeStatistics(image, s, 0);
  EXPECT_EQ(s.Mean, 0.5f);
  EXPECT_EQ(s.Median, 0.5f);
  EXPECT_EQ(s.ShadowsLimit, 0.5f);
  EXPECT_EQ(s.HighlightsLimit, 32769.0f / 65536.0f);
  EXPECT_EQ(s.StdDev, 0.0f);
  EXPECT_EQ(s.AvgDev, 0.0f);
}

TEST(Statistics, TwoBlacksAndTwoWhites) {
  Image image;
  SetSamples(image, {0, 0, 65535, 65535});
  ChannelStatistics s;
  ComputeStatistics(image, s, 0);
  EXPECT_EQ(s.Median, 0.0f);  // N div 2 = 2 samples are <= 0
  EXPECT_EQ(s.Mean, 32767.5f / 65536.0f);
  EXPECT_EQ(s.ShadowsLimit, 0.0f);
  EXPECT_EQ(s.HighlightsLimit, 1.0f);
  EXPECT_EQ(s.AvgDev, 32767.5f / 65536.0f);
  // The deviations are twice -32767.5 and twice +32767.5; they sum to zero, and the divisor 3 is N
  // - 1.
  EXPECT_EQ(s.StdDev, static_cast<float>(std::sqrt(4 * 32767.5 * 32767.5 / 3) / 65536));
}

TEST(Statistics, SingleSampleHasNoSpread) {
  Image image;
  SetSamples(image, {1234});
  ChannelStatistics s;
  ComputeStatistics(image, s, 0);
  EXPECT_EQ(s.StdDev, 0.0f);
  EXPECT_EQ(s.AvgDev, 0.0f);
  EXPECT_EQ(s.Mean, 1234.0f / 65536.0f);
  EXPECT_EQ(s.ShadowsLimit, 1234.0f / 65536.0f);
  EXPECT_EQ(s.HighlightsLimit, 1235.0f / 65536.0f);
  EXPECT_EQ(s.Median, 0.0f);  // N div 2 = 0: the running count reaches it at once
}

TEST(Statistics, MedianIsTheFirstValueReachingHalfTheCount) {
  Image image;
  SetSamples(image, {500, 100, 300, 200, 400});  // N div 2 = 2
  ChannelStatistics s;
  ComputeStatistics(image, s, 0);
  // The running count is 1 at value 100 and 2 at 200, so the result is 200 and not the middle
  // sample 300.
  EXPECT_EQ(s.Median, 200.0f / 65536.0f);
}

// Images of several sizes and contents against the literal passes: every value bit for bit,
// and the same event calls. The largest plane makes the batches between events parallel.
struct StatisticsCase {
  const char* Name;
  int Width, Height;
  // Bounds passed to MakeRandomImage; the star field case leaves them at 0 because they are not
  // used there.
  unsigned Low, High;
  bool StarField;
};

class StatisticsMatchesLiteral : public ::testing::TestWithParam<StatisticsCase> {};

TEST_P(StatisticsMatchesLiteral, BitForBit) {
  const StatisticsCase& p = GetParam();
  RGBImage<unsigned short> image;
  if (p.StarField)
    MakeNoisyStarField(image, p.Width, p.Height, 3, 4);
  else
    MakeRandomImage(image, p.Width, p.Height, 3, 8, p.Low, p.High);
  for (int channel = 0; channel < 3; ++channel) {
    ProgressRecorder expected, actual;
    ChannelStatistics literal, fast, unmonitored;
    image.Monitor.Event = expected.Event();
    LiteralStatistics(image, literal, channel);
    image.Monitor.Event = actual.Event();
    ComputeStatistics(image, fast, channel);
    // The third run has no event handler and must still give the same numbers.
    image.Monitor.Event = nullptr;
    ComputeStatistics(image, unmonitored, channel);
    ExpectSame(fast, literal);
    ExpectSame(unmonitored, literal);
    EXPECT_EQ(actual.Calls, expected.Calls);
  }
}

INSTANTIATE_TEST_SUITE_P(Images, StatisticsMatchesLiteral,
                         ::testing::Values(StatisticsCase{"tiny", 3, 2, 0, 65535, false},
                                           StatisticsCase{"full_range", 517, 301, 0, 65535, false},
                                           StatisticsCase{"narrow", 640, 480, 1000, 1010, false},
                                           StatisticsCase{"stars", 800, 600, 0, 0, true},
                                           StatisticsCase{"large", 2600, 1700, 0, 65535, false}),
                         [](const auto& info) { return info.param.Name; });

TEST(Statistics, TheThreadCountDoesNotChangeTheResult) {
  RGBImage<unsigned short> image;
  MakeNoisyStarField(image, 1200, 900, 1, 2);
  ChannelStatistics all;
  ComputeStatistics(image, all, 0);
  for (int threads : {1, 2, 5}) {
    SetEngineThreads(threads);
    ChannelStatistics s;
    ComputeStatistics(image, s, 0);
    ExpectSame(s, all);
  }
  // Sets the count back to 0, so the loop's last value of 5 does not stay in force.
  SetEngineThreads(0);
}

// The plane has 25600 samples, so the total is 51200 and an event comes every 51200 / 256 = 200
// samples. Call 128 falls on the last sample of the first pass and call 256 on the very last tick,
// where an abort must still throw.
TEST(Statistics, AbortInEitherPassThrowsAndLeavesTheRecord) {
  Image image;
  MakeRandomImage(image, 256, 100, 1, 6);
  // Step 200: calls 1 ... 128 tick the first pass, 129 ... 256 the second.
  for (int64_t abortAt : {1, 64, 128, 129, 200, 256}) {
    ProgressRecorder expected, actual;
    expected.AbortAtCall = actual.AbortAtCall = abortAt;
    ChannelStatistics literal, fast;
    // A mean of real samples cannot be negative, so -1 shows whether the record was written.
    fast.Mean = -1;
    image.Monitor.Event = expected.Event();
    EXPECT_THROW(LiteralStatistics(image, literal, 0), Image::AbortProcessEvent);
    image.Monitor.Event = actual.Event();
    EXPECT_THROW(ComputeStatistics(image, fast, 0), Image::AbortProcessEvent);
    EXPECT_EQ(actual.Calls, expected.Calls) << abortAt;
    EXPECT_EQ(fast.Mean, -1) << abortAt;
  }
}

TEST(Statistics, ReportsTwoPassesOfProgress) {
  Image image;
  MakeRandomImage(image, 10, 10, 1, 6);
  ProgressRecorder recorder;
  image.Monitor.Event = recorder.Event();
  ChannelStatistics s;
  ComputeStatistics(image, s, 0);
  ASSERT_EQ(recorder.Calls.size(), 201u);  // total 200 < 256: every unit
  EXPECT_EQ(recorder.Calls.front(), (ProgressCall{"Calculating statistics", 0, 200}));
  // Entry 0 is the opening call, so entry 100 marks the end of the first pass; the count goes on
  // without a restart.
  EXPECT_EQ(recorder.Calls[100], (ProgressCall{"Calculating statistics", 100, 200}));
  EXPECT_EQ(recorder.Calls.back(), (ProgressCall{"Calculating statistics", 200, 200}));
}

TEST(Statistics, NoSuchChannelThrows) {
  Image image;
  MakeRandomImage(image, 4, 4, 1, 1);
  ChannelStatistics s;
  EXPECT_THROW(ComputeStatistics(image, s, 1), std::invalid_argument);
  EXPECT_THROW(ComputeStatistics(image, s, -1), std::invalid_argument);
}
