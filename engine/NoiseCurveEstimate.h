#pragma once
// How the noise of each channel varies with the level, measured on the image itself.

#include <vector>

#include "engine/NoiseStabiliser.h"
#include "image/PixelData.h"
#include "image/SampleScale.h"

/// The noise curve of each channel of `image` (full scale `scale`). The channel is cut into
/// tiles of 32 x 32 pixels (of a large frame, every k-th tile in both directions: some 1000
/// tiles); a tile's level is the median of its samples and its deviation
/// the median absolute high-pass (the centre minus the mean of its four neighbours) scaled to
/// the deviation of white Gaussian noise, as EstimateNoise measures the whole channel: stars
/// and edges fill too little of a tile to move its median. The tiles, ordered by level, are
/// cut into up to 16 groups of equal counts; each group gives a point at the median level and
/// the median deviation of its tiles (none where that is 0). Pixels with a missing or clipped
/// sample (at or beyond either end of the scale) among the five read, and tiles with fewer
/// than 256 other pixels, are left out. A channel without such tiles gets
/// an empty curve (no points). Deterministic whatever the number of threads.
std::vector<NoiseCurve> EstimateNoiseCurves(const PixelData<unsigned short>& image);
std::vector<NoiseCurve> EstimateNoiseCurves(const PixelData<float>& image, const SampleScale& scale);
