#pragma once
// The edge-preserving convolution on float planes: the filter of the 16-bit path in the
// physical domain of the image's full scale, with missing samples (NaN) left out.

#include <cstdint>

#include "engine/Convolve.h"
#include "engine/FilterKernel.h"
#include "image/PixelData.h"
#include "image/SampleScale.h"

/// Filters the channels selected by the bit set `channels` of `image` in place with `kernel`,
/// its values read on `scale` (Lo, Hi; span = Hi - Lo):
/// - centre C, thresholds Td = DarkThreshold x span, Tb = BrightThreshold x span;
/// - dark side: D = C + Td, active when D <= Hi; a neighbour v >= D reads
///   Lo + (D - Lo) x (1 - DarkAmount);
/// - bright side: G = C - Tb, active when G > Lo; a neighbour v <= G reads
///   G + (Hi - G) x BrightAmount;
/// - both sides active: a neighbour below C takes the bright test, any other the dark test;
///   with both thresholds at 1.0 nothing is substituted (as in the 16-bit pass);
/// - missing neighbours (NaN) are left out: F = sum(w x v) / sum(w) over the present ones;
///   a missing centre stays NaN; a pixel without a present neighbour keeps its value;
/// - the attached Mask (`image.Mask`, values 0..1; 1 channel, or at least as many as the
///   image): M == 0 leaves the pixel, else the result is M x F + (1 - M) x C.
/// Results are not rounded. Every pixel's sums are formed in single precision in one fixed
/// order (kernel rows top to bottom, each left to right, zero weights left out), whatever the
/// thread count or instruction set. Samples outside the image count as 0.0 with their full
/// weight. One pass: every neighbour is read unfiltered. Reports "Performing convolution"
/// over Width x Height x channels units and throws AbortProcessEvent when the event asks to
/// abort (earlier pixels stay filtered, later ones untouched). A kernel whose weights sum to
/// 0 changes nothing. Throws InvalidMask for a mask of the wrong size or channel count,
/// std::invalid_argument for a kernel not built, thresholds and amounts outside 0..1 or a
/// scale whose span is not finite and positive.
void Convolve(PixelData<float>& image, const FilterKernel& kernel, uint32_t channels,
              const EdgeProtection& protection, const SampleScale& scale);

/// The same pass with a mask of constant value `maskValue` (clamped to 0..1, NaN as 0) on
/// every pixel and channel, as if a filled mask were attached; the image's own Mask is
/// ignored.
void ConvolveWithUniformMask(PixelData<float>& image, const FilterKernel& kernel,
                             uint32_t channels, const EdgeProtection& protection,
                             const SampleScale& scale, float maskValue);

/// The pass of Convolve (or, with `uniformMask`, of ConvolveWithUniformMask) with the samples
/// outside the image read as `outside`: 0.0 as Convolve does, or NaN, so that they count as
/// missing (left out, the weights renormalised over the present neighbours). Progress,
/// abort and errors as Convolve.
void ConvolveWithOutside(PixelData<float>& image, const FilterKernel& kernel, uint32_t channels,
                         const EdgeProtection& protection, const SampleScale& scale,
                         const float* uniformMask, float outside);
