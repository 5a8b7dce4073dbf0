#include "cli/PatchJob.h"

#include <cstdio>
#include <vector>

#include "engine/AssignedEvent.h"
#include "engine/BackgroundNoise.h"
#include "engine/NoiseCurveEstimate.h"
#include "engine/NoiseEstimate.h"
#include "engine/PatchAutoParameters.h"
#include "engine/PatchDenoise.h"
#include "platform/system/SystemTime.h"
#include "shell/core/ElapsedTimeText.h"
#include "shell/core/NumericEntry.h"
#include "shell/core/Version.h"

namespace {

// The channels' noise in 16-bit samples, two decimals: "12.34, 11.20, 13.05".
std::string Sigmas(const std::vector<NoiseSigma>& noise) {
  std::string text;
  for (const NoiseSigma& n : noise) text += (text.empty() ? "" : ", ") + DecimalText(n.Samples, 2);
  return text;
}

// The same in a float image's own units (NoiseSigma counts 65535ths of its full scale).
std::string Sigmas(const std::vector<NoiseSigma>& noise, const SampleScale& scale) {
  std::string text;
  for (const NoiseSigma& n : noise) {
    char value[32];
    std::snprintf(value, sizeof value, "%.4g", n.Fraction() * scale.Span());
    text += (text.empty() ? "" : ", ") + std::string(value);
  }
  return text;
}

// The steps of the run on either kind of image.
std::vector<NoiseSigma> FineNoise(RGBImage<unsigned short>& image) { return EstimateNoiseOfChannels(image); }
std::vector<NoiseSigma> FineNoise(FloatImage& image) { return EstimateNoiseOfChannels(image, image.Scale); }
std::vector<NoiseSigma> BackgroundNoise(RGBImage<unsigned short>& image) {
  return EstimateBackgroundNoiseOfChannels(image);
}
std::vector<NoiseSigma> BackgroundNoise(FloatImage& image) {
  return EstimateBackgroundNoiseOfChannels(image, image.Scale);
}
std::vector<NoiseCurve> Curves(RGBImage<unsigned short>& image) { return EstimateNoiseCurves(image); }
std::vector<NoiseCurve> Curves(FloatImage& image) { return EstimateNoiseCurves(image, image.Scale); }
void Denoise(RGBImage<unsigned short>& image, const PatchParameters& p) { PatchDenoise(image, p); }
void Denoise(FloatImage& image, const PatchParameters& p) { PatchDenoise(image, p, image.Scale); }
std::string NoiseText(const RGBImage<unsigned short>&, const std::vector<NoiseSigma>& noise) {
  return Sigmas(noise) + " (16-bit samples)";
}
std::string NoiseText(const FloatImage& image, const std::vector<NoiseSigma>& noise) {
  return Sigmas(noise, image.Scale) + " (the file's units)";
}

template <class Image>
PatchJobResult RunPatch(Image& image, float strength, const ProgressEvent& event, Console& console,
                        const std::string& input) {
  AssignedEvent assigned(image, event);
  std::vector<NoiseSigma> before;
  if (console.IsVerbose()) before = BackgroundNoise(image);
  // As for the filter, the Processed time covers the noise estimate, the choice and the run.
  const int64_t t0 = SystemTime100ns();
  const std::vector<NoiseSigma> noise = FineNoise(image);
  const PatchParameters parameters = AutoPatchParameters(noise, Curves(image), strength);
  console.Verbose(input + ": noise sigma " + NoiseText(image, noise) + "; patch: " + PatchParametersText(parameters));
  Denoise(image, parameters);
  const int64_t t1 = SystemTime100ns();
  if (console.IsVerbose()) {
    const std::string after = NoiseText(image, BackgroundNoise(image));
    const std::string earlier = NoiseText(image, before);
    console.Verbose(input + ": background noise " + earlier.substr(0, earlier.find(" (")) + " -> " + after);
  }
  PatchJobResult result;
  result.Processed = ProcessedSamplesText(
      static_cast<int64_t>(image.PlaneSize()) * image.NumberOfChannels, t0, t1);
  result.History = ApplicationTitle() + " denoise --method patch --strength " + DecimalText(strength, 2);
  return result;
}

}  // namespace

PatchJobResult RunPatchJob(RGBImage<unsigned short>& image, float strength, const ProgressEvent& event,
                           Console& console, const std::string& input) {
  return RunPatch(image, strength, event, console, input);
}

PatchJobResult RunPatchJob(FloatImage& image, float strength, const ProgressEvent& event, Console& console,
                           const std::string& input) {
  return RunPatch(image, strength, event, console, input);
}
