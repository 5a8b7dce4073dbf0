#pragma once
// Protection masks (uniform and image-derived) and the automatic mask levels.

#include <array>
#include <memory>
#include <vector>

#include "engine/Histogram.h"
#include "engine/ProcessingParameters.h"
#include "image/PixelData.h"
#include "image/SampleScale.h"

/// p x 65535 formed in single precision and rounded half up (0.8 -> 52428, 0.1 -> 6554).
/// Fractions outside 0..1 (and NaN) are clamped to 0 or 65535.
unsigned short FractionToSample(float fraction);

/// Reshapes `channel` of `mask` in place with a levels table (shadows b, highlights d) and a
/// midtones table (balance m), as lookup tables through ApplyLookupTable: a constant table
/// when b and d give the same sample, else the levels table unless b = 0 and d = 1, then the
/// midtones table unless m = 0.5. Throws std::invalid_argument for a channel the mask lacks,
/// b or d outside 0..1, or m outside (0, 1).
void TransformMask(PixelData<unsigned short>& mask, int channel, float b, float m, float d);

/// Per-channel level histograms (16384 bins, normalised to the largest bin) and mask levels.
struct MaskLevels {
  static constexpr int HistogramLength = 16384;
  std::array<std::vector<float>, 3> LevelsHistogram;  ///< empty until computed
  std::array<float, 3> ShadowsLevel{0, 0, 0};
  std::array<float, 3> HighlightsLevel{1, 1, 1};
  void Clear();
};

/// Histograms every channel of `image` into `levels` with `event` assigned to the image for
/// the calls (unassigned afterwards, also on abort). The histograms are cleared first and each
/// is stored only once complete, so after an abort only the channels before it have one.
/// Throws std::invalid_argument for an image of more than 3 channels.
void ComputeLevelsHistograms(PixelData<unsigned short>& image, MaskLevels& levels,
                             const ProgressEvent& event);
/// The same with the by-value counts taken from `valueCounts` where there, counted into it
/// where not.
void ComputeLevelsHistograms(PixelData<unsigned short>& image, MaskLevels& levels,
                             const ProgressEvent& event, SampleValueCounts& valueCounts);

enum class MaskLevelsResult { Ok, BadClipping };

/// The auto levels for every channel from ShadowsClip and HighlightsClip. Returns BadClipping
/// (and stops at that channel) when the highlights index falls below the shadows index: the
/// caller then shows "Bad auto levels clipping values", sets ShadowsClip to 0 through its
/// setter and computes again. Computes missing histograms first with `event`. Does nothing
/// (and returns Ok) for an empty image.
MaskLevelsResult ComputeMaskLevels(PixelData<unsigned short>& image,
                                   const ProcessingParameters& parameters, MaskLevels& levels,
                                   const ProgressEvent& event);

/// A three-channel mask of the image's size filled with FractionToSample(uniformMask).
std::unique_ptr<PixelData<unsigned short>> BuildUniformMask(const PixelData<unsigned short>& image,
                                                            float uniformMask,
                                                            const ProgressEvent& event);
/// ExtractChannel(c), Invert, TransformMask(0, ShadowsLevel[c], midtones, HighlightsLevel[c]),
/// with `event` assigned to the mask for those steps. Throws std::invalid_argument for a
/// channel beyond the image's or beyond 2.
std::unique_ptr<PixelData<unsigned short>> BuildImageMask(const PixelData<unsigned short>& image,
                                                          int channel, const MaskLevels& levels,
                                                          float midtonesBalance,
                                                          const ProgressEvent& event);

/// The mask of BuildImageMask, computed without progress (so it can be built ahead, while
/// other work reports): the same samples. Runs its parallel loops in the arena it is called
/// in. Throws std::invalid_argument as BuildImageMask does.
std::unique_ptr<PixelData<unsigned short>> ComputeImageMask(const PixelData<unsigned short>& image,
                                                            int channel, const MaskLevels& levels,
                                                            float midtonesBalance);
/// The event calls BuildImageMask makes for `mask` of that channel, with nothing left to
/// compute: `event` assigned to the mask for them; throws AbortProcessEvent for the mask at
/// the call that asks to abort, as BuildImageMask does.
void ReportImageMaskProgress(PixelData<unsigned short>& mask, int channel, const MaskLevels& levels,
                             float midtonesBalance, const ProgressEvent& event);

// ---- Float images: fractions of the image's full scale, missing samples (NaN) ignored ----

/// Histograms every channel of the float `image` as ComputeLevelsHistograms does for 16-bit
/// images: a sample of fraction f = scale.FractionOf(v) (clamped to 0..1) goes into bin
/// round_half_up(f x 16383); NaN samples are left out (their units still count). Progress
/// "Calculating histograms" over Width x Height units per channel; cleared first, each
/// histogram stored only once complete. Throws std::invalid_argument for more than 3 channels.
void ComputeLevelsHistograms(PixelData<float>& image, const SampleScale& scale, MaskLevels& levels,
                             const ProgressEvent& event);

/// The auto levels of the float image from its histograms (computed first where missing),
/// by the rules of the 16-bit ComputeMaskLevels.
MaskLevelsResult ComputeMaskLevels(PixelData<float>& image, const SampleScale& scale,
                                   const ProcessingParameters& parameters, MaskLevels& levels,
                                   const ProgressEvent& event);

/// A three-channel float mask of the image's size filled with `uniformMask` clamped to 0..1
/// (NaN as 0); the progress of the 16-bit BuildUniformMask ("Filling image").
std::unique_ptr<PixelData<float>> BuildUniformMask(const PixelData<float>& image, float uniformMask,
                                                   const ProgressEvent& event);

/// The float mask (one channel, values 0..1) of channel `channel`: x = 1 - f with f the
/// sample's fraction of `scale` (clamped to 0..1), then the levels curve (0 at or below
/// ShadowsLevel b, 1 at or above HighlightsLevel d, (x - b) / (d - b) between) unless b = 0 and
/// d = 1, then the midtones curve (two straight segments through (0, 0), (m, 1/2), (1, 1),
/// clamped to 0..1) unless m = 0.5; a constant b where b and d give the same 16-bit sample.
/// Missing samples get mask 0. In double precision, stored as float: no 16-bit steps. The
/// event calls of the 16-bit BuildImageMask ("Inverting image", then one "Applying
/// transformation" per curve, each over Width x Height units); throws AbortProcessEvent for
/// the mask at the call that asks to abort. Throws std::invalid_argument as the 16-bit one.
std::unique_ptr<PixelData<float>> BuildImageMask(const PixelData<float>& image, const SampleScale& scale,
                                                 int channel, const MaskLevels& levels,
                                                 float midtonesBalance, const ProgressEvent& event);

/// The mask of the float BuildImageMask, computed without progress; runs its parallel loops in
/// the arena it is called in.
std::unique_ptr<PixelData<float>> ComputeImageMask(const PixelData<float>& image, const SampleScale& scale,
                                                   int channel, const MaskLevels& levels,
                                                   float midtonesBalance);
/// The event calls the float BuildImageMask makes for `mask` of that channel.
void ReportImageMaskProgress(PixelData<float>& mask, int channel, const MaskLevels& levels,
                             float midtonesBalance, const ProgressEvent& event);
