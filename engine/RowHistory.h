#pragma once
// Internal to the convolutions: the unfiltered rows a pass reads while it filters its planes
// in place.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace zelor::convolve {

// Unfiltered rows of the channels being filtered, as the kernel reads them (Convert::ToStored
// of each sample), with margins of `outside` so the window needs no bounds tests. The planes
// of one pass follow each other as one sequence of rows: row r of plane s is row s * height +
// r, and lives in slot (s * height + r) mod capacity, so that the chunks of the next plane
// need no history of their own. A row is copied before any pixel of it is written and is kept
// until no unfinished chunk reads or may restore it, so every window reads unfiltered samples
// while many threads filter the image in place.
template <class Stored, class Sample, class Convert>
class RowHistory {
 public:
  /// Storage is left uninitialised: CopyRow writes whole rows, margins included, so the
  /// pages are first touched by the threads that copy, not zeroed by the calling thread
  /// before the pass can start. Rows hold `rowLength` samples, h of them left of column 0.
  RowHistory(int width, int height, int n, int64_t capacity, size_t rowLength, Stored outside)
      : width_(width), height_(height), half_(n / 2), capacity_(std::max<int64_t>(capacity, 1)),
        rowLength_(rowLength), outside_(outside),
        storage_(new Stored[static_cast<size_t>(capacity_) * rowLength_]),
        state_(new std::atomic<int64_t>[static_cast<size_t>(capacity_)]),
        zeros_(rowLength_, outside) {
    for (int64_t i = 0; i < capacity_; ++i) state_[i].store(-1, std::memory_order_relaxed);
  }

  void AddPlane(Sample* plane) { planes_.push_back(plane); }

  /// Makes row g of the sequence ready in its slot unless another thread is copying it
  /// (then returns false): the first thread that needs a row copies it. Every block of rows
  /// makes its window rows, its own among them, ready before it writes a pixel, so a row is
  /// copied before any pixel of it is written.
  bool TryEnsure(int64_t g) {
    std::atomic<int64_t>& state = state_[static_cast<size_t>(g % capacity_)];
    const int64_t copying = 2 * g, ready = 2 * g + 1;  // else the slot holds an older row
    int64_t seen = state.load(std::memory_order_acquire);
    while (seen != ready) {
      if (seen == copying) return false;
      if (state.compare_exchange_weak(seen, copying, std::memory_order_acquire)) {
        CopyRow(g);
        state.store(ready, std::memory_order_release);
        return true;
      }
    }
    return true;
  }
  /// Makes rows [g0, g1] ready: copies those no other thread is copying, then waits for the
  /// others, so that threads starting together copy different rows instead of waiting in
  /// turn for one thread to copy them all.
  void Ensure(int64_t g0, int64_t g1) {
    thread_local std::vector<int64_t> others;
    others.clear();
    for (int64_t g = g0; g <= g1; ++g)
      if (!TryEnsure(g)) others.push_back(g);
    for (int64_t g : others)
      while (!TryEnsure(g)) std::this_thread::yield();
  }

  /// Copies row g of the sequence into its slot.
  void CopyRow(int64_t g) const {
    Stored* dst = Slot(g);
    const Sample* src = planes_[g / height_] + static_cast<size_t>(g % height_) * width_;
    std::fill_n(dst, half_, outside_);
    for (int x = 0; x < width_; ++x) dst[half_ + x] = Convert::ToStored(src[x]);
    std::fill(dst + half_ + width_, dst + rowLength_, outside_);
  }
  /// Puts the unfiltered samples [x0, x1) of row r of plane s back into that plane.
  void Restore(int s, int r, int x0, int x1) const {
    const Stored* src = Row(s, r) + half_;
    Sample* dst = planes_[s] + static_cast<size_t>(r) * width_;
    for (int x = x0; x < x1; ++x) dst[x] = Convert::FromStored(src[x]);
  }
  /// Row r of plane s; rows outside the plane read as `outside`.
  const Stored* Row(int s, int r) const {
    if (r < 0 || r >= height_) return zeros_.data();
    return Slot(static_cast<int64_t>(s) * height_ + r);
  }

 private:
  Stored* Slot(int64_t g) const {
    return storage_.get() + static_cast<size_t>(g % capacity_) * rowLength_;
  }

  int width_, height_, half_;
  int64_t capacity_;
  size_t rowLength_;
  Stored outside_;
  std::unique_ptr<Stored[]> storage_;
  std::unique_ptr<std::atomic<int64_t>[]> state_;  // per slot: the row it holds, and whether ready
  std::vector<Stored> zeros_;
  std::vector<Sample*> planes_;
};

}  // namespace zelor::convolve
