#pragma once
// The schedule of every parallel pass: units of work cut into fixed chunks that the engine's
// workers compute ahead of the progress events, while the calling thread calls the event at
// exactly the units where the unit-by-unit loop would, once every earlier unit is done.
//
// Fork-join per event batch would make every one of the ~257 event calls wait for the
// slowest worker, and a worker that the system preempts makes that wait a scheduler time
// slice; computed ahead, a preempted worker delays only its own chunk. The price is that an
// abort finds some units after it already done: the pass undoes them, so that an abort still
// leaves every earlier unit done and every later one untouched.

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>

#include "engine/EngineArena.h"
#include "image/ProgressMonitor.h"

/// Runs `work(begin, end)` over [0, n) in chunks of `chunkUnits` on EngineThreads() workers,
/// with one ProgressTick per unit on `monitor` as ForEachMonitoredUnit does.
/// - `prepare(chunk, begin, end)` runs on the calling thread, in chunk order, before the chunk
///   is handed to a worker (for state the chunk reads that later chunks will overwrite);
/// - `work(begin, end)` runs on any thread, for a whole chunk or a piece of one; pieces never
///   overlap;
/// - `undo(begin, end)` runs on the calling thread after an abort, once every chunk has
///   finished, for the units at and after the aborting one that were done ahead of it.
/// At most `Lookahead()` chunks are in flight beyond the last one waited for.
/// Returns the abort state (0 when the pass ran to its end).
class MonitoredPipeline {
 public:
  // Up to eight chunks per worker ahead of the last one waited for: only the calling thread
  // hands chunks out, and while it is descheduled (on a busy machine, a scheduler time
  // slice) the workers live on what is already handed out; with four per worker they ran
  // dry within about two milliseconds on all cores. The price is memory in proportion (the
  // row history and saved samples of the chunks in flight), and rows copied far ahead are
  // out of the cache when they are read: beyond four per worker, the chunks ahead are kept
  // to some four million units (about 8 MB of samples).
  explicit MonitoredPipeline(int64_t chunkUnits)
      : chunkUnits_(std::max<int64_t>(chunkUnits, 1)), threads_(EngineThreads()),
        lookahead_(std::clamp<int64_t>((int64_t{1} << 22) / chunkUnits_,
                                       4 * static_cast<int64_t>(threads_) + 2,
                                       8 * static_cast<int64_t>(threads_) + 2)) {}

  int64_t ChunkUnits() const { return chunkUnits_; }
  int64_t Lookahead() const { return lookahead_; }
  int64_t ChunkCount(int64_t n) const { return (n + chunkUnits_ - 1) / chunkUnits_; }
  /// Whether Run(n) hands whole chunks to the workers (else one thread runs pieces of them,
  /// each chunk prepared just before its first piece).
  bool Parallel(int64_t n) const { return threads_ > 1 && ChunkCount(n) > 2; }

  template <class Prepare, class Work, class Undo>
  int Run(ProgressMonitor& monitor, int64_t n, Prepare&& prepare, Work&& work, Undo&& undo) {
    const int64_t chunkCount = ChunkCount(n);
    const int64_t countBefore = monitor.Count;
    // The engine's one arena, kept between passes: a fresh arena per pass (or per channel)
    // made the workers leave, sleep and join again at every pass, which cost every pass its
    // start-up again at high thread counts.
    tbb::task_arena& arena = EngineArena();
    // Small passes, or a single worker: the plain batched loop.
    if (!Parallel(n)) {
      int64_t prepared = 0;
      int abort = 0;
      // In the engine's arena, so that parallel work inside prepare or work keeps to the
      // thread count too.
      arena.execute([&] {
        abort = ForEachMonitoredUnit(monitor, n, [&](int64_t begin, int64_t end) {
          // Pieces never straddle a chunk boundary, as on the workers; each chunk is prepared
          // just before its first piece.
          for (int64_t at = begin; at < end;) {
            const int64_t chunk = at / chunkUnits_;
            if (chunk >= prepared) {
              prepare(chunk, chunk * chunkUnits_, std::min(n, (chunk + 1) * chunkUnits_));
              prepared = chunk + 1;
            }
            const int64_t stop = std::min(end, (chunk + 1) * chunkUnits_);
            work(at, stop);
            at = stop;
          }
        });
      });
      return abort;
    }

    std::deque<std::unique_ptr<tbb::task_group>> groups;  // chunk `waited + i` in groups[i]
    int64_t submitted = 0, waited = 0;
    struct Drain {  // every chunk finishes before this scope is left, also on an exception
      std::deque<std::unique_ptr<tbb::task_group>>& groups;
      ~Drain() {
        for (auto& g : groups) {
          g->cancel();
          try {
            g->wait();
          } catch (...) {
          }
        }
      }
    } drain{groups};

    auto submitAhead = [&] {
      while (submitted < chunkCount && submitted < waited + lookahead_) {
        const int64_t chunk = submitted++;
        const int64_t begin = chunk * chunkUnits_, end = std::min(n, begin + chunkUnits_);
        prepare(chunk, begin, end);
        groups.push_back(std::make_unique<tbb::task_group>());
        groups.back()->run([&work, begin, end] { work(begin, end); });
      }
    };
    auto waitAll = [&] {
      while (!groups.empty()) {
        groups.front()->wait();
        groups.pop_front();
      }
    };

    int abort = 0;
    arena.execute([&] {
      abort = ForEachMonitoredUnit(monitor, n, [&](int64_t, int64_t end) {
        const int64_t needed = (end + chunkUnits_ - 1) / chunkUnits_;
        while (waited < needed) {
          submitAhead();
          groups.front()->wait();
          groups.pop_front();
          ++waited;
        }
        submitAhead();
      });
      waitAll();
    });
    if (abort) {
      // The tick of the aborting unit counted it; that unit and all after it stay undone.
      const int64_t stop = monitor.Count - countBefore - 1;
      const int64_t end = std::min(n, submitted * chunkUnits_);
      if (stop < end) undo(std::max<int64_t>(stop, 0), end);
    }
    return abort;
  }

 private:
  int64_t chunkUnits_;
  int threads_;
  int64_t lookahead_;
};
