#pragma once
// The convolution with a choice of what the window reads beyond the image's edges.

#include <cstdint>

#include "engine/Convolve.h"
#include "engine/FilterKernel.h"
#include "image/PixelData.h"

/// What samples outside the image read as.
enum class BorderMode {
  Zero,    ///< 0 with their full weight: the edges darken (the classic behaviour)
  Mirror,  ///< the image reflected at its edge sample: x = -1 reads column 1, x = W reads W - 2
};

/// The text of a mode ("zero", "mirror") and back; false for an unknown text.
const char* BorderModeText(BorderMode mode);
bool ParseBorderMode(const char* text, BorderMode& mode);

/// The column (or row) that position i reads in a line of n samples when the line is mirrored
/// at its end samples, periodically for windows wider than the line; 0 for n = 1.
int MirroredIndex(int i, int n);

/// Convolve (the image's attached Mask, or with `uniformMask` a constant mask as
/// ConvolveWithUniformMask) under `mode`. Zero is exactly those calls. Mirror filters a copy of
/// the image (and of its mask) with margins of kernel.Half() mirrored samples on every side
/// and copies the selected channels back; the margins are filtered too, so progress counts
/// (Width + 2h) x (Height + 2h) x channels units. After an abort the image is left as it was
/// and AbortProcessEvent is thrown for it. Throws what Convolve throws.
void ConvolveWithBorder(PixelData<unsigned short>& image, const FilterKernel& kernel,
                        uint32_t channels, const EdgeProtection& protection, BorderMode mode,
                        const unsigned short* uniformMask);
