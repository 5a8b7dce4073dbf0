#pragma once
// The plain noise estimate the fast one must match exactly: one channel at a time, one pixel
// at a time, a 65536-bin count of |high-pass| walked bin by bin, and the tiles' means
// summed tile by tile.

#include <vector>

#include "engine/NoiseEstimate.h"
#include "image/PixelData.h"

/// What EstimateNoise(image, channel) returns, without progress events.
NoiseSigma ReferenceNoise(const PixelData<unsigned short>& image, int channel);
