/*
 * Fills each lookup table on its first call and returns the same static array afterwards, so
 * callers must not free it.
 */
#include "image/ConversionTables.h"

#include <array>
#include <cmath>

#include "image/Rounding.h"

const unsigned short* Table8To16() {
  static const auto table = [] {
    std::array<unsigned short, 256> t{};
    for (unsigned v = 0; v < 256; ++v) t[v] = static_cast<unsigned short>(RoundHalfUp(v * 257.0));
    return t;
  }();
  return table.data();
}

const unsigned short* Table16To8() {
  static const auto table = [] {
    std::array<unsigned short, 65536> t{};
    // 128 / 257 is about 0.498 and gives 0; 129 / 257 is about 0.502 and gives 1.
    for (unsigned v = 0; v < 65536; ++v)
      t[v] = static_cast<unsigned short>(RoundHalfUp(v * (1.0 / 257.0)) & 0xFF);
    return t;
  }();
  return table.data();
}
