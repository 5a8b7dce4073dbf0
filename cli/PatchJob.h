#pragma once
// The patch method's work on one file of "denoise --method patch".

#include <string>

#include "cli/Console.h"
#include "image/RGBImage.h"

/// What the patch method's run of one file leaves for the job: its "Processed ..." line and
/// the HISTORY text of a FITS output.
struct PatchJobResult {
  std::string Processed;
  std::string History;
};

/// Runs the patch method on `image` with the parameters AutoPatchParameters chooses from the
/// file's noise at `strength`, `event` assigned meanwhile. With --verbose it prints the noise,
/// the parameters and the background noise before and after (measured outside the run's
/// time), each line starting with `input`. Throws AbortProcessEvent when the event asks to
/// abort (the image untouched).
PatchJobResult RunPatchJob(RGBImage<unsigned short>& image, float strength, const ProgressEvent& event,
                           Console& console, const std::string& input);
