/*
 * Checks the histogram counting functions against LiteralHistogram, a plain loop that ticks the
 * progress monitor once per sample and finds the bin by arithmetic. The comparisons cover the
 * counts, the largest count and the list of event calls, which ProgressRecorder objects collect
 * through the image's Monitor.Event. That event decides how the work is cut up: with one installed
 * the counting runs in batches between calls, without one the whole plane is a single batch. The
 * later tests cover thread counts, aborts, refused arguments, counting by sample value, and
 * SampleValueCounts, which keeps such counts per channel until cleared. The engine's thread count
 * is global, so a test that changes it has to set it back to 0.
 */
#include "engine/Histogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/EngineThreads.h"
#include "image/ConversionTables.h"
#include "tests/engine/ProgressRecorder.h"
#include "tests/support/StarField.h"

namespace {

using Image = PixelData<unsigned short>;

// The sample-by-sample definition, with the bin computed from the rule itself.
int LiteralHistogram(Image& image, std::vector<int>& counts, int channel, int bins) {
  image.Monitor.BeginProgress("Calculating histograms", static_cast<int64_t>(image.PlaneSize()));
  counts.assign(bins, 0);
  // Maps 0 to bin 0 and 65535 to the last bin. With one bin the scale is 0, so all samples land in
  // bin 0.
  const double s = (bins - 1) * (1.0 / 65535.0);
  for (size_t i = 0; i < image.PlaneSize(); ++i) {
    // The tick comes before the count, so the sample whose tick aborts is not counted. The abort
    // tests depend on this order.
    if (image.Monitor.ProgressTick()) break;
    const unsigned v = image.Data[channel][i];
    int bin;
    if (bins == 256) {
      // Integer form of rounding v / 257 to nearest: 128 gives 256 / 257 = 0, 129 gives 257 / 257
      // = 1, and 65535 gives 65663 / 257 = 255.
      bin = static_cast<int>((v + 128) / 257);
    } else {
      // Rounds to nearest by looking at the fraction. For 16384 bins the scale is just under 0.25,
      // so v = 2 gives about 0.49998 and bin 0, while v = 3 gives about 0.74996 and bin 1.
      const double x = v * s, whole = std::trunc(x);
      bin = static_cast<int>(whole) + (x - whole >= 0.5 ? 1 : 0);
    }
    ++counts[bin];
  }
  // Thrown only after the loop, so the caller's counts keep the samples taken before the abort and
  // can still be compared.
  if (image.Monitor.Abort) throw Image::AbortProcessEvent(&image);
  int largest = 0;
  for (int c : counts) largest = std::max(largest, c);
  return largest;
}

void SetSamples(Image& image, const std::vector<unsigned short>& samples) {
  image.Allocate(static_cast<int>(samples.size()), 1, 1);
  std::copy(samples.begin(), samples.end(), image.Data[0]);
}

// The bins start at -1, a value no count can have, so a bin that Histogram fails to write shows up
// in the comparison.
std::vector<int> HistogramOf(Image& image, int channel, int bins) {
  std::vector<int> counts(bins, -1);
  Histogram(image, counts.data(), channel, bins);
  return counts;
}

}  // namespace

TEST(Histogram, SixteenThousandBins) {
  Image image;
  SetSamples(image, {0, 1, 2, 3, 65535});
  const std::vector<int> counts = HistogramOf(image, 0, 16384);
  EXPECT_EQ(counts[0], 3);
  EXPECT_EQ(counts[1], 1);
  EXPECT_EQ(counts[16383], 1);
}

TEST(Histogram, TwoHundredFiftySixBinsFollowTheEightBitTable) {
  std::vector<unsigned short> samples;
  for (unsigned v = 0; v <= 129; ++v) samples.push_back(static_cast<unsigned short>(v));
  samples.push_back(65535);
  Image image;
  SetSamples(image, samples);
  std::vector<int> counts(256);
  EXPECT_EQ(Histogram(image, counts.data(), 0, 256), 129);
  EXPECT_EQ(counts[0], 129);  // 0 ... 128
  EXPECT_EQ(counts[1], 1);    // 129
  EXPECT_EQ(counts[255], 1);  // 65535
}

