#pragma once
// The patch method's parameters chosen from the measured noise and the strength, so that
// --strength means the same fall of the background noise for both methods.

#include <vector>

#include "engine/NoiseEstimate.h"
#include "engine/PatchDenoise.h"

/// The patch radius of the automatic parameters: 3 x 3 patches. On the quality benchmark's
/// scenes, at equal background noise reduction, 5 x 5 patches scored 0.3 to 0.6 dB lower.
inline constexpr int AutoPatchRadius = 1;

/// The distance below which candidates count in full, of the automatic parameters (in noise
/// variances; 2 is the mean distance of two patches of the same sky). 0.5 and 1.5 scored
/// within 0.05 dB of it; with 2 the colour scenes, whose three channels make the distances
/// less scattered, reached the strength only with the least smoothing and hard weights.
inline constexpr float AutoPatchOffset = 1.0f;

/// The search radius of the automatic parameters at `strength`: the strength rounded up, 3
/// to 8 (windows at least about twice the strength in pixels a side, so that the strength is
/// reached with weights that still tell stars from sky). Radii of 1.5 and 2 times the
/// strength scored within 0.1 dB and cost up to twice the time.
int AutoSearchRadius(float strength);

/// The automatic parameters of the patch method for an image whose channels have the noise
/// `noise` (one entry per channel): Noise the channels' deviations as fractions of the full
/// scale, AutoPatchRadius, AutoSearchRadius(strength), and the smallest Smoothing (to about
/// 0.2 %) whose run lowers the background noise of white Gaussian noise by `strength` as
/// EstimateBackgroundNoise measures it (or, where the least Smoothing lowers it more, that
/// Smoothing and the largest Offset, to 0.05 %, that lowers it less), measured on a fixed
/// synthetic patch of as many channels (up to three) whose bands carry each channel's
/// LocalLevels (or its deviation alone when they are unknown), as the filter's radius is.
/// Depends only on the arguments.
/// With `curves` (one per channel, EstimateNoiseCurves) the parameters carry them (a channel
/// without points gets its deviation at every level) and the patch has each channel's
/// deviation alone. Throws std::invalid_argument for a strength outside AutoStrength's range,
/// no channels or a curve count that is neither 0 nor the channel count.
PatchParameters AutoPatchParameters(const std::vector<NoiseSigma>& noise, const std::vector<NoiseCurve>& curves,
                                    float strength);

/// The reduction of the background noise (EstimateBackgroundNoise, root mean square over the
/// channels) of white Gaussian noise that one run of `parameters` gives on the synthetic
/// 16-bit patch (96 x 96 pixels measured, within a margin the windows read), channel c with
/// noise of deviation levels[c][i] (fractions of 65535) in band i of its rows.
double PatchWhiteNoiseReduction(const PatchParameters& parameters,
                                const std::vector<std::vector<double>>& levels);
