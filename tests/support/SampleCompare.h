#pragma once
// Copying and comparing the samples of test images.

#include <algorithm>
#include <cstdint>

#include "image/PixelData.h"

/// Deep copy of an image's geometry and samples.
inline void CopySamples(const PixelData<unsigned short>& from, PixelData<unsigned short>& to) {
  to.Allocate(from.Width, from.Height, from.NumberOfChannels);
  for (int c = 0; c < from.NumberOfChannels; ++c)
    std::copy(from.Data[c], from.Data[c] + from.PlaneSize(), to.Data[c]);
}

/// Index of the first differing sample (channel by channel), or -1 when the images hold the
/// same geometry and samples (-2 when the geometry differs).
inline int64_t FirstDifference(const PixelData<unsigned short>& a, const PixelData<unsigned short>& b) {
  if (a.Width != b.Width || a.Height != b.Height || a.NumberOfChannels != b.NumberOfChannels) return -2;
  for (int c = 0; c < a.NumberOfChannels; ++c) {
    const auto at = std::mismatch(a.Data[c], a.Data[c] + a.PlaneSize(), b.Data[c]);
    if (at.first != a.Data[c] + a.PlaneSize())
      return static_cast<int64_t>(c * a.PlaneSize()) + (at.first - a.Data[c]);
  }
  return -1;
}

inline bool SameSamples(const PixelData<unsigned short>& a, const PixelData<unsigned short>& b) {
  return FirstDifference(a, b) == -1;
}
