#pragma once
// Parameters chosen from the measured noise: edge protection in units of the noise and the
// smallest kernel that lowers the background noise by the asked factor.

#include <vector>

#include "engine/NoiseEstimate.h"
#include "engine/ProcessingParameters.h"

/// Accepted range and default of the strength: the factor by which the background noise
/// (its standard deviation) should fall.
namespace AutoStrength {
inline constexpr float Low = 1.2f;
inline constexpr float High = 8.0f;
inline constexpr float Default = 3.0f;
}  // namespace AutoStrength

/// Protection thresholds of the automatic parameters, in noise deviations. Chosen on the
/// quality benchmark: 3 to 4 deviations keep the most faint-star light for the same noise
/// reduction; below 3 the protection keeps noise, above 4 stars lose more of their peak.
inline constexpr double AutoThresholdSigmas = 3.5;

/// The automatic parameters for an image whose channels have the noise `noise` (one entry
/// per channel; the median channel decides). Every field is an ordinary parameter within its
/// range: a Gaussian kernel (order 2, default cutoff, one pass); both edge sides on, with
/// thresholds AutoThresholdSigmas x sigma (as fractions of 65535, at least 0.001) and
/// amounts 0 (a neighbour across an edge is clipped to the threshold, never replaced by
/// black or white); the uniform mask at 1.0 and no image masks. The radius is the smallest
/// one (to 0.01) whose pass lowers the deviation of white Gaussian noise by `strength`,
/// measured on a fixed synthetic patch whose bands carry that channel's LocalLevels (or its
/// sigma alone when they are unknown), so that noise varying across the image (a stretched
/// sky gradient, stronger where the thresholds are tight) is reduced by the strength too.
/// The result depends only on the arguments. Throws std::invalid_argument for a strength outside
/// AutoStrength's range or no channels.
ProcessingParameters AutoParameters(const std::vector<NoiseSigma>& noise, float strength);

/// The reduction of the deviation of white Gaussian noise of `sigma` samples (on a mid-grey
/// level) that one pass of `parameters` gives, measured on the synthetic patch.
double WhiteNoiseReduction(const ProcessingParameters& parameters, double sigma);
/// The same on a patch in bands of rows, band i with noise of deviation levels[i] samples:
/// the reduction of the deviation over the whole patch.
double WhiteNoiseReduction(const ProcessingParameters& parameters,
                           const std::vector<double>& levels);
