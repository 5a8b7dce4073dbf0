#pragma once
// One noise-reduction run: the filter step shared by Apply, Preview and the command line.

#include <cstdint>

#include "engine/BorderedConvolve.h"
#include "engine/Convolve.h"
#include "engine/FilterKernel.h"
#include "engine/ProcessingParameters.h"
#include "engine/ProtectionMask.h"
#include "image/PixelData.h"
#include "image/SampleScale.h"

/// The edge-protection arguments of the parameters: a disabled side gets threshold 1.0.
EdgeProtection EdgeProtectionOf(const ProcessingParameters& parameters);

/// Filters `image` in place: with image masks, for each channel c in order its own mask
/// (extract, invert, levels, midtones) and Iterations passes over channel set {c}; otherwise
/// the uniform mask and Iterations passes over all channels (set 7). `event` is assigned to
/// the image and the masks while they work and unassigned afterwards, also when an exception
/// (AbortProcessEvent among them) leaves; the image is then partly filtered. Image masks are
/// attached as the image's Mask only for their channel's passes; the Mask is null afterwards
/// on every path. The uniform mask is never stored (ConvolveWithUniformMask). Returns the
/// number of samples (Width x Height x channels). Throws std::invalid_argument for
/// Iterations below 1.
int64_t RunNoiseReduction(PixelData<unsigned short>& image, const FilterKernel& kernel,
                          const ProcessingParameters& parameters, const MaskLevels& levels,
                          const ProgressEvent& event);

/// The same run with the samples beyond the image's edges read as `border` says; with
/// BorderMode::Zero it is exactly the run above.
int64_t RunNoiseReduction(PixelData<unsigned short>& image, const FilterKernel& kernel,
                          const ProcessingParameters& parameters, const MaskLevels& levels,
                          const ProgressEvent& event, BorderMode border);

/// The run on a float image, its values read on `scale`: the run above with the float passes
/// (ConvolveWithBorder of float images) and the float masks (BuildImageMask of float images,
/// per channel in order; else the uniform mask UniformMask, clamped to 0..1, on every
/// channel). Progress, abort, the Mask pointer (null afterwards on every path) and the result
/// as for 16-bit images. Throws std::invalid_argument for Iterations below 1.
int64_t RunNoiseReduction(PixelData<float>& image, const FilterKernel& kernel,
                          const ProcessingParameters& parameters, const MaskLevels& levels,
                          const ProgressEvent& event, BorderMode border, const SampleScale& scale);
