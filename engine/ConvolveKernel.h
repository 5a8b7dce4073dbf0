#pragma once
// Internal to the convolution: the work of one row segment, handed to the SIMD kernel.

#include <cstddef>
#include <cstdint>

namespace zelor::convolve {

/// Window vectors of one kernel row. Vector q starts Column + 2q samples into the window;
/// its 32-bit lane i holds the two samples that are taps (o, o + 1) of the even pixel 2i
/// and taps (o - 1, o) of the odd pixel 2i + 1 (o = Column + 2q). So one vector feeds both
/// parities, the even ones with WeightsEven[q] = (w[o], w[o+1]) and the odd ones with
/// WeightsOdd[q] = (w[o-1], w[o]) (first weight in the low 16 bits; taps outside the row
/// weigh 0). After a span with FlushAfter set, the 32-bit sums move to 64 bits.
struct TapSpan {
  int32_t Row;            ///< ring row 0 .. n-1
  int32_t Column;         ///< window column of vector 0
  int32_t Count;          ///< vectors
  int32_t FlushAfter;     ///< 1: end of a run whose weights sum to at most 65535
  const int32_t* WeightsEven;
  const int32_t* WeightsOdd;
};

/// Per-centre-value limits and substitutes, in the biased sample domain (v - 32768 as int16)
/// so that signed compares and the signed pairwise multiply work on unsigned samples.
/// Inactive sides hold no-op sentinels: a bright side that substitutes 0 for 0 and a dark
/// side that substitutes 65535 for 65535.
struct CentreLimits {
  int16_t BrightLimitPlusOne;  ///< s < this: bright substitute
  int16_t BrightSubstitute;
  int16_t DarkLimitMinusOne;   ///< s > this: dark substitute
  int16_t DarkSubstitute;
};

enum Variant : int { Plain = 0, DarkOnly = 1, BrightOnly = 2, Both = 3 };

/// Samples a window row must hold beyond its h left margin samples and the image width:
/// the right margin, the widest vector reads past it and the column extremes of the
/// substitution test (four vectors of up to 64 lanes).
inline constexpr int RowSlack(int n) { return n + 4 * 64 + 8; }

/// Pixels [X0, X1) of one image row.
struct SegmentJob {
  const int16_t* const* Rows;   ///< n ring rows (biased, h zero samples left of column 0,
                                ///< Width + RowSlack(n) samples in all)
  int Half;                     ///< h
  int WindowRows;               ///< n
  int WindowColumns;            ///< columns read beyond the pixels of a pass: n + 1
  const TapSpan* Spans;
  int SpanCount;
  bool SingleRun;               ///< the whole window sums within 32 bits (one run)
  int64_t WeightSum;            ///< S, the full kernel sum
  const CentreLimits* Limits;   ///< 65536 entries, or null without protection
  const unsigned short* MaskRow;  ///< mask samples of this row, or null
  bool HasMask;                 ///< with MaskRow null: the constant UniformMask
  unsigned short UniformMask;
  unsigned short* Output;       ///< image row, written in place
  int X0, X1;
  /// Lowest and highest of the n window rows in every ring column the substitution test
  /// reads (from X0 to X1 + ExtremesReach), indexed like the rows; null: the kernel
  /// computes them for this segment itself.
  const int16_t* Low = nullptr;
  const int16_t* High = nullptr;
};

/// Ring columns beyond a segment's last pixel whose window extremes the substitution test
/// reads: the window width, two groups and the rounding to whole vectors (up to 64 lanes).
inline constexpr int ExtremesReach(int n) { return n + 1 + 4 * 64; }

/// Window extremes of BlockRows consecutive image rows at once (BlockRows <= WindowRows).
/// Rows holds the WindowRows + BlockRows - 1 ring rows from the first row's top window row
/// down; row b's extremes go to Low and High + b * Stride, ring columns [X0, X1 +
/// ExtremesReach(WindowRows)) (the union of the block's segments), as SegmentJob::Low wants.
struct ExtremesJob {
  const int16_t* const* Rows;
  int WindowRows;
  int BlockRows;
  int X0, X1;
  int16_t* Low;
  int16_t* High;
  size_t Stride;
};

/// Computes the window extremes of a block of rows (see ExtremesJob).
void WindowExtremes(const ExtremesJob& job);

/// Runs the best SIMD kernel this CPU supports.
void ConvolveSegment(const SegmentJob& job);

/// The instruction set the kernel runs on here ("AVX2", "SSE4", ...).
const char* ConvolveTargetName();

}  // namespace zelor::convolve