// Justifies the separate 256-bin branch in LiteralHistogram. The scale is 1 / 257, and since 257
// is odd no 16-bit value falls exactly halfway between two bins, so the floating-point rule and
// the integer rule cannot part on a tie.
TEST(Histogram, TheGeneralRuleGivesTheEightBitTableFor256Bins) {
  const unsigned short* table = Table16To8();
  const double s = 255 * (1.0 / 65535.0);
  for (unsigned v = 0; v < 65536; ++v) {
    const double x = v * s, whole = std::trunc(x);
    ASSERT_EQ(static_cast<unsigned>(whole) + (x - whole >= 0.5 ? 1u : 0u), table[v]) << v;
  }
}

TEST(Histogram, ReturnsTheLargestCountAndZeroesTheRest) {
  Image image;
  SetSamples(image, {7, 7, 7, 900, 900});
  // Prefilled with 123 to prove that old contents are overwritten, not added to. With 65536 bins
  // each value has its own bin, so two bins are used and 65534 must read 0.
  std::vector<int> counts(65536, 123);
  EXPECT_EQ(Histogram(image, counts.data(), 0, 65536), 3);
  EXPECT_EQ(counts[7], 3);
  EXPECT_EQ(counts[900], 2);
  EXPECT_EQ(std::count(counts.begin(), counts.end(), 0), 65536 - 2);
}

// Every bin count, on random data and on a star field, against the literal loop: same counts,
// same largest count, same event calls.
class HistogramBins : public ::testing::TestWithParam<int> {};

