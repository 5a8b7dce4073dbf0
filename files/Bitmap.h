#pragma once
// The decoded raster that bitmap import converts: what a BMP or JPEG decoder hands over.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

/// DIB: a device-independent raster whose scan lines can be read. DDB stands for every layout
/// the import cannot read row by row (compressed bitmaps, OS/2 headers, and the like).
enum class BitmapHandleType { DIB, DDB };

/// A raster with top-down scan-line access. A readable bitmap (DIB, 8 or 24 bits per pixel)
/// owns its bytes; any other bitmap only describes what the file held, so that the import can
/// refuse it with the right exception. The bytes are read only; copies share them.
class Bitmap {
 public:
  /// A bitmap the import will refuse: it carries the handle type, pixel format and size only.
  static Bitmap Described(BitmapHandleType handleType, int pixelFormat, int width, int height);

  /// A readable DIB of `pixelFormat` 8 or 24 bits per pixel. Row r (0 the top row) starts at
  /// byte first + r * stride of `bytes`; a negative stride describes bottom-up storage.
  /// Throws std::invalid_argument when the size is not positive or a row would reach outside
  /// `bytes`; decoders check their headers first, so this only guards against their faults.
  static Bitmap Raster(int pixelFormat, int width, int height, std::vector<std::uint8_t> bytes,
                       std::size_t first, std::ptrdiff_t stride);
  /// The same over `size` bytes at `bytes`, which the bitmap then keeps alive.
  static Bitmap Raster(int pixelFormat, int width, int height,
                       std::shared_ptr<const std::uint8_t[]> bytes, std::size_t size,
                       std::size_t first, std::ptrdiff_t stride);

  // Read only, so that a raster can never be described larger than its bytes.
  BitmapHandleType HandleType() const { return handleType_; }
  /// Bits per pixel, as the file gave them.
  int PixelFormat() const { return pixelFormat_; }
  /// Pixels per row and rows; positive in a readable bitmap, as the file gave them otherwise.
  int Width() const { return width_; }
  int Height() const { return height_; }

  /// Whether scan lines can be taken: a DIB of 8 or 24 bits per pixel made by Raster.
  bool Readable() const { return bytes_ != nullptr; }
  /// Row `row` of a readable bitmap, 0 the top row: Width() bytes of gray (8 bits) or Width()
  /// triples blue, green, red (24 bits). `row` must lie in [0, Height()).
  const std::uint8_t* ScanLine(int row) const {
    return bytes_.get() + (static_cast<std::ptrdiff_t>(first_) + row * stride_);
  }

 private:
  BitmapHandleType handleType_ = BitmapHandleType::DDB;
  int pixelFormat_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::shared_ptr<const std::uint8_t[]> bytes_;
  std::size_t first_ = 0;
  std::ptrdiff_t stride_ = 0;
};
