#pragma once
// Values in units of the local noise: the map that makes noise whose deviation varies with
// the level (photon noise of linear data, the stretch of stretched data) the same everywhere.

#include <vector>

#include "image/SampleScale.h"

/// How the noise of one channel varies with the level: deviations at ascending levels, both
/// as fractions of the full scale. Between two points the deviation runs linearly; below the
/// first and above the last it stays at their values. One point: noise of one deviation.
struct NoiseCurve {
  std::vector<double> Levels;
  std::vector<double> Deviations;
  bool operator==(const NoiseCurve&) const = default;
};

/// The map g(v) = integral of 1 / sigma(u) du, whose differences are differences of v in
/// units of the noise there: two samples of the same sky differ by about one unit of g
/// whatever their level. Tabulated on Steps equal steps between the curve's first and last
/// levels and interpolated linearly; beyond them g runs on with the end deviations. The
/// curve's fractions are of `scale`; v and the deviations are in its units. Deviations below
/// a millionth of the span count as that.
class NoiseStabiliser {
 public:
  static constexpr int Steps = 4096;
  NoiseStabiliser(const NoiseCurve& curve, const SampleScale& scale);
  /// g(v); NaN stays NaN.
  double operator()(double v) const;
  /// The same in single precision from the same table, for the kernels.
  float Map(float v) const;

 private:
  double lo_ = 0, step_ = 1, lowSlope_ = 1, highSlope_ = 1;
  std::vector<double> table_;
  std::vector<float> tableF_;
  float loF_ = 0, inverseStepF_ = 1, lowSlopeF_ = 1, highSlopeF_ = 1;
};
