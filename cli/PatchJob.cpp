/*
 * Denoises one 16-bit image in place with the patch method, choosing the parameters from the
 * image's own noise. The noise estimates feed AutoPatchParameters, whose result drives
 * PatchDenoise, so they must be taken before the samples change. Two clock readings bracket that
 * work for the Processed line, and the extra measurements for verbose output lie outside them.
 */
#include "cli/PatchJob.h"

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

}  // namespace

PatchJobResult RunPatchJob(RGBImage<unsigned short>& image, float strength, const ProgressEvent& event,
                           Console& console, const std::string& input) {
  AssignedEvent assigned(image, event);
  std::vector<NoiseSigma> before;
  // Must run before PatchDenoise overwrites the samples, and before t0 so that --verbose does not
  // lengthen the reported time.
  if (console.IsVerbose()) before = EstimateBackgroundNoiseOfChannels(image);
  // As for the filter, the Processed time covers the noise estimate, the choice and the run.
  const int64_t t0 = SystemTime100ns();
  const std::vector<NoiseSigma> noise = EstimateNoiseOfChannels(image);
  const PatchParameters parameters = AutoPatchParameters(noise, EstimateNoiseCurves(image), strength);
  console.Verbose(input + ": noise sigma " + Sigmas(noise) + " (16-bit samples); patch: " +
                  PatchParametersText(parameters));
  PatchDenoise(image, parameters);
  // Read before the second background estimate below, which is made only for the verbose line.
  const int64_t t1 = SystemTime100ns();
  if (console.IsVerbose())
    console.Verbose(input + ": background noise " + Sigmas(before) + " -> " +
                    Sigmas(EstimateBackgroundNoiseOfChannels(image)) + " (16-bit samples)");
  PatchJobResult result;
  // The cast comes before the multiplication so that the product is formed in 64 bits: 30000 x
  // 30000 samples in 3 channels make 2,700,000,000, more than a 32-bit int holds.
  result.Processed = ProcessedSamplesText(
      static_cast<int64_t>(image.PlaneSize()) * image.NumberOfChannels, t0, t1);
  // Records the strength asked for, rounded to two decimals, and not the parameters derived from
  // it.
  result.History = ApplicationTitle() + " denoise --method patch --strength " + DecimalText(strength, 2);
  return result;
}
