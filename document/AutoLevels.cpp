/*
 * Fills the mask levels from the image's histograms and, when the clips are refused, tries once
 * more with a shadows clip of 0, for 16-bit and float samples alike.
 */
#include "document/AutoLevels.h"

bool ComputeAutoLevels(PixelData<unsigned short>& image, ProcessingParameters& parameters, MaskLevels& levels,
                       const ProgressEvent& event) {
  ComputeLevelsHistograms(image, levels, event);
  if (ComputeMaskLevels(image, parameters, levels, event) != MaskLevelsResult::BadClipping) return false;
  // With ShadowsClip 0 the shadows index is 0, so no highlights clip can be refused again.
  parameters.ShadowsClip = 0;
  // The histograms are not computed again, because they take no clips as input.
  ComputeMaskLevels(image, parameters, levels, event);
  return true;
}

bool ComputeAutoLevels(PixelData<float>& image, const SampleScale& scale, ProcessingParameters& parameters,
                       MaskLevels& levels, const ProgressEvent& event) {
  ComputeLevelsHistograms(image, scale, levels, event);
  if (ComputeMaskLevels(image, scale, parameters, levels, event) != MaskLevelsResult::BadClipping)
    return false;
  // This overwrites the caller's own record, which the result true signals.
  parameters.ShadowsClip = 0;
  ComputeMaskLevels(image, scale, parameters, levels, event);
  return true;
}
