#pragma once
// Screen pictures of 16-bit images: a rectangle of any one- or three-channel PixelData turned
// into a 24-bit B,G,R raster at an integer zoom. Qt-free; a QImage (Format_BGR888) wraps the
// raster without a copy.

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <memory>
#include <vector>

#include "image/PixelData.h"

/// Raster memory: large blocks sit on huge-page boundaries and ask for huge pages, so that
/// filling a fresh raster costs one page fault per 2 MiB instead of one per 4 KiB (a raster
/// is made for every paint).
void* AllocateRaster(size_t bytes);
void FreeRaster(void* block, size_t bytes);

/// An allocator of raster memory that leaves new bytes uninitialised: every byte of a raster
/// is written by the renderer, so zero-filling it first would only double the memory traffic.
template <class T>
struct UninitialisedAllocator {
  using value_type = T;
  UninitialisedAllocator() = default;
  template <class U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(AllocateRaster(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { FreeRaster(p, n * sizeof(T)); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const UninitialisedAllocator<U>&) const {
    return true;
  }
};

/// A 24-bit raster: Height rows of Width pixels, 3 bytes each in the order blue, green, red;
/// rows start every BytesPerLine bytes (a multiple of 4). The padding bytes at the end of a
/// row are zero.
struct DisplayBitmap {
  int Width = 0;
  int Height = 0;
  int BytesPerLine = 0;
  std::vector<uint8_t, UninitialisedAllocator<uint8_t>> Pixels;

  uint8_t* Row(int y) { return Pixels.data() + static_cast<size_t>(y) * BytesPerLine; }
  const uint8_t* Row(int y) const { return Pixels.data() + static_cast<size_t>(y) * BytesPerLine; }
};

/// The tables that turn 16-bit samples into screen bytes, 65536 entries each: Channel[0] for
/// red, [1] green, [2] blue. A one-channel image reads Channel[0] only. The tables are not
/// owned and must stay alive while a rendering reads them.
struct DisplayTables {
  std::array<const uint8_t*, 3> Channel;
};

/// The low bytes of Table16To8 as a byte table: the linear view.
const uint8_t* LinearDisplayTable();
/// LinearDisplayTable for every channel.
DisplayTables LinearDisplayTables();

/// Renders the rectangle (x, y, w, h) of `source` at `zoom` (>= 1 magnifies: each source
/// pixel becomes zoom x zoom screen pixels; <= -1 reduces: each f x f block, f = min(w, h,
/// -zoom), becomes one screen pixel, its mean rounded half up). The rectangle is clamped to
/// the image first (x, y, then w, h; lower bound first), so at least one pixel is rendered.
/// Every sample goes through Table16To8; a one-channel image is drawn gray.
///
/// Reports "Generating bitmap data" through the image's progress event, one tick per source
/// row when magnifying and per screen row when reducing; throws AbortProcessEvent (and
/// returns nothing) when the event asks to abort. Rows are rendered in parallel on the
/// engine's threads (between two event calls when an event is assigned). The image is never
/// changed. Throws std::invalid_argument for zoom 0, an empty image, or a channel count
/// other than 1 or 3.
std::unique_ptr<DisplayBitmap> CreateDisplayBitmap(PixelData<unsigned short>& source, int x, int y,
                                                   int w, int h, int zoom);

/// The same rendering with `tables` in place of Table16To8: every sample of channel c (every
/// block mean, when reducing) becomes tables.Channel[c][sample]. With LinearDisplayTables it
/// is the rendering above, byte for byte. Throws std::invalid_argument for a missing table.
std::unique_ptr<DisplayBitmap> CreateDisplayBitmap(PixelData<unsigned short>& source, int x, int y,
                                                   int w, int h, int zoom, const DisplayTables& tables);
