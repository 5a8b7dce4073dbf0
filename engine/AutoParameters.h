#pragma once
// Parameters chosen from the measured noise: edge protection in units of the noise and the
// smallest kernel that lowers the background noise by the asked factor.

#include <vector>

#include "engine/BorderedConvolve.h"
#include "engine/NoiseEstimate.h"
#include "engine/ProcessingParameters.h"

/// Accepted range and default of the strength: the factor by which the background noise
/// (its standard deviation) should fall.
namespace AutoStrength {
inline constexpr float Low = 1.2f;
inline constexpr float High = 8.0f;
inline constexpr float Default = 3.0f;
}  // namespace AutoStrength

/// Protection thresholds of the automatic parameters, in noise deviations, and the kernel
/// order. Chosen on the quality benchmark, at equal background noise reduction: the bright
/// side (a pixel whose neighbours are darker: the core and flanks of a star) tighter, which
/// keeps more of the stars' peaks; the dark side (the sky beside a star) looser, which
/// keeps the star's light from holding back the smoothing of the sky there. On the stretched
/// scenes this gave 0.1 to 0.25 dB over 3.5 deviations on both sides (on the linear ones
/// 0.05) and kept 2 points more of the medium stars' peaks; 2.5 on the bright side or 5 on
/// the dark side scored lower; 3.25 on the bright side gave 0.02 dB over 3 on the stretched
/// scenes (on three seeds, medium stars 0.5 points lower), 3.5 and more lost it again on the
/// linear ones. Order 3 (flatter than a Gaussian) adds a few hundredths of a dB; a second pass
/// helped the gray stretched scene and hurt the others. The thresholds follow the median
/// channel's deviation: the highest, the mean or the root mean square of the channels' scored
/// no better on colour scenes whose channels differ by a factor 1.7, the lowest worse.
inline constexpr double AutoDarkThresholdSigmas = 4.0;
inline constexpr double AutoBrightThresholdSigmas = 3.25;
inline constexpr float AutoFilterOrder = 3.0f;
/// What the automatic parameters read beyond the edges: the mirrored image. Zeros darken the
/// outermost rows and columns (by a third of the sky on the edge itself), which cost 0.1 to
/// 0.2 dB on the quality benchmark's scenes; a darkened edge is never a chosen result.
inline constexpr BorderMode AutoBorder = BorderMode::Mirror;
/// What the automatic parameters read beyond the edges of an image of either kind: the mirror
/// (AutoBorder) for 8- and 16-bit images; missing samples for float images, whose outside is
/// unknown rather than dark or like the edge, so the edge pixels are averaged over what exists.
inline constexpr BorderMode AutoBorderFor(bool floatImage) { return floatImage ? BorderMode::Missing : AutoBorder; }

/// The automatic parameters for an image whose channels have the noise `noise` (one entry
/// per channel; the median channel decides). Every field is an ordinary parameter within its
/// range: a kernel of order AutoFilterOrder (default cutoff, one pass); both edge sides on,
/// with thresholds AutoDarkThresholdSigmas and AutoBrightThresholdSigmas x sigma (as
/// fractions of 65535, at least 0.001) and
/// amounts 0 (a neighbour across an edge is clipped to the threshold, never replaced by
/// black or white); the uniform mask at 1.0 and no image masks. The radius is the smallest
/// one (to 0.01) whose pass lowers the deviation of white Gaussian noise by `strength`,
/// measured on a fixed synthetic patch whose bands carry that channel's LocalLevels (or its
/// sigma alone when they are unknown), so that noise varying across the image (a stretched
/// sky gradient, stronger where the thresholds are tight) is reduced by the strength too.
/// The result depends only on the arguments. Throws std::invalid_argument for a strength outside
/// AutoStrength's range or no channels.
ProcessingParameters AutoParameters(const std::vector<NoiseSigma>& noise, float strength);

/// The automatic parameters for a 16-bit image (floatImage false: exactly the ones above) or
/// a float one, whose noise is given in the same units (fractions of its scale x 65535). For a
/// float image the thresholds are held within FloatThresholdLow ... High instead of the
/// 16-bit floor of 0.001 (they follow a noise far below one step of 65535), and the radius is
/// measured on a patch of float samples through the float filter (WhiteNoiseReduction with
/// floatPatch), its noise and thresholds scaled together to a noise of 1000 steps: the filter
/// of float samples scales with them, so a noise of one step or less is reduced by the
/// strength as a larger one is, without the rounding of 16-bit samples or of floats.
ProcessingParameters AutoParameters(const std::vector<NoiseSigma>& noise, float strength,
                                    bool floatImage);

/// The reduction of the deviation of white Gaussian noise of `sigma` samples (on a mid-grey
/// level) that one pass of `parameters` gives, measured on the synthetic patch.
double WhiteNoiseReduction(const ProcessingParameters& parameters, double sigma);
/// The same on a patch in bands of rows, band i with noise of deviation levels[i] samples:
/// the reduction of the deviation over the whole patch.
double WhiteNoiseReduction(const ProcessingParameters& parameters,
                           const std::vector<double>& levels);
/// The same measured either on 16-bit samples (floatPatch false: exactly the one above) or on
/// float samples without rounding, filtered by the float filter on the scale 0 ... 65535.
double WhiteNoiseReduction(const ProcessingParameters& parameters,
                           const std::vector<double>& levels, bool floatPatch);
