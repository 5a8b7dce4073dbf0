#pragma once
// The plain, literal convolution the fast one must match bit for bit: a ring of n zero-margin
// row buffers, one pixel at a time, four substitution variants, exact integer sums.

#include <cstdint>

#include "engine/Convolve.h"
#include "image/PixelData.h"

void ReferenceConvolve(PixelData<unsigned short>& image, const int* weights, int n, uint32_t channels,
                       const EdgeProtection& protection);
