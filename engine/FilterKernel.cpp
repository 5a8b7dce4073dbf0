/*
 * Samples exp(-d^k / (k s)), with s = r^k, on a square grid reaching to where the profile falls to
 * the cutoff, and stores it as integers scaled to 1000. Build takes its side from SideFor, so both
 * refuse the same values.
 */
#include "engine/FilterKernel.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace {

// The scale s = r^k, narrowed to single precision once; everything else stays double.
float Scale(float radius, float order) {
  return static_cast<float>(std::pow(static_cast<double>(radius), static_cast<double>(order)));
}

bool ValidParameters(float radius, float order, float cutoff) {
  return std::isfinite(radius) && radius > 0 && std::isfinite(order) && order > 0 && cutoff > 0 && cutoff < 1;
}

}  // namespace

int FilterKernel::SideFor(float radius, float order, float cutoff) {
  if (!ValidParameters(radius, order, cutoff)) return 0;
  const float s = Scale(radius, order);
  const double k = order;
  // The profile solved for the distance where it equals the cutoff: r = 2, k = 2, c = 0.01 give s
  // = 4 and sqrt(4.605 x 8) = 6.07, hence a side of 13.
  const double cutoffRadius = std::pow(std::log(static_cast<double>(cutoff)) * (-k * s), 1.0 / k);
  // The negated test also refuses a NaN, and bounds the radius before the cast to int.
  if (!(cutoffRadius < MaxSize / 2)) return 0;
  return 2 * std::max(1, static_cast<int>(cutoffRadius)) + 1;
}

void FilterKernel::Build(float radius, float order, float cutoff) {
  if (!ValidParameters(radius, order, cutoff)) throw std::invalid_argument("Invalid filter kernel parameters");
  const int n = SideFor(radius, order, cutoff);
  if (n == 0) throw std::invalid_argument("Filter kernel too large");
  const int h = n / 2;
  const float s = Scale(radius, order);
  const double k = order;

  if (n != Size) {
    // Emptied first, so the old and new arrays never coexist.
    Weights.clear();
    Weights.shrink_to_fit();
    Weights.resize(static_cast<size_t>(n) * n);
    Size = n;
  }
  size_t at = 0;
  for (int i = -h; i <= h; ++i)
    for (int j = -h; j <= h; ++j) {
      const double d = std::sqrt(static_cast<double>(i * i + j * j));
      const double p = std::exp(-(std::pow(d, k) / s) / k);
      Weights[at++] = static_cast<int>(std::round(1000.0 * p));
    }
}

void FilterKernel::Clear() {
  Weights.clear();
  Weights.shrink_to_fit();
  Size = 0;
}

int64_t FilterKernel::Sum() const { return std::accumulate(Weights.begin(), Weights.end(), int64_t{0}); }

