#pragma once
// Internal to the noise estimate: the high-pass of one row, compiled once per instruction
// set and chosen at run time. The high-pass of pixel x is h = 4 v - (left + right + above +
// below); pixels at 0 or 65535 (clipped) are left out.

#include <cstdint>

namespace zelor::noise {

/// Bin of every pixel x in [x0, x1) of `row` (needs x0 >= 1 and x1 <= width - 1): 0 for a
/// clipped pixel, else min(|h|, 65535) + 1, written to bins[x - x0]. Returns the largest
/// bin written (0 when none).
uint32_t HighPassBins(const uint16_t* above, const uint16_t* row, const uint16_t* below, int x0,
                      int x1, uint32_t* bins);

/// For `tiles` tiles side by side, tile t covering columns [x0 + t side, x0 + (t + 1) side)
/// (the last one cut at xEnd) of rows y0, y0 + 2, ... below y1 of `plane` (`width` samples a
/// row; 1 <= x0, xEnd <= width - 1, 1 <= y0, y1 <= height - 1): the sum and count of |h| over
/// its pixels that are not clipped and have |h| <= limit (0 ... 65535), added to sums[t] and
/// counts[t]. Row by row, so that the rows are read in order. Sums stay exact for tiles of up
/// to 64 x 64 pixels.
void AddTruncatedHighPass(const uint16_t* plane, int width, int x0, int side, int tiles, int xEnd,
                          int y0, int y1, int limit, uint64_t* sums, uint64_t* counts);

}  // namespace zelor::noise
