#pragma once
// One image denoised the way `zelor-cli denoise` and the Python module do it: the automatic
// parameters from the image's noise when asked, the auto levels of image masks with the
// fallback for refused clips, and the noise reduction with the border chosen for the image.

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/BorderedConvolve.h"
#include "engine/NoiseEstimate.h"
#include "engine/PatchDenoise.h"
#include "engine/ProcessingParameters.h"
#include "image/RGBImage.h"

/// The two methods: the edge-preserving filter, and non-local means over patches.
enum class DenoiseMethod { Filter, Patch };

struct DenoiseSettings {
  DenoiseMethod Method = DenoiseMethod::Filter;
  /// The filter's parameters, unless AutoStrength replaces them; the patch method always
  /// chooses its own from the image's noise at AutoStrength (3 when unset).
  ProcessingParameters Parameters;
  std::optional<float> AutoStrength; ///< the automatic parameters of the image's noise at this strength
  std::optional<BorderMode> Border;  ///< unset: AutoBorderFor the image with auto (AutoParameters.h), else zero
};

struct DenoiseOutcome {
  ProcessingParameters Parameters;  ///< what the filter ran with (the automatic ones with AutoStrength)
  PatchParameters Patch;            ///< what the patch method ran with
  BorderMode Border = BorderMode::Zero;
  std::vector<NoiseSigma> Noise;    ///< the fine-scale noise the automatic parameters came from
  bool ShadowsClipReset = false;    ///< the clips were refused: the shadows clip ran as 0
  int64_t Samples = 0;              ///< the samples filtered
};

/// Denoises `image` in place (its Monitor's event assigned to `event` for the run). Throws
/// std::invalid_argument for parameters whose kernel cannot be built, and the engine's image
/// exceptions (AbortProcessEvent among them: the image is then partly filtered).
DenoiseOutcome DenoiseImage(RGBImage<unsigned short>& image, const DenoiseSettings& settings,
                            const ProgressEvent& event);
/// The same for a float image, in the units of its full scale (image.Scale): the automatic
/// thresholds are not held at the 16-bit floor, and NaN samples are missing.
DenoiseOutcome DenoiseImage(FloatImage& image, const DenoiseSettings& settings,
                            const ProgressEvent& event);
