#pragma once
// Fixtures of the float TIFF tests: planes of 32-bit float values with NaN and infinities
// where asked, written through libtiff or as raw samples for other programs, and the 16-bit
// samples they must load as, computed here from the values by the mapping rules themselves.

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "tests/files/TIFFTestSupport.h"

namespace float_tiff_test {

using tiff_test::Image;

/// Float samples of one image, plane by plane, rows top to bottom.
struct FloatPlanes {
  int Width = 0;
  int Height = 0;
  std::vector<std::vector<float>> Planes;

  float& At(int c, int x, int y) { return Planes[c][static_cast<size_t>(y) * Width + x]; }
  float At(int c, int x, int y) const { return Planes[c][static_cast<size_t>(y) * Width + x]; }
};

/// Values spread over [lo, hi], differing per channel, with both ends present. With
/// `nonFiniteEvery` > 0 every such sample is NaN, +Inf or -Inf in turn.
inline FloatPlanes MakeFloatPlanes(int width, int height, int channels, double lo, double hi,
                                   int nonFiniteEvery = 0, uint32_t seed = 1) {
  FloatPlanes p;
  p.Width = width;
  p.Height = height;
  uint32_t state = seed * 2654435761u + 12345u;
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
  int special = 0;
  for (int c = 0; c < channels; ++c) {
    std::vector<float> plane(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < plane.size(); ++i) {
      state = state * 1664525u + 1013904223u;
      const double fraction = (state >> 8) / double(1u << 24);
      plane[i] = static_cast<float>(lo + (hi - lo) * fraction);
      if (nonFiniteEvery > 0 && (i + c) % static_cast<size_t>(nonFiniteEvery) == 3)
        plane[i] = specials[special++ % 3];
    }
    plane[static_cast<size_t>(c) % plane.size()] = static_cast<float>(lo);
    plane[plane.size() - 1 - static_cast<size_t>(c) % plane.size()] = static_cast<float>(hi);
    p.Planes.push_back(std::move(plane));
  }
  return p;
}

/// What the finite values cover and which rule follows: 3 when they all lie in [0, 1]
/// (also when none is finite), else 4.
struct ExpectedMapping {
  int Rule = 3;
  double Lo = 0, Hi = 0;
  int64_t NonFinite = 0;
};

inline ExpectedMapping MappingOf(const FloatPlanes& p) {
  double lo = INFINITY, hi = -INFINITY;
  ExpectedMapping m;
  for (const auto& plane : p.Planes)
    for (float v : plane) {
      if (!std::isfinite(v)) {
        ++m.NonFinite;
        continue;
      }
      lo = std::min(lo, double{v});
      hi = std::max(hi, double{v});
    }
  if (lo <= hi) {
    m.Lo = lo;
    m.Hi = hi;
    m.Rule = lo >= 0 && hi <= 1 ? 3 : 4;
  }
  return m;
}

/// The 16-bit image the values must load as: round half up of v x 65535 (rule 3) or of
/// (v - lo) / (hi - lo) x 65535 (rule 4, all 0 when hi = lo), in double; NaN and Inf as 0.
inline void ExpectedImage(const FloatPlanes& p, Image& image) {
  const ExpectedMapping m = MappingOf(p);
  image.Release();
  image.Allocate(p.Width, p.Height, static_cast<int>(p.Planes.size()));
  for (size_t c = 0; c < p.Planes.size(); ++c)
    for (size_t i = 0; i < p.Planes[c].size(); ++i) {
      const double v = p.Planes[c][i];
      double scaled = 0;
      if (std::isfinite(v)) {
        if (m.Rule == 3) scaled = v * 65535;
        else if (m.Hi > m.Lo) scaled = (v - m.Lo) / (m.Hi - m.Lo) * 65535;
      }
      double whole = std::floor(scaled);
      if (scaled - whole >= 0.5) whole += 1;
      image.Data[c][i] = static_cast<unsigned short>(std::clamp(whole, 0.0, 65535.0));
    }
}

/// How libtiff is to store the floats.
struct FloatLayout {
  bool Planar = false;
  uint32_t RowsPerStrip = 3;
  int Compression = COMPRESSION_NONE;
  int Predictor = PREDICTOR_NONE;  // PREDICTOR_FLOATINGPOINT with LZW or Deflate
  bool BigEndian = false;
};

/// Writes the planes as a 32-bit IEEE float TIFF (gray or RGB) through libtiff.
inline bool WriteFloatTIFF(const std::string& path, const FloatPlanes& p, const FloatLayout& l) {
  TIFF* tif = TIFFOpen(path.c_str(), l.BigEndian ? "wb" : "wl");
  if (!tif) return false;
  const int channels = static_cast<int>(p.Planes.size());
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(p.Width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(p.Height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, l.Planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, l.Compression);
  if (l.Predictor != PREDICTOR_NONE) TIFFSetField(tif, TIFFTAG_PREDICTOR, l.Predictor);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, l.RowsPerStrip);
  const int planes = l.Planar ? channels : 1;
  const int perLine = l.Planar ? 1 : channels;
  std::vector<float> line(static_cast<size_t>(p.Width) * perLine);
  bool ok = true;
  for (int plane = 0; plane < planes; ++plane)
    for (int y = 0; y < p.Height; ++y) {
      for (int x = 0; x < p.Width; ++x)
        for (int k = 0; k < perLine; ++k) line[static_cast<size_t>(x) * perLine + k] = p.At(l.Planar ? plane : k, x, y);
      ok = ok && TIFFWriteScanline(tif, line.data(), static_cast<uint32_t>(y), static_cast<uint16_t>(plane)) >= 0;
    }
  TIFFClose(tif);
  return ok;
}

/// The samples as little-endian float32, pixel-interleaved, rows top to bottom: what
/// numpy.fromfile(path, '<f4').reshape(height, width[, 3]) reads.
inline void WriteRawFloats(const std::string& path, const FloatPlanes& p) {
  std::ofstream out(path, std::ios::binary);
  for (int y = 0; y < p.Height; ++y)
    for (int x = 0; x < p.Width; ++x)
      for (size_t c = 0; c < p.Planes.size(); ++c) {
        const float v = p.At(static_cast<int>(c), x, y);
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        const char bytes[4] = {static_cast<char>(bits), static_cast<char>(bits >> 8), static_cast<char>(bits >> 16),
                               static_cast<char>(bits >> 24)};
        out.write(bytes, 4);
      }
}

}  // namespace float_tiff_test
