/*
 * Converts between parameter values and track bar positions by linear interpolation; the snapping
 * on the way back means a round trip may not return the same value.
 */
#include "shell/core/TrackBarMapping.h"

#include <algorithm>
#include <cmath>

int ValueToTrackBar(float value, float low, float high, int min, int max) {
  const double p =
      (static_cast<double>(value) - low) * (max - min) / (static_cast<double>(high) - low) + min;
  // Returning early keeps NaN and huge values away from lround.
  if (!(p >= min)) return min;  // also NaN
  if (p >= max) return max;
  return std::clamp(static_cast<int>(std::lround(p)), min, max);
}

float TrackBarToValue(int position, float low, float high, float scale, int min, int max) {
  float v = static_cast<float>(
      (high - low) * static_cast<float>(position - min) / static_cast<float>(max - min) + low);
  v = std::round(v * scale) / scale;  // std::round: halves away from zero
  return std::clamp(v, low, high);
}
