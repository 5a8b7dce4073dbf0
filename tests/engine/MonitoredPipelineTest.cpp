// The pipeline's contract: the same event calls as the unit loop, every unit before an event
// done when it is called, pieces that never straddle a chunk, and after an abort exactly the
// units before the aborting one done (those done ahead undone).

#include "engine/MonitoredPipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "engine/EngineThreads.h"

namespace {

struct Case {
  int64_t units, chunk, abortAtCount;  // abortAtCount < 0: no abort
  int threads;
  bool assigned;
};

class MonitoredPipelineContract : public ::testing::TestWithParam<Case> {};

TEST_P(MonitoredPipelineContract, BehavesAsTheUnitLoop) {
  const Case c = GetParam();
  SetEngineThreads(c.threads);

  // The unit loop, for the expected event calls and units done.
  std::vector<int64_t> expectedCalls;
  ProgressMonitor literal;
  if (c.assigned) literal.Event = [&](ProgressMonitor& m) {
    expectedCalls.push_back(m.Count);
    return m.Count == c.abortAtCount ? 1 : 0;
  };
  literal.BeginProgress("x", c.units);
  int64_t expectedDone = 0;
  for (int64_t i = 0; i < c.units && !literal.ProgressTick(); ++i) ++expectedDone;

  std::vector<std::atomic<int>> done(static_cast<size_t>(c.units));
  std::vector<int64_t> calls;
  ProgressMonitor monitor;
  if (c.assigned) monitor.Event = [&](ProgressMonitor& m) {
    calls.push_back(m.Count);
    // Every unit before the ticking one is done when the event is called.
    for (int64_t i = 0; i + 1 < m.Count && i < c.units; ++i)
      if (done[i].load() != 1) ADD_FAILURE() << "unit " << i << " not done at call " << m.Count;
    return m.Count == c.abortAtCount ? 1 : 0;
  };
  monitor.BeginProgress("x", c.units);
  MonitoredPipeline pipeline(c.chunk);
  std::mutex mutex;
  std::atomic<int64_t> prepared{0};
  const int abort = pipeline.Run(
      monitor, c.units,
      [&](int64_t chunk, int64_t begin, int64_t end) {
        EXPECT_EQ(chunk, prepared++);
        EXPECT_EQ(begin, chunk * c.chunk);
        EXPECT_EQ(end, std::min(c.units, begin + c.chunk));
      },
      [&](int64_t begin, int64_t end) {
        EXPECT_EQ(begin / c.chunk, (end - 1) / c.chunk) << "a piece straddles a chunk";
        // State prepared for later chunks may overwrite what this one reads: never further
        // ahead than the lookahead allows.
        EXPECT_LE(prepared.load(), begin / c.chunk + 2 + pipeline.Lookahead()) << "prepared too far ahead";
        for (int64_t i = begin; i < end; ++i) done[i].fetch_add(1);
      },
      [&](int64_t begin, int64_t end) {
        std::lock_guard lock(mutex);
        for (int64_t i = begin; i < end; ++i) done[i].fetch_sub(1);
      });

  EXPECT_EQ(calls, expectedCalls);
  EXPECT_EQ(abort != 0, expectedDone < c.units);
  for (int64_t i = 0; i < c.units; ++i) ASSERT_EQ(done[i].load(), i < expectedDone ? 1 : 0) << "unit " << i;
  SetEngineThreads(0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MonitoredPipelineContract,
    ::testing::Values(Case{100000, 100, -1, 0, true}, Case{100000, 100, 50000, 0, true},
                      Case{100000, 100, 391, 0, true}, Case{100000, 1000, 99999, 0, true},
                      Case{100000, 100, -1, 1, true}, Case{100000, 100, 50000, 1, true},
                      Case{100000, 1000, 70001, 1, true}, Case{100000, 100, -1, 0, false},
                      Case{100000, 100, -1, 1, false}, Case{250, 100, 120, 0, true},
                      Case{7, 3, 5, 0, true}, Case{0, 10, -1, 0, true},
                      Case{100000, 100000, 3000, 0, true},
                      // Explicit worker counts, so that the parallel and look-ahead paths run
                      // on machines with few cores too.
                      Case{100000, 100, -1, 2, true}, Case{100000, 100, 50000, 2, true},
                      Case{100000, 1000, 70001, 2, true}, Case{100000, 100, 391, 2, true},
                      Case{100000, 100, -1, 4, true}, Case{100000, 100, 50000, 4, true},
                      Case{100000, 1000, 70001, 7, true}, Case{100000, 100, 391, 7, true},
                      Case{100000, 100, -1, 7, false}));

}  // namespace
