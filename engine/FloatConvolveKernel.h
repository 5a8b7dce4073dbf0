#pragma once
// Internal to the float convolution: the work of one row segment, handed to the SIMD kernel.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelor::convolve {

/// One non-zero kernel weight: window row, window column and weight. The taps of a kernel
/// are listed row by row, and within a row by class (the column's distance from the row's
/// first non-zero column, modulo the kernel's vector lanes L = FloatConvolveLanes()), then
/// by column: the order in which every pixel's sums are formed (taps L columns apart are
/// summed one after the other, so that one load of the window serves the neighbouring
/// vectors of pixels). With one lane it is plain row-major order.
struct FloatTap {
  int32_t Row;     ///< 0 .. n-1
  int32_t Column;  ///< 0 .. n-1
  float Weight;
};

/// One kernel row with a non-zero weight, as the plain sums read it: the L x Depth columns
/// from FirstColumn on, class by class, Depth taps L columns apart each, their weights
/// (zeros between and beyond the row's non-zero weights: a zero product adds nothing to a
/// sum of finite samples) at Weights[class x Depth + t]; and its taps in the list.
struct FloatTapRow {
  int32_t Row;
  int32_t FirstColumn;
  int32_t Depth;
  int32_t FullClasses;  ///< classes 0 .. FullClasses-1 reach Depth taps, the others Depth - 1
  int32_t FirstTap, TapCount;
  const float* Weights;
};

/// The taps of `weights` (n x n, row-major) in the order described at FloatTap, for vectors
/// of `lanes` lanes, zero weights left out; their rows, with the padded weights they point
/// into stored in `padded`.
void OrderFloatTaps(const int* weights, int n, int lanes, std::vector<FloatTap>& taps,
                    std::vector<FloatTapRow>& rows, std::vector<float>& padded);

/// Samples a padded row must hold beyond its h left margin samples and the image width: the
/// right margin, the widest vector reads past it and the padded columns of the plain sums
/// (up to 8 x 16 beyond a row's non-zero weights).
inline constexpr int FloatRowSlack(int n) { return n + 64 + 16 * 8; }

/// What the substitution reads for every centre value, in single precision.
struct FloatProtection {
  bool Active = false;  ///< false: no substitution at all
  float Lo = 0, Hi = 1;
  float Td = 1, Tb = 1;  ///< thresholds in sample units
  float DarkFactor = 1;  ///< 1 - DarkAmount
  float BrightAmount = 0;
};

/// Pixels [X0, X1) of one image row.
struct FloatSegmentJob {
  const float* const* Rows;  ///< n window rows, each with h margin samples left of column 0
                             ///< and Width + FloatRowSlack(n) samples in all
  int Half;                  ///< h
  const FloatTap* Taps;
  int TapCount;
  const FloatTapRow* TapRows;
  int TapRowCount;
  float WeightSum;           ///< the weights added up in tap order, in single precision
  FloatProtection Protection;
  const float* MaskRow;      ///< mask values of this row (0..1), or null
  bool HasMask;              ///< with MaskRow null: the constant UniformMask
  float UniformMask;
  float* Output;             ///< image row, written in place
  int X0, X1;
  /// Lowest and highest present sample of the n window rows in every padded column the
  /// substitution test reads (from X0 to X1 + FloatExtremesReach(n)), NaN left out (a column
  /// of missing samples holds +Inf and -Inf); null without protection.
  const float* Low = nullptr;
  const float* High = nullptr;
};

/// Padded columns beyond a segment's last pixel whose window extremes the substitution test
/// reads: the window width and the rounding to whole vectors (up to 16 lanes).
inline constexpr int FloatExtremesReach(int n) { return n + 3 * 16; }

/// Window extremes of BlockRows consecutive image rows at once (BlockRows <= WindowRows):
/// Rows holds the WindowRows + BlockRows - 1 padded rows from the first row's top window row
/// down; row b's extremes go to Low and High + b * Stride, padded columns
/// [X0, X1 + FloatExtremesReach(WindowRows)).
struct FloatExtremesJob {
  const float* const* Rows;
  int WindowRows;
  int BlockRows;
  int X0, X1;
  float* Low;
  float* High;
  size_t Stride;
};

/// Computes the window extremes of a block of rows (see FloatExtremesJob).
void FloatWindowExtremes(const FloatExtremesJob& job);

/// Filters one segment with the best SIMD kernel this CPU supports.
void ConvolveFloatSegment(const FloatSegmentJob& job);

/// Whether the kernel chosen here forms each product and its addition as one fused
/// multiply-add (one rounding), as instruction sets with FMA do; else a product rounded, then
/// added.
bool FloatConvolveFuses();

/// The lanes of the kernel's vectors here (the L of the tap order).
int FloatConvolveLanes();

/// The instruction set the float kernel runs on here ("AVX2", "SSE4", ...).
const char* FloatConvolveTargetName();

}  // namespace zelor::convolve
