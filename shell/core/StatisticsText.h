#pragma once
// The texts in which the statistics of a channel are shown: six values in one of three
// scales, as the statistics dialog and the command line print them.

#include <array>
#include <string>

#include "engine/NoiseEstimate.h"
#include "engine/Statistics.h"

/// The data range a statistics display uses.
enum class StatisticsScale {
  Normalized,   ///< fractions of the 16-bit range, 5 decimals
  EightBits,    ///< x 255: 3 decimals, limits as integers rounded up
  SixteenBits,  ///< x 65535: 2 decimals, limits as integers rounded up
};

/// The caption of a scale: "Normalized", "8 bits" or "16 bits".
const char* StatisticsScaleCaption(StatisticsScale scale);

/// The row captions in record order: "Mean", "Median", "Standard Deviation", "Average
/// Deviation", "Shadows limit", "Highlights limit".
const std::array<const char*, 6>& StatisticsRowCaptions();

/// The six values of `record` in record order (Mean, Median, StdDev, AvgDev, ShadowsLimit,
/// HighlightsLimit) as texts of `scale`. The scaled value is formed in single precision;
/// the two limits are rounded up in the 8- and 16-bit scales, never to the nearest value
/// (a shadows limit of 0.001 reads 0.00100, 1 and 66). A mean of 0.5 reads 0.50000, 127.500
/// and 32767.50.
std::array<std::string, 6> StatisticsTexts(const ChannelStatistics& record, StatisticsScale scale);

/// The noise of a channel as a fraction of 65536, the unit of the other statistics.
float NoiseFraction(const NoiseSigma& noise);

/// The noise of a channel as a text of `scale`, with the decimals of the deviations (the
/// scaled value formed in single precision from NoiseFraction).
std::string NoiseText(const NoiseSigma& noise, StatisticsScale scale);
