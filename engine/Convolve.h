#pragma once
// The edge-preserving convolution: the inner loop of the noise reduction.

#include <cstdint>

#include "engine/FilterKernel.h"
#include "image/PixelData.h"

/// Edge-protection arguments of one pass. A threshold of 1.0 disables its side.
struct EdgeProtection {
  float DarkThreshold = 1.0f;
  float DarkAmount = 0.0f;
  float BrightThreshold = 1.0f;
  float BrightAmount = 0.0f;
};

/// Filters the channels selected by the bit set `channels` of `image` in place with the
/// n x n `weights` (each 0..1000), with dark- and bright-side edge protection and the
/// image's attached Mask (1 channel, or at least as many as the image; null for none).
/// Samples outside the image count as 0 with their full weight. One pass: every neighbour
/// is read unfiltered. Reports "Performing convolution" over Width x Height x channels units
/// and throws AbortProcessEvent when the event asks to abort (earlier pixels stay filtered,
/// later ones untouched). A kernel whose weights sum to 0 changes nothing.
/// Throws InvalidMask for a mask of the wrong size or channel count, std::invalid_argument
/// for an even n, weights outside 0..1000 or thresholds and amounts outside 0..1.
void Convolve(PixelData<unsigned short>& image, const int* weights, int n, uint32_t channels,
              const EdgeProtection& protection);
void Convolve(PixelData<unsigned short>& image, const FilterKernel& kernel, uint32_t channels,
              const EdgeProtection& protection);

/// The same pass with a mask of constant value `maskValue` on every pixel and channel, as if
/// a filled mask were attached (results and progress identical), without storing the mask.
/// The image's own Mask is ignored.
void ConvolveWithUniformMask(PixelData<unsigned short>& image, const FilterKernel& kernel,
                             uint32_t channels, const EdgeProtection& protection,
                             unsigned short maskValue);
