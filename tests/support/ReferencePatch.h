#pragma once
// The patch method written out literally, pixel by pixel in double precision, for the tests
// of the fast one.

#include "engine/PatchDenoise.h"

/// The result PatchDenoise gives for `image` (float samples of full scale `scale`), as
/// doubles, plane after plane.
std::vector<std::vector<double>> ReferencePatchDenoise(const PixelData<float>& image,
                                                       const PatchParameters& p, const SampleScale& scale);
