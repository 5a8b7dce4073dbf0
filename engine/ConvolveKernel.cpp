// The SIMD kernel of the convolution, compiled once per instruction set and chosen at run
// time. One vector of 16-bit lanes covers N consecutive pixels: a load at column x + j holds,
// in each 32-bit lane i, the taps j and j + 1 of pixel x + 2i, so one pairwise multiply-add
// with the weight pair (w[j], w[j+1]) advances the even pixels by two taps; a load one sample
// further does the same for the odd pixels. Sums are exact: samples are biased to signed
// 16 bits, runs whose weights sum to at most 65535 stay within 32 bits, and run totals are
// accumulated in 64 bits.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/ConvolveKernel.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cmath>

#include "engine/ConvolveKernel.h"

HWY_BEFORE_NAMESPACE();
namespace zelor::convolve {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// ---- THE ALGORITHM: one filtered value ----------------------------------------------------

// Integer part plus one when the fractional part is at least one half.
inline unsigned short RoundHalfUp(double v) {
  const double whole = std::trunc(v);
  return static_cast<unsigned short>(static_cast<int>(whole) + (v - whole >= 0.5 ? 1 : 0));
}

// F = sum / S, blended with the centre by the mask value M (0 leaves it, 65535 takes F).
inline unsigned short Finish(int64_t sum, int64_t weightSum, unsigned centre, unsigned mask) {
  double F = static_cast<double>(sum) / static_cast<double>(weightSum);
  if (mask != 65535) {
    const double M = mask;
    F = (M * F + (65535.0 - M) * centre) / 65535.0;
  }
  return RoundHalfUp(F);
}

#if HWY_TARGET == HWY_SCALAR

// Fallback for processors without 128-bit integer SIMD: one pixel at a time over the same
// tap pairs and limits (the no-op sentinels make one rule serve every variant).
void ConvolveSegmentImpl(const SegmentJob& job) {
  const int16_t* centreRow = job.Rows[job.Half] + job.Half;
  const int64_t bias = 32768 * job.WeightSum;
  for (int x = job.X0; x < job.X1; ++x) {
    const unsigned mask = !job.HasMask ? 65535u : job.MaskRow ? job.MaskRow[x] : job.UniformMask;
    if (mask == 0) continue;
    const unsigned centre = static_cast<uint16_t>(centreRow[x]) ^ 0x8000u;
    CentreLimits l{-32767, -32768, 32766, 32767};
    if (job.Limits) l = job.Limits[centre];
    auto substitute = [&](int s) {
      if (s < l.BrightLimitPlusOne) return static_cast<int>(l.BrightSubstitute);
      if (s > l.DarkLimitMinusOne) return static_cast<int>(l.DarkSubstitute);
      return s;
    };
    int64_t sum = bias;
    for (int p = 0; p < job.GroupEnds[job.GroupCount - 1]; ++p) {
      const TapPair pair = job.Pairs[p];
      const int16_t* src = job.Rows[pair.Row] + x + pair.Column;
      sum += static_cast<int64_t>(substitute(src[0])) * (pair.Weights & 0xFFFF) +
             static_cast<int64_t>(substitute(src[1])) * ((pair.Weights >> 16) & 0xFFFF);
    }
    job.Output[x] = Finish(sum, job.WeightSum, centre, mask);
  }
}

#else

// ---- THE SCHEDULE: N pixels per pass over the tap pairs -------------------------------------

template <int kVariant>
HWY_INLINE void SumGroup(const SegmentJob& job, int x, const int16_t* limitsEven, const int16_t* limitsOdd,
                         int64_t* sumEven, int64_t* sumOdd) {
  const hn::ScalableTag<int16_t> d16;
  const hn::RepartitionToWide<decltype(d16)> d32;
  const hn::RepartitionToWide<decltype(d32)> d64;
  const hn::Half<decltype(d32)> d32h;
  const size_t N = hn::Lanes(d16);

  // Limits per lane, each pixel's value repeated in both halves of its 32-bit lane.
  hn::Vec<decltype(d16)> glE, bsE, dlE, dsE, glO, bsO, dlO, dsO;
  if constexpr (kVariant != Plain) {
    glE = hn::Load(d16, limitsEven + 0 * N);
    bsE = hn::Load(d16, limitsEven + 1 * N);
    dlE = hn::Load(d16, limitsEven + 2 * N);
    dsE = hn::Load(d16, limitsEven + 3 * N);
    glO = hn::Load(d16, limitsOdd + 0 * N);
    bsO = hn::Load(d16, limitsOdd + 1 * N);
    dlO = hn::Load(d16, limitsOdd + 2 * N);
    dsO = hn::Load(d16, limitsOdd + 3 * N);
  }
  auto substitute = [&](auto s, auto gl, auto bs, auto dl, auto ds) HWY_ATTR {
    if constexpr (kVariant == Plain) {
      return s;
    } else if constexpr (kVariant == DarkOnly) {
      return hn::IfThenElse(hn::Gt(s, dl), ds, s);
    } else if constexpr (kVariant == BrightOnly) {
      return hn::IfThenElse(hn::Gt(gl, s), bs, s);
    } else {
      const auto bright = hn::IfThenElse(hn::Gt(gl, s), bs, s);
      return hn::IfThenElse(hn::Gt(s, dl), ds, bright);
    }
  };

  auto even64lo = hn::Zero(d64), even64hi = hn::Zero(d64);
  auto odd64lo = hn::Zero(d64), odd64hi = hn::Zero(d64);
  int begin = 0;
  for (int g = 0; g < job.GroupCount; ++g) {
    const int end = job.GroupEnds[g];
    auto even0 = hn::Zero(d32), even1 = hn::Zero(d32);
    auto odd0 = hn::Zero(d32), odd1 = hn::Zero(d32);
    for (int p = begin; p < end; ++p) {
      const TapPair pair = job.Pairs[p];
      const int16_t* src = job.Rows[pair.Row] + x + pair.Column;
      const auto w = hn::BitCast(d16, hn::Set(d32, pair.Weights));
      const auto se = substitute(hn::LoadU(d16, src), glE, bsE, dlE, dsE);
      const auto so = substitute(hn::LoadU(d16, src + 1), glO, bsO, dlO, dsO);
      even0 = hn::ReorderWidenMulAccumulate(d32, se, w, even0, even1);
      odd0 = hn::ReorderWidenMulAccumulate(d32, so, w, odd0, odd1);
    }
    const auto e = hn::RearrangeToOddPlusEven(even0, even1);
    const auto o = hn::RearrangeToOddPlusEven(odd0, odd1);
    even64lo = hn::Add(even64lo, hn::PromoteTo(d64, hn::LowerHalf(d32h, e)));
    even64hi = hn::Add(even64hi, hn::PromoteTo(d64, hn::UpperHalf(d32h, e)));
    odd64lo = hn::Add(odd64lo, hn::PromoteTo(d64, hn::LowerHalf(d32h, o)));
    odd64hi = hn::Add(odd64hi, hn::PromoteTo(d64, hn::UpperHalf(d32h, o)));
    begin = end;
  }
  const size_t n64 = hn::Lanes(d64);
  hn::StoreU(even64lo, d64, sumEven);
  hn::StoreU(even64hi, d64, sumEven + n64);
  hn::StoreU(odd64lo, d64, sumOdd);
  hn::StoreU(odd64hi, d64, sumOdd + n64);
}

void ConvolveSegmentImpl(const SegmentJob& job) {
  const hn::ScalableTag<int16_t> d16;
  const int N = static_cast<int>(hn::Lanes(d16));
  constexpr size_t kMax = HWY_MAX_BYTES / sizeof(int16_t);
  HWY_ALIGN int16_t limitsEven[4 * kMax];
  HWY_ALIGN int16_t limitsOdd[4 * kMax];
  HWY_ALIGN int64_t sumEven[kMax / 2];
  HWY_ALIGN int64_t sumOdd[kMax / 2];
  unsigned short centre[kMax];
  unsigned short mask[kMax];

  const int16_t* centreRow = job.Rows[job.Half] + job.Half;
  const int64_t bias = 32768 * job.WeightSum;

  for (int x = job.X0; x < job.X1; x += N) {
    const int valid = std::min(N, job.X1 - x);

    bool anyMasked = false;
    for (int i = 0; i < valid; ++i) {
      mask[i] = !job.HasMask ? 65535 : job.MaskRow ? job.MaskRow[x + i] : job.UniformMask;
      anyMasked |= mask[i] != 0;
    }
    if (!anyMasked) continue;  // mask 0 everywhere: nothing to compute

    int minCentre = 65535, maxCentre = 0;
    for (int i = 0; i < N; ++i) {
      centre[i] = static_cast<unsigned short>(centreRow[x + i] ^ int16_t(-32768));
      if (i < valid) {
        minCentre = std::min<int>(minCentre, centre[i]);
        maxCentre = std::max<int>(maxCentre, centre[i]);
      }
    }

    int variant = Plain;
    if (job.Limits) {
      const bool dark = minCentre <= job.DarkActiveMaxCentre;
      const bool bright = maxCentre >= job.BrightActiveMinCentre;
      variant = (dark ? DarkOnly : 0) | (bright ? BrightOnly : 0);
      if (variant != Plain) {
        for (int i = 0; i < N; ++i) {
          const CentreLimits& l = job.Limits[centre[i]];
          int16_t* dst = (i & 1) ? limitsOdd : limitsEven;
          const int lane = (i >> 1) * 2;
          dst[0 * N + lane] = dst[0 * N + lane + 1] = l.BrightLimitPlusOne;
          dst[1 * N + lane] = dst[1 * N + lane + 1] = l.BrightSubstitute;
          dst[2 * N + lane] = dst[2 * N + lane + 1] = l.DarkLimitMinusOne;
          dst[3 * N + lane] = dst[3 * N + lane + 1] = l.DarkSubstitute;
        }
      }
    }

    switch (variant) {
      case Plain: SumGroup<Plain>(job, x, limitsEven, limitsOdd, sumEven, sumOdd); break;
      case DarkOnly: SumGroup<DarkOnly>(job, x, limitsEven, limitsOdd, sumEven, sumOdd); break;
      case BrightOnly: SumGroup<BrightOnly>(job, x, limitsEven, limitsOdd, sumEven, sumOdd); break;
      default: SumGroup<Both>(job, x, limitsEven, limitsOdd, sumEven, sumOdd); break;
    }

    for (int i = 0; i < valid; ++i) {
      if (mask[i] == 0) continue;
      const int64_t sum = ((i & 1) ? sumOdd : sumEven)[i >> 1] + bias;
      job.Output[x + i] = Finish(sum, job.WeightSum, centre[i], mask[i]);
    }
  }
}

#endif  // HWY_TARGET == HWY_SCALAR

int64_t TargetImpl() { return HWY_TARGET; }

}  // namespace HWY_NAMESPACE
}  // namespace zelor::convolve
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zelor::convolve {
HWY_EXPORT(ConvolveSegmentImpl);

HWY_EXPORT(TargetImpl);

void ConvolveSegment(const SegmentJob& job) { HWY_DYNAMIC_DISPATCH(ConvolveSegmentImpl)(job); }

const char* ConvolveTargetName() { return hwy::TargetName(HWY_DYNAMIC_DISPATCH(TargetImpl)()); }
}  // namespace zelor::convolve
#endif
