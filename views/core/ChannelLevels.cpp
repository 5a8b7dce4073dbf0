#include "views/core/ChannelLevels.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "engine/EngineArena.h"

namespace {

constexpr int Values = 65536;

// The value of rank k (0-based) in a histogram of `bins` entries holding `total` samples.
int ValueOfRank(const uint64_t* counts, int bins, uint64_t k) {
  uint64_t below = 0;
  for (int v = 0; v < bins; ++v) {
    below += counts[v];
    if (below > k) return v;
  }
  return bins - 1;
}

// The median of a histogram in doubled units (so that the mean of the two middle values of
// an even count stays an integer): the sum of the values of ranks (n - 1) / 2 and n / 2.
int64_t DoubledMedian(const uint64_t* counts, int bins, uint64_t total) {
  return int64_t{ValueOfRank(counts, bins, (total - 1) / 2)} + ValueOfRank(counts, bins, total / 2);
}

// Samples counted by one worker between two additions into the totals: few enough that its
// 32-bit counts cannot overflow.
constexpr size_t SlabSamples = size_t{1} << 31;
constexpr size_t ChunkSamples = size_t{1} << 16;

// 32-bit counts per worker: half the cache footprint of 64-bit ones. They are all zero
// between two planes.
using WorkerCounts = tbb::enumerable_thread_specific<std::vector<uint32_t>>;

// Adds the histogram of the n samples of `plane` to `totals` (65536 entries).
void CountPlane(const unsigned short* plane, size_t n, tbb::task_arena& arena, WorkerCounts& tables,
                uint64_t* totals) {
  for (size_t slab = 0; slab < n; slab += SlabSamples) {
    const size_t end = std::min(n, slab + SlabSamples);
    arena.execute([&] {
      tbb::parallel_for(tbb::blocked_range<size_t>(slab, end, ChunkSamples),
                        [&](const tbb::blocked_range<size_t>& r) {
                          uint32_t* table = tables.local().data();
                          for (size_t i = r.begin(); i < r.end(); ++i) ++table[plane[i]];
                        });
    });
    for (auto& table : tables) {
      for (int v = 0; v < Values; ++v) totals[v] += table[v];
      std::fill(table.begin(), table.end(), 0u);
    }
  }
}

}  // namespace

ChannelLevels LevelsFromHistogram(const uint64_t* counts) {
  uint64_t total = 0;
  for (int v = 0; v < Values; ++v) total += counts[v];
  if (total == 0) return {};
  const int64_t median2 = DoubledMedian(counts, Values, total);
  // The absolute deviations from the median, in doubled units: |2v - 2 median| lies in
  // 0 .. 2 x 65535, and their median (again doubled) is four times the MAD.
  std::vector<uint64_t> deviations(2 * Values - 1, 0);
  for (int v = 0; v < Values; ++v)
    if (counts[v] != 0)
      deviations[static_cast<size_t>(std::llabs(2 * int64_t{v} - median2))] += counts[v];
  const int64_t mad4 = DoubledMedian(deviations.data(), static_cast<int>(deviations.size()), total);
  return {median2 / 2.0, mad4 / 4.0};
}

std::vector<ChannelLevels> MeasureChannelLevels(const PixelData<unsigned short>& image) {
  if (image.Empty() || image.PlaneSize() == 0)
    throw std::invalid_argument("MeasureChannelLevels: empty image");
  tbb::task_arena& arena = EngineArena();
  WorkerCounts tables([] { return std::vector<uint32_t>(Values, 0); });
  std::vector<ChannelLevels> levels;
  std::vector<uint64_t> counts(Values);
  for (int c = 0; c < image.NumberOfChannels; ++c) {
    std::fill(counts.begin(), counts.end(), 0);
    CountPlane(image.Data[c], image.PlaneSize(), arena, tables, counts.data());
    levels.push_back(LevelsFromHistogram(counts.data()));
  }
  return levels;
}
