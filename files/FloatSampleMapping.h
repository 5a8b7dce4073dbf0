#pragma once
// Mapping floating-point and signed-integer samples of any range onto 16 bits, by the rules
// of FITS data: integers within 0 ... 255 (8-bit) or 0 ... 65535 are kept, floats already
// within [0, 1] are scaled by 65535, and any other range is stretched from its smallest to
// its largest finite value. The survey that chooses the rule is gathered while the samples
// are read.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "image/Rounding.h"

/// How the floating-point or signed-integer samples of one image became 16-bit samples, and
/// the range their finite values covered. The rule numbers are those of FITSInfo::MappingRule,
/// so a float or signed TIFF and a FITS file report their mapping alike.
struct FloatSampleMapping {
  enum MappingRule : int {
    NotFloat = 0,         ///< the samples were unsigned integers and taken as they were
    Bytes = 1,            ///< 8-bit signed integers all within 0 ... 255: v x 257
    Unchanged = 2,        ///< 16-bit signed integers all within 0 ... 65535: v
    UnitRange = 3,        ///< float values all within [0, 1]: round(v x 65535)
    MinimumToMaximum = 4, ///< otherwise: round((v - Lo) / (Hi - Lo) x 65535); all 0 when Hi = Lo
    /// Not mapped: read into float planes holding the values as stored, NaN where a value is
    /// not finite (ReadTIFF into a FloatImage)
    Physical = 5
  };

  int Rule = NotFloat;
  int SampleFormat = 0;   ///< the file's: 2 signed integers, 3 IEEE floats; 0 with rule NotFloat
  int BitsPerSample = 0;  ///< the file's: 8 or 16 (signed integers), 32 (floats); 0 with rule NotFloat
  double Lo = 0;          ///< smallest finite value (0 when there is none), whatever the rule
  double Hi = 0;          ///< largest finite value (0 when there is none), whatever the rule
  int64_t NonFinite = 0;  ///< samples that were NaN or +-Inf, all made 0
  /// Where those samples were: one flag per sample, channel after channel, each plane row by
  /// row from the top (as PixelData holds them); empty when NonFinite is 0. A float output
  /// writes NaN at these places again.
  std::vector<bool> NonFiniteSamples;

  /// The 16-bit sample of value `v` by this mapping, in double precision, rounded half up
  /// and clamped to 0 ... 65535; NaN and +-Inf give 0. Rule NotFloat maps like UnitRange.
  unsigned short Map(double v) const {
    if (!std::isfinite(v)) return 0;
    if (Rule == Bytes) return Clamped(v * 257);
    if (Rule == Unchanged) return Clamped(v);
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
  /// Records from now on where the non-finite values are, among `samples` samples in all
  /// (the flags are allocated at the first such value, so images without any pay nothing).
  void FlagPlaces(size_t samples) { samples_ = samples; }

  /// Adds value `v`, sample number `index` of the image (used when places are flagged).
  void Add(double v, size_t index = 0) {
    if (!std::isfinite(v)) {
      ++nonFinite_;
      if (samples_ > index) {
        if (flags_.empty()) flags_.resize(samples_);
        flags_[index] = true;
      }
      return;
    }
    if (v < lo_) lo_ = v;
    if (v > hi_) hi_ = v;
  }

  /// Whether every finite value seen lies within [0, 1] (also when there was none).
  bool WithinUnitRange() const { return !AnyFinite() || (lo_ >= 0 && hi_ <= 1); }

  /// The mapping floating-point values seen call for: UnitRange when they all lie within
  /// [0, 1], else MinimumToMaximum over their finite range; Lo and Hi are that range (0 and 0
  /// when no value was finite). SampleFormat and BitsPerSample are left 0.
  FloatSampleMapping Mapping() const;
  /// The mapping signed integers of `bits` bits seen call for: Bytes (8 bits) or Unchanged
  /// (16 bits) when none is negative, else MinimumToMaximum over their range.
  FloatSampleMapping IntegerMapping(int bits) const;
  /// The places of the non-finite values flagged so far (empty when there were none), handed
  /// over once.
  std::vector<bool> TakeFlags() { return std::move(flags_); }

 private:
  bool AnyFinite() const { return lo_ <= hi_; }

  double lo_ = std::numeric_limits<double>::infinity();
  double hi_ = -std::numeric_limits<double>::infinity();
  int64_t nonFinite_ = 0;
  size_t samples_ = 0;
  std::vector<bool> flags_;
};
