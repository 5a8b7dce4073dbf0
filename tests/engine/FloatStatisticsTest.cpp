// Statistics and histograms of float images: fractions of the image's scale, missing samples
// left out, the 16-bit figures on integer samples of the 16-bit scale.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "engine/EngineThreads.h"
#include "engine/Histogram.h"
#include "engine/Statistics.h"
#include "tests/engine/ProgressRecorder.h"
#include "tests/support/StarField.h"

namespace {

using Image = PixelData<unsigned short>;
using Floats = PixelData<float>;
// One step of a 16-bit sample is 1 / 65535 of this scale, and a sample of 65535 is the fraction 1.
constexpr SampleScale SixteenBitScale{0, 65535};
constexpr float Missing = std::numeric_limits<float>::quiet_NaN();

// Lays the samples out as a single row of one channel, so an image is as wide as its list is long.
void SetSamples(Floats& floats, const std::vector<float>& samples) {
  floats.Allocate(static_cast<int>(samples.size()), 1, 1);
  std::copy(samples.begin(), samples.end(), floats.Data[0]);
}

// Copies every channel without rounding: a float holds each 16-bit integer exactly, so later
// differences come from the statistics and not from the input.
void CopyToFloats(const Image& image, Floats& floats) {
  floats.Allocate(image.Width, image.Height, image.NumberOfChannels);
  for (int c = 0; c < image.NumberOfChannels; ++c)
    for (size_t i = 0; i < image.PlaneSize(); ++i) floats.Data[c][i] = image.Data[c][i];
}

// Starts from a new record on each call, so no figure can be left over from an earlier one.
ChannelStatistics StatisticsOf(Floats& floats, const SampleScale& scale, int channel = 0) {
  ChannelStatistics record;
  ComputeStatistics(floats, scale, record, channel);
  return record;
}

// ---- Statistics -----------------------------------------------------------------------------

struct StatisticsCase {
  const char* Name;
  std::vector<float> Samples;
  SampleScale Scale;
  ChannelStatistics Expected;  // Mean, Median, StdDev, AvgDev, ShadowsLimit, HighlightsLimit
};

class FloatStatisticsCases : public ::testing::TestWithParam<StatisticsCase> {};

// The figures are fractions of the scale, so the tolerance of 1e-6 means the same for samples near
// 1 and for samples near 1e-17.
TEST_P(FloatStatisticsCases, AreFractionsOfTheScaleWithoutTheMissingSamples) {
  const StatisticsCase& c = GetParam();
  Floats floats;
  SetSamples(floats, c.Samples);
  const ChannelStatistics s = StatisticsOf(floats, c.Scale);
  const ChannelStatistics& e = c.Expected;
  EXPECT_NEAR(s.Mean, e.Mean, 1e-6);
  EXPECT_NEAR(s.Median, e.Median, 1e-6);
  EXPECT_NEAR(s.StdDev, e.StdDev, 1e-6);
  EXPECT_NEAR(s.AvgDev, e.AvgDev, 1e-6);
  EXPECT_NEAR(s.ShadowsLimit, e.ShadowsLimit, 1e-6);
  EXPECT_NEAR(s.HighlightsLimit, e.HighlightsLimit, 1e-6);
}

// The deviation divides by N - 1: on -4 ... 8 the samples -4, 0, 4, 8 are the fractions 0, 1/3,
// 2/3, 1 with mean 0.5, and sqrt(0.5556 / 3) = 0.430331. A single sample would make that divisor
// 0, and its deviation must be 0. With no sample present every figure is 0.
INSTANTIATE_TEST_SUITE_P(
    Samples, FloatStatisticsCases,
    ::testing::Values(
        // 1, 2, 3, 4 on 0 ... 10: mean 2.5, median the 2nd (rank N div 2), sd sqrt(5/3).
        StatisticsCase{"plain", {1, 2, 3, 4}, {0, 10}, {0.25f, 0.2f, 0.129099f, 0.1f, 0.1f, 0.4f}},
        StatisticsCase{"missing", {1, Missing, 2, Missing, 3, 4, Missing}, {0, 10},
                       {0.25f, 0.2f, 0.129099f, 0.1f, 0.1f, 0.4f}},
        // Flux units: the same figures on a scale of 1e-16.
        StatisticsCase{"flux", {1e-17f, 2e-17f, 3e-17f, 4e-17f}, {0, 1e-16},
                       {0.25f, 0.2f, 0.129099f, 0.1f, 0.1f, 0.4f}},
        // Below zero: fractions from Lo.
        StatisticsCase{"negative", {-4, 0, 4, 8}, {-4, 8},
                       {0.5f, 1 / 3.0f, 0.430331f, 1 / 3.0f, 0.0f, 1.0f}},
        StatisticsCase{"one", {Missing, 3}, {0, 6}, {0.5f, 0.5f, 0.0f, 0.0f, 0.5f, 0.5f}},
        StatisticsCase{"none", {Missing, Missing}, {0, 6}, {0, 0, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.Name); });

// On integer samples and the 16-bit scale the figures are the 16-bit ones, read over 65535
// instead of 65536 (and the highlights limit at the highest sample, not one past it).
TEST(FloatStatistics, IntegerSamplesGiveTheSixteenBitFigures) {
  RGBImage<unsigned short> image;
  MakeNoisyStarField(image, 300, 200, 3, 7);
  Floats floats;
  CopyToFloats(image, floats);
  for (int c = 0; c < 3; ++c) {
    ChannelStatistics sixteen;
    ComputeStatistics(image, sixteen, c);
    const ChannelStatistics f = StatisticsOf(floats, SixteenBitScale, c);
    // Both lambdas bring a fraction back to sample steps, each with its own divisor. A median of
    // 100 is stored as 100 / 65536 on one side and 100 / 65535 on the other, and both read 100
    // here.
    const auto steps16 = [](float v) { return v * 65536.0; };
    const auto steps = [](float v) { return v * 65535.0; };
    EXPECT_NEAR(steps(f.Mean), steps16(sixteen.Mean), 1e-3 * steps16(sixteen.Mean));
    // The median and the limits are whole samples, so an absolute bound of a hundredth of a step
    // is enough to tell neighbouring values apart. The mean and the two deviations are compared
    // relative to their size.
    EXPECT_NEAR(steps(f.Median), steps16(sixteen.Median), 1e-2);
    EXPECT_NEAR(steps(f.StdDev), steps16(sixteen.StdDev), 1e-4 * steps16(sixteen.StdDev));
    EXPECT_NEAR(steps(f.AvgDev), steps16(sixteen.AvgDev), 1e-4 * steps16(sixteen.AvgDev));
    EXPECT_NEAR(steps(f.ShadowsLimit), steps16(sixteen.ShadowsLimit), 1e-2);
    // If the highest sample is 60000, the 16-bit limit reads 60001 and the float one 60000.
    EXPECT_NEAR(steps(f.HighlightsLimit), steps16(sixteen.HighlightsLimit) - 1, 1e-2);
  }
}

// A plane large enough for the parallel passes: the result does not depend on the threads,
// and NaN holes change nothing but the count.
TEST(FloatStatistics, TheThreadCountAndMissingSamplesDoNotChangeTheResult) {
  Floats whole, holed;
  constexpr int W = 1200, H = 900;
  whole.Allocate(W, H, 1);
  std::vector<float> present;
  for (int i = 0; i < W * H; ++i)
    whole.Data[0][i] = static_cast<float>(std::sin(i * 0.37) * 0.01 + 0.002 * (i % 977));
  // The holed image is one column wider, and its first column is all NaN. The index j advances
  // only on the other samples, so both images hold the same 1,080,000 values in the same order,
  // with 900 holes between them.
  holed.Allocate(W + 1, H, 1);
  for (int i = 0, j = 0; i < (W + 1) * H; ++i)
    holed.Data[0][i] = i % (W + 1) == 0 ? Missing : whole.Data[0][j++];
  // The holed image is measured on this scale as well, so that its fractions can be compared with
  // those of the whole one.
  const SampleScale scale = FullScaleOf(whole);
  const int threads = EngineThreads();
  SetEngineThreads(1);
  const ChannelStatistics one = StatisticsOf(whole, scale);
  SetEngineThreads(4);
  const ChannelStatistics four = StatisticsOf(whole, scale), withHoles = StatisticsOf(holed, scale);
  SetEngineThreads(threads);
  // The comparison is exact, not near: sums whose rounding depended on how the plane is shared
  // among the threads, or on where the holes lie, would fail here.
  for (const ChannelStatistics* s : {&four, &withHoles}) {
    EXPECT_EQ(s->Mean, one.Mean);
    EXPECT_EQ(s->Median, one.Median);
    EXPECT_EQ(s->StdDev, one.StdDev);
    EXPECT_EQ(s->AvgDev, one.AvgDev);
    EXPECT_EQ(s->ShadowsLimit, one.ShadowsLimit);
    EXPECT_EQ(s->HighlightsLimit, one.HighlightsLimit);
  }
  // The median is a sample of rank N div 2.
  std::vector<float> sorted(whole.Data[0], whole.Data[0] + W * H);
  // Ranks count from 1 and indices from 0, so rank 540000 is the element at 539999. The image
  // without holes is used because NaN has no place in the ordering that nth_element needs.
  std::nth_element(sorted.begin(), sorted.begin() + W * H / 2 - 1, sorted.end());
  EXPECT_EQ(one.Median, static_cast<float>(scale.FractionOf(sorted[W * H / 2 - 1])));
}

TEST(FloatStatistics, ReportsTwoPassesAbortsAndLeavesTheRecord) {
  Floats floats;
  floats.Allocate(700, 400, 2);
  for (int c = 0; c < 2; ++c)
    for (size_t i = 0; i < floats.PlaneSize(); ++i) floats.Data[c][i] = static_cast<float>(i % 1000);
  const SampleScale scale{0, 1000};
  // Samples of one channel, 280000. The expected total of 2 * n is two passes over the requested
  // channel, not one pass over each of the two.
  const int64_t n = static_cast<int64_t>(floats.PlaneSize());
  ProgressRecorder recorder;
  floats.Monitor.Event = recorder.Event();
  ChannelStatistics record;
  ComputeStatistics(floats, scale, record, 1);
  ASSERT_FALSE(recorder.Calls.empty());
  EXPECT_EQ(recorder.Calls.front(), (ProgressCall{"Calculating statistics", 0, 2 * n}));
  EXPECT_EQ(recorder.Calls.back().Count, 2 * n);
  const size_t calls = recorder.Calls.size();
  // The third call falls early in the first pass and the last but one late in the second, since
  // the calls are numbered from 0.
  for (const size_t at : {size_t{2}, calls - 2}) {  // in either pass
    ProgressRecorder aborting;
    aborting.AbortAtCall = static_cast<int64_t>(at);
    floats.Monitor.Event = aborting.Event();
    ChannelStatistics kept;
    // 42 is no possible mean on this scale, where fractions end at 1, so finding it after the
    // throw shows that the record was not written.
    kept.Mean = 42;
    EXPECT_THROW(ComputeStatistics(floats, scale, kept, 0), Floats::AbortProcessEvent);
    EXPECT_EQ(kept.Mean, 42);
  }
  floats.Monitor.Event = nullptr;
  // Channels count from 0, so 2 is one past the last.
  EXPECT_THROW(ComputeStatistics(floats, scale, record, 2), std::invalid_argument);
}

// ---- Histograms -----------------------------------------------------------------------------

TEST(FloatHistogram, IntegerSamplesOnTheSixteenBitScaleGiveTheSixteenBitCounts) {
  RGBImage<unsigned short> image;
  MakeNoisyStarField(image, 300, 200, 1, 3);
  Floats floats;
  CopyToFloats(image, floats);
  // 1000 does not divide 65536, so its bins cover unequal numbers of values, and both versions
  // must draw the borders alike. With 65536 bins each value has its own.
  for (const int bins : {1, 256, 1000, 65536}) {
    std::vector<int> sixteen(bins), f(bins);
    const int largest16 = Histogram(image, sixteen.data(), 0, bins);
    EXPECT_EQ(Histogram(floats, SixteenBitScale, f.data(), 0, bins), largest16);
    EXPECT_EQ(f, sixteen) << bins;
  }
  // The counting call takes no size, so the caller must provide room for all 65536 values.
  std::vector<uint64_t> values16(65536), values(65536);
  CountSampleValues(image, values16.data(), 0);
  CountSampleValues(floats, SixteenBitScale, values.data(), 0);
  EXPECT_EQ(values, values16);
}

// A sample and the one bin it must raise, in the full count of values and in a histogram of 256
// bins.
struct BinCase {
  float Sample;
  int ValueBin;  // of 65536 (the rendition's value); -1: not counted
  // Follows from the rounded value, not straight from the fraction: 0.5 on -1 ... 1 is the
  // fraction 0.75, value 49151, and 49151 div 256 is 191, where 0.75 * 256 would give 192. -1
  // again means not counted.
  int Of256;
};

// Bins over the scale (here -1 ... 1): a sample counts where its fraction of the scale falls,
// samples beyond the scale in the end bins, missing samples nowhere.
TEST(FloatHistogram, BinsRunOverTheScaleAndLeaveOutMissingSamples) {
  const SampleScale scale{-1, 1};
  // The last two samples lie on either side of the first rounding border: -0.999985 is 0.49 steps
  // above the low end and stays in 0, -0.99997 is 0.98 steps above it and goes to 1.
  const BinCase cases[] = {{-1, 0, 0},         {-2, 0, 0},       {1, 65535, 255}, {3, 65535, 255},
                           {0, 32768, 128},    {0.5f, 49151, 191}, {Missing, -1, -1},
                           {-0.999985f, 0, 0}, {-0.99997f, 1, 0}};
  for (const BinCase& c : cases) {
    SCOPED_TRACE(c.Sample);
    Floats floats;
    SetSamples(floats, {c.Sample});
    // The counters start at 7, so a call that added to old contents instead of clearing them would
    // fail.
    std::vector<uint64_t> values(65536, 7);
    CountSampleValues(floats, scale, values.data(), 0);
    std::vector<int> bins(256, 7);
    Histogram(floats, scale, bins.data(), 0, 256);
    // No index equals -1, so for a missing sample this asks for zero in every bin.
    for (int v = 0; v < 65536; ++v) ASSERT_EQ(values[v], v == c.ValueBin ? 1u : 0u) << v;
    for (int b = 0; b < 256; ++b) ASSERT_EQ(bins[b], b == c.Of256 ? 1 : 0) << b;
  }
  SampleValueCounts counts;
  Floats floats;
  SetSamples(floats, {0, Missing, 1, 1});
  // The same object is asked twice: the second call must give the counts afresh and not add to
  // those of the first.
  EXPECT_EQ(counts.Of(floats, scale, 0)[65535], 2u);
  EXPECT_EQ(counts.Of(floats, scale, 0)[32768], 1u);
}

TEST(FloatHistogram, ReportsAbortsAndRefusesBadArguments) {
  Floats floats;
  floats.Allocate(1000, 300, 1);
  // Indices divisible by 3 are missing, 100000 of the 300000. The rest are all 0.5 and share one
  // bin, so the largest count returned below is n - n / 3 = 200000.
  for (size_t i = 0; i < floats.PlaneSize(); ++i) floats.Data[0][i] = i % 3 ? 0.5f : Missing;
  const SampleScale scale{0, 1};
  const int64_t n = static_cast<int64_t>(floats.PlaneSize());
  ProgressRecorder recorder;
  floats.Monitor.Event = recorder.Event();
  std::vector<int> bins(256);
  EXPECT_EQ(Histogram(floats, scale, bins.data(), 0, 256), n - n / 3);
  // Progress runs over all n samples in a single pass, the missing ones included.
  EXPECT_EQ(recorder.Calls.front(), (ProgressCall{"Calculating histograms", 0, n}));
  ProgressRecorder aborting;
  aborting.AbortAtCall = 2;
  floats.Monitor.Event = aborting.Event();
  EXPECT_THROW(Histogram(floats, scale, bins.data(), 0, 256), Floats::AbortProcessEvent);
  std::vector<uint64_t> values(65536);
  // A new recorder has no calls behind it, so the abort comes early in this run too.
  ProgressRecorder abortingAgain;
  abortingAgain.AbortAtCall = 2;
  floats.Monitor.Event = abortingAgain.Event();
  EXPECT_THROW(CountSampleValues(floats, scale, values.data(), 0), Floats::AbortProcessEvent);
  floats.Monitor.Event = nullptr;
  // The image has one channel, so channel 1 is refused, and so is a histogram without bins.
  EXPECT_THROW(Histogram(floats, scale, bins.data(), 1, 256), std::invalid_argument);
  EXPECT_THROW(Histogram(floats, scale, bins.data(), 0, 0), std::invalid_argument);
  EXPECT_THROW(CountSampleValues(floats, scale, values.data(), 1), std::invalid_argument);
}

}  // namespace
