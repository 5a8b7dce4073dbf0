// The SIMD kernel of the float convolution, compiled once per instruction set and chosen at
// run time. One vector covers N consecutive pixels; each tap adds its weight times the
// window samples of all N pixels (one unaligned load at the tap's column), so every lane
// forms its sums in the tap list's order, the order of the plain one-pixel-at-a-time loop.
// Eight vectors run side by side to hide the latency of the additions; the list takes the
// taps N columns apart one after the other, so that in the plain sums one load of the
// window serves the same row's taps of neighbouring vectors.
//
// A group of pixels is summed without any test first when the window's extremes lie within
// every pixel's limits (the substitution is then the identity); missing samples (NaN) make
// such a sum NaN, and only then is the group summed again leaving them out.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/FloatConvolveKernel.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/FloatConvolveKernel.h"

// Its own namespace: the 16-bit kernel's per-target names (GroupState, TargetImpl, ...) live
// in zelor::convolve.
HWY_BEFORE_NAMESPACE();
namespace zelor::floatconvolve {
using namespace zelor::convolve;
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using VF = hn::Vec<DF>;
using MF = hn::Mask<DF>;

constexpr size_t kMaxLanes = HWY_MAX_BYTES / sizeof(float);
constexpr float kInf = std::numeric_limits<float>::infinity();

// sum + w x v: fused where the instruction set has a fused multiply-add.
HWY_INLINE VF Accumulate(VF w, VF v, VF sum) {
#if HWY_NATIVE_FMA && HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
  return hn::MulAdd(w, v, sum);
#else
  return hn::Add(sum, hn::Mul(w, v));
#endif
}

int64_t FusesImpl() {
#if HWY_NATIVE_FMA && HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
  return 1;
#else
  return 0;
#endif
}

enum : int { Plain = 0, DarkOnly = 1, BrightOnly = 2, Both = 3 };

// Per group of N pixels: what the substitution compares with and puts in, and what the pass
// keeps of the pixels.
struct alignas(HWY_MAX_BYTES) GroupState {
  float BrightLimit[kMaxLanes];  // v <= this: bright substitute (-Inf: inactive)
  float BrightSubstitute[kMaxLanes];
  float DarkLimit[kMaxLanes];  // v >= this: dark substitute (+Inf: inactive)
  float DarkSubstitute[kMaxLanes];
};

// The next float below c (c finite): v < c is v <= Below(c).
HWY_INLINE VF Below(DF d, VF c) {
  const hn::RebindToSigned<DF> di;
  const auto bits = hn::BitCast(di, c);
  const auto zero = hn::Eq(c, hn::Zero(d));
  const auto down = hn::IfThenElse(hn::RebindMask(di, hn::Gt(c, hn::Zero(d))), hn::Sub(bits, hn::Set(di, 1)),
                                   hn::Add(bits, hn::Set(di, 1)));
  const auto negativeTiny = hn::Set(di, static_cast<int32_t>(0x80000001u));
  return hn::BitCast(d, hn::IfThenElse(hn::RebindMask(di, zero), negativeTiny, down));
}

// The limits and substitutes of the pixels with centres `c`.
HWY_INLINE void BuildLimits(DF d, const FloatProtection& p, VF c, GroupState& state) {
  const VF lo = hn::Set(d, p.Lo), hi = hn::Set(d, p.Hi);
  const VF D = hn::Add(c, hn::Set(d, p.Td));
  const MF dark = hn::Le(D, hi);
  const VF darkSub = hn::Add(lo, hn::Mul(hn::Sub(D, lo), hn::Set(d, p.DarkFactor)));
  const VF G = hn::Sub(c, hn::Set(d, p.Tb));
  const MF bright = hn::Gt(G, lo);
  const VF brightSub = hn::Add(G, hn::Mul(hn::Sub(hi, G), hn::Set(d, p.BrightAmount)));
  // With both sides active a neighbour below the centre takes the bright test and any other
  // the dark one: the bright limit stays below the centre (D is never below it).
  const VF brightLimit = hn::IfThenElse(hn::And(dark, hn::Ge(G, c)), Below(d, c), G);
  const VF inf = hn::Set(d, kInf), minusInf = hn::Set(d, -kInf);
  hn::Store(hn::IfThenElse(bright, brightLimit, minusInf), d, state.BrightLimit);
  hn::Store(hn::IfThenElse(bright, brightSub, minusInf), d, state.BrightSubstitute);
  hn::Store(hn::IfThenElse(dark, D, inf), d, state.DarkLimit);
  hn::Store(hn::IfThenElse(dark, darkSub, inf), d, state.DarkSubstitute);
}

template <int kVariant>
HWY_INLINE VF Substitute(DF d, VF v, const GroupState& s) {
  if constexpr (kVariant == Plain) {
    return v;
  } else if constexpr (kVariant == DarkOnly) {
    return hn::IfThenElse(hn::Ge(v, hn::Load(d, s.DarkLimit)), hn::Load(d, s.DarkSubstitute), v);
  } else if constexpr (kVariant == BrightOnly) {
    return hn::IfThenElse(hn::Le(v, hn::Load(d, s.BrightLimit)), hn::Load(d, s.BrightSubstitute), v);
  } else {
    const VF dark = hn::IfThenElse(hn::Ge(v, hn::Load(d, s.DarkLimit)), hn::Load(d, s.DarkSubstitute), v);
    return hn::IfThenElse(hn::Le(v, hn::Load(d, s.BrightLimit)), hn::Load(d, s.BrightSubstitute), dark);
  }
}

// Weighted sums of G consecutive groups starting at column x, every tap in order; with
// kMissing, missing samples are left out and the weights of the present ones added up.
template <int kVariant, bool kMissing, int G>
HWY_INLINE void SumGroups(const FloatSegmentJob& job, int x, const GroupState* state, VF* sum, VF* weights) {
  const DF d;
  const int N = static_cast<int>(hn::Lanes(d));
  for (int g = 0; g < G; ++g) {
    sum[g] = hn::Zero(d);
    if constexpr (kMissing) weights[g] = hn::Zero(d);
  }
  const FloatTap* tap = job.Taps;
  const FloatTap* const end = tap + job.TapCount;
  for (; tap != end; ++tap) {
    const float* src = job.Rows[tap->Row] + x + tap->Column;
    const VF w = hn::Set(d, tap->Weight);
    for (int g = 0; g < G; ++g) {
      VF v = hn::LoadU(d, src + g * N);
      if constexpr (kMissing) {
        const MF present = hn::Not(hn::IsNaN(v));
        v = hn::IfThenElseZero(present, Substitute<kVariant>(d, v, state[g]));
        weights[g] = hn::Add(weights[g], hn::IfThenElseZero(present, w));
      } else {
        v = Substitute<kVariant>(d, v, state[g]);
      }
      sum[g] = Accumulate(w, v, sum[g]);
    }
  }
}

// The plain sums of G groups over one class of a kernel row: T taps N columns apart. Vector m
// of the row serves tap i of group m - i, so G + T - 1 loads feed G x T products instead of
// one load each; every group still takes its taps in list order.
template <int G, int T>
HWY_INLINE void SumClass(DF d, const float* src, const float* weights, VF* sum) {
  const size_t N = hn::Lanes(d);
  VF w[T];
#pragma GCC unroll 8
  for (int i = 0; i < T; ++i) w[i] = hn::Set(d, weights[i]);
#pragma GCC unroll 16
  for (int m = 0; m < G + T - 1; ++m) {
    const VF v = hn::LoadU(d, src + m * N);
#pragma GCC unroll 8
    for (int i = 0; i < T; ++i) {
      const int g = m - i;
      if (g >= 0 && g < G) sum[g] = Accumulate(w[i], v, sum[g]);
    }
  }
}

// Classes [0, full) of the row hold T taps, the others T - 1 (their last padded weight is
// zero and is skipped: a zero product adds nothing to a sum of finite samples).
template <int G, int T>
HWY_INLINE void SumRow(DF d, const float* src, const float* weights, int full, VF* sum) {
  const int N = static_cast<int>(hn::Lanes(d));
  int q = 0;
  for (; q < full; ++q) SumClass<G, T>(d, src + q, weights + q * T, sum);
  if constexpr (T > 1)
    for (; q < N; ++q) SumClass<G, T - 1>(d, src + q, weights + q * T, sum);
}

// The plain sums of G groups from column x, kernel row by kernel row.
template <int G>
HWY_INLINE void SumPlainRows(const FloatSegmentJob& job, int x, VF* sum) {
  const DF d;
  const int N = static_cast<int>(hn::Lanes(d));
  for (int g = 0; g < G; ++g) sum[g] = hn::Zero(d);
  for (int r = 0; r < job.TapRowCount; ++r) {
    const FloatTapRow& row = job.TapRows[r];
    const float* src = job.Rows[row.Row] + x + row.FirstColumn;
    switch (row.Depth) {
      case 1: SumRow<G, 1>(d, src, row.Weights, row.FullClasses, sum); break;
      case 2: SumRow<G, 2>(d, src, row.Weights, row.FullClasses, sum); break;
      case 3: SumRow<G, 3>(d, src, row.Weights, row.FullClasses, sum); break;
      case 4: SumRow<G, 4>(d, src, row.Weights, row.FullClasses, sum); break;
      case 5: SumRow<G, 5>(d, src, row.Weights, row.FullClasses, sum); break;
      case 6: SumRow<G, 6>(d, src, row.Weights, row.FullClasses, sum); break;
      default: {
        const FloatTap* taps = job.Taps + row.FirstTap;
        for (int i = 0; i < row.TapCount; ++i) {
          const float* at = job.Rows[taps[i].Row] + x + taps[i].Column;
          const VF w = hn::Set(d, taps[i].Weight);
          for (int g = 0; g < G; ++g) sum[g] = Accumulate(w, hn::LoadU(d, at + g * N), sum[g]);
        }
      }
    }
  }
}

// Lowest and highest of the given lanes of v; +Inf and -Inf when no lane is given.
HWY_INLINE void LaneExtremes(DF d, VF v, MF lanes, float& low, float& high) {
  HWY_ALIGN float lo[kMaxLanes], hi[kMaxLanes];
  hn::Store(hn::IfThenElse(lanes, v, hn::Set(d, kInf)), d, lo);
  hn::Store(hn::IfThenElse(lanes, v, hn::Set(d, -kInf)), d, hi);
  low = kInf;
  high = -kInf;
  for (size_t i = 0; i < hn::Lanes(d); ++i) {
    low = std::min(low, lo[i]);
    high = std::max(high, hi[i]);
  }
}

// The substitution variant the pixels from column x need whose centres lie in
// [lowest, highest]: which sides some sample of the window columns [x, x + columns) crosses,
// from the column extremes of the window rows. The dark limit C + Td rises with the centre
// and so does the bright limit (at most C - Tb), so the lowest centre gives the lowest dark
// limit and the highest the highest bright limit; a side inactive for those is inactive for
// every centre between.
HWY_INLINE int VariantOf(const FloatSegmentJob& job, int x, int columns, float lowest, float highest) {
  const DF d;
  const int N = static_cast<int>(hn::Lanes(d));
  const FloatProtection& p = job.Protection;
  const float darkLimit = lowest + p.Td;
  const float brightLimit = highest - p.Tb;
  const bool darkActive = darkLimit <= p.Hi, brightActive = brightLimit > p.Lo;
  if (!darkActive && !brightActive) return Plain;
  VF hi = hn::Set(d, -kInf), lo = hn::Set(d, kInf);
  for (int c = 0; c < columns; c += N) {
    hi = hn::Max(hi, hn::LoadU(d, job.High + x + c));
    lo = hn::Min(lo, hn::LoadU(d, job.Low + x + c));
  }
  const bool dark = darkActive && !hn::AllFalse(d, hn::Ge(hi, hn::Set(d, darkLimit)));
  const bool bright = brightActive && !hn::AllFalse(d, hn::Le(lo, hn::Set(d, brightLimit)));
  return (dark ? DarkOnly : 0) | (bright ? BrightOnly : 0);
}

template <bool kMissing, int G>
HWY_INLINE void SumVariant(int variant, const FloatSegmentJob& job, int x, const GroupState* state, VF* sum,
                           VF* weights) {
  switch (variant) {
    case Plain: SumGroups<Plain, kMissing, G>(job, x, state, sum, weights); break;
    case DarkOnly: SumGroups<DarkOnly, kMissing, G>(job, x, state, sum, weights); break;
    case BrightOnly: SumGroups<BrightOnly, kMissing, G>(job, x, state, sum, weights); break;
    default: SumGroups<Both, kMissing, G>(job, x, state, sum, weights); break;
  }
}

// Filters G groups of N pixels from column x; `valid` pixels of them are the segment's.
template <int G>
void ConvolveGroups(const FloatSegmentJob& job, int x, int valid) {
  const DF d;
  const int N = static_cast<int>(hn::Lanes(d));
  const float* centreRow = job.Rows[job.Half] + job.Half;
  const bool protect = job.Protection.Active;

  VF centre[G], mask[G];
  MF active[G];
  bool any = false;
  for (int g = 0; g < G; ++g) {
    const int lanes = std::clamp(valid - g * N, 0, N);
    centre[g] = hn::LoadU(d, centreRow + x + g * N);
    if (!job.HasMask) {
      mask[g] = hn::Set(d, 1.0f);
    } else if (!job.MaskRow) {
      mask[g] = hn::Set(d, job.UniformMask);
    } else if (lanes == N) {
      mask[g] = hn::LoadU(d, job.MaskRow + x + g * N);
    } else {
      HWY_ALIGN float tail[kMaxLanes] = {};
      for (int i = 0; i < lanes; ++i) tail[i] = job.MaskRow[x + g * N + i];
      mask[g] = hn::Load(d, tail);
    }
    // Mask 0 (or below, or NaN) leaves the pixel, and so does a missing centre.
    active[g] = hn::And(hn::And(hn::FirstN(d, static_cast<size_t>(lanes)), hn::Gt(mask[g], hn::Zero(d))),
                        hn::Not(hn::IsNaN(centre[g])));
    any |= !hn::AllFalse(d, active[g]);
  }
  if (!any) return;

  GroupState state[G];
  VF sum[G], weights[G];
  int variant[G];
  bool limits[G];  // state[g] built
  for (int g = 0; g < G; ++g) variant[g] = Plain, limits[g] = false;
  auto buildLimits = [&](int g) HWY_ATTR {
    if (!limits[g]) BuildLimits(d, job.Protection, centre[g], state[g]);
    limits[g] = true;
  };
  bool allPlain = true;
  if (protect) {
    // First the whole block at once (in a dark sky most blocks need no substitution), then
    // its groups one by one.
    const int windowColumns = 2 * job.Half;
    float lowest[G], highest[G], blockLowest = kInf, blockHighest = -kInf;
    for (int g = 0; g < G; ++g) {
      LaneExtremes(d, centre[g], active[g], lowest[g], highest[g]);
      blockLowest = std::min(blockLowest, lowest[g]);
      blockHighest = std::max(blockHighest, highest[g]);
    }
    if (VariantOf(job, x, G * N + windowColumns, blockLowest, blockHighest) != Plain) {
      for (int g = 0; g < G; ++g) {
        if (lowest[g] > highest[g]) continue;  // no pixel of the group is filtered
        variant[g] = VariantOf(job, x + g * N, N + windowColumns, lowest[g], highest[g]);
        if (variant[g] != Plain) {
          buildLimits(g);
          allPlain = false;
        }
      }
    }
  }
  if (allPlain) {
    SumPlainRows<G>(job, x, sum);
    // A zero weight times a non-finite sample (beyond the row's non-zero weights) gives NaN:
    // such a group is summed again below, tap by tap.
  } else if constexpr (G == 1) {
    SumVariant<false, 1>(variant[0], job, x, state, sum, weights);
  } else {
    // Substituting groups run in pairs (a plain group beside a substituting one is summed
    // with the pair's variant: its limits are never crossed, so its sums are the same),
    // two sums in flight with their limits at hand.
    // Plain pairs take the plain sums of shared loads.
    for (int g = 0; g < G; g += 2) {
      const int pair = variant[g] | variant[g + 1];
      if (pair == Plain) {
        SumPlainRows<2>(job, x + g * N, sum + g);
        continue;
      }
      buildLimits(g), buildLimits(g + 1);
      SumVariant<false, 2>(pair, job, x + g * N, state + g, sum + g, weights + g);
    }
  }

  const VF weightSum = hn::Set(d, job.WeightSum);
  for (int g = 0; g < G; ++g) {
    if (hn::AllFalse(d, active[g])) continue;
    VF present = weightSum;
    if (!hn::AllFalse(d, hn::And(active[g], hn::IsNaN(sum[g])))) {
      // Missing samples in some window: summed again without them.
      if (protect) buildLimits(g);
      SumVariant<true, 1>(protect ? Both : Plain, job, x + g * N, state + g, sum + g, weights + g);
      present = weights[g];
    }
    const VF F = hn::Div(sum[g], present);
    const VF one = hn::Set(d, 1.0f);
    const VF blended = hn::Add(hn::Mul(mask[g], F), hn::Mul(hn::Sub(one, mask[g]), centre[g]));
    VF result = hn::IfThenElse(hn::Eq(mask[g], one), F, blended);
    // No present neighbour: the pixel keeps its value.
    const MF keep = hn::Or(hn::Not(active[g]), hn::Not(hn::Gt(present, hn::Zero(d))));
    result = hn::IfThenElse(keep, centre[g], result);
    const int lanes = std::clamp(valid - g * N, 0, N);
    float* out = job.Output + x + g * N;
    if (lanes == N) {
      hn::StoreU(result, d, out);
    } else {
      HWY_ALIGN float tail[kMaxLanes];
      hn::Store(result, d, tail);
      std::memcpy(out, tail, sizeof(float) * static_cast<size_t>(lanes));
    }
  }
}

void ConvolveSegmentImpl(const FloatSegmentJob& job) {
  const DF d;
  const int N = static_cast<int>(hn::Lanes(d));
  // Eight independent sums in flight hide the additions' latency; the rest of the segment
  // in blocks of four, two and one.
  int x = job.X0;
  for (; x + 8 * N <= job.X1; x += 8 * N) ConvolveGroups<8>(job, x, 8 * N);
  if (x + 4 * N <= job.X1) ConvolveGroups<4>(job, x, 4 * N), x += 4 * N;
  if (x + 2 * N <= job.X1) ConvolveGroups<2>(job, x, 2 * N), x += 2 * N;
  if (x < job.X1) {
    const int rest = job.X1 - x;
    if (rest > N) ConvolveGroups<2>(job, x, rest);
    else ConvolveGroups<1>(job, x, rest);
  }
}

// A sample as the extremes read it: NaN left out (+Inf for the lowest, -Inf for the highest).
HWY_INLINE void PresentExtremes(DF d, VF v, VF& lo, VF& hi) {
  const MF missing = hn::IsNaN(v);
  lo = hn::IfThenElse(missing, hn::Set(d, kInf), v);
  hi = hn::IfThenElse(missing, hn::Set(d, -kInf), v);
}

// The extremes of row b's window: rows b .. b + n - 1 of the block's rows, split at row n
// into rows b .. n - 1 (one backward pass from row n - 1, shared by the whole block) and
// rows n .. b + n - 1 (one forward pass from row n).
void WindowExtremesImpl(const FloatExtremesJob& job) {
  const DF d;
  const int N = static_cast<int>(hn::Lanes(d));
  const int n = job.WindowRows, B = job.BlockRows;
  const int end = job.X1 + FloatExtremesReach(n);
  auto column = [&](int c) HWY_ATTR {
    VF lo, hi;
    PresentExtremes(d, hn::LoadU(d, job.Rows[n - 1] + c), lo, hi);
    for (int k = n - 1;; --k) {
      if (k < B) {
        hn::StoreU(lo, d, job.Low + k * job.Stride + c);
        hn::StoreU(hi, d, job.High + k * job.Stride + c);
      }
      if (k == 0) break;
      VF vlo, vhi;
      PresentExtremes(d, hn::LoadU(d, job.Rows[k - 1] + c), vlo, vhi);
      lo = hn::Min(lo, vlo);
      hi = hn::Max(hi, vhi);
    }
    if (B < 2) return;
    VF qlo, qhi;
    PresentExtremes(d, hn::LoadU(d, job.Rows[n] + c), qlo, qhi);
    for (int b = 1;; ++b) {
      float* low = job.Low + b * job.Stride + c;
      float* high = job.High + b * job.Stride + c;
      hn::StoreU(hn::Min(hn::LoadU(d, low), qlo), d, low);
      hn::StoreU(hn::Max(hn::LoadU(d, high), qhi), d, high);
      if (b + 1 == B) break;
      VF vlo, vhi;
      PresentExtremes(d, hn::LoadU(d, job.Rows[b + n] + c), vlo, vhi);
      qlo = hn::Min(qlo, vlo);
      qhi = hn::Max(qhi, vhi);
    }
  };
  int c = job.X0;
  for (; c + N <= end; c += N) column(c);
  if (c < end) column(end - N);  // the last columns, overlapping the vector before
}

int64_t TargetImpl() { return HWY_TARGET; }

int64_t LanesImpl() { return static_cast<int64_t>(hn::Lanes(DF())); }

}  // namespace HWY_NAMESPACE
}  // namespace zelor::floatconvolve
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zelor::floatconvolve {
HWY_EXPORT(ConvolveSegmentImpl);
HWY_EXPORT(WindowExtremesImpl);
HWY_EXPORT(FusesImpl);
HWY_EXPORT(TargetImpl);
HWY_EXPORT(LanesImpl);

}  // namespace zelor::floatconvolve

