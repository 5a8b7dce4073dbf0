#pragma once
// What the TIFF options dialog does to the record besides copying fields: the switch of the
// resolution unit and the text naming the unit.

#include <string>

#include "image/RGBImage.h"

/// Toggles MetricResolution and converts both resolutions: inch to centimetre multiplies by
/// 1 / 2.54, centimetre to inch by 2.54, each product (in double precision) rounded to a float.
/// 0 stays 0; toggling twice gives the values back within float rounding.
void ToggleMetricResolution(RGBImage<unsigned short>::TIFFOptions& options);

/// "Units: pixel/cm" for a metric record, else "Units: pixel/inch".
std::string ResolutionUnitsText(bool metric);
