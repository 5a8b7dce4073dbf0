#pragma once
// How the 16-bit samples of an image become floating-point values again in a float output
// (a FITS image of BITPIX -32 or -64, a 32-bit float TIFF): the inverse of the mapping the
// samples came by, so that a float frame goes back into a float pipeline on its own scale.

#include <cstddef>
#include <vector>

#include "files/FITSInfo.h"
#include "files/FloatSampleMapping.h"

/// The inverse map of a float output. Without a source (or for samples that came by any rule
/// but min-to-max) a sample v becomes v / 65535; for samples a FITS file or a float TIFF gave
/// by the min-to-max rule it becomes Lo + v / 65535 x (Hi - Lo), the physical value within
/// one 16-bit step. Samples the source flags as not finite become NaN again.
class FloatOutputScale {
 public:
  /// v / 65535 for every sample, no NaN.
  FloatOutputScale() = default;
  /// The inverse of how ReadFITS mapped `source` (null: none). Its NonFiniteSamples are used
  /// only while the image written has `samples` samples in all (channels x width x height),
  /// so that an image cropped or resized since gets no NaN in the wrong places.
  static FloatOutputScale OfFITS(const FITSInfo* source, size_t samples);
  /// The inverse of how ReadTIFF mapped the float or signed samples of `source` (null or rule
  /// NotFloat: none); its NonFiniteSamples as for OfFITS.
  static FloatOutputScale OfTIFF(const FloatSampleMapping* source, size_t samples);

  /// The value of sample `v`, in double precision.
  double operator()(unsigned short v) const;
  /// Whether sample number `index` of the image (channel after channel, each plane row by
  /// row from the top, as PixelData holds them) is written as NaN.
  bool Undefined(size_t index) const { return undefined_ != nullptr && (*undefined_)[index]; }
  /// Whether a 32-bit float cannot hold the values within one 16-bit step: when they are
  /// large against the width of their range, or beyond the float range.
  bool NeedsDoubles() const;
  /// Whether the values go back onto a physical range rather than [0, 1].
  bool Physical() const { return physical_; }

 private:
  static FloatOutputScale Of(int rule, double lo, double hi, const std::vector<bool>& flags,
                             size_t samples);

  bool physical_ = false;
  double lo_ = 0;
  double hi_ = 0;
  const std::vector<bool>* undefined_ = nullptr;  // null: no sample is NaN
};
