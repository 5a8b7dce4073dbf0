#pragma once
// Counting the samples of an image by value while it is being read: the rows a reader has
// stored are counted on the engine's workers while the reader goes on with the next ones, so
// that the counts are ready (and the samples were read while still in the cache) when the
// image is.

#include <array>
#include <cstdint>
#include <memory>

#include "engine/Histogram.h"
#include "image/PixelData.h"

class RowValueCounter {
 public:
  RowValueCounter();
  /// Cancels the counting still under way and waits for it: the planes may go after this.
  ~RowValueCounter();
  RowValueCounter(const RowValueCounter&) = delete;
  RowValueCounter& operator=(const RowValueCounter&) = delete;

  /// Rows [first, first + rows) of every channel of `image` hold their final samples. The
  /// rows of a whole image are handed in once each, in order; anything else (another
  /// image, a row skipped or repeated) spoils the counts, which Finish then refuses.
  void RowsStored(const PixelData<unsigned short>& image, int first, int rows);
  /// Waits for the rows handed in. When they were the whole of `image` (the same planes)
  /// exactly once, puts the counts of every channel into `counts` and returns true;
  /// otherwise leaves `counts` alone and returns false.
  bool Finish(const PixelData<unsigned short>& image, SampleValueCounts& counts);

 private:
  struct State;
  void Submit(int endRow);
  std::unique_ptr<State> state_;
};
