#pragma once
// The 16-bit display rendition of a float image: every sample as the step of 0 ... 65535 that
// its fraction of the full scale stands at. The views draw from it; every computation reads
// the float planes themselves.

#include <cmath>
#include <cstdint>

#include "image/PixelData.h"
#include "image/SampleScale.h"

/// The rendition of one float sample: (v - Lo) x (65535 / span), rounded half up and clamped
/// to 0 ... 65535; a missing sample (NaN) renders as 0. `stepsPerUnit` is 65535 / span, so
/// that a scale of 0 ... 65535 renders every integer sample as itself. The one rule shared by
/// the rendition, the histograms of float images and the levels read from them.
inline unsigned short RenditionOf(float v, double lo, double stepsPerUnit) {
  const double s = (static_cast<double>(v) - lo) * stepsPerUnit;
  if (!(s > 0)) return 0;  // also NaN
  if (s >= 65535.0) return 65535;
  const double whole = std::trunc(s);
  return static_cast<unsigned short>(static_cast<int>(whole) + (s - whole >= 0.5 ? 1 : 0));
}

/// 65535 / span of `scale`: the steps of the rendition per unit of the samples.
inline double RenditionStepsPerUnit(const SampleScale& scale) { return 65535.0 / scale.Span(); }

/// Renders every channel of `floats` into `rendition` (allocated to the same geometry; its old
/// planes are released), on the engine's workers.
void RenderFloatImage(const PixelData<float>& floats, const SampleScale& scale,
                      PixelData<unsigned short>& rendition);

/// Renders the rectangle x, y, width, height of `floats` (clamped into it as the region copy
/// constructor clamps) into `rendition`, allocated to the rectangle's size with every channel:
/// the rendition of a region copy of the floats, without the copy (the preview's part).
void RenderFloatRegion(const PixelData<float>& floats, const SampleScale& scale, int x, int y,
                       int width, int height, PixelData<unsigned short>& rendition);
