/*
 * Converts a record's resolutions in place and words their unit.
 */
#include "views/core/TIFFOptionsEditing.h"

void ToggleMetricResolution(RGBImage<unsigned short>::TIFFOptions& options) {
  options.MetricResolution = !options.MetricResolution;
  // The flag is already flipped here, so it tells the target unit: 300 pixel/inch becomes about
  // 118.11 pixel/cm.
  const double factor = options.MetricResolution ? 1.0 / 2.54 : 2.54;
  options.XResolution = static_cast<float>(options.XResolution * factor);
  options.YResolution = static_cast<float>(options.YResolution * factor);
}

std::string ResolutionUnitsText(bool metric) {
  return metric ? "Units: pixel/cm" : "Units: pixel/inch";
}
