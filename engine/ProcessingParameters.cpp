/*
 * Validates a parameter set field by field, then by the kernel side that radius, order and cutoff
 * give together. The float overload tests the two thresholds itself and leaves the rest to the
 * 16-bit check.
 */
#include "engine/ProcessingParameters.h"

#include "engine/FilterKernel.h"

namespace {
bool Within(float v, const ParameterRange& r) { return v >= r.Low && v <= r.High; }  // false for NaN
}  // namespace

bool ParametersWithinRanges(const ProcessingParameters& p) {
  using namespace ParameterRanges;
  // The kernel test stays last: the chain stops at the first failure, so SideFor gets only radius,
  // order and cutoff values already in range, never NaN.
  return Within(p.FilterRadius, FilterRadius) && Within(p.FilterOrder, FilterOrder) &&
         p.KernelCutoff >= 1e-6f && p.KernelCutoff < 1.0f && p.Iterations >= IterationsLow &&
         p.Iterations <= IterationsHigh &&
         Within(p.EdgesProtectionDarkThreshold, EdgesProtectionDarkThreshold) &&
         Within(p.EdgesProtectionDarkAmount, EdgesProtectionDarkAmount) &&
         Within(p.EdgesProtectionBrightThreshold, EdgesProtectionBrightThreshold) &&
         Within(p.EdgesProtectionBrightAmount, EdgesProtectionBrightAmount) &&
         Within(p.UniformMask, UniformMask) && Within(p.ShadowsClip, ShadowsClip) &&
         Within(p.HighlightsClip, HighlightsClip) && Within(p.MidtonesBalance, MidtonesBalance) &&
         KernelWithinLimit(p);
}

bool ParametersWithinRanges(const ProcessingParameters& p, bool floatImage) {
  if (!floatImage) return ParametersWithinRanges(p);
  // The thresholds' lower bound moved down; every other field as for a 16-bit image.
  using namespace ParameterRanges;
  // Within reads only Low and High, so the zeros have no effect. A threshold of 0.0005 passes here
  // but fails the 16-bit minimum of 0.001.
  const ParameterRange dark{FloatThresholdLow, EdgesProtectionDarkThreshold.High, 0, 0};
  const ParameterRange bright{FloatThresholdLow, EdgesProtectionBrightThreshold.High, 0, 0};
  if (!Within(p.EdgesProtectionDarkThreshold, dark) || !Within(p.EdgesProtectionBrightThreshold, bright))
    return false;
  // In the copy both thresholds become High, which the 16-bit check accepts, so it decides on the
  // other fields alone.
  ProcessingParameters within = p;
  within.EdgesProtectionDarkThreshold = EdgesProtectionDarkThreshold.High;
  within.EdgesProtectionBrightThreshold = EdgesProtectionBrightThreshold.High;
  return ParametersWithinRanges(within);
}

bool KernelWithinLimit(const ProcessingParameters& p) {
  const int side = FilterKernel::SideFor(p.FilterRadius, p.FilterOrder, p.KernelCutoff);
  // A side of 253 passes; zero or less is refused.
  return side > 0 && side <= ParameterRanges::MaxKernelSize;
}
