#pragma once
// The linear mapping between a parameter value and the position of its track bar, and back
// with the snapping to the parameter's step.

#include "engine/ProcessingParameters.h"

/// Position range of every parameter track bar.
inline constexpr int TrackBarMin = 0;
inline constexpr int TrackBarMax = 1000;

/// The position showing `value` on a track bar from `min` to `max` for the range low..high:
/// (value - low) x (max - min) / (high - low) + min in double precision, rounded half away
/// from zero and clamped into [min, max] (so NaN and values outside the range stay on the bar).
int ValueToTrackBar(float value, float low, float high, int min = TrackBarMin,
                    int max = TrackBarMax);
inline int ValueToTrackBar(float value, const ParameterRange& range) {
  return ValueToTrackBar(value, range.Low, range.High);
}

/// The value at `position`: (high - low) x (position - min) / (max - min) + low as a float,
/// snapped to steps of 1 / scale (rounded half away from zero) and then clamped into
/// [low, high]. A threshold bar at 0 gives 0.001 (snapping gives 0), a clip bar at 1000 gives
/// 0.999 (snapping gives 1).
float TrackBarToValue(int position, float low, float high, float scale, int min = TrackBarMin,
                      int max = TrackBarMax);
inline float TrackBarToValue(int position, const ParameterRange& range) {
  return TrackBarToValue(position, range.Low, range.High, range.TrackBarScale);
}
