#include "document/AutoCommand.h"

#include "document/CommandReport.h"
#include "engine/AssignedEvent.h"
#include "engine/AutoParameters.h"
#include "engine/BackgroundNoise.h"
#include "shell/core/NumericEntry.h"

std::optional<AutoChoice> ChooseAutoParameters(Document& document, CommandHost& host,
                                               float strength) {
  if (!document.HasImage()) return std::nullopt;
  std::vector<NoiseSigma> noise, shown;
  AutoChoice chosen;
  const bool floats = document.IsFloat();
  chosen.Border = AutoBorderFor(floats);
  {
    BusySection busy(host);
    try {
      if (floats) {
        // A float document is measured on its planes, missing samples left out, in 16-bit
        // steps of its full scale; its thresholds are not held at the 16-bit floor.
        FloatImage& image = *document.OpenFloats;
        AssignedEvent assigned(image, ProgressReceiverOf(host));
        noise = EstimateNoiseOfChannels(image, image.Scale);
        shown = EstimateBackgroundNoiseOfChannels(image, image.Scale);
      } else {
        AssignedEvent assigned(*document.OpenImage, ProgressReceiverOf(host));
        noise = EstimateNoiseOfChannels(*document.OpenImage);
        // The choice takes the fine-scale estimate; the status line shows the image's noise.
        shown = EstimateBackgroundNoiseOfChannels(*document.OpenImage);
      }
      chosen.Parameters = floats ? AutoParameters(noise, strength, true) : AutoParameters(noise, strength);
    } catch (...) {
      busy.End();
      ReportCommandException();
      return std::nullopt;
    }
  }
  try {
    host.ClearStatusLine();
    host.SetStatusText(AutoParametersText(shown, strength));
  } catch (...) {
    ReportCommandException();
  }
  return chosen;
}

std::string AutoParametersText(const std::vector<NoiseSigma>& noise, float strength) {
  std::string sigmas;
  for (const NoiseSigma& n : noise) sigmas += (sigmas.empty() ? "" : ", ") + DecimalText(n.Samples, 2);
  return "Auto parameters for noise sigma " + sigmas + " (16-bit samples), strength " +
         FloatText(strength, 2);
}
