#include "engine/RowValueCounter.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/EngineArena.h"

namespace {
constexpr int64_t ValueCount = 65536;
// Rows are handed to the workers in batches of about this many samples a channel: a strip
// of one row would cost more in tasks than in counting.
constexpr int64_t BatchSamples = 65536;
// Batches counted at once. Two workers keep up with a reader of uncompressed files (a
// worker counts a sample in well under a nanosecond); with every worker counting (a batch
// each, as they took them) the reader, competing with all of them, took 26.4 ms instead of
// 23.5 for a 4000 x 3000 RGB file on 15 cores, with two 25.6 at half the processor time,
// and each worker's table is one more to zero and add up.
constexpr int MaxCounting = 2;
}  // namespace

struct RowValueCounter::State {
  const unsigned short* Planes[3] = {nullptr, nullptr, nullptr};
  int Width = 0, Height = 0, Channels = 0;
  int NextRow = 0;       // rows before this one have been handed in
  int SubmittedRow = 0;  // rows before this one have gone to the workers
  bool Spoiled = false;
  // 32-bit tables, one per channel and worker: half the size of 64-bit ones in the cache.
  tbb::enumerable_thread_specific<std::vector<uint32_t>> Tables;
  tbb::task_group Group;
  bool Started = false;
  // Sample ranges handed in and not yet taken by a counting task, and the tasks running
  // (each takes batches until none is left).
  std::mutex Lock;
  std::deque<std::pair<int64_t, int64_t>> Pending;
  int Counting = 0;
  std::atomic<bool> Cancelled{false};

  void CountBatches() {
    for (;;) {
      std::pair<int64_t, int64_t> batch;
      {
        const std::lock_guard<std::mutex> lock(Lock);
        if (Pending.empty() || Cancelled.load(std::memory_order_relaxed)) {
          --Counting;
          return;
        }
        batch = Pending.front();
        Pending.pop_front();
      }
      std::vector<uint32_t>& table = Tables.local();
      if (table.empty()) table.assign(static_cast<size_t>(Channels * ValueCount), 0);
      for (int c = 0; c < Channels; ++c) {
        uint32_t* counts = table.data() + c * ValueCount;
        const unsigned short* plane = Planes[c];
        for (int64_t i = batch.first; i < batch.second; ++i) ++counts[plane[i]];
      }
    }
  }
};

RowValueCounter::RowValueCounter() : state_(std::make_unique<State>()) {}

RowValueCounter::~RowValueCounter() {
  if (!state_->Started) return;
  state_->Cancelled = true;
  state_->Group.cancel();
  // A task group must not die with tasks running. A table that could not be had, or a worker
  // that could not be started: the counts are lost, which is all that is left.
  try {
    EngineArena().execute([&] { state_->Group.wait(); });
  } catch (...) {
    try {
      state_->Group.wait();  // from outside the arena, when not even that could be had
    } catch (...) {
    }
  }
}

void RowValueCounter::RowsStored(const PixelData<unsigned short>& image, int first, int rows) {
  State& s = *state_;
  if (s.Spoiled || rows <= 0) return;
  if (s.NextRow == 0 && first == 0 && !s.Started) {
    s.Width = image.Width;
    s.Height = image.Height;
    s.Channels = image.NumberOfChannels;
    for (int c = 0; c < s.Channels && c < 3; ++c) s.Planes[c] = image.Data[c];
    // Counts beyond 32 bits, or an image this counter cannot hold: counted afterwards instead.
    if (s.Channels < 1 || s.Channels > 3 ||
        static_cast<int64_t>(s.Width) * s.Height > int64_t{UINT32_MAX}) {
      s.Spoiled = true;
      return;
    }
  }
  const bool samePlanes = image.Width == s.Width && image.Height == s.Height &&
                          image.NumberOfChannels == s.Channels &&
                          std::equal(s.Planes, s.Planes + s.Channels, image.Data);
  if (!samePlanes || first != s.NextRow || rows > s.Height - first) {
    s.Spoiled = true;
    return;
  }
  s.NextRow = first + rows;
  if (static_cast<int64_t>(s.NextRow - s.SubmittedRow) * s.Width >= BatchSamples ||
      s.NextRow == s.Height)
    Submit(s.NextRow);
}

void RowValueCounter::Submit(int endRow) {
  State& s = *state_;
  const int64_t begin = static_cast<int64_t>(s.SubmittedRow) * s.Width;
  const int64_t end = static_cast<int64_t>(endRow) * s.Width;
  s.SubmittedRow = endRow;
  if (begin >= end) return;
  s.Started = true;
  {
    const std::lock_guard<std::mutex> lock(s.Lock);
    s.Pending.emplace_back(begin, end);
    if (s.Counting >= MaxCounting) return;  // a running task takes it
    ++s.Counting;
  }
  try {
    EngineArena().execute([&] { s.Group.run([&s] { s.CountBatches(); }); });
  } catch (...) {
    // No worker or no task to be had: the samples are counted after the read instead, and
    // the read goes on.
    const std::lock_guard<std::mutex> lock(s.Lock);
    --s.Counting;
    s.Spoiled = true;
  }
}

bool RowValueCounter::Finish(const PixelData<unsigned short>& image, SampleValueCounts& counts) {
  State& s = *state_;
  if (s.Started) EngineArena().execute([&] { s.Group.wait(); });  // rethrows std::bad_alloc
  s.Started = false;
  const bool whole = !s.Spoiled && s.Channels > 0 && s.NextRow == s.Height &&
                     s.SubmittedRow == s.Height && image.Width == s.Width &&
                     image.Height == s.Height && image.NumberOfChannels == s.Channels &&
                     std::equal(s.Planes, s.Planes + s.Channels, image.Data);
  if (!whole) return false;
  std::vector<const uint32_t*> tables;
  for (const auto& table : s.Tables)
    if (!table.empty()) tables.push_back(table.data());
  for (int c = 0; c < s.Channels; ++c) {
    std::vector<uint64_t> total(ValueCount, 0);
    // The tables are added up by the workers too, a range of values each.
    EngineArena().execute([&] {
      tbb::parallel_for(tbb::blocked_range<int64_t>(0, ValueCount, 4096),
                        [&](const tbb::blocked_range<int64_t>& r) {
                          for (int64_t v = r.begin(); v < r.end(); ++v) {
                            uint64_t sum = 0;
                            for (const uint32_t* table : tables) sum += table[c * ValueCount + v];
                            total[v] = sum;
                          }
                        });
    });
    counts.Set(c, std::move(total));
  }
  return true;
}
