#pragma once
// Whole-plane sample passes on the engine's pipeline: counting samples into bins, and
// mapping every sample through a function.

#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/EngineArena.h"
#include "engine/MonitoredPipeline.h"
#include "image/ProgressMonitor.h"

/// Samples per chunk of the memory-bound passes: a few tens of microseconds of work.
inline constexpr int64_t SampleChunk = 65536;

/// Counts the n samples of `plane` into bins binOf(v) with one ProgressTick per sample; every
/// worker counts into a table of its own, added into `counts` (bins entries) at the end.
/// Integer counts do not depend on the order of the additions. After an abort the counts hold
/// exactly the samples before the aborting one (those counted ahead are taken out again).
/// The workers' tables hold Count, which must hold n: narrower tables (uint32_t) keep more of
/// a table of many bins in the cache. Returns the abort state.
template <class Count = uint64_t, class Sample, class BinOf>
int CountSamples(ProgressMonitor& monitor, const Sample* plane, int64_t n, int bins,
                 BinOf binOf, uint64_t* counts) {
  tbb::enumerable_thread_specific<std::vector<Count>> tables(
      [bins] { return std::vector<Count>(bins, 0); });
  MonitoredPipeline pipeline(SampleChunk);
  const int abort = pipeline.Run(
      monitor, n, [](int64_t, int64_t, int64_t) {},
      [&](int64_t begin, int64_t end) {
        Count* table = tables.local().data();
        for (int64_t i = begin; i < end; ++i) ++table[binOf(plane[i])];
      },
      [&](int64_t begin, int64_t end) {
        // Tables are only ever added up, so any of them can take the counts back (modulo the
        // range of Count, which holds every true total).
        Count* table = tables.local().data();
        for (int64_t i = begin; i < end; ++i) --table[binOf(plane[i])];
      });
  // Many bins from many workers: the tables are added up by the workers too, a range of bins
  // each, rather than as a serial step of every pass on the calling thread.
  std::vector<const Count*> workerTables;
  for (const auto& table : tables) workerTables.push_back(table.data());
  auto addUp = [&](int first, int last) {
    for (int b = first; b < last; ++b) {
      Count total = 0;
      for (const Count* table : workerTables) total += table[b];
      counts[b] += total;
    }
  };
  constexpr int BinBlock = 4096;
  if (bins < 2 * BinBlock || workerTables.size() < 3) {
    addUp(0, bins);
  } else {
    EngineArena().execute([&] {
      tbb::parallel_for(tbb::blocked_range<int>(0, bins, BinBlock),
                        [&](const tbb::blocked_range<int>& r) { addUp(r.begin(), r.end()); });
    });
  }
  return abort;
}

/// Replaces every sample v of `plane` by f(v), one ProgressTick per sample. Stops before the
/// sample whose tick reported an abort: the samples done ahead of it get their old values
/// back. Returns the abort state.
template <class F>
int MapSamples(ProgressMonitor& monitor, unsigned short* plane, int64_t n, F f) {
  MonitoredPipeline pipeline(SampleChunk);
  // Old values of the chunks in flight, kept only while an abort is possible and chunks run
  // ahead of the events (on one thread nothing runs ahead, so nothing is undone). Left
  // uninitialised: every chunk writes its slot before anything reads it, and zeroing some
  // megabytes on the calling thread was a serial step of every pass at high thread counts.
  const int64_t slots = pipeline.Lookahead() + 2;
  std::unique_ptr<unsigned short[]> saved;
  if (monitor.Assigned() && pipeline.Parallel(n))
    saved.reset(new unsigned short[static_cast<size_t>(std::min(n, slots * SampleChunk))]);
  auto slotOf = [&](int64_t chunk) { return saved.get() + (chunk % slots) * SampleChunk; };
  // A chunk's slot is reused only by a chunk submitted after it finished.
  return pipeline.Run(
      monitor, n, [](int64_t, int64_t, int64_t) {},
      [&](int64_t begin, int64_t end) {
        if (saved)
          std::memcpy(slotOf(begin / SampleChunk), plane + begin, (end - begin) * sizeof(unsigned short));
        for (int64_t i = begin; i < end; ++i) plane[i] = f(plane[i]);
      },
      [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) plane[i] = slotOf(i / SampleChunk)[i % SampleChunk];
      });
}

/// Writes f(from[i]) to to[i] for the n samples, one ProgressTick per sample. Stops before
/// the sample whose tick reported an abort: the samples done ahead of it get copies of their
/// `from` samples, the ones never reached stay as they were. Returns the abort state.
template <class F>
int MapSamplesFrom(ProgressMonitor& monitor, const unsigned short* from, unsigned short* to,
                   int64_t n, F f) {
  MonitoredPipeline pipeline(SampleChunk);
  return pipeline.Run(
      monitor, n, [](int64_t, int64_t, int64_t) {},
      [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) to[i] = f(from[i]);
      },
      [&](int64_t begin, int64_t end) {
        std::memcpy(to + begin, from + begin, (end - begin) * sizeof(unsigned short));
      });
}

/// Runs body(i) for every i in [begin, end) on the engine's workers (no progress).
template <class Body>
void ForEachSample(int64_t begin, int64_t end, Body&& body) {
  if (end - begin < 2 * SampleChunk || EngineThreads() <= 1) {
    for (int64_t i = begin; i < end; ++i) body(i);
    return;
  }
  EngineArena().execute([&] {
    tbb::parallel_for(tbb::blocked_range<int64_t>(begin, end, SampleChunk), [&](const tbb::blocked_range<int64_t>& r) {
      for (int64_t i = r.begin(); i < r.end(); ++i) body(i);
    });
  });
}
