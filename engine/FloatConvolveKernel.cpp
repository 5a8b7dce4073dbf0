// The kernel of the float convolution: one row segment, one pixel at a time.

#include <cmath>

#include "engine/FloatConvolveKernel.h"

namespace zelor::convolve {

void ConvolveFloatSegment(const FloatSegmentJob& job) {
  const float* centreRow = job.Rows[job.Half] + job.Half;
  const FloatProtection& p = job.Protection;
  for (int x = job.X0; x < job.X1; ++x) {
    const float M = !job.HasMask ? 1.0f : job.MaskRow ? job.MaskRow[x] : job.UniformMask;
    if (!(M > 0.0f)) continue;
    const float C = centreRow[x];
    if (std::isnan(C)) continue;
    float D = INFINITY, darkSub = INFINITY, G = -INFINITY, brightSub = -INFINITY;
    bool dark = false, bright = false;
    if (p.Active) {
      D = C + p.Td;
      dark = D <= p.Hi;
      darkSub = p.Lo + (D - p.Lo) * p.DarkFactor;
      G = C - p.Tb;
      bright = G > p.Lo;
      brightSub = G + (p.Hi - G) * p.BrightAmount;
    }
    float sum = 0.0f, weights = 0.0f;
    for (int t = 0; t < job.TapCount; ++t) {
      const FloatTap& tap = job.Taps[t];
      float v = job.Rows[tap.Row][x + tap.Column];
      if (std::isnan(v)) continue;
      if (bright && (!dark || v < C) && v <= G) v = brightSub;
      else if (dark && v >= D) v = darkSub;
      sum = sum + tap.Weight * v;
      weights = weights + tap.Weight;
    }
    if (!(weights > 0.0f)) continue;
    const float F = sum / weights;
    job.Output[x] = M == 1.0f ? F : M * F + (1.0f - M) * C;
  }
}

const char* FloatConvolveTargetName() { return "scalar"; }

}  // namespace zelor::convolve
