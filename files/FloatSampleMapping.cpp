#include "files/FloatSampleMapping.h"

#include "files/FITSInfo.h"

// The float TIFF and FITS reports share one numbering of the rules.
static_assert(static_cast<int>(FloatSampleMapping::Bytes) == static_cast<int>(FITSInfo::Bytes));
static_assert(static_cast<int>(FloatSampleMapping::Unchanged) == static_cast<int>(FITSInfo::Unchanged));
static_assert(static_cast<int>(FloatSampleMapping::UnitRange) == static_cast<int>(FITSInfo::UnitRange));
static_assert(static_cast<int>(FloatSampleMapping::MinimumToMaximum) ==
              static_cast<int>(FITSInfo::MinimumToMaximum));
static_assert(static_cast<int>(FloatSampleMapping::Physical) == static_cast<int>(FITSInfo::Physical));

FloatSampleMapping FloatSampleSurvey::Mapping() const {
  FloatSampleMapping mapping;
  mapping.Rule = WithinUnitRange() ? FloatSampleMapping::UnitRange : FloatSampleMapping::MinimumToMaximum;
  if (AnyFinite()) {
    mapping.Lo = lo_;
    mapping.Hi = hi_;
  }
  mapping.NonFinite = nonFinite_;
  return mapping;
}

FloatSampleMapping FloatSampleSurvey::IntegerMapping(int bits) const {
  FloatSampleMapping mapping = Mapping();
  // Signed integers of 8 or 16 bits reach 255 or 65535 only from below, so no negative value
  // is all it takes.
  if (!AnyFinite() || lo_ >= 0) mapping.Rule = bits == 8 ? FloatSampleMapping::Bytes : FloatSampleMapping::Unchanged;
  else mapping.Rule = FloatSampleMapping::MinimumToMaximum;
  return mapping;
}
