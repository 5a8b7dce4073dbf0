#include "files/BMPDecoder.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "files/FileBytes.h"
#include "files/FileContentsError.h"

namespace {

using Image = PixelData<unsigned short>;

constexpr std::uint64_t FileHeaderSize = 14;

// Compression codes of the info header.
constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_BITFIELDS = 3;
constexpr std::uint32_t BI_ALPHABITFIELDS = 6;

std::uint16_t U16(const std::vector<std::uint8_t>& b, size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t U32(const std::vector<std::uint8_t>& b, size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::int32_t S32(const std::vector<std::uint8_t>& b, size_t at) {
  return static_cast<std::int32_t>(U32(b, at));
}

bool IsOS2FileType(std::uint8_t a, std::uint8_t b) {
  // Bitmap array, colour icon, colour pointer, icon and pointer files of OS/2.
  static const char* const types[] = {"BA", "CI", "CP", "IC", "PT"};
  for (const char* t : types)
    if (a == static_cast<std::uint8_t>(t[0]) && b == static_cast<std::uint8_t>(t[1])) return true;
  return false;
}

bool IsOS2InfoHeader(std::uint32_t size) {
  // 12: the core header of OS/2 1.x and Windows 2.x; 16..64: the OS/2 2.x header and its
  // truncated forms, sharing sizes with none of the Windows headers except 40, 52 and 56.
  return size == 12 || (size >= 16 && size <= 64 && size != 40 && size != 52 && size != 56);
}

bool IsWindowsInfoHeader(std::uint32_t size) {
  // BITMAPINFOHEADER, its two Adobe extensions with masks, BITMAPV4HEADER, BITMAPV5HEADER.
  return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

}  // namespace

Bitmap DecodeBMP(std::vector<std::uint8_t> file, const std::optional<std::string>& fileName,
                 const Image* image) {
  const auto fail = [&](std::string reason) -> Bitmap {
    throw FileContentsError(image, fileName, std::move(reason));
  };
  const std::uint64_t size = file.size();

  // ---- File type and header kind: what decides between the type and colour-mode refusals.
  if (size < 2) return fail("Not a Windows bitmap file (too short)");
  if (IsOS2FileType(file[0], file[1])) return Bitmap::Described(BitmapHandleType::DDB, 0, 0, 0);
  if (file[0] != 'B' || file[1] != 'M') return fail("Not a Windows bitmap file (no BM signature)");
  if (size < FileHeaderSize + 4) return fail("Bitmap file headers are truncated");
  const std::uint32_t offBits = U32(file, 10);
  const std::uint32_t headerSize = U32(file, 14);
  if (IsOS2InfoHeader(headerSize)) return Bitmap::Described(BitmapHandleType::DDB, 0, 0, 0);
  if (!IsWindowsInfoHeader(headerSize))
    return fail("Unknown bitmap header size " + std::to_string(headerSize));
  if (size < FileHeaderSize + headerSize) return fail("Bitmap file headers are truncated");

  const std::int32_t width = S32(file, 18);
  const std::int32_t height = S32(file, 22);
  const std::uint16_t planes = U16(file, 26);
  const std::uint16_t bitCount = U16(file, 28);
  const std::uint32_t compression = U32(file, 30);
  const std::uint32_t colorsUsed = U32(file, 46);

  const bool bitFields = compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS;
  if (compression != BI_RGB && !bitFields)
    return Bitmap::Described(BitmapHandleType::DDB, bitCount, width, height);
  // Bit fields are plain uncompressed 16- or 32-bit pixels: a pixel format we refuse.
  if (bitFields && bitCount != 16 && bitCount != 32)
    return fail("Bitmap bit fields with " + std::to_string(bitCount) + " bits per pixel");
  if (bitCount != 8 && bitCount != 24)
    return Bitmap::Described(BitmapHandleType::DIB, bitCount, width, height);

  // ---- Geometry, colour table and pixel data of a readable 8- or 24-bit DIB.
  if (planes != 1) return fail("Bitmap has " + std::to_string(planes) + " planes instead of 1");
  if (width <= 0) return fail("Bitmap width " + std::to_string(width) + " is not positive");
  if (height == 0 || height == std::numeric_limits<std::int32_t>::min())
    return fail("Bitmap height " + std::to_string(height) + " is out of range");
  const bool bottomUp = height > 0;
  const std::uint64_t rows = bottomUp ? static_cast<std::uint64_t>(height)
                                      : static_cast<std::uint64_t>(-static_cast<std::int64_t>(height));

  if (offBits < FileHeaderSize + headerSize)
    return fail("Bitmap pixel data offset " + std::to_string(offBits) + " lies inside the headers");
  if (offBits > size)
    return fail("Bitmap pixel data offset " + std::to_string(offBits) + " lies past the end of the file");

  // The colour table sits between the headers and the pixels; it is skipped, but a count that
  // cannot fit there marks a corrupt header.
  if (bitCount == 8 && colorsUsed > 256)
    return fail("Bitmap colour table of " + std::to_string(colorsUsed) + " entries for 8 bits per pixel");
  const std::uint64_t tableEntries = colorsUsed != 0 ? colorsUsed : (bitCount == 8 ? 256 : 0);
  if (FileHeaderSize + headerSize + tableEntries * 4 > offBits)
    return fail("Bitmap colour table of " + std::to_string(tableEntries) +
                " entries does not fit before the pixel data");

  // Rows are padded to a multiple of 4 bytes. The comparison divides, so that neither the row
  // size nor the total can overflow.
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * bitCount + 31) / 32 * 4;
  const std::uint64_t available = size - offBits;
  if (rowBytes > available || rows > available / rowBytes)
    return fail("Bitmap pixel data is truncated: " + std::to_string(rows) + " rows of " +
                std::to_string(rowBytes) + " bytes do not fit in the " + std::to_string(available) +
                " bytes after offset " + std::to_string(offBits));

  const std::uint64_t first = bottomUp ? offBits + (rows - 1) * rowBytes : offBits;
  const std::ptrdiff_t stride = bottomUp ? -static_cast<std::ptrdiff_t>(rowBytes)
                                         : static_cast<std::ptrdiff_t>(rowBytes);
  return Bitmap::Raster(bitCount, width, static_cast<int>(rows), std::move(file),
                        static_cast<std::size_t>(first), stride);
}

Bitmap LoadBMPFile(const std::string& fileName, const Image* image) {
  return DecodeBMP(ReadFileBytes(fileName, image), fileName, image);
}
