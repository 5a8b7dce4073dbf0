/*
 * Runs the image and preview statistics commands against a recording host and scripted message
 * boxes, then checks the records shown, the order of host calls and the state left behind. The
 * expected records come from calling ComputeStatistics directly on the same image, so a stale
 * cache shows up as a mismatch. Work done is measured from the host's progress calls, which tells
 * a cached answer from a computed one. Whole-image results are kept in the document until the
 * image changes, while preview results are not kept.
 */
#include "document/StatisticsCommands.h"

#include <gtest/gtest.h>

#include "document/ApplyCommand.h"
#include "document/ExchangeWithSwapFile.h"
#include "tests/document/CommandTestSupport.h"

namespace {

class StatisticsTest : public CommandTest {
 protected:
  // Counts channel computations started on the fixture's host: each channel reports a progress
  // count of 0 once, at its start. The total runs over the host's whole life, so tests compare
  // running totals or a difference.
  int Computations() const {
    int n = 0;
    for (const ReceivedProgress& call : host.Progress)
      n += call.Message == "Calculating statistics" && call.Count == 0;
    return n;
  }
  // Measures each channel of the image as it is now, bypassing the document's cache.
  static std::vector<ChannelStatistics> Expected(Image& image) {
    std::vector<ChannelStatistics> records(image.NumberOfChannels);
    for (int c = 0; c < image.NumberOfChannels; ++c) ComputeStatistics(image, records[c], c);
    return records;
  }
};

// Compares exactly, with no tolerance, since both sides come from the same computation on the same
// samples. Lists of different length are unequal, which also keeps the index within b.
bool SameRecords(const std::vector<ChannelStatistics>& a, const std::vector<ChannelStatistics>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].Mean != b[i].Mean || a[i].Median != b[i].Median || a[i].StdDev != b[i].StdDev ||
        a[i].AvgDev != b[i].AvgDev || a[i].ShadowsLimit != b[i].ShadowsLimit ||
        a[i].HighlightsLimit != b[i].HighlightsLimit)
      return false;
  return true;
}

// Computed once and kept until the image changes: Apply and Undo each discard the cache.
TEST_F(StatisticsTest, ImageStatisticsAreCachedUntilTheImageChanges) {
  OpenStarField(document, 32, 24, 3);
  ShowImageStatistics(document, host);
  ShowImageStatistics(document, host);
  EXPECT_EQ(Computations(), 3);  // one per channel, once
  ASSERT_EQ(host.Statistics.size(), 2u);
  EXPECT_EQ(host.Statistics[0].Caption, "Image Statistics");
  EXPECT_TRUE(SameRecords(host.Statistics[0].Records, Expected(*document.OpenImage)));
  EXPECT_TRUE(SameRecords(host.Statistics[1].Records, host.Statistics[0].Records));
  EXPECT_EQ(document.StatisticsCache.size(), 3u);
  // Busy and abortable while computing; the dialog comes after the busy state.
  EXPECT_EQ(host.Log, (std::vector<std::string>{"BeginBusy", "EnterAbortMode", "LeaveAbortMode", "EndBusy",
                                                "ShowStatistics(Image Statistics)", "BeginBusy", "EndBusy",
                                                "ShowStatistics(Image Statistics)"}));

  Apply(document, host);
  EXPECT_TRUE(document.StatisticsCache.empty());
  ShowImageStatistics(document, host);
  // The 3 earlier computations plus 3 new ones: with a stale cache the total would have stayed at
  // 3.
  EXPECT_EQ(Computations(), 6);
  EXPECT_TRUE(SameRecords(host.Statistics.back().Records, Expected(*document.OpenImage)));

  // Swapping the image with the swap file is the undo step here; it changes the samples, so three
  // more computations bring the total to 9.
  ExchangeWithSwapFile(document, host);
  ShowImageStatistics(document, host);
  EXPECT_EQ(Computations(), 9);
  EXPECT_TRUE(SameRecords(host.Statistics.back().Records, Expected(*document.OpenImage)));
  EXPECT_TRUE(messages.Shown.empty());
}

