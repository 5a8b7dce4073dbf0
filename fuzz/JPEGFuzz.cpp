// Fuzzes JPEG decoding through libjpeg-turbo and the import of what it accepts.
#include <cstddef>
#include <cstdint>

#include "files/BitmapImport.h"
#include "files/JPEGDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RGBImage<unsigned short> image;
  try {
    const Bitmap bitmap = DecodeJPEG(data, size);
    ReadBitmap(image, bitmap);
    // Touch the last sample of every plane: the planes must be as large as they claim.
    volatile unsigned short sink = 0;
    for (int c = 0; c < image.NumberOfChannels; ++c) sink = sink + image.Data[c][image.PlaneSize() - 1];
  } catch (const PixelData<unsigned short>::Exception&) {
    // A refusal of the hierarchy is the expected answer to bad input.
  }
  return 0;
}
