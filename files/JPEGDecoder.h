#pragma once
// JPEG decoding for the bitmap import, through libjpeg-turbo's TurboJPEG API.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "files/Bitmap.h"
#include "image/PixelData.h"

/// The most pixels a JPEG file of `fileBytes` bytes may claim: 512 per byte. A complete file
/// written with Huffman coding cannot hold more, since every 8 x 8 block costs it at least one
/// bit; arithmetic-coded files get the same bound as a plausibility limit. A header claiming
/// more belongs to a truncated or forged file and is refused before anything is allocated.
std::uint64_t MostJPEGPixels(std::size_t fileBytes);

/// Decodes the complete JPEG file in `data` (size `size` bytes) into a top-down bitmap: a gray
/// file gives 8 bits per pixel (one channel), a YCbCr or RGB file 24 bits in the order blue,
/// green, red. A CMYK or YCCK file gives a described DIB of 32 bits per pixel, which the import
/// refuses as a colour mode. Decoding uses the accurate integer inverse DCT and smooth chroma
/// upsampling, the defaults of `djpeg`, so both give the same pixels.
///
/// Throws FileContentsError (naming `fileName` when given, attributed to `image`) carrying
/// libjpeg-turbo's message when the data is not JPEG, is corrupt or truncated, or when the
/// library only warns: a warning means the pixels may be damaged, and a damaged image is not
/// imported. Also when the header claims more than MostJPEGPixels(size) pixels, or a
/// progressive file has an unreasonable number of scans.
Bitmap DecodeJPEG(const std::uint8_t* data, std::size_t size,
                  const std::optional<std::string>& fileName = std::nullopt,
                  const PixelData<unsigned short>* image = nullptr);

/// Reads the file `fileName` completely and decodes it with DecodeJPEG. Throws, besides the
/// exceptions of DecodeJPEG, PixelData<unsigned short>::UnableToOpenFile and FileReadError.
Bitmap LoadJPEGFile(const std::string& fileName, const PixelData<unsigned short>* image = nullptr);
