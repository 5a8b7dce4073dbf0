#include "files/FloatOutputScale.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

FloatOutputScale FloatOutputScale::Of(int rule, double lo, double hi,
                                      const std::vector<bool>& flags, size_t samples) {
  FloatOutputScale scale;
  if (rule == FITSInfo::MinimumToMaximum && std::isfinite(lo) && std::isfinite(hi) && lo <= hi) {
    scale.physical_ = true;
    scale.lo_ = lo;
    scale.hi_ = hi;
  }
  if (!flags.empty() && flags.size() == samples) scale.undefined_ = &flags;
  return scale;
}

FloatOutputScale FloatOutputScale::OfFITS(const FITSInfo* source, size_t samples) {
  if (source == nullptr) return {};
  return Of(source->Rule, source->Lo, source->Hi, source->NonFiniteSamples, samples);
}

FloatOutputScale FloatOutputScale::OfTIFF(const FloatSampleMapping* source, size_t samples) {
  if (source == nullptr || source->Rule == FloatSampleMapping::NotFloat) return {};
  return Of(source->Rule, source->Lo, source->Hi, source->NonFiniteSamples, samples);
}

double FloatOutputScale::operator()(unsigned short v) const {
  const double t = v / 65535.0;
  if (!physical_) return t;
  // A range wider than the largest double is blended instead, which stays finite.
  if (!std::isfinite(hi_ - lo_)) return (1 - t) * lo_ + t * hi_;
  return lo_ + t * (hi_ - lo_);
}

bool FloatOutputScale::NeedsDoubles() const {
  if (!physical_) return false;
  // A float keeps about 24 bits: one 16-bit step is lost once the values are more than 64
  // times the width of their range.
  const double largest = std::max(std::fabs(lo_), std::fabs(hi_));
  if (largest > FLT_MAX) return true;
  return largest > 64 * (hi_ - lo_) && hi_ > lo_;
}
