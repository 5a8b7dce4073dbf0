#pragma once
// Internal to the float convolution: the work of one row segment, handed to the SIMD kernel.

#include <cstddef>
#include <cstdint>

namespace zelor::convolve {

/// One non-zero kernel weight: window row, window column and weight. The taps of a kernel
/// are listed row by row, each row left to right: the order in which every pixel's sums are
/// formed.
struct FloatTap {
  int32_t Row;     ///< 0 .. n-1
  int32_t Column;  ///< 0 .. n-1
  float Weight;
};

/// Samples a padded row must hold beyond its h left margin samples and the image width: the
/// right margin and the widest vector reads past it.
inline constexpr int FloatRowSlack(int n) { return n + 64; }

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

/// The instruction set the float kernel runs on here ("AVX2", "SSE4", ...).
const char* FloatConvolveTargetName();

}  // namespace zelor::convolve
