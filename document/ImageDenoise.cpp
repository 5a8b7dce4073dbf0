/*
 * Denoises a 16-bit or float image in place, either with a kernel filter that can use image masks
 * or with a patch method. Both DenoiseImage overloads enter one template, whose small overloaded
 * helpers pick the engine call for the sample type and, for floats, mostly pass the image's Scale
 * along. Noise is measured before any sample changes, parameters are derived from it, and the
 * filter runs last. The returned outcome records the parameters and noise used.
 */
#include "document/ImageDenoise.h"

#include "document/AutoLevels.h"
#include "engine/AutoParameters.h"
#include "engine/FilterKernel.h"
#include "engine/NoiseCurveEstimate.h"
#include "engine/NoiseReduction.h"
#include "engine/PatchAutoParameters.h"
#include "engine/ProtectionMask.h"

namespace {

// Assigns the event to an image of either kind for the scope.
template <class T>
class EventScope {
 public:
  EventScope(PixelData<T>& image, const ProgressEvent& event) : image_(image) { image_.Monitor.Event = event; }
  // Clears the event rather than putting an earlier one back, so scopes on one image must not be
  // nested. It also runs when an exception leaves the scope.
  ~EventScope() { image_.Monitor.Event = nullptr; }
  EventScope(const EventScope&) = delete;
  EventScope& operator=(const EventScope&) = delete;

 private:
  PixelData<T>& image_;
};

std::vector<NoiseSigma> FineNoise(RGBImage<unsigned short>& image) { return EstimateNoiseOfChannels(image); }
std::vector<NoiseSigma> FineNoise(FloatImage& image) { return EstimateNoiseOfChannels(image, image.Scale); }

// The unnamed image argument only selects the overload; its samples are not read.
ProcessingParameters AutoFor(const std::vector<NoiseSigma>& noise, float strength, const RGBImage<unsigned short>&) {
  return AutoParameters(noise, strength);
}
ProcessingParameters AutoFor(const std::vector<NoiseSigma>& noise, float strength, const FloatImage&) {
  return AutoParameters(noise, strength, true);
}

// The auto levels of image masks, with the fallback to a shadows clip of 0 for refused clips.
bool Levels(RGBImage<unsigned short>& image, ProcessingParameters& p, MaskLevels& levels, const ProgressEvent& event) {
  return ComputeAutoLevels(image, p, levels, event);
}
bool Levels(FloatImage& image, ProcessingParameters& p, MaskLevels& levels, const ProgressEvent& event) {
  return ComputeAutoLevels(image, image.Scale, p, levels, event);
}

int64_t Filter(RGBImage<unsigned short>& image, const FilterKernel& kernel, const ProcessingParameters& p,
               const MaskLevels& levels, const ProgressEvent& event, BorderMode border) {
  return RunNoiseReduction(image, kernel, p, levels, event, border);
}
int64_t Filter(FloatImage& image, const FilterKernel& kernel, const ProcessingParameters& p,
               const MaskLevels& levels, const ProgressEvent& event, BorderMode border) {
  return RunNoiseReduction(image, kernel, p, levels, event, border, image.Scale);
}

std::vector<NoiseCurve> Curves(RGBImage<unsigned short>& image) { return EstimateNoiseCurves(image); }
std::vector<NoiseCurve> Curves(FloatImage& image) { return EstimateNoiseCurves(image, image.Scale); }
void Patch(RGBImage<unsigned short>& image, const PatchParameters& p) { PatchDenoise(image, p); }
void Patch(FloatImage& image, const PatchParameters& p) { PatchDenoise(image, p, image.Scale); }

// The patch method as zelor-cli runs it: its parameters from the noise and its curves at the
// strength.
template <class Image>
DenoiseOutcome DenoiseByPatches(Image& image, const DenoiseSettings& settings, const ProgressEvent& event) {
  DenoiseOutcome outcome;
  outcome.Parameters = settings.Parameters;
  EventScope scope(image, event);
  outcome.Noise = FineNoise(image);
  // The curves must come from the image before Patch alters it. Without an AutoStrength the
  // strength is 3; settings.Parameters plays no part here.
  outcome.Patch = AutoPatchParameters(outcome.Noise, Curves(image), settings.AutoStrength.value_or(3.0f));
  Patch(image, outcome.Patch);
  // The cast comes first so that the product is formed in 64 bits: 1,000,000,000 samples per plane
  // in 3 channels give 3,000,000,000, too many for a 32-bit int.
  outcome.Samples = static_cast<int64_t>(image.PlaneSize()) * image.NumberOfChannels;
  return outcome;
}

template <class Image>
DenoiseOutcome Denoise(Image& image, const DenoiseSettings& settings, const ProgressEvent& event,
                       bool floatImage) {
  // The patch method returns here, so Border and the mask settings have no effect on it.
  if (settings.Method == DenoiseMethod::Patch) return DenoiseByPatches(image, settings, event);
  DenoiseOutcome outcome;
  outcome.Parameters = settings.Parameters;
  if (settings.AutoStrength) {
    {
      EventScope scope(image, event);
      outcome.Noise = FineNoise(image);
    }
    // Replaces the caller's parameters as a whole, not field by field.
    outcome.Parameters = AutoFor(outcome.Noise, *settings.AutoStrength, image);
  }
  // An explicit border wins. Otherwise a float image with an AutoStrength gets
  // AutoBorderFor(true), and one without gets Zero.
  outcome.Border = settings.Border.value_or(settings.AutoStrength ? AutoBorderFor(floatImage) : BorderMode::Zero);
  FilterKernel kernel;
  const ProcessingParameters& p = outcome.Parameters;
  kernel.Build(p.FilterRadius, p.FilterOrder, p.KernelCutoff);
  MaskLevels levels;
  // Levels takes the parameters by reference and may change them, so it has to precede Filter.
  // With masks off, levels stays as constructed.
  if (outcome.Parameters.EnableImageMasks) outcome.ShadowsClipReset = Levels(image, outcome.Parameters, levels, event);
  outcome.Samples = Filter(image, kernel, outcome.Parameters, levels, event, outcome.Border);
  return outcome;
}

}  // namespace

DenoiseOutcome DenoiseImage(RGBImage<unsigned short>& image, const DenoiseSettings& settings,
                            const ProgressEvent& event) {
  return Denoise(image, settings, event, false);
}

DenoiseOutcome DenoiseImage(FloatImage& image, const DenoiseSettings& settings, const ProgressEvent& event) {
  return Denoise(image, settings, event, true);
}
