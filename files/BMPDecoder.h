#pragma once
// A strict reader of Windows bitmap files for the bitmap import.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/Bitmap.h"
#include "image/PixelData.h"

/// Decodes a complete Windows bitmap file held in `file` and takes the bytes over: the
/// returned bitmap's scan lines point into them, so no pixel is copied.
///
/// - An uncompressed DIB (BITMAPINFOHEADER or a later header of 52, 56, 108 or 124 bytes) of
///   8 or 24 bits per pixel, stored bottom-up or top-down with rows padded to 4 bytes, gives a
///   readable bitmap. The colour table is skipped, never consulted.
/// - A DIB of another bit count (including 16 and 32 bits with bit fields) gives a described
///   bitmap of that pixel format, which the import refuses as a colour mode.
/// - Compressed layouts (RLE, JPEG or PNG inside, CMYK), OS/2 and core headers and the OS/2
///   file types give a described non-DIB bitmap, which the import refuses as a type.
///
/// Every header field is checked before use. Throws FileContentsError (naming `fileName` when
/// given, attributed to `image`) for a file that is not a bitmap file, has truncated or unknown
/// headers, a non-positive or absurd size, a colour table or pixel offset outside the file, or
/// pixel data shorter than its rows.
Bitmap DecodeBMP(std::vector<std::uint8_t> file,
                 const std::optional<std::string>& fileName = std::nullopt,
                 const PixelData<unsigned short>* image = nullptr);

/// Reads the file `fileName` completely and decodes it with DecodeBMP. Throws, besides the
/// exceptions of DecodeBMP, PixelData<unsigned short>::UnableToOpenFile and FileReadError.
Bitmap LoadBMPFile(const std::string& fileName, const PixelData<unsigned short>* image = nullptr);
