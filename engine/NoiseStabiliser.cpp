/*
 * Integrates the reciprocal of a noise curve once, in the constructor, into a table of running
 * sums that starts at 0 at the curve's first level. The double lookup and the single-precision Map
 * then take the same three branches: a straight line below the table, linear interpolation inside
 * it, a straight line above it.
 */
#include "engine/NoiseStabiliser.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

NoiseStabiliser::NoiseStabiliser(const NoiseCurve& curve, const SampleScale& scale) {
  const double span = scale.Span();
  if (curve.Levels.empty() || curve.Levels.size() != curve.Deviations.size())
    throw std::invalid_argument("NoiseStabiliser: a curve of one or more points");
  // Keeps 1 / sigma finite where the curve's deviation is zero.
  const double floor = 1e-6 * span;
  auto sigmaAt = [&](double v) {  // in sample units
    const std::vector<double>& L = curve.Levels;
    const std::vector<double>& S = curve.Deviations;
    double f = scale.FractionOf(v), s;
    if (f <= L.front()) s = S.front();
    else if (f >= L.back()) s = S.back();
    else {
      // f lies strictly between the end levels here, so i - 1 is valid. Levels 0.1, 0.5 with
      // deviations 0.01, 0.03 give at f = 0.2: i = 1, t = 0.25, s = 0.015.
      const size_t i = static_cast<size_t>(std::upper_bound(L.begin(), L.end(), f) - L.begin());
      const double t = L[i] > L[i - 1] ? (f - L[i - 1]) / (L[i] - L[i - 1]) : 1.0;
      s = S[i - 1] + t * (S[i] - S[i - 1]);
    }
    return std::max(s * span, floor);
  };
  lo_ = scale.ValueOf(curve.Levels.front());
  const double hi = scale.ValueOf(curve.Levels.back());
  // One point or equal end levels would make the step zero, and the lookups divide by it.
  step_ = hi > lo_ ? (hi - lo_) / Steps : span / Steps;
  table_.resize(Steps + 1);
  table_[0] = 0;
  // Trapezoids of 1 / sigma, each step cut in four.
  for (int j = 0; j < Steps; ++j) {
    double sum = 0;
    for (int k = 0; k < 4; ++k) {
      const double a = lo_ + (j + k / 4.0) * step_, b = lo_ + (j + (k + 1) / 4.0) * step_;
      sum += (1 / sigmaAt(a) + 1 / sigmaAt(b)) * (b - a) / 2;
    }
    table_[j + 1] = table_[j] + sum;
  }
  lowSlope_ = 1 / sigmaAt(lo_);
  highSlope_ = 1 / sigmaAt(lo_ + Steps * step_);
  tableF_.assign(table_.begin(), table_.end());
  loF_ = static_cast<float>(lo_);
  inverseStepF_ = static_cast<float>(1 / step_);
  lowSlopeF_ = static_cast<float>(lowSlope_);
  highSlopeF_ = static_cast<float>(highSlope_);
}

double NoiseStabiliser::operator()(double v) const {
  // NaN fails both range tests below and would reach the cast to int, which is undefined for it.
  if (std::isnan(v)) return v;
  const double x = (v - lo_) / step_;
  if (x <= 0) return (v - lo_) * lowSlope_;
  if (x >= Steps) return table_[Steps] + (v - lo_ - Steps * step_) * highSlope_;
  const int j = static_cast<int>(x);
  return table_[j] + (x - j) * (table_[j + 1] - table_[j]);
}

float NoiseStabiliser::Map(float v) const {
  if (std::isnan(v)) return v;
  const float x = (v - loF_) * inverseStepF_;
  if (x <= 0) return (v - loF_) * lowSlopeF_;
  // Dividing by the inverse step turns the excess steps back into sample units, as the slope
  // needs.
  if (x >= static_cast<float>(Steps))
    return tableF_[Steps] + (x - static_cast<float>(Steps)) / inverseStepF_ * highSlopeF_;
  const int j = std::min(static_cast<int>(x), Steps - 1);
  return tableF_[j] + (x - static_cast<float>(j)) * (tableF_[j + 1] - tableF_[j]);
}