TEST_P(HistogramBins, MatchesTheLiteralLoop) {
  const int bins = GetParam();
  RGBImage<unsigned short> stars;
  MakeNoisyStarField(stars, 613, 457, 3, 11);
  Image random;
  MakeRandomImage(random, 1021, 389, 2, 5);
  for (Image* image : {static_cast<Image*>(&stars), &random})
    for (int channel = 0; channel < image->NumberOfChannels; ++channel) {
      // Fresh recorders for each channel, so the two call lists compared below hold one pass each.
      ProgressRecorder expected, actual;
      image->Monitor.Event = expected.Event();
      std::vector<int> literal;
      const int literalLargest = LiteralHistogram(*image, literal, channel, bins);
      image->Monitor.Event = actual.Event();
      std::vector<int> counts(bins, -1);
      EXPECT_EQ(Histogram(*image, counts.data(), channel, bins), literalLargest);
      EXPECT_EQ(counts, literal);
      EXPECT_EQ(actual.Calls, expected.Calls);
      image->Monitor.Event = nullptr;
      // Without an event everything is one batch over all workers.
      EXPECT_EQ(HistogramOf(*image, channel, bins), literal);
      // From the counts by value: the same bins and largest count.
      std::vector<uint64_t> byValue(65536);
      CountSampleValues(*image, byValue.data(), channel);
      std::vector<int> fromCounts(bins, -1);
      EXPECT_EQ(HistogramOfCounts(byValue.data(), fromCounts.data(), bins), literalLargest);
      EXPECT_EQ(fromCounts, literal);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, HistogramBins,
                         ::testing::Values(1, 2, 3, 255, 256, 257, 1000, 4096, 16384, 65535, 65536));

TEST(Histogram, LargePlaneCountedInParallelBatchesMatchesTheLiteralLoop) {
  // Batches between two event calls are large enough here to be split over the workers.
  Image image;
  MakeRandomImage(image, 3001, 2900, 1, 77, 1000, 9000);
  ProgressRecorder expected, actual;
  image.Monitor.Event = expected.Event();
  std::vector<int> literal;
  LiteralHistogram(image, literal, 0, 16384);
  image.Monitor.Event = actual.Event();
  std::vector<int> counts(16384);
  Histogram(image, counts.data(), 0, 16384);
  EXPECT_EQ(counts, literal);
  EXPECT_EQ(actual.Calls, expected.Calls);
  // The plane has 8702900 samples. 256 steps of 33995 reach 8702720, and the 180 samples left over
  // make the last unit a call of its own.
  EXPECT_EQ(actual.Calls.size(), 1u + 256u + 1u);  // start, every Step units, and the last unit
}

TEST(Histogram, TheThreadCountDoesNotChangeTheCounts) {
  Image image;
  MakeRandomImage(image, 1500, 1100, 1, 3);
  // The reference is counted with the thread setting in force on entry. No event is installed, so
  // each pass is one batch over the whole plane.
  const std::vector<int> all = HistogramOf(image, 0, 16384);
  for (int threads : {1, 2, 3, 7}) {
    SetEngineThreads(threads);
    EXPECT_EQ(HistogramOf(image, 0, 16384), all) << threads;
  }
  SetEngineThreads(0);
}

TEST(Histogram, AbortThrowsAfterTheSameEventCalls) {
  Image image;
  MakeRandomImage(image, 640, 480, 1, 9);
  // Call 256 is the tick of the last sample.
  for (int64_t abortAt : {1, 2, 100, 255, 256}) {
    ProgressRecorder expected, actual;
    // Calls are numbered from 0, the start call, so 1 is the first call made by a tick. The plane
    // has 307200 samples, which is 256 steps of 1200: an abort at call 1 leaves 1199 samples
    // counted, and one at call 256 leaves 307199.
    expected.AbortAtCall = actual.AbortAtCall = abortAt;
    image.Monitor.Event = expected.Event();
    std::vector<int> literal;
    EXPECT_THROW(LiteralHistogram(image, literal, 0, 1000), Image::AbortProcessEvent);
    // The same image is used again after an abort, so a new pass must begin with the abort state
    // cleared or the call lists would differ.
    image.Monitor.Event = actual.Event();
    std::vector<int> counts(1000);
    EXPECT_THROW(Histogram(image, counts.data(), 0, 1000), Image::AbortProcessEvent);
    EXPECT_EQ(actual.Calls, expected.Calls) << abortAt;
    EXPECT_EQ(counts, literal) << abortAt;  // the samples before the aborting tick
  }
}

TEST(Histogram, StartCallCannotAbort) {
  Image image;
  MakeRandomImage(image, 64, 64, 1, 1);
  ProgressRecorder recorder;
  // Call 0 is the one made when progress begins. Its request to abort has no effect: the pass
  // still runs to 4096 of 4096 and returns a count.
  recorder.AbortAtCall = 0;
  image.Monitor.Event = recorder.Event();
  std::vector<int> counts(256);
  EXPECT_GT(Histogram(image, counts.data(), 0, 256), 0);
  EXPECT_EQ(recorder.Calls.front(), (ProgressCall{"Calculating histograms", 0, 4096}));
  EXPECT_EQ(recorder.Calls.back(), (ProgressCall{"Calculating histograms", 4096, 4096}));
}

TEST(Histogram, InvalidArgumentsThrowBeforeAnyProgress) {
  Image image;
  MakeRandomImage(image, 8, 8, 1, 1);
  ProgressRecorder recorder;
  image.Monitor.Event = recorder.Event();
  // Large enough even for the refused 65537 bins. The image has one channel, so channel 1 is the
  // first index past the end.
  std::vector<int> counts(70000);
  EXPECT_THROW(Histogram(image, counts.data(), 0, 0), std::invalid_argument);
  EXPECT_THROW(Histogram(image, counts.data(), 0, 65537), std::invalid_argument);
  EXPECT_THROW(Histogram(image, counts.data(), 1, 256), std::invalid_argument);
  EXPECT_THROW(Histogram(image, counts.data(), -1, 256), std::invalid_argument);
  EXPECT_TRUE(recorder.Calls.empty());
}

TEST(Histogram, BinTableIsSafeToShareBetweenThreads) {
  // The shared table is rebuilt whenever another count is asked for; callers in other
  // threads that still count with the previous table must not be disturbed.
  Image image;
  MakeRandomImage(image, 700, 300, 1, 21);
  // Four different bin counts, one per thread, so that the threads keep asking for different
  // tables while the others are counting.
  const std::vector<int> binCounts{1000, 16384, 333, 4096};
  std::vector<std::vector<int>> expected;
  for (int bins : binCounts) expected.push_back(HistogramOf(image, 0, bins));

  std::vector<int> failures(binCounts.size(), 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < binCounts.size(); ++t)
    threads.emplace_back([&, t] {
      // Each thread needs its own image because counting also updates the image's progress
      // monitor. The same size and seed reproduce the samples behind the expected counts.
      Image own;
      MakeRandomImage(own, 700, 300, 1, 21);
      for (int round = 0; round < 20; ++round)
        if (HistogramOf(own, 0, binCounts[t]) != expected[t]) ++failures[t];
    });
  // Each thread writes only its own element of failures, and the vector is read only after all
  // threads have been joined.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(binCounts.size(), 0));
}

// Counting by value: the literal 65536-bin loop's counts and event calls (the counts
// overwritten), the samples before the aborting tick after an abort, and a bad channel refused
// before any progress.
TEST(CountSampleValues, MatchesTheLiteralLoopAlsoOnAbort) {
  Image image;
  MakeRandomImage(image, 1201, 977, 2, 13, 500, 4000);
  // -1 stands for no abort. The channel has 1173377 samples, so call 256 comes at sample 256 *
  // 4583 = 1173248, short of the end, and leaves 1173247 counted.
  for (int64_t abortAt : {-1, 1, 100, 256}) {
    ProgressRecorder expected, actual;
    expected.AbortAtCall = actual.AbortAtCall = abortAt;
    image.Monitor.Event = expected.Event();
    std::vector<int> literal;
    std::vector<uint64_t> counts(65536, 77);
    if (abortAt < 0) {
      // With 65536 bins the scale is 1 up to rounding error, which rounding to nearest removes, so
      // the bin index is the sample value itself.
      LiteralHistogram(image, literal, 1, 65536);
      image.Monitor.Event = actual.Event();
      CountSampleValues(image, counts.data(), 1);
    } else {
      EXPECT_THROW(LiteralHistogram(image, literal, 1, 65536), Image::AbortProcessEvent);
      image.Monitor.Event = actual.Event();
      EXPECT_THROW(CountSampleValues(image, counts.data(), 1), Image::AbortProcessEvent);
    }
    EXPECT_EQ(actual.Calls, expected.Calls) << abortAt;
    EXPECT_EQ(std::vector<uint64_t>(literal.begin(), literal.end()), counts) << abortAt;
  }
  image.Monitor.Event = nullptr;
  std::vector<uint64_t> counts(65536);
  EXPECT_THROW(CountSampleValues(image, counts.data(), 2), std::invalid_argument);
  std::vector<int> bins(70000);
  EXPECT_THROW(HistogramOfCounts(counts.data(), bins.data(), 0), std::invalid_argument);
  EXPECT_THROW(HistogramOfCounts(counts.data(), bins.data(), 65537), std::invalid_argument);
}

// The kept counts: counted once per channel until cleared; a channel whose count was aborted
// is counted again at the next request, the channels before it are kept.
TEST(SampleValueCounts, CountsEachChannelOnceUntilCleared) {
  RGBImage<unsigned short> image;
  MakeNoisyStarField(image, 300, 200, 3, 5);
  std::vector<uint64_t> green(65536);
  // Counted before the recorder is installed, so this pass does not enter the call totals below.
  CountSampleValues(image, green.data(), 1);

  SampleValueCounts kept;
  ProgressRecorder recorder;
  image.Monitor.Event = recorder.Event();
  const uint64_t* counts = kept.Of(image, 1);
  EXPECT_EQ(std::vector<uint64_t>(counts, counts + 65536), green);
  // The channels have equal sizes, so a full count of any of them adds this same number of calls.
  // The checks for 2 * calls and 3 * calls therefore tell how many full counts have run.
  const size_t calls = recorder.Calls.size();
  EXPECT_GT(calls, 0u);
  kept.Of(image, 1);
  EXPECT_EQ(recorder.Calls.size(), calls) << "the kept channel is not counted again";
  kept.Clear();
  kept.Of(image, 1);
  EXPECT_EQ(recorder.Calls.size(), 2 * calls);

  // A separate recorder takes the aborted pass, which keeps its few calls out of the running
  // total.
  ProgressRecorder aborting;
  aborting.AbortAtCall = 5;
  image.Monitor.Event = aborting.Event();
  EXPECT_THROW(kept.Of(image, 2), Image::AbortProcessEvent);
  image.Monitor.Event = recorder.Event();
  // Adds no calls: the abort on channel 2 must not discard the counts already held for channel 1.
  kept.Of(image, 1);
  EXPECT_EQ(recorder.Calls.size(), 2 * calls);
  counts = kept.Of(image, 2);  // counted afresh, completely
  EXPECT_EQ(recorder.Calls.size(), 3 * calls);
  std::vector<uint64_t> blue(65536);
  image.Monitor.Event = nullptr;
  CountSampleValues(image, blue.data(), 2);
  EXPECT_EQ(std::vector<uint64_t>(counts, counts + 65536), blue);
  EXPECT_THROW(kept.Of(image, 3), std::invalid_argument);
}
