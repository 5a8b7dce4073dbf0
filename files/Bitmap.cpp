/*
 * Builds bitmaps that either only describe a file or give access to rows in a byte buffer. The
 * vector form of Raster hands its bytes to the pointer form, which checks the geometry before
 * storing anything. ScanLine has no bounds check, so it relies on these.
 */
#include "files/Bitmap.h"

#include <stdexcept>
#include <utility>

Bitmap Bitmap::Described(BitmapHandleType handleType, int pixelFormat, int width, int height) {
  Bitmap bitmap;
  bitmap.handleType_ = handleType;
  bitmap.pixelFormat_ = pixelFormat;
  bitmap.width_ = width;
  bitmap.height_ = height;
  return bitmap;
}

Bitmap Bitmap::Raster(int pixelFormat, int width, int height, std::vector<std::uint8_t> bytes,
                      std::size_t first, std::ptrdiff_t stride) {
  // The vector moves into shared ownership as it is, without copying a byte.
  const std::size_t size = bytes.size();
  auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  // Points at the bytes but shares the count of owner, so the vector lives as long as a bitmap
  // refers to it.
  std::shared_ptr<const std::uint8_t[]> data(owner, owner->data());
  return Raster(pixelFormat, width, height, std::move(data), size, first, stride);
}

Bitmap Bitmap::Raster(int pixelFormat, int width, int height,
                      std::shared_ptr<const std::uint8_t[]> bytes, std::size_t size,
                      std::size_t first, std::ptrdiff_t stride) {
  const auto refuse = [] {
    throw std::invalid_argument("Bitmap::Raster: rows of positive size inside the bytes expected");
  };
  if ((pixelFormat != 8 && pixelFormat != 24) || width <= 0 || height <= 0 || bytes == nullptr)
    refuse();

  // Rows must not overlap, and the first and last row must lie wholly inside the bytes.
  // Sizes are compared by division so that no product can overflow.
  const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(pixelFormat / 8);
  // The first test keeps the subtraction in the second from wrapping.
  if (rowBytes > size || first > size - rowBytes) refuse();
  const std::size_t lastRow = static_cast<std::size_t>(height - 1);
  // A single row never uses the stride, so any value passes.
  if (lastRow > 0) {
    if (stride == 0 || stride < -static_cast<std::ptrdiff_t>(size) ||
        stride > static_cast<std::ptrdiff_t>(size))
      refuse();
    const std::size_t step = static_cast<std::size_t>(stride < 0 ? -stride : stride);
    if (step < rowBytes || lastRow > size / step) refuse();
    const std::size_t span = lastRow * step;
    // With 3-byte rows, size 8, first 4 and two rows, stride -4 gives span 4 and fits, while
    // stride 4 exceeds 8 - 3 - 4 = 1.
    if (stride > 0 ? span > size - rowBytes - first : span > first) refuse();
  }

  Bitmap bitmap = Described(BitmapHandleType::DIB, pixelFormat, width, height);
  bitmap.bytes_ = std::move(bytes);
  bitmap.first_ = first;
  bitmap.stride_ = stride;
  return bitmap;
}
