#pragma once
// The plain, literal float convolution the fast one must match bit for bit: one pixel at a
// time, the window read with bounds tests, sums in single precision in the kernel's order
// (rows top to bottom, each left to right, zero weights left out).

#include <cstdint>

#include "engine/BorderedConvolve.h"
#include "engine/Convolve.h"
#include "image/PixelData.h"
#include "image/SampleScale.h"

/// Filters the selected channels of `image` with the n x n `weights`, its values read on
/// `scale`; samples outside the image read as `border` says (Zero: 0, Missing: NaN, Mirror:
/// the mirrored sample); the mask is `*uniformMask` when given, else the image's attached
/// Mask (or none). With `fused`, each product and its addition are one fused multiply-add
/// (std::fma), as the fast pass forms them on instruction sets with FMA
/// (zelor::convolve::FloatConvolveFuses()); else the product is rounded, then added.
void ReferenceFloatConvolve(PixelData<float>& image, const int* weights, int n, uint32_t channels,
                            const EdgeProtection& protection, const SampleScale& scale,
                            const float* uniformMask, BorderMode border, bool fused);

/// Deep copy of a float image's geometry and samples.
void CopyFloatSamples(const PixelData<float>& from, PixelData<float>& to);

/// Index of the first sample whose bits differ (channel by channel), -1 when every sample's
/// bits agree (NaN included), -2 when the geometry differs.
int64_t FirstFloatDifference(const PixelData<float>& a, const PixelData<float>& b);
