/*
 * Accepts or refuses a parameter set by range comparisons first, then by the kernel side that
 * radius, order and cutoff give together.
 */
#include "engine/ProcessingParameters.h"

#include "engine/FilterKernel.h"

namespace {
bool Within(float v, const ParameterRange& r) { return v >= r.Low && v <= r.High; }  // false for NaN
}  // namespace

bool ParametersWithinRanges(const ProcessingParameters& p) {
  using namespace ParameterRanges;
  // The chain stops at the first failure, so KernelWithinLimit, being last, gets only a radius,
  // order and cutoff already in range and not NaN. Thresholds and amounts must be in range even
  // when their Enable flag is false.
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

bool KernelWithinLimit(const ProcessingParameters& p) {
  const int side = FilterKernel::SideFor(p.FilterRadius, p.FilterOrder, p.KernelCutoff);
  // A side of 0 or less is refused too; 253 passes, 254 does not.
  return side > 0 && side <= ParameterRanges::MaxKernelSize;
}
