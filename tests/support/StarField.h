#pragma once
// Deterministic synthetic test images: a noisy star field and plain random samples.

#include <cstdint>

#include "image/RGBImage.h"

/// Dark sky background with Gaussian noise, a few thousand stars of varied brightness and
/// width (saturated cores among them), and a faint nebula. Same seed, same image.
void MakeNoisyStarField(RGBImage<unsigned short>& image, int width, int height, int channels,
                        uint64_t seed = 1);

/// Uniformly random samples in [low, high].
void MakeRandomImage(PixelData<unsigned short>& image, int width, int height, int channels,
                     uint64_t seed, unsigned low = 0, unsigned high = 65535);
