#include "files/FloatOutputScale.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

FloatOutputScale FloatOutputScale::Of(int rule, double lo, double hi,
                                      const std::vector<bool>& flags, size_t samples) {
  FloatOutputScale scale;
  // lo_ and hi_ are the values of samples 0 and 65535.
  if (rule == FITSInfo::MinimumToMaximum && std::isfinite(lo) && std::isfinite(hi) && lo <= hi) {
    scale.physical_ = true;
    scale.lo_ = lo;
    scale.hi_ = hi;
  } else if (rule == FITSInfo::Bytes || rule == FITSInfo::Unchanged || rule == FITSInfo::UnitRange) {
    scale.physical_ = true;
    scale.hi_ = rule == FITSInfo::Bytes ? 255 : rule == FITSInfo::Unchanged ? 65535 : 1;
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
  if (hi_ == 65535 && lo_ == 0) return v;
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

std::pair<double, double> FloatOutputScale::FITSScaling() const {
  if (!physical_) return {1.0 / 65535, 32768.0 / 65535};
  // A range wider than the largest double is taken in halves.
  const double step = std::isfinite(hi_ - lo_) ? (hi_ - lo_) / 65535 : hi_ / 65535 - lo_ / 65535;
  if (!(step > 0)) return {1, lo_ + 32768};
  return {step, lo_ + 32768 * step};
}
