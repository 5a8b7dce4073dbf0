#pragma once
// The noise of an image as its reader means it: the standard deviation of one pixel's value
// about the sky behind it, measured on the background. Unlike the fine-scale estimate that
// the automatic parameters are built on (EstimateNoise), it follows smoothing truly: noise
// that a filter has made smooth but not removed still counts.

#include <vector>

#include "engine/NoiseEstimate.h"
#include "image/PixelData.h"
#include "image/SampleScale.h"

/// Estimates the background noise of `channel`, in sample units (LocalLevels stay empty).
/// The channel less its outermost 16 rows and columns (a sixteenth of a shorter side), where
/// a filter's border handling smooths less than inside, is cut into tiles of 96 to 191 pixels
/// a side (one tile for a smaller image); in each, a quadratic surface is fitted to the
/// samples by least squares with iterative clipping at 3 deviations (so that the sky's
/// gradient and curvature do not count). The reach of the noise's tail is read on the
/// negative side, which sources do not reach (the residual of rank max(3, samples / 2000)
/// from the most negative). The sources (samples 5 deviations above the surface, or beyond
/// the tail's reach when that is longer, grown by 3 pixels to take the faint wings of the
/// stars along) are then left out and the surface fitted again, unless they leave less than a
/// quarter of the tile; the tile's deviation is that of its samples within 4 deviations of
/// the surface (or the tail's reach), corrected for the cut. A smoothed noise with long tails
/// (a stretched sky's dark part) so keeps its tails instead of losing them as sources. The estimate is the root mean square
/// of the tiles' deviations: the deviation of the whole background, also where the noise
/// varies across the image. Pixels at 0 or 65535 (clipped)
/// are left out, and tiles with fewer than half their pixels or fewer than 16 left; a
/// channel with no such tile gives 0. Deterministic whatever the number of
/// threads. Reports "Estimating noise" over Height units (rows) and throws AbortProcessEvent
/// when the event asks to abort. Throws std::invalid_argument for a channel the image lacks.
NoiseSigma EstimateBackgroundNoise(PixelData<unsigned short>& image, int channel);

/// EstimateBackgroundNoise of every channel in order, under one progress run of
/// Height x NumberOfChannels units.
std::vector<NoiseSigma> EstimateBackgroundNoiseOfChannels(PixelData<unsigned short>& image);

/// The same for a float image, in the same units as EstimateNoise's of float images (fractions
/// of `scale` times 65535). Missing samples (NaN) are left out like clipped ones (at or beyond
/// the scale's Lo or Hi); the clip comes no closer than the smallest step between a tile's
/// values, so that integers on a coarse scale keep their rounding.
NoiseSigma EstimateBackgroundNoise(PixelData<float>& image, int channel, const SampleScale& scale);
std::vector<NoiseSigma> EstimateBackgroundNoiseOfChannels(PixelData<float>& image,
                                                          const SampleScale& scale);
