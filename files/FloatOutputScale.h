#pragma once
// How the 16-bit samples of an image become floating-point values again in a float output
// (a FITS image of BITPIX -32 or -64, a 32-bit float TIFF): the inverse of the mapping the
// samples came by, so that a float frame goes back into a float pipeline on its own scale.

#include <cstddef>
#include <utility>
#include <vector>

#include "files/FITSInfo.h"
#include "files/FloatSampleMapping.h"

/// The inverse map of a float output, and the BSCALE/BZERO of a 16-bit FITS output. Without a
/// source a sample v becomes v / 65535. For samples a FITS file or a float or signed TIFF gave
/// it becomes the physical value again: v / 257 (bytes), v (integers taken as they were),
/// v / 65535 (values within [0, 1]) or Lo + v / 65535 x (Hi - Lo) (min-to-max), the last
/// within one 16-bit step. Samples the source flags as not finite become NaN again.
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
  /// Whether the values go back onto the physical scale of a source (any mapping) rather
  /// than v / 65535.
  bool Physical() const { return physical_; }
  /// Whether a 16-bit FITS output needs BSCALE and BZERO of its own to hold the physical
  /// values: a physical scale other than the samples themselves.
  bool Scaled() const { return physical_ && !(lo_ == 0 && hi_ == 65535); }
  /// The BSCALE and BZERO of a 16-bit FITS output whose stored (signed) values s are the
  /// samples v less 32768, so that BZERO + BSCALE x s is this map's value of v. A range of
  /// width 0 (every sample 0) gets BSCALE 1.
  std::pair<double, double> FITSScaling() const;

 private:
  static FloatOutputScale Of(int rule, double lo, double hi, const std::vector<bool>& flags,
                             size_t samples);

  bool physical_ = false;
  double lo_ = 0;
  double hi_ = 0;
  const std::vector<bool>* undefined_ = nullptr;  // null: no sample is NaN
};
