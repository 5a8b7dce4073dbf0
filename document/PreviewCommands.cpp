#include "document/PreviewCommands.h"

#include <algorithm>

#include "document/CommandReport.h"
#include "engine/AssignedEvent.h"
#include "engine/FloatRendition.h"
#include "engine/NoiseReduction.h"
#include "engine/ProtectionMask.h"

namespace {

// The steps Preview and Preview Mask share: busy, the page, fresh preview data, abort mode,
// the image masks through their levels and midtones; `filter` then runs on the region.
// Returns whether the run got to its end.
template <class Filter>
bool RunPreviewSteps(Document& document, CommandHost& host, PreviewPage page,
                     PreviewMaskSet& previewMasks, Filter&& filter) {
  BusySection busy(host);
  AbortModeSection abortMode(host);
  try {
    host.ShowPreviewPage(page);
    host.BuildPreviewData(true);
    abortMode.Enter();
    const ProgressEvent event = ProgressReceiverOf(host);
    const ProcessingParameters& p = document.Parameters;
    if (p.EnableImageMasks) {
      const int channels = std::min(document.OpenImage->NumberOfChannels, 3);
      for (int c = 0; c < channels; ++c) {
        if (!previewMasks[c]) continue;
        AssignedEvent assigned(*previewMasks[c], event);
        TransformMask(*previewMasks[c], 0, document.Levels.ShadowsLevel[c], p.MidtonesBalance,
                      document.Levels.HighlightsLevel[c]);
      }
    }
    filter(event);
  } catch (...) {
    ReportCommandException();
    return false;
  }
  return true;
}

// The window shows what the run made; kept out of the run's handler so that a failure here
// is reported once and after the busy state ended.
template <class Finish>
void ShowPreviewResult(CommandHost& host, Finish&& finish) {
  try {
    host.RenderPreview(true);
    host.InvalidatePreviews();
    finish();
  } catch (...) {
    ReportCommandException();
  }
}

}  // namespace

void Preview(Document& document, CommandHost& host, std::unique_ptr<Image>& previewImage,
             PreviewMaskSet& previewMasks, std::unique_ptr<FloatImage>* previewFloats) {
  if (!document.HasImage()) return;
  // The region goes through the very filter step of Apply, which builds its masks as the
  // preview masks were built, so the preview shows what Apply will give there.
  const bool done = RunPreviewSteps(document, host, PreviewPage::ImagePreview, previewMasks,
                                    [&](const ProgressEvent& event) {
                                      if (!previewImage) return;
                                      if (document.IsFloat() && previewFloats && *previewFloats) {
                                        FloatImage& region = **previewFloats;
                                        RunNoiseReduction(region, document.Kernel,
                                                          document.Parameters, document.Levels,
                                                          event, document.Border,
                                                          document.OpenFloats->Scale);
                                        RenderFloatImage(region, document.OpenFloats->Scale,
                                                         *previewImage);
                                        return;
                                      }
                                      RunNoiseReduction(*previewImage, document.Kernel,
                                                        document.Parameters, document.Levels, event,
                                                        document.Border);
                                    });
  if (done) ShowPreviewResult(host, [&] { host.DisablePreviewButtons(); });
}

void PreviewMask(Document& document, CommandHost& host, PreviewMaskSet& previewMasks) {
  if (!document.HasImage()) return;
  const bool done = RunPreviewSteps(document, host, PreviewPage::MaskPreview, previewMasks,
                                    [](const ProgressEvent&) {});
  if (done) ShowPreviewResult(host, [&] { host.DisableMaskPreviewButton(); });
}
