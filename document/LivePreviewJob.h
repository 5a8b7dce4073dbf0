#pragma once
// One run of the live preview: the preview region filtered as the Preview command filters it,
// but on copies taken when the run starts (the unfiltered region, the kernel, the parameters
// and the mask levels), so that it can run beside the GUI thread while the user goes on
// changing the parameters, dragging the region or opening another image.

#include <cstdint>
#include <memory>

#include "document/Document.h"
#include "document/PreviewData.h"

struct LivePreviewJob {
  /// A copy of the unfiltered region; Run filters it in place.
  std::unique_ptr<Image> Region;
  /// Of a float document: a copy of the unfiltered float region, which Run filters on the
  /// document's full scale, Region then made its rendition; null otherwise.
  std::unique_ptr<FloatImage> RegionFloats;
  SampleScale Scale;
  FilterKernel Kernel;
  ProcessingParameters Parameters;
  MaskLevels Levels;
  BorderMode Border = BorderMode::Zero;
  /// The PreviewData generation the region was copied from.
  uint64_t Generation = 0;

  /// The job for the document's current parameters on `preview`'s unfiltered region; null
  /// while no image is open or no region has been copied.
  static std::unique_ptr<LivePreviewJob> From(const Document& document, const PreviewData& preview);

  /// Filters Region as the Preview command filters the preview region (the image masks
  /// through the mask levels and midtones, then the noise reduction). `event` is the
  /// progress event of the run: a non-zero answer throws AbortProcessEvent.
  void Run(const ProgressEvent& event);
};
