#include "files/JPEGDecoder.h"

#include <turbojpeg.h>

#include <limits>
#include <memory>
#include <vector>

#include "files/FileBytes.h"
#include "files/FileContentsError.h"

namespace {

using Image = PixelData<unsigned short>;

struct HandleCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using DecompressHandle = std::unique_ptr<void, HandleCloser>;

constexpr std::uint64_t PixelsPerByte = 512;

}  // namespace

std::uint64_t MostJPEGPixels(std::size_t fileBytes) {
  return static_cast<std::uint64_t>(fileBytes) * PixelsPerByte;
}

Bitmap DecodeJPEG(const std::uint8_t* data, std::size_t size,
                  const std::optional<std::string>& fileName, const Image* image) {
  const auto fail = [&](std::string reason) -> Bitmap {
    throw FileContentsError(image, fileName, std::move(reason));
  };
  // The library's own text; TurboJPEG keeps it per handle.
  const auto failWithLibraryMessage = [&](tjhandle handle) -> Bitmap {
    const char* message = tjGetErrorStr2(handle);
    return fail(std::string("JPEG: ") + (message != nullptr && *message != '\0' ? message : "unknown error"));
  };

  if (size == 0) return fail("JPEG: the file is empty");
  if (size > std::numeric_limits<unsigned long>::max()) return fail("JPEG: the file is too large");
  DecompressHandle handle(tjInitDecompress());
  if (!handle) return failWithLibraryMessage(nullptr);

  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle.get(), data, static_cast<unsigned long>(size), &width, &height,
                          &subsampling, &colorspace) != 0)
    return failWithLibraryMessage(handle.get());
  if (width <= 0 || height <= 0) {
    // A file that ends before its frame header: the library pads it with an end marker and
    // only warns ("Premature end of JPEG file"), and the header then holds no size. The
    // warning says what is wrong.
    if (tjGetErrorCode(handle.get()) == TJERR_WARNING) return failWithLibraryMessage(handle.get());
    return fail("JPEG: the header gives no image size");
  }

  int pixelFormat = 0;
  int bitsPerPixel = 0;
  switch (colorspace) {
    case TJCS_GRAY:
      pixelFormat = TJPF_GRAY;
      bitsPerPixel = 8;
      break;
    case TJCS_RGB:
    case TJCS_YCbCr:
      pixelFormat = TJPF_BGR;  // the byte order of a 24-bit DIB scan line
      bitsPerPixel = 24;
      break;
    default:  // CMYK and YCCK: four channels, a colour mode the import does not take
      return Bitmap::Described(BitmapHandleType::DIB, 32, width, height);
  }

  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (pixels > MostJPEGPixels(size))
    return fail("JPEG: the header claims " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels, more than a file of " + std::to_string(size) + " bytes can hold");

  // Not zero-filled: the decoder writes every byte, and a file that stops early costs no more
  // than the pages it reached.
  const size_t pitch = static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel / 8);
  const size_t rasterSize = pitch * static_cast<size_t>(height);
  std::shared_ptr<std::uint8_t[]> raster(new std::uint8_t[rasterSize]);
  // Stop at the first warning (a warning means damaged pixels) and refuse progressive files
  // with absurdly many scans, which cost time without adding picture.
  const int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS | TJFLAG_ACCURATEDCT;
  if (tjDecompress2(handle.get(), data, static_cast<unsigned long>(size), raster.get(), width,
                    static_cast<int>(pitch), height, pixelFormat, flags) != 0)
    return failWithLibraryMessage(handle.get());

  return Bitmap::Raster(bitsPerPixel, width, height, std::move(raster), rasterSize, 0,
                        static_cast<std::ptrdiff_t>(pitch));
}

Bitmap LoadJPEGFile(const std::string& fileName, const Image* image) {
  const std::vector<std::uint8_t> file = ReadFileBytes(fileName, image);
  return DecodeJPEG(file.data(), file.size(), fileName, image);
}
