#include "image/ProgressMonitor.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records the Count seen at every event call and answers from a script.
struct Recorder {
  std::vector<int64_t> counts;
  int64_t abortAtCount = -1;
  ProgressEvent Event() {
    return [this](ProgressMonitor& m) {
      counts.push_back(m.Count);
      return m.Count == abortAtCount ? 1 : 0;
    };
  }
};

// The unit-by-unit loop that every monitored operation is defined by.
int64_t RunTicks(ProgressMonitor& m, int64_t n) {
  int64_t done = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (m.ProgressTick()) break;
    ++done;
  }
  return done;
}

}  // namespace

TEST(ProgressMonitor, TotalZeroCallsOnceWithStepOne) {
  Recorder r;
  ProgressMonitor m;
  m.Event = r.Event();
  m.BeginProgress("x", 0);
  EXPECT_EQ(m.Step, 1);
  EXPECT_EQ(r.counts, std::vector<int64_t>{0});
}

TEST(ProgressMonitor, EventScheduleForTotal1000) {
  Recorder r;
  ProgressMonitor m;
  m.Event = r.Event();
  m.BeginProgress("x", 1000);
  EXPECT_EQ(m.Step, 3);
  EXPECT_EQ(RunTicks(m, 1000), 1000);
  ASSERT_EQ(r.counts.size(), 1u + 334u);
  EXPECT_EQ(r.counts[0], 0);
  EXPECT_EQ(r.counts[1], 3);
  EXPECT_EQ(r.counts[333], 999);
  EXPECT_EQ(r.counts.back(), 1000);
}

TEST(ProgressMonitor, EveryUnitBelow256) {
  Recorder r;
  ProgressMonitor m;
  m.Event = r.Event();
  m.BeginProgress("x", 100);
  RunTicks(m, 100);
  EXPECT_EQ(r.counts.size(), 101u);
}

TEST(ProgressMonitor, StartCallCannotAbortButTickCan) {
  Recorder r;
  r.abortAtCount = 0;  // the start call answers 1: ignored
  ProgressMonitor m;
  m.Event = r.Event();
  m.BeginProgress("x", 1000);  // Step 3
  EXPECT_EQ(m.Abort, 0);
  r.abortAtCount = 3;
  EXPECT_EQ(RunTicks(m, 1000), 2);  // the unit whose tick aborted is not done
  EXPECT_NE(m.Abort, 0);
  // The flag stays until the next event call (count 6).
  EXPECT_NE(m.ProgressTick(), 0);
  EXPECT_NE(m.ProgressTick(), 0);
  EXPECT_EQ(m.ProgressTick(), 0);
}

TEST(ProgressMonitor, UnassignedChangesNothing) {
  ProgressMonitor m;
  m.Abort = 7;
  m.BeginProgress("x", 10);
  EXPECT_EQ(m.Message, nullptr);
  EXPECT_EQ(m.ProgressTick(), 0);
  EXPECT_EQ(m.ProgressAdvance(5), 0);
  EXPECT_EQ(m.Count, 0);
  EXPECT_EQ(m.Abort, 7);
}

TEST(ProgressMonitor, AdvanceCallsEventWhenCountdownRunsOut) {
  Recorder r;
  ProgressMonitor m;
  m.Event = r.Event();
  m.BeginProgress("x", 2560);  // Step 10
  m.ProgressAdvance(4);        // countdown 6: no call
  m.ProgressAdvance(25);       // countdown -19: call, reset to 10
  m.ProgressAdvance(2531);     // reaches Total: call
  EXPECT_EQ(r.counts, (std::vector<int64_t>{0, 29, 2560}));
}

TEST(ProgressMonitor, CountsBeyond32Bits) {
  Recorder r;
  ProgressMonitor m;
  m.Event = r.Event();
  const int64_t total = 30000LL * 30000LL * 3LL;  // 2.7e9 units
  m.BeginProgress("x", total);
  EXPECT_EQ(m.Step, total / 256);
  m.ProgressAdvance(total - 1);
  EXPECT_EQ(m.ProgressTick(), 0);
  EXPECT_EQ(r.counts.back(), total);
}

// The batched driver must call the event at exactly the same counts as the unit loop, do
// every unit before an event call, and stop before the unit whose tick aborted.
class BatchedDriver : public ::testing::TestWithParam<std::tuple<int64_t, int64_t, int64_t>> {};

TEST_P(BatchedDriver, MatchesUnitLoop) {
  const auto [total, prefixAdvance, abortAt] = GetParam();
  const int64_t n = total - prefixAdvance;

  Recorder a;
  a.abortAtCount = abortAt;
  ProgressMonitor ma;
  ma.Event = a.Event();
  ma.BeginProgress("x", total);
  ma.ProgressAdvance(prefixAdvance);
  const int64_t doneA = RunTicks(ma, n);

  Recorder b;
  b.abortAtCount = abortAt;
  ProgressMonitor mb;
  mb.Event = b.Event();
  mb.BeginProgress("x", total);
  mb.ProgressAdvance(prefixAdvance);
  int64_t doneB = 0;
  std::vector<int64_t> doneAtEvent;
  mb.Event = [&](ProgressMonitor& m) {
    doneAtEvent.push_back(doneB);
    return b.Event()(m);
  };
  const int abort = ForEachMonitoredUnit(mb, n, [&](int64_t begin, int64_t end) {
    EXPECT_EQ(begin, doneB);
    doneB = end;
  });

  EXPECT_EQ(a.counts, b.counts);
  EXPECT_EQ(doneA, doneB);
  EXPECT_EQ(abort != 0, abortAt >= 0 && doneA < n);
  EXPECT_EQ(ma.Count, mb.Count);
  EXPECT_EQ(ma.Countdown, mb.Countdown);
  EXPECT_EQ(ma.Abort, mb.Abort);
  // Every event after the prefix sees all earlier units done: unit k (count = prefix+k+1)
  // calls the event with k units done.
  for (size_t i = 0; i < doneAtEvent.size(); ++i)
    EXPECT_EQ(doneAtEvent[i], b.counts[b.counts.size() - doneAtEvent.size() + i] - prefixAdvance - 1);
}

INSTANTIATE_TEST_SUITE_P(Schedules, BatchedDriver,
                         ::testing::Values(std::make_tuple(1000, 0, -1), std::make_tuple(1000, 0, 500),
                                           std::make_tuple(1000, 0, 501), std::make_tuple(100, 0, 1),
                                           std::make_tuple(100000, 333, -1),
                                           std::make_tuple(100000, 333, 70000),
                                           std::make_tuple(7, 0, 7), std::make_tuple(1, 0, -1),
                                           std::make_tuple(65536 * 3, 65536, 65536 + 20000)));

TEST(BatchedDriver, UnassignedDoesEverythingInOneBatch) {
  ProgressMonitor m;
  int calls = 0;
  EXPECT_EQ(ForEachMonitoredUnit(m, 12345, [&](int64_t b, int64_t e) {
              ++calls;
              EXPECT_EQ(b, 0);
              EXPECT_EQ(e, 12345);
            }),
            0);
  EXPECT_EQ(calls, 1);
}
