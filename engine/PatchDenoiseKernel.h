#pragma once
// Internal to the patch method: the work of one tile of pixels, handed to the SIMD kernel.

#include <cstddef>

namespace zelor::patch {

/// Columns every row buffer holds beyond the ones the tile reads, so that whole vectors of
/// any width (up to 16 floats) may be loaded and stored past a row's last column.
inline constexpr int RowSlack = 32;

/// One tile of Rows x Cols output pixels. The padded planes hold, per channel, the samples of
/// image rows (top - R - P) ... (top + Rows + R + P - 1) and columns (left - R - P) ... with
/// NaN outside the image, Stride floats per row (at least Cols + 3R + 2P + RowSlack). Num and Den (per channel, AccStride floats
/// per row) come in holding the sample's own share (value and weight 1, 0 and 0 for a missing
/// sample) and go out with every candidate of the search window added.
struct TileJob {
  int Channels = 1;
  const float* const* Padded = nullptr;
  /// The same samples stabilised (NoiseStabiliser): in units of their noise.
  const float* const* Guide = nullptr;
  ptrdiff_t Stride = 0;
  int Rows = 0, Cols = 0;
  int PatchRadius = 1, SearchRadius = 1;
  float InverseSmoothing2 = 1;             ///< 1 / Smoothing^2
  float Offset = 2;
  /// Every sample the tile reads (the padded planes' rows and columns up to Cols + 2 (R + P))
  /// is present: the faster path that counts no pairs.
  bool Complete = false;
  // Scratch: (Rows + R + 2P) rows of SquaresStride floats (at least Cols + 2R + 2P +
  // RowSlack), twice (squares, pair counts), two rows of SquaresStride floats (the vertical
  // sums), and (Rows + R) rows of WeightsStride floats (at least Cols + R + RowSlack).
  float* Squares = nullptr;
  float* Counts = nullptr;
  float* ColumnSquares = nullptr;
  float* ColumnCounts = nullptr;
  ptrdiff_t SquaresStride = 0;
  float* Weights = nullptr;
  ptrdiff_t WeightsStride = 0;
  float* const* Num = nullptr;
  float* const* Den = nullptr;
  ptrdiff_t AccStride = 0;
};

/// Adds the weighted candidates of every offset of the search window but (0, 0).
void AccumulateTile(const TileJob& job);

/// The instruction set the kernel runs with.
const char* PatchTargetName();

}  // namespace zelor::patch
