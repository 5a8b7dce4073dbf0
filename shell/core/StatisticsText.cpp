/*
 * Turns a channel's statistics and noise into display text at one of three scales. StatisticsTexts
 * copies the record into an array whose positions match StatisticsRowCaptions, so callers can pair
 * captions and texts by index; NoiseText first brings the noise to a fraction through
 * NoiseFraction. Number formatting is left to FloatText and IntegerText, which ignore the locale.
 */
#include "shell/core/StatisticsText.h"

#include <cmath>

#include "shell/core/NumericEntry.h"

namespace {

// ceil(v) as an int; a record that holds no fraction (NaN) reads 0 rather than undefined.
int CeilToInt(float v) {
  // The negated test also catches NaN, for which v > 0 is false. Values of 2e9 and above give
  // 2000000000, and those of -2e9 and below give 0, so the cast cannot overflow.
  if (!(v > -2e9f && v < 2e9f)) return v > 0 ? 2000000000 : 0;
  return static_cast<int>(std::ceil(v));
}

}  // namespace

const char* StatisticsScaleCaption(StatisticsScale scale) {
  switch (scale) {
    case StatisticsScale::Normalized: return "Normalized";
    case StatisticsScale::EightBits: return "8 bits";
    case StatisticsScale::SixteenBits: return "16 bits";
  }
  return "";
}

const std::array<const char*, 6>& StatisticsRowCaptions() {
  static const std::array<const char*, 6> captions = {
      "Mean", "Median", "Standard Deviation", "Average Deviation", "Shadows limit", "Highlights limit"};
  return captions;
}

std::array<std::string, 6> StatisticsTexts(const ChannelStatistics& record, StatisticsScale scale) {
  const float values[6] = {record.Mean,   record.Median,       record.StdDev,
                           record.AvgDev, record.ShadowsLimit, record.HighlightsLimit};
  std::array<std::string, 6> texts;
  for (int i = 0; i < 6; ++i) {
    // Positions 4 and 5 are the shadows and highlights limits; reordering the array above would
    // round the wrong rows up.
    const bool limit = i >= 4;
    switch (scale) {
      case StatisticsScale::Normalized:
        texts[i] = FloatText(values[i], 5);
        break;
      case StatisticsScale::EightBits: {
        const float scaled = 255.0f * values[i];
        texts[i] = limit ? IntegerText(CeilToInt(scaled)) : FloatText(scaled, 3);
        break;
      }
      case StatisticsScale::SixteenBits: {
        const float scaled = 65535.0f * values[i];
        texts[i] = limit ? IntegerText(CeilToInt(scaled)) : FloatText(scaled, 2);
        break;
      }
    }
  }
  return texts;
}

float NoiseFraction(const NoiseSigma& noise) { return static_cast<float>(noise.Samples / 65536.0); }

std::string NoiseText(const NoiseSigma& noise, StatisticsScale scale) {
  const float value = NoiseFraction(noise);
  switch (scale) {
    case StatisticsScale::EightBits: return FloatText(255.0f * value, 3);
    case StatisticsScale::SixteenBits: return FloatText(65535.0f * value, 2);
    case StatisticsScale::Normalized: break;
  }
  return FloatText(value, 5);
}
