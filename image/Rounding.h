#pragma once
// The one rounding rule of sample arithmetic: integer part, plus one when the fraction is at
// least one half. Only meaningful for non-negative values.

#include <cmath>
#include <cstdint>

inline int64_t RoundHalfUp(double v) {
  const double whole = std::trunc(v);
  return static_cast<int64_t>(whole) + (v - whole >= 0.5 ? 1 : 0);
}

/// The same rule in single precision, for parameter fractions formed as float products.
inline int64_t RoundHalfUp(float v) {
  const float whole = std::trunc(v);
  return static_cast<int64_t>(whole) + (v - whole >= 0.5f ? 1 : 0);
}
