#pragma once
// The schedule shared by the whole-plane passes: how many workers a batch of samples gets, and
// per-worker counting of samples into bins. Engine sources only (needs OpenMP).

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/Convolve.h"
#include "image/ProgressMonitor.h"

/// Workers for a batch of `units` samples: one per SamplesPerWorker, at most the engine's
/// thread count (EngineThreads()) and at most MaxWorkers. The passes here are
/// bound by memory bandwidth, which a few workers saturate; every further worker only adds to
/// the wait for the slowest one at each event call, which grows to a scheduler time slice as
/// soon as other programs keep some cores busy.
inline int SampleWorkers(int64_t units) {
  constexpr int64_t SamplesPerWorker = 16384;
  constexpr int MaxWorkers = 8;
  if (units < 2 * SamplesPerWorker) return 1;
  const int threads = std::clamp(EngineThreads(), 1, MaxWorkers);
  return static_cast<int>(std::clamp<int64_t>(units / SamplesPerWorker, 1, threads));
}

/// Counts the n samples of `plane` into bins binOf(v) with one ProgressTick per sample, as
/// ForEachMonitoredUnit schedules them; each batch is counted by several workers into tables of
/// their own, merged into `counts` (bins entries, added to) at the end, also after an abort.
/// Integer counts do not depend on the order of the additions. Returns the abort state.
template <class BinOf>
int CountSamples(ProgressMonitor& monitor, const unsigned short* plane, int64_t n, int bins,
                 BinOf binOf, uint64_t* counts) {
  const int maxWorkers = SampleWorkers(n);
  const size_t stride = (static_cast<size_t>(bins) + 7) & ~size_t{7};  // own cache lines
  std::vector<uint64_t> tables(stride * maxWorkers, 0);

  const int abort = ForEachMonitoredUnit(monitor, n, [&](int64_t begin, int64_t end) {
    const int workers = std::min(maxWorkers, SampleWorkers(end - begin));
    if (workers == 1) {
      uint64_t* table = tables.data();
      for (int64_t i = begin; i < end; ++i) ++table[binOf(plane[i])];
      return;
    }
#pragma omp parallel num_threads(workers)
    {
      uint64_t* table = tables.data() + stride * omp_get_thread_num();
#pragma omp for schedule(static)
      for (int64_t i = begin; i < end; ++i) ++table[binOf(plane[i])];
    }
  });

  for (int w = 0; w < maxWorkers; ++w)
    for (int b = 0; b < bins; ++b) counts[b] += tables[stride * w + b];
  return abort;
}

/// Runs body(i) for every i in [begin, end), split over SampleWorkers(end - begin) workers.
/// For passes whose samples are independent of each other.
template <class Body>
void ForEachSample(int64_t begin, int64_t end, Body&& body) {
  const int workers = SampleWorkers(end - begin);
  if (workers == 1) {
    for (int64_t i = begin; i < end; ++i) body(i);
    return;
  }
#pragma omp parallel for num_threads(workers) schedule(static)
  for (int64_t i = begin; i < end; ++i) body(i);
}