// An abort is shown (unlike the filter commands'), leaves no cache, and the next call computes
// from the start.
TEST_F(StatisticsTest, AbortedImageStatisticsShowTheAbortAndKeepNoCache) {
  OpenStarField(document, 32, 24, 3);
  host.InjectAt(0, Fault::Abort, "Calculating statistics");
  host.Injections[0].AtCall = 300;  // a channel has 257 calls: this one is in the second
  ShowImageStatistics(document, host);
  // Without this check the test could go on with an abort that never happened.
  ASSERT_TRUE(host.Injections[0].Fired);
  // The first channel finished and the second had started when the abort came; the third never
  // starts.
  EXPECT_EQ(Computations(), 2);
  EXPECT_EQ(messages.Shown, (std::vector<ShownMessage>{
                                {"Process aborted", "Exception", MessageIcon::Warning, MessageButtons::Ok}}));
  EXPECT_TRUE(host.Statistics.empty());
  EXPECT_TRUE(document.StatisticsCache.empty());
  EXPECT_EQ(host.BusyDepth, 0);
  EXPECT_FALSE(host.AbortMode);
  EXPECT_FALSE(document.OpenImage->Monitor.Assigned());

  // The difference must be 3, not 2: the first channel, complete before the abort, is computed
  // again too.
  const int before = Computations();
  ShowImageStatistics(document, host);
  EXPECT_EQ(Computations() - before, 3);
  ASSERT_EQ(host.Statistics.size(), 1u);
  EXPECT_TRUE(SameRecords(host.Statistics[0].Records, Expected(*document.OpenImage)));
}

TEST_F(StatisticsTest, FailedImageStatisticsReportTheFailure) {
  for (const Fault fault : {Fault::Unexpected, Fault::OutOfMemory}) {
    SCOPED_TRACE(FaultName(fault));
    // The message recorder is shared by both passes, so the first fault's box must go before the
    // second is counted.
    messages.Shown.clear();
    OpenStarField(document, 16, 16, 1);
    // A host of its own for each fault starts with no injections and no recorded statistics.
    FakeCommandHost faulty(document);
    faulty.InjectAt(2, fault);
    ShowImageStatistics(document, faulty);
    if (fault == Fault::Unexpected) {
      EXPECT_TRUE(messages.OnlyUnexpectedReport());
    } else {
      ASSERT_EQ(messages.Shown.size(), 1u);
      EXPECT_EQ(messages.Shown[0].Text, InjectedOutOfMemoryText);
    }
    EXPECT_TRUE(faulty.Statistics.empty());
    EXPECT_TRUE(document.StatisticsCache.empty());
    EXPECT_EQ(faulty.BusyDepth, 0);
  }
}

// The preview region is measured afresh on every call, margins included, without abort mode.
TEST_F(StatisticsTest, PreviewStatisticsOfAGrayRegion) {
  OpenStarField(document, 40, 30, 1);
  host.RegionWidth = 20;
  host.RegionHeight = 10;
  host.BuildPreviewData(true);
  // Drops whatever building the preview logged, so that the exact comparison below sees the two
  // commands alone.
  host.Log.clear();
  ShowPreviewStatistics(document, host, host.Preview.PreviewImage.get());
  ShowPreviewStatistics(document, host, host.Preview.PreviewImage.get());
  // One channel times two calls; a cached second call would give 1.
  EXPECT_EQ(Computations(), 2);
  ASSERT_EQ(host.Statistics.size(), 2u);
  EXPECT_EQ(host.Statistics[0].Caption, "Preview Statistics");
  ASSERT_EQ(host.Statistics[0].Records.size(), 1u);
  EXPECT_TRUE(SameRecords(host.Statistics[0].Records, Expected(*host.Preview.PreviewImage)));
  EXPECT_EQ(host.Log, (std::vector<std::string>{"BeginBusy", "EndBusy", "ShowStatistics(Preview Statistics)",
                                                "BeginBusy", "EndBusy", "ShowStatistics(Preview Statistics)"}));
  // Region results must not land in the document's cache, where the image command would show them
  // as the whole image's.
  EXPECT_TRUE(document.StatisticsCache.empty());
  EXPECT_FALSE(host.Preview.PreviewImage->Monitor.Assigned());
}

TEST_F(StatisticsTest, NothingWithoutAnImage) {
  ShowImageStatistics(document, host);
  // An image without samples stands for a missing preview. Both commands must return before they
  // touch the host, so not even BeginBusy is logged.
  Image region;
  ShowPreviewStatistics(document, host, &region);
  EXPECT_TRUE(host.Log.empty());
}

}  // namespace
