/*
 * Turns 8-bit and 24-bit bitmaps into the 16-bit planes of an image. Both file readers only
 * decode, then pass their bitmap to the first ReadBitmap, so the checks, allocation, progress and
 * abort handling exist once. That function copies row by row through a lookup table indexed by the
 * source byte.
 */
#include "files/BitmapImport.h"

#include <cstdint>

#include "files/BMPDecoder.h"
#include "files/JPEGDecoder.h"
#include "image/ConversionTables.h"

namespace {

using Image = RGBImage<unsigned short>;

// One scan line of blue, green, red triples into the red, green and blue planes.
void WidenRGBRow(const std::uint8_t* line, int width, const unsigned short* table,
                 unsigned short* red, unsigned short* green, unsigned short* blue) {
  for (int x = 0; x < width; ++x) {
    // For x = 1 the triple is bytes 3 to 5: blue from 3, green from 4, red from 5.
    red[x] = table[line[3 * x + 2]];
    green[x] = table[line[3 * x + 1]];
    blue[x] = table[line[3 * x]];
  }
}

// One scan line of gray bytes into plane 0.
void WidenGrayRow(const std::uint8_t* line, int width, const unsigned short* table,
                  unsigned short* gray) {
  for (int x = 0; x < width; ++x) gray[x] = table[line[x]];
}

}  // namespace

void ReadBitmap(Image& image, const Bitmap& bitmap) {
  // The type is judged before the pixel format, and both before the image is touched.
  if (bitmap.HandleType() != BitmapHandleType::DIB) throw Image::InvalidBitmapType(&image);
  if ((bitmap.PixelFormat() != 8 && bitmap.PixelFormat() != 24) || !bitmap.Readable())
    throw Image::InvalidBitmapColorMode(&image);

  const int channels = bitmap.PixelFormat() == 24 ? 3 : 1;
  // From here the old contents are gone, so a later failure cannot restore them.
  image.Release();
  image.Allocate(bitmap.Width(), bitmap.Height(), channels);
  const unsigned short* table = Table8To16();

  const int width = bitmap.Width();
  image.Monitor.BeginProgress("Loading bitmap", bitmap.Height());
  bool aborted = false;
  for (int row = 0; row < bitmap.Height(); ++row) {
    if (image.Monitor.ProgressTick() != 0) {
      aborted = true;
      break;
    }
    const std::uint8_t* line = bitmap.ScanLine(row);
    // Both factors are widened before multiplying: 50000 rows of 50000 samples give 2.5 billion,
    // more than a 32-bit int holds.
    const size_t start = static_cast<size_t>(row) * static_cast<size_t>(width);
    if (channels == 3)
      WidenRGBRow(line, width, table, image.Data[0] + start, image.Data[1] + start,
                  image.Data[2] + start);
    else
      WidenGrayRow(line, width, table, image.Data[0] + start);
    image.BitsPerSample = 8;
  }
  if (aborted) {
    image.Release();
    throw Image::AbortProcessEvent(&image);
  }
}

void ReadBitmap(Image& image, const std::string& fileName) {
  // The load finishes before the inner call starts, so a decoding failure leaves the old pixels in
  // place.
  ReadBitmap(image, LoadBMPFile(fileName, &image));
}

void ReadJPEG(Image& image, const std::string& fileName) {
  ReadBitmap(image, LoadJPEGFile(fileName, &image));
}
