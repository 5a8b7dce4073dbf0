#pragma once
// The auto levels of the image masks as the application computes them when a file opens or
// a clip changes, with the fallback for clips that the levels check refuses.

#include "engine/ProcessingParameters.h"
#include "engine/ProtectionMask.h"
#include "image/PixelData.h"
#include "image/SampleScale.h"

/// Computes the level histograms of `image` (where missing) and the mask levels of
/// `parameters` into `levels`. When the levels check refuses the clips (BadClipping), sets
/// `parameters.ShadowsClip` to 0, computes the levels again and returns true: the caller
/// then tells the user BadAutoLevelsMessage. Returns false when the clips were taken.
/// `event` reports progress and may abort; throws the engine's image exceptions.
bool ComputeAutoLevels(PixelData<unsigned short>& image, ProcessingParameters& parameters, MaskLevels& levels,
                       const ProgressEvent& event);
/// The same for a float image on its full scale `scale`: histograms of the fractions of the
/// scale, missing samples left out.
bool ComputeAutoLevels(PixelData<float>& image, const SampleScale& scale, ProcessingParameters& parameters,
                       MaskLevels& levels, const ProgressEvent& event);
