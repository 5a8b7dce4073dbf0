/*
 * Separates a preview run into taking copies and filtering them. From gathers all that the filter
 * needs, so it must be called while document and preview are not being changed; Run then touches
 * only the job's own members. Run overwrites the copied region, so a job is good for one run.
 */
#include "document/LivePreviewJob.h"

#include "engine/FloatRendition.h"
#include "engine/NoiseReduction.h"

std::unique_ptr<LivePreviewJob> LivePreviewJob::From(const Document& document,
                                                     const PreviewData& preview) {
  if (!document.HasImage() || !preview.UnfilteredImage || preview.UnfilteredImage->Empty())
    return nullptr;
  auto job = std::make_unique<LivePreviewJob>();
  const Image& region = *preview.UnfilteredImage;
  job->Region = std::make_unique<Image>(region, 0, 0, region.Width, region.Height);
  // Region is copied for float documents too, as the 16-bit image that Run renders into.
  if (document.IsFloat() && preview.UnfilteredFloats) {
    const FloatImage& floats = *preview.UnfilteredFloats;
    job->RegionFloats = std::make_unique<FloatImage>(floats, 0, 0, floats.Width, floats.Height);
    job->Scale = document.OpenFloats->Scale;
  }
  job->Kernel = document.Kernel;
  job->Parameters = document.Parameters;
  job->Border = document.Border;
  // Only the levels: the run never reads the level histograms.
  job->Levels.ShadowsLevel = document.Levels.ShadowsLevel;
  job->Levels.HighlightsLevel = document.Levels.HighlightsLevel;
  job->Generation = preview.Generation;
  return job;
}

void LivePreviewJob::Run(const ProgressEvent& event) {
  if (RegionFloats) {
    RunNoiseReduction(*RegionFloats, Kernel, Parameters, Levels, event, Border, Scale);
    // Region keeps its unfiltered samples until here; an abort during the filtering skips this
    // step.
    RenderFloatImage(*RegionFloats, Scale, *Region);
    return;
  }
  RunNoiseReduction(*Region, Kernel, Parameters, Levels, event, Border);
}
