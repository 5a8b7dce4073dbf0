#pragma once
// The Auto command: parameters chosen from the measured noise of the open image, by the very
// estimate and rules of zelor-cli's --auto.

#include <optional>
#include <string>
#include <vector>

#include "document/CommandHost.h"
#include "document/Document.h"
#include "engine/BorderedConvolve.h"
#include "engine/NoiseEstimate.h"

/// What the Auto command chooses: the parameters and the border mode (AutoBorder).
struct AutoChoice {
  ProcessingParameters Parameters;
  BorderMode Border = BorderMode::Zero;
};

/// The automatic parameters for the open image at `strength` (within AutoStrength's range):
/// busy, the noise of every channel estimated with the progress bar (of a float document: on
/// its planes and full scale, missing samples left out), then AutoParameters (for a float
/// document without the 16-bit floor of the thresholds) and AutoBorderFor; the
/// status line then reads AutoParametersText. Nothing when no image is open, and nothing
/// after the failure is reported (as the other commands report theirs) when the estimate or
/// the choice fails. The document is not changed: the caller passes the record through the
/// parameter setters and the border mode to its check box, so the controls show them and the
/// preview goes stale.
std::optional<AutoChoice> ChooseAutoParameters(Document& document, CommandHost& host,
                                                         float strength);

/// "Auto parameters for noise sigma 12.34, 11.20, 13.05 (16-bit samples), strength 3.00":
/// one figure per channel, two decimals; ChooseAutoParameters passes the background noise
/// (EstimateBackgroundNoiseOfChannels), the figure shown everywhere as the image's noise.
std::string AutoParametersText(const std::vector<NoiseSigma>& noise, float strength);
