#pragma once
// Screen pictures of 16-bit images: a rectangle of any one- or three-channel PixelData turned
// into a 24-bit B,G,R raster at an integer zoom. Qt-free; a QImage (Format_BGR888) wraps the
// raster without a copy.

#include <cstdint>
#include <memory>
#include <vector>

#include "image/PixelData.h"

/// A 24-bit raster: Height rows of Width pixels, 3 bytes each in the order blue, green, red;
/// rows start every BytesPerLine bytes (a multiple of 4).
struct DisplayBitmap {
  int Width = 0;
  int Height = 0;
  int BytesPerLine = 0;
  std::vector<uint8_t> Pixels;

  uint8_t* Row(int y) { return Pixels.data() + static_cast<size_t>(y) * BytesPerLine; }
  const uint8_t* Row(int y) const { return Pixels.data() + static_cast<size_t>(y) * BytesPerLine; }
};

/// Renders the rectangle (x, y, w, h) of `source` at `zoom` (>= 1 magnifies, <= -1 reduces;
/// never 0). The rectangle is clamped to the image first. Reports "Generating bitmap data"
/// through the image's progress event; throws AbortProcessEvent (and returns nothing) when
/// the user aborts. Throws std::invalid_argument for zoom 0 or a channel count other than
/// 1 or 3.
std::unique_ptr<DisplayBitmap> CreateDisplayBitmap(PixelData<unsigned short>& source, int x, int y,
                                                   int w, int h, int zoom);
