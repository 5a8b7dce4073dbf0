#pragma once
// The full scale of a float image: the two values that the parameters' fractions (thresholds,
// amounts, mask levels, clips) read as 0 and 1.

#include "image/PixelData.h"

/// Fractions f of the full scale stand for the values Lo + f x (Hi - Lo). A 16-bit image's
/// full scale is 0 ... 65535; a float image keeps the physical values of its file (ADU, flux,
/// normalised units) and carries the scale chosen for it when it was read.
struct SampleScale {
  double Lo = 0;
  double Hi = 65535;

  double Span() const { return Hi - Lo; }
  /// The fraction of the full scale that value `v` stands at.
  double FractionOf(double v) const { return (v - Lo) / (Hi - Lo); }
  /// The value that fraction `f` of the full scale stands for.
  double ValueOf(double f) const { return Lo + f * (Hi - Lo); }

  bool operator==(const SampleScale&) const = default;
};

/// The full scale of a float image: from the lower of 0 and its lowest finite sample to its
/// highest finite sample, so that the brightest pixel sits at the top and no frame, however
/// small its values (a flux-calibrated frame of 1e-16, an integer frame of a few hundred ADU),
/// sits in the bottom of the scale; 0 ... 1 for an image without finite samples, and Lo ...
/// Lo + 1 when the highest sample is not above Lo (a constant frame).
SampleScale FullScaleOf(const PixelData<float>& image);
