#pragma once
// The arithmetic of the histogram window: 256-level histograms of every channel scaled to
// their own peaks, the points of a curve in a paint box of any size, and the level under a
// mouse position. Qt-free, so the drawing rules are tested without a window.

#include <array>
#include <vector>

#include "engine/Histogram.h"
#include "image/PixelData.h"
#include "image/SampleScale.h"

/// The histograms of one image: for each channel 256 bins divided by that channel's largest
/// bin (so its tallest bin is 1.0), and each channel's peak relative to the largest peak of all
/// channels.
struct HistogramSet {
  int Channels = 0;                             ///< 0 (nothing computed), 1 or 3
  std::array<std::vector<float>, 3> Histograms;  ///< 256 values per computed channel
  std::array<float, 3> RelativePeaks{};         ///< peak[c] / max(peak), in (0, 1]

  bool Empty() const { return Channels == 0; }
};

/// Counts every channel of `image` into 256 bins (through Table16To8, with the image's
/// progress event) and fills `set`. The arrays already in `set` are reused. Throws
/// PixelData<unsigned short>::AbortProcessEvent on an abort; `set` is then left empty, so no
/// window shows half of one image and half of another. Throws std::invalid_argument for an
/// image with other than 1 or 3 channels (set left empty).
void ComputeHistograms(PixelData<unsigned short>& image, HistogramSet& set);
/// The same with the by-value counts taken from `valueCounts` where there, counted into it
/// where not.
void ComputeHistograms(PixelData<unsigned short>& image, HistogramSet& set,
                       SampleValueCounts& valueCounts);

/// The histograms of a float image `floats` on its full scale as its rendition `rendition`
/// (what the views draw) shows it, its missing samples (NaN) left out: counted from the float
/// planes (SampleValueCounts of a float image, with the floats' progress event). Throws as the
/// one above.
void ComputeHistograms(PixelData<unsigned short>& rendition, PixelData<float>& floats,
                       const SampleScale& scale, HistogramSet& set);

/// The column of level `level` (0 .. 255) in a box `width` pixels wide:
/// round(level × width ÷ 255) in double precision, halves away from zero. Equal to the level for
/// a 255-pixel box.
int HistogramX(int level, int width);

/// The row of a bin of relative height `value` (0 .. 1) scaled by `peak` in a box `height`
/// pixels high: round((1 − peak × value) × height), the product in single precision. A value of
/// 0 lies on row `height`, just below the box; 1 × 1 on row 0.
int HistogramY(float value, float peak, int height);

/// The level under column `x` of a box `width` pixels wide: round(x × 255 ÷ width) in single
/// precision, halves away from zero, kept within 0 .. 255 (0 for an empty box).
int HistogramLevel(int x, int width);

struct CurvePoint {
  int X = 0;
  int Y = 0;
  bool operator==(const CurvePoint&) const = default;
};

/// The points of one channel's curve, level 0 first, leaving out every level whose point
/// equals the previous one (so a narrow box draws each column once). `peak` is the channel's
/// relative peak in the overlaid view and 1 otherwise.
std::vector<CurvePoint> HistogramCurve(const std::vector<float>& histogram, float peak, int width,
                                       int height);
