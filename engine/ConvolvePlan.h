#pragma once
// Internal to the convolution: what one pass builds once before it filters any pixel (the
// kernel's tap spans and the limits of every centre value), shared by the pass and by the
// benchmark's plain parallel run of the same kernel.

#include <cstdint>
#include <vector>

#include "engine/Convolve.h"
#include "engine/ConvolveKernel.h"

namespace zelor::convolve {

/// The window vectors of each kernel row as spans (the zero taps at the row ends are left
/// out: they add nothing), cut into runs whose weights sum to at most 65535 so that a run's
/// biased sum cannot leave 32 bits. `weights` is n x n, each 0..1000 (checked by the caller).
struct KernelPlan {
  std::vector<TapSpan> Spans;
  std::vector<int32_t> WeightsEven, WeightsOdd;
  int64_t WeightSum = 0;

  KernelPlan(const int* weights, int n);
  KernelPlan(const KernelPlan&) = delete;  // the spans point into the weight vectors
  KernelPlan& operator=(const KernelPlan&) = delete;

  int64_t Vectors() const { return static_cast<int64_t>(WeightsEven.size()); }
  /// A job with every field but the rows, mask, output and columns filled in; `limits` is
  /// null for a pass without protection.
  SegmentJob Job(int n, const CentreLimits* limits) const;
};

/// Substitutes and limits for every possible centre value (65536 entries) for the thresholds
/// Td and Tb in sample units and the amounts of `p`.
std::vector<CentreLimits> BuildCentreLimits(int Td, int Tb, const EdgeProtection& p);

/// Sample value biased to signed 16 bits, as the kernel reads it.
inline int16_t Biased(int v) { return static_cast<int16_t>(v - 32768); }

}  // namespace zelor::convolve
