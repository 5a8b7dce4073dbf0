#include "views/core/DisplayBitmap.h"

#include <stdexcept>

std::unique_ptr<DisplayBitmap> CreateDisplayBitmap(PixelData<unsigned short>&, int, int, int, int,
                                                   int) {
  throw std::logic_error("CreateDisplayBitmap is not built yet");
}
