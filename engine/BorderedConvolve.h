#pragma once
// The convolution with a choice of what the window reads beyond the image's edges.

#include <cstdint>

#include "engine/Convolve.h"
#include "engine/FilterKernel.h"
#include "image/PixelData.h"
#include "image/SampleScale.h"

/// What samples outside the image read as.
enum class BorderMode {
  Zero,    ///< 0 with their full weight: the edges darken (the classic behaviour)
  Mirror,  ///< the image reflected at its edge sample: x = -1 reads column 1, x = W reads W - 2
  Missing, ///< missing samples: left out, the weights renormalised over the present ones
};

/// The text of a mode ("zero", "mirror", "missing") and back; false for an unknown text.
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
/// and AbortProcessEvent is thrown for it. Missing filters a float copy of the image (its
/// mask as fractions of 65535) on the scale 0 ... 65535 with the float pass, the outside read
/// as missing samples, and puts the results back rounded half up; progress counts
/// Width x Height x channels units, and after an abort the image is left as it was.
/// Throws what Convolve throws.
void ConvolveWithBorder(PixelData<unsigned short>& image, const FilterKernel& kernel,
                        uint32_t channels, const EdgeProtection& protection, BorderMode mode,
                        const unsigned short* uniformMask);

/// The float pass (Convolve on `scale`, or with `uniformMask` ConvolveWithUniformMask) under
/// `mode`: Zero reads 0.0 outside (exactly those calls); Mirror as for 16-bit images (a
/// mirrored copy, its margins filtered too: (Width + 2h) x (Height + 2h) x channels units,
/// the image left as it was after an abort); Missing reads the outside as missing samples
/// (Width x Height x channels units, an abort as Convolve's). Throws what Convolve throws.
void ConvolveWithBorder(PixelData<float>& image, const FilterKernel& kernel, uint32_t channels,
                        const EdgeProtection& protection, const SampleScale& scale, BorderMode mode,
                        const float* uniformMask);
