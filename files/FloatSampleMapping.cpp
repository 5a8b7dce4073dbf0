#include "files/FloatSampleMapping.h"

#include "files/FITSInfo.h"

// The float TIFF and FITS reports share one numbering of the rules.
static_assert(static_cast<int>(FloatSampleMapping::UnitRange) == static_cast<int>(FITSInfo::UnitRange));
static_assert(static_cast<int>(FloatSampleMapping::MinimumToMaximum) ==
              static_cast<int>(FITSInfo::MinimumToMaximum));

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
