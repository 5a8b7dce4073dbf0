/*
 * One pass over the planes finds the finite extremes, and all channels share the single scale made
 * from them.
 */
#include "image/SampleScale.h"

#include <algorithm>
#include <cmath>
#include <limits>

SampleScale FullScaleOf(const PixelData<float>& image) {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  for (int c = 0; c < image.NumberOfChannels; ++c) {
    const float* plane = image.Data[c];
    float planeLo = std::numeric_limits<float>::infinity();
    float planeHi = -std::numeric_limits<float>::infinity();
    for (size_t i = 0, n = image.PlaneSize(); i < n; ++i) {
      const float v = plane[i];
      if (!std::isfinite(v)) continue;
      planeLo = std::min(planeLo, v);
      planeHi = std::max(planeHi, v);
    }
    lo = std::min(lo, static_cast<double>(planeLo));
    hi = std::max(hi, static_cast<double>(planeHi));
  }
  // Without a finite sample lo is still +infinity and hi -infinity, so the comparison fails.
  if (!(lo <= hi)) return SampleScale{0, 1};
  SampleScale scale{std::min(0.0, lo), hi};
  // All zeros give 0 to 1 instead of a zero span, by which FractionOf would divide.
  if (!(scale.Hi > scale.Lo)) scale.Hi = scale.Lo + 1;
  return scale;
}