namespace zelor::convolve {
using namespace zelor::floatconvolve;

void ConvolveFloatSegment(const FloatSegmentJob& job) { HWY_DYNAMIC_DISPATCH(ConvolveSegmentImpl)(job); }

void FloatWindowExtremes(const FloatExtremesJob& job) { HWY_DYNAMIC_DISPATCH(WindowExtremesImpl)(job); }

bool FloatConvolveFuses() { return HWY_DYNAMIC_DISPATCH(FusesImpl)() != 0; }

int FloatConvolveLanes() { return static_cast<int>(HWY_DYNAMIC_DISPATCH(LanesImpl)()); }

void OrderFloatTaps(const int* weights, int n, int lanes, std::vector<FloatTap>& taps,
                    std::vector<FloatTapRow>& rows, std::vector<float>& padded) {
  taps.clear();
  rows.clear();
  padded.clear();
  std::vector<size_t> offsets;  // of each row's weights: `padded` moves while it grows
  for (int k = 0; k < n; ++k) {
    const int* w = weights + static_cast<size_t>(k) * n;
    int first = 0, last = n - 1;
    while (first < n && w[first] == 0) ++first;
    while (last >= first && w[last] == 0) --last;
    if (first > last) continue;
    const int depth = (last - first + lanes) / lanes;
    FloatTapRow row{k, first, depth, (last - first + 1) - lanes * (depth - 1), static_cast<int32_t>(taps.size()), 0,
                    nullptr};
    const size_t at = padded.size();
    padded.resize(at + static_cast<size_t>(lanes) * depth, 0.0f);
    for (int q = 0; q < lanes; ++q)
      for (int t = 0; t < depth; ++t) {
        const int j = first + q + lanes * t;
        if (j > last || w[j] == 0) continue;
        taps.push_back({k, j, static_cast<float>(w[j])});
        padded[at + static_cast<size_t>(q) * depth + t] = static_cast<float>(w[j]);
      }
    row.TapCount = static_cast<int32_t>(taps.size()) - row.FirstTap;
    rows.push_back(row);
    offsets.push_back(at);
  }
  for (size_t r = 0; r < rows.size(); ++r) rows[r].Weights = padded.data() + offsets[r];
}

const char* FloatConvolveTargetName() { return hwy::TargetName(HWY_DYNAMIC_DISPATCH(TargetImpl)()); }
}  // namespace zelor::convolve
#endif
