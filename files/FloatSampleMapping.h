#pragma once
// Mapping floating-point samples of any range onto 16 bits: values already within [0, 1]
// are scaled by 65535, any other range is stretched from its smallest to its largest finite
// value. The survey that chooses between the two is gathered while the samples are read.

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/Rounding.h"

/// How the floating-point samples of one image became 16-bit samples, and the range their
/// finite values covered. The rule numbers are those of FITSInfo::MappingRule, so a float
/// TIFF and a FITS file report their mapping alike.
struct FloatSampleMapping {
  enum MappingRule : int {
    NotFloat = 0,         ///< the samples were integers and taken as they were
    UnitRange = 3,        ///< finite values all within [0, 1]: round(v x 65535)
    MinimumToMaximum = 4  ///< otherwise: round((v - Lo) / (Hi - Lo) x 65535); all 0 when Hi = Lo
  };

  int Rule = NotFloat;
  double Lo = 0;          ///< smallest finite value (0 when there is none), whatever the rule
  double Hi = 0;          ///< largest finite value (0 when there is none), whatever the rule
  int64_t NonFinite = 0;  ///< samples that were NaN or +-Inf, all made 0

  /// The 16-bit sample of value `v` by this mapping, in double precision, rounded half up
  /// and clamped to 0 ... 65535; NaN and +-Inf give 0. Rule NotFloat maps like UnitRange.
  unsigned short Map(double v) const {
    if (!std::isfinite(v)) return 0;
    if (Rule != MinimumToMaximum) return Clamped(v * 65535);
    if (Hi == Lo) return 0;
    // A range beyond the largest double is taken in halves, which changes no quotient.
    if (!std::isfinite(Hi - Lo)) return Clamped((v / 2 - Lo / 2) / (Hi / 2 - Lo / 2) * 65535);
    return Clamped((v - Lo) / (Hi - Lo) * 65535);
  }

  bool operator==(const FloatSampleMapping&) const = default;

 private:
  static unsigned short Clamped(double scaled) {
    if (!(scaled > 0)) return 0;
    if (scaled >= 65535) return 65535;
    return static_cast<unsigned short>(RoundHalfUp(scaled));
  }
};

/// The range of the samples seen so far, fed one value at a time while they are read.
class FloatSampleSurvey {
 public:
  void Add(double v) {
    if (!std::isfinite(v)) {
      ++nonFinite_;
      return;
    }
    if (v < lo_) lo_ = v;
    if (v > hi_) hi_ = v;
  }

  /// Whether every finite value seen lies within [0, 1] (also when there was none).
  bool WithinUnitRange() const { return !AnyFinite() || (lo_ >= 0 && hi_ <= 1); }

  /// The mapping the values seen call for: UnitRange when they all lie within [0, 1], else
  /// MinimumToMaximum over their finite range; Lo and Hi are that range (0 and 0 when no
  /// value was finite).
  FloatSampleMapping Mapping() const;

 private:
  bool AnyFinite() const { return lo_ <= hi_; }

  double lo_ = std::numeric_limits<double>::infinity();
  double hi_ = -std::numeric_limits<double>::infinity();
  int64_t nonFinite_ = 0;
};
