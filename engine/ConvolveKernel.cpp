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
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/ConvolveKernel.h"
#include "image/Rounding.h"

HWY_BEFORE_NAMESPACE();
namespace zelor::convolve {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// ---- THE ALGORITHM: one filtered value ----------------------------------------------------

// F = sum / S, blended with the centre by the mask value M (0 leaves it, 65535 takes F).
inline double Filtered(int64_t sum, int64_t weightSum, double centre, double mask) {
  double F = static_cast<double>(sum) / static_cast<double>(weightSum);
  if (mask != 65535.0) F = (mask * F + (65535.0 - mask) * centre) / 65535.0;
  return F;
}

#if HWY_TARGET == HWY_SCALAR

// Fallback for processors without 128-bit integer SIMD: one pixel at a time over the same
// spans and limits (the no-op sentinels make one rule serve every variant).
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
    for (int t = 0; t < job.SpanCount; ++t) {
      const TapSpan& span = job.Spans[t];
      const int16_t* src = job.Rows[span.Row] + x + span.Column;
      for (int q = 0; q < span.Count; ++q) {
        const int32_t w = span.WeightsEven[q];
        sum += static_cast<int64_t>(substitute(src[2 * q])) * (w & 0xFFFF) +
               static_cast<int64_t>(substitute(src[2 * q + 1])) * ((w >> 16) & 0xFFFF);
      }
    }
    job.Output[x] =
        static_cast<unsigned short>(::RoundHalfUp(Filtered(sum, job.WeightSum, centre, mask)));
  }
}

// The scalar pass tests every neighbour itself; the extremes are computed only to keep the
// contract of WindowExtremes.
void WindowExtremesImpl(const ExtremesJob& job) {
  const int end = job.X1 + ExtremesReach(job.WindowRows);
  for (int b = 0; b < job.BlockRows; ++b)
    for (int c = job.X0; c < end; ++c) {
      int lo = 32767, hi = -32768;
      for (int k = 0; k < job.WindowRows; ++k) {
        lo = std::min<int>(lo, job.Rows[b + k][c]);
        hi = std::max<int>(hi, job.Rows[b + k][c]);
      }
      job.Low[b * job.Stride + c] = static_cast<int16_t>(lo);
      job.High[b * job.Stride + c] = static_cast<int16_t>(hi);
    }
}

#else

// ---- THE SCHEDULE: G x N pixels per pass over the tap spans -------------------------------

constexpr size_t kMaxLanes16 = HWY_MAX_BYTES / sizeof(int16_t);

// Per group of N pixels: the limits (each pixel's value in both halves of its 32-bit lane,
// even pixels and odd pixels apart) and, after the sums, the 64-bit totals.
struct alignas(HWY_MAX_BYTES) GroupState {
  int16_t LimitsEven[4 * kMaxLanes16];
  int16_t LimitsOdd[4 * kMaxLanes16];
  int64_t SumEven[kMaxLanes16 / 2];  // 64-bit totals, for kernels of several runs
  int64_t SumOdd[kMaxLanes16 / 2];
  int32_t Sum32Even[kMaxLanes16 / 2];  // 32-bit sums, for kernels of one run
  int32_t Sum32Odd[kMaxLanes16 / 2];
};

template <int kVariant, class D16, class V16>
HWY_INLINE V16 Substitute(D16, V16 s, const int16_t* limits, size_t N) {
  if constexpr (kVariant == Plain) {
    return s;
  } else {
    const D16 d16;
    if constexpr (kVariant == DarkOnly) {
      return hn::IfThenElse(hn::Gt(s, hn::Load(d16, limits + 2 * N)), hn::Load(d16, limits + 3 * N), s);
    } else if constexpr (kVariant == BrightOnly) {
      return hn::IfThenElse(hn::Gt(hn::Load(d16, limits), s), hn::Load(d16, limits + N), s);
    } else {
      const V16 bright = hn::IfThenElse(hn::Gt(hn::Load(d16, limits), s), hn::Load(d16, limits + N), s);
      return hn::IfThenElse(hn::Gt(s, hn::Load(d16, limits + 2 * N)), hn::Load(d16, limits + 3 * N), bright);
    }
  }
}

#if HWY_TARGET == HWY_AVX2
constexpr int kBlocks = 2;  // 128-bit blocks per vector; shifts stay within two vectors
#elif HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_SSSE3
constexpr int kBlocks = 1;
#else
constexpr int kBlocks = 0;  // wider vectors: shifted samples are loaded, not shuffled
#endif

// The window samples kElems elements on from A, where B follows A in memory and T holds the
// upper half of A and the lower half of B (the middle of A:B).
template <int kElems, class D, class V>
HWY_INLINE V Shifted(D d, V A, V B, V T) {
  if constexpr (kElems == 0) {
    return A;
  } else if constexpr (kBlocks == 1) {
    (void)T;
    return hn::CombineShiftRightBytes<2 * kElems>(d, B, A);
  } else if constexpr (kElems < 8) {
    return hn::CombineShiftRightBytes<2 * kElems>(d, T, A);
  } else if constexpr (kElems == 8) {
    return T;
  } else {
    return hn::CombineShiftRightBytes<2 * kElems - 16>(d, B, T);
  }
}

// x86's pairwise multiply-add sums both products of a lane itself and leaves the second sums
// alone; other instruction sets keep the second products there, one sum per accumulator.
#if HWY_ARCH_X86 && HWY_TARGET != HWY_EMU128 && HWY_TARGET != HWY_SCALAR
constexpr int kSecondSumsPerGroup = 1;  // one untouched zero, shared
#else
constexpr int kSecondSumsPerGroup = 2;
#endif

template <int G>
struct Accumulators {
  using V32 = hn::Vec<hn::Repartition<int32_t, hn::ScalableTag<int16_t>>>;
  V32 Even[G], Odd[G], Second[kSecondSumsPerGroup * G];
  V32& EvenSecond(int g) { return Second[kSecondSumsPerGroup * g]; }
  V32& OddSecond(int g) { return Second[kSecondSumsPerGroup * g + kSecondSumsPerGroup - 1]; }
};

// Vectors I (at most N/2 of them) of one block of a span: vector I starts 2I samples on and
// feeds the even pixels and the odd pixels with their own weight pairs.
template <int kVariant, int G, size_t... I>
HWY_INLINE void SumBlock(std::index_sequence<I...>, const int16_t* src, const int32_t* weightsEven,
                         const int32_t* weightsOdd, int count, Accumulators<G>& acc, const GroupState* state) {
  const hn::ScalableTag<int16_t> d16;
  const hn::RepartitionToWide<decltype(d16)> d32;
  const size_t N = hn::Lanes(d16);
  hn::Vec<decltype(d16)> A[G], B[G], T[G];
  for (int g = 0; g < G; ++g) {
    A[g] = hn::LoadU(d16, src + g * N);
    B[g] = hn::LoadU(d16, src + g * N + N);
    if constexpr (kBlocks == 2) T[g] = hn::ConcatLowerUpper(d16, B[g], A[g]);
    else T[g] = B[g];
  }
  auto step = [&](auto index) HWY_ATTR {
    constexpr int i = decltype(index)::value;
    if (i >= count) return;
    const auto we = hn::BitCast(d16, hn::Set(d32, weightsEven[i]));
    const auto wo = hn::BitCast(d16, hn::Set(d32, weightsOdd[i]));
    for (int g = 0; g < G; ++g) {
      const auto v = Shifted<2 * i>(d16, A[g], B[g], T[g]);
      const auto se = Substitute<kVariant>(d16, v, state[g].LimitsEven, N);
      const auto so = Substitute<kVariant>(d16, v, state[g].LimitsOdd, N);
      acc.Even[g] = hn::ReorderWidenMulAccumulate(d32, se, we, acc.Even[g], acc.EvenSecond(g));
      acc.Odd[g] = hn::ReorderWidenMulAccumulate(d32, so, wo, acc.Odd[g], acc.OddSecond(g));
    }
  };
  (step(std::integral_constant<int, static_cast<int>(I)>{}), ...);
}

// Weighted sums of G consecutive groups starting at column x. The limit loads are hoisted
// out of the loops by the compiler (they do not change within the pass).
template <int kVariant, int G>
HWY_INLINE void SumGroups(const SegmentJob& job, int x, GroupState* state) {
  const hn::ScalableTag<int16_t> d16;
  const hn::RepartitionToWide<decltype(d16)> d32;
  const hn::RepartitionToWide<decltype(d32)> d64;
  const hn::Half<decltype(d32)> d32h;
  const size_t N = hn::Lanes(d16);
  using V32 = hn::Vec<decltype(d32)>;
  using V64 = hn::Vec<decltype(d64)>;

  V64 total[G][4];
  for (int g = 0; g < G; ++g)
    for (auto& t : total[g]) t = hn::Zero(d64);
  Accumulators<G> acc;
  for (auto& v : acc.Even) v = hn::Zero(d32);
  for (auto& v : acc.Odd) v = hn::Zero(d32);
  for (auto& v : acc.Second) v = hn::Zero(d32);

  for (int t = 0; t < job.SpanCount; ++t) {
    const TapSpan& span = job.Spans[t];
    const int16_t* src = job.Rows[span.Row] + x + span.Column;
    if constexpr (kBlocks > 0) {
      constexpr int kPairsPerBlock = HWY_LANES(int16_t) / 2;
      for (int q = 0; q < span.Count; q += kPairsPerBlock, src += 2 * kPairsPerBlock)
        SumBlock<kVariant, G>(std::make_index_sequence<kPairsPerBlock>{}, src, span.WeightsEven + q,
                              span.WeightsOdd + q, std::min(kPairsPerBlock, span.Count - q), acc, state);
    } else {
      for (int q = 0; q < span.Count; ++q, src += 2) {
        const auto we = hn::BitCast(d16, hn::Set(d32, span.WeightsEven[q]));
        const auto wo = hn::BitCast(d16, hn::Set(d32, span.WeightsOdd[q]));
        for (int g = 0; g < G; ++g) {
          const auto v = hn::LoadU(d16, src + g * N);
          const auto se = Substitute<kVariant>(d16, v, state[g].LimitsEven, N);
          const auto so = Substitute<kVariant>(d16, v, state[g].LimitsOdd, N);
          acc.Even[g] = hn::ReorderWidenMulAccumulate(d32, se, we, acc.Even[g], acc.EvenSecond(g));
          acc.Odd[g] = hn::ReorderWidenMulAccumulate(d32, so, wo, acc.Odd[g], acc.OddSecond(g));
        }
      }
    }
    if (span.FlushAfter && !job.SingleRun) {
      for (int g = 0; g < G; ++g) {
        const V32 e = hn::RearrangeToOddPlusEven(acc.Even[g], acc.EvenSecond(g));
        const V32 o = hn::RearrangeToOddPlusEven(acc.Odd[g], acc.OddSecond(g));
        total[g][0] = hn::Add(total[g][0], hn::PromoteTo(d64, hn::LowerHalf(d32h, e)));
        total[g][1] = hn::Add(total[g][1], hn::PromoteTo(d64, hn::UpperHalf(d32h, e)));
        total[g][2] = hn::Add(total[g][2], hn::PromoteTo(d64, hn::LowerHalf(d32h, o)));
        total[g][3] = hn::Add(total[g][3], hn::PromoteTo(d64, hn::UpperHalf(d32h, o)));
        acc.Even[g] = acc.Odd[g] = acc.EvenSecond(g) = acc.OddSecond(g) = hn::Zero(d32);
      }
    }
  }
  if (job.SingleRun) {
    for (int g = 0; g < G; ++g) {
      hn::Store(hn::RearrangeToOddPlusEven(acc.Even[g], acc.EvenSecond(g)), d32, state[g].Sum32Even);
      hn::Store(hn::RearrangeToOddPlusEven(acc.Odd[g], acc.OddSecond(g)), d32, state[g].Sum32Odd);
    }
    return;
  }
  const size_t n64 = hn::Lanes(d64);
  for (int g = 0; g < G; ++g) {
    hn::Store(total[g][0], d64, state[g].SumEven);
    hn::Store(total[g][1], d64, state[g].SumEven + n64);
    hn::Store(total[g][2], d64, state[g].SumOdd);
    hn::Store(total[g][3], d64, state[g].SumOdd + n64);
  }
}

// The samples of one group: centres (unbiased) and mask values, even and odd pixels apart,
// as 32-bit lanes.
template <class D32>
struct GroupSamples {
  hn::Vec<D32> CentreEven, CentreOdd, MaskEven, MaskOdd;
};

// Loads the centre and mask values of the group at x (valid pixels of N); returns false when
// every valid pixel has mask 0.
template <class D16, class D32>
HWY_INLINE bool LoadGroup(D16 d16, D32 d32, const SegmentJob& job, int x, int valid, GroupSamples<D32>& out) {
  const hn::RebindToUnsigned<D16> du16;
  const hn::RebindToUnsigned<D32> du32;
  const size_t N = hn::Lanes(d16);
  const auto bias = hn::Set(d32, 32768);
  const auto centre = hn::BitCast(d32, hn::LoadU(d16, job.Rows[job.Half] + job.Half + x));
  out.CentreEven = hn::Add(hn::ShiftRight<16>(hn::ShiftLeft<16>(centre)), bias);
  out.CentreOdd = hn::Add(hn::ShiftRight<16>(centre), bias);

  hn::Vec<decltype(du16)> mask;
  if (!job.HasMask) {
    mask = hn::Set(du16, 65535);
  } else if (!job.MaskRow) {
    mask = hn::Set(du16, job.UniformMask);
  } else {
    if (static_cast<size_t>(valid) == N) {
      mask = hn::LoadU(du16, job.MaskRow + x);
    } else {
      HWY_ALIGN uint16_t tail[kMaxLanes16] = {};
      for (int i = 0; i < valid; ++i) tail[i] = job.MaskRow[x + i];
      mask = hn::Load(du16, tail);
    }
  }
  const auto mask32 = hn::BitCast(du32, mask);
  out.MaskEven = hn::BitCast(d32, hn::And(mask32, hn::Set(du32, 0xFFFF)));
  out.MaskOdd = hn::BitCast(d32, hn::ShiftRight<16>(mask32));
  return !hn::AllTrue(du16, hn::Eq(mask, hn::Zero(du16)));
}

// Rounded filtered values of half a vector of pixels (one lane of doubles per pixel):
// F = sum / S, blended with the centre C by the mask value M unless M is 65535, rounded
// half up.
template <class DF, class VF>
HWY_INLINE VF FinishHalf(DF df, VF sum, VF centre, VF mask, double weightSum, bool blend) {
  const auto full = hn::Set(df, 65535.0);
  auto F = hn::Div(sum, hn::Set(df, weightSum));
  if (blend) {
    const auto blended = hn::Div(hn::Add(hn::Mul(mask, F), hn::Mul(hn::Sub(full, mask), centre)), full);
    F = hn::IfThenElse(hn::Eq(mask, full), F, blended);
  }
  const auto whole = hn::Trunc(F);
  return hn::IfThenElse(hn::Ge(hn::Sub(F, whole), hn::Set(df, 0.5)), hn::Add(whole, hn::Set(df, 1.0)), whole);
}

// One parity (even or odd pixels) of a group: 32-bit lanes in, rounded 32-bit lanes out.
template <class D32>
HWY_INLINE hn::Vec<D32> FinishParity(D32 d32, const SegmentJob& job, const int32_t* sum32, const int64_t* sum64,
                                     hn::Vec<D32> centre, hn::Vec<D32> mask, bool blend) {
  const hn::Half<D32> d32h;
  const hn::Repartition<double, D32> df;
  const hn::RebindToSigned<decltype(df)> di64;
  const double weightSum = static_cast<double>(job.WeightSum);
  const auto bias = hn::Set(df, 32768.0 * weightSum);
  hn::Vec<decltype(df)> sumLo, sumHi;
  if (job.SingleRun) {
    const auto s = hn::Load(d32, sum32);
    sumLo = hn::Add(hn::PromoteTo(df, hn::LowerHalf(d32h, s)), bias);
    sumHi = hn::Add(hn::PromoteTo(df, hn::UpperHalf(d32h, s)), bias);
  } else {
    sumLo = hn::Add(hn::ConvertTo(df, hn::Load(di64, sum64)), bias);
    sumHi = hn::Add(hn::ConvertTo(df, hn::Load(di64, sum64 + hn::Lanes(df))), bias);
  }
  const auto lo = FinishHalf(df, sumLo, hn::PromoteTo(df, hn::LowerHalf(d32h, centre)),
                             hn::PromoteTo(df, hn::LowerHalf(d32h, mask)), weightSum, blend);
  const auto hi = FinishHalf(df, sumHi, hn::PromoteTo(df, hn::UpperHalf(d32h, centre)),
                             hn::PromoteTo(df, hn::UpperHalf(d32h, mask)), weightSum, blend);
  const auto rounded = hn::Combine(d32, hn::DemoteTo(d32h, hi), hn::DemoteTo(d32h, lo));
  // Mask 0 leaves the sample as it was.
  return hn::IfThenElse(hn::Eq(mask, hn::Zero(d32)), centre, rounded);
}

// Extremes of the lanes, reduced through memory (the int16 lane reductions of some
// instruction sets are not to be trusted with the sign).
template <class D16, class V16>
HWY_INLINE void LaneExtremes(D16 d16, V16 lowest, V16 highest, int& low, int& high) {
  HWY_ALIGN int16_t lo[kMaxLanes16], hi[kMaxLanes16];
  hn::Store(lowest, d16, lo);
  hn::Store(highest, d16, hi);
  low = 32767;
  high = -32768;
  for (size_t i = 0; i < hn::Lanes(d16); ++i) {
    low = std::min<int>(low, lo[i]);
    high = std::max<int>(high, hi[i]);
  }
}

// Lowest and highest sample of the n window rows in every column of a segment, from column
// X0 on: the substitution test of a group then reads a few vectors of them instead of the
// whole window. Scratch of the worker, kept between segments.
struct ColumnExtremes {
  const int16_t* Low = nullptr;
  const int16_t* High = nullptr;

  ColumnExtremes() = default;
  explicit ColumnExtremes(const SegmentJob& job) {
    if (job.Low) {  // computed for the whole row block by WindowExtremes
      Low = job.Low + job.X0;
      High = job.High + job.X0;
      return;
    }
    const hn::ScalableTag<int16_t> d16;
    const int N = static_cast<int>(hn::Lanes(d16));
    // Every column a group's test reads: the last group starts before X1 and reads
    // G * N + WindowColumns columns, rounded up to whole vectors (G <= 2).
    const int count = ((job.X1 - job.X0 + 3 * N + job.WindowColumns) / N + 1) * N;
    thread_local std::vector<int16_t> storage;
    if (storage.size() < 2 * static_cast<size_t>(count))
      storage.resize(2 * static_cast<size_t>(count));
    int16_t* low = storage.data();
    int16_t* high = low + count;
    for (int c = 0; c < count; c += N) {
      auto lo = hn::LoadU(d16, job.Rows[0] + job.X0 + c), hi = lo;
      for (int k = 1; k < job.WindowRows; ++k) {
        const auto v = hn::LoadU(d16, job.Rows[k] + job.X0 + c);
        lo = hn::Min(lo, v);
        hi = hn::Max(hi, v);
      }
      hn::StoreU(lo, d16, low + c);
      hn::StoreU(hi, d16, high + c);
    }
    Low = low;
    High = high;
  }
};

// The extremes of row b's window: rows b .. b + n - 1 of the block's rows. Split at row n,
// they are the extremes of rows b .. n - 1 (one backward pass from row n - 1, shared by the
// whole block) and of rows n .. b + n - 1 (one forward pass from row n): about n + 2B row
// operations for B rows instead of B x n, the window's rows being mostly the same from one
// row to the next.
void WindowExtremesImpl(const ExtremesJob& job) {
  const hn::ScalableTag<int16_t> d16;
  const int N = static_cast<int>(hn::Lanes(d16));
  const int n = job.WindowRows, B = job.BlockRows;
  // The columns ColumnExtremes would compute for the widest segment of the block (within
  // X1 + ExtremesReach(n), which allows for the widest vectors).
  const int end = job.X1 + 4 * N + n + 1;
  auto column = [&](int c) HWY_ATTR {
    auto lo = hn::LoadU(d16, job.Rows[n - 1] + c), hi = lo;
    for (int k = n - 1;; --k) {
      if (k < B) {
        hn::StoreU(lo, d16, job.Low + k * job.Stride + c);
        hn::StoreU(hi, d16, job.High + k * job.Stride + c);
      }
      if (k == 0) break;
      const auto v = hn::LoadU(d16, job.Rows[k - 1] + c);
      lo = hn::Min(lo, v);
      hi = hn::Max(hi, v);
    }
    if (B < 2) return;
    auto qlo = hn::LoadU(d16, job.Rows[n] + c), qhi = qlo;
    for (int b = 1;; ++b) {
      int16_t* low = job.Low + b * job.Stride + c;
      int16_t* high = job.High + b * job.Stride + c;
      hn::StoreU(hn::Min(hn::LoadU(d16, low), qlo), d16, low);
      hn::StoreU(hn::Max(hn::LoadU(d16, high), qhi), d16, high);
      if (b + 1 == B) break;
      const auto v = hn::LoadU(d16, job.Rows[b + n] + c);
      qlo = hn::Min(qlo, v);
      qhi = hn::Max(qhi, v);
    }
  };
  int c = job.X0;
  for (; c + N <= end; c += N) column(c);
  if (c < end) column(end - N);  // the last columns, overlapping the vector before
}

template <int G>
void ConvolveGroups(const SegmentJob& job, const ColumnExtremes& columns, int x, int valid,
                    GroupState* state) {
  const hn::ScalableTag<int16_t> d16;
  const hn::RepartitionToWide<decltype(d16)> d32;
  const hn::RebindToUnsigned<decltype(d32)> du32;
  const int N = static_cast<int>(hn::Lanes(d16));

  GroupSamples<std::remove_const_t<decltype(d32)>> samples[G];
  bool any = false;
  for (int g = 0; g < G; ++g) any |= LoadGroup(d16, d32, job, x + g * N, std::min(N, valid - g * N), samples[g]);
  if (!any) return;  // mask 0 everywhere: nothing to compute
  const bool blend = job.HasMask && !(job.MaskRow == nullptr && job.UniformMask == 65535);

  // The pass substitutes only where some window sample lies beyond some pixel's limit; when
  // the window's extremes stay within every limit, substitution is the identity and the
  // plain sum gives the same result. In a dark sky this spares most of the background.
  // The dark limit rises with the centre value and so does the bright one, so the lowest and
  // the highest centre of the pass give the extreme limits.
  int variant = Plain;
  if (job.Limits) {
    auto lowest = hn::Set(d16, 32767), highest = hn::Set(d16, -32768);
    for (int g = 0; g < G; ++g) {
      const auto validLanes = hn::FirstN(d16, static_cast<size_t>(std::clamp(valid - g * N, 0, N)));
      const auto c = hn::LoadU(d16, job.Rows[job.Half] + job.Half + x + g * N);
      lowest = hn::Min(lowest, hn::IfThenElse(validLanes, c, hn::Set(d16, 32767)));
      highest = hn::Max(highest, hn::IfThenElse(validLanes, c, hn::Set(d16, -32768)));
    }
    int minCentre, maxCentre;
    LaneExtremes(d16, lowest, highest, minCentre, maxCentre);
    minCentre += 32768;
    maxCentre += 32768;
    const int16_t minDarkLimit = job.Limits[minCentre].DarkLimitMinusOne;
    const int16_t maxBrightLimit = job.Limits[maxCentre].BrightLimitPlusOne;

    // The window's extremes from the column extremes of the segment (every window row at
    // once): a few loads per group instead of one per window row and vector.
    auto hi = hn::Set(d16, -32768), lo = hn::Set(d16, 32767);
    const int span = G * N + job.WindowColumns;
    for (int c = 0; c < span; c += N) {
      hi = hn::Max(hi, hn::LoadU(d16, columns.High + (x - job.X0) + c));
      lo = hn::Min(lo, hn::LoadU(d16, columns.Low + (x - job.X0) + c));
    }
    const bool dark = !hn::AllFalse(d16, hn::Gt(hi, hn::Set(d16, minDarkLimit)));
    const bool bright = !hn::AllFalse(d16, hn::Lt(lo, hn::Set(d16, maxBrightLimit)));
    variant = (dark ? DarkOnly : 0) | (bright ? BrightOnly : 0);
    if (variant != Plain) {
      const int16_t* centreRow = job.Rows[job.Half] + job.Half + x;
      for (int i = 0; i < G * N; ++i) {
        const CentreLimits& l = job.Limits[static_cast<uint16_t>(centreRow[i]) ^ 0x8000u];
        int16_t* dst = (i & 1) ? state[i / N].LimitsOdd : state[i / N].LimitsEven;
        const int lane = ((i % N) >> 1) * 2;
        dst[0 * N + lane] = dst[0 * N + lane + 1] = l.BrightLimitPlusOne;
        dst[1 * N + lane] = dst[1 * N + lane + 1] = l.BrightSubstitute;
        dst[2 * N + lane] = dst[2 * N + lane + 1] = l.DarkLimitMinusOne;
        dst[3 * N + lane] = dst[3 * N + lane + 1] = l.DarkSubstitute;
      }
    }
  }

  // Substituting passes run one group at a time: their limits then stay in registers.
  if (variant == Plain) {
    SumGroups<Plain, G>(job, x, state);
  } else {
    for (int g = 0; g < G; ++g) {
      switch (variant) {
        case DarkOnly: SumGroups<DarkOnly, 1>(job, x + g * N, state + g); break;
        case BrightOnly: SumGroups<BrightOnly, 1>(job, x + g * N, state + g); break;
        default: SumGroups<Both, 1>(job, x + g * N, state + g); break;
      }
    }
  }

  for (int g = 0; g < G; ++g) {
    const int groupValid = std::min(N, valid - g * N);
    if (groupValid <= 0) break;
    const auto even = FinishParity(d32, job, state[g].Sum32Even, state[g].SumEven, samples[g].CentreEven,
                                   samples[g].MaskEven, blend);
    const auto odd = FinishParity(d32, job, state[g].Sum32Odd, state[g].SumOdd, samples[g].CentreOdd,
                                  samples[g].MaskOdd, blend);
    const auto packed = hn::Or(hn::And(hn::BitCast(du32, even), hn::Set(du32, 0xFFFF)),
                               hn::ShiftLeft<16>(hn::BitCast(du32, odd)));
    const hn::Repartition<uint16_t, decltype(du32)> du16;
    unsigned short* out = job.Output + x + g * N;
    if (groupValid == N) {
      hn::StoreU(hn::BitCast(du16, packed), du16, out);
    } else {
      HWY_ALIGN uint16_t tail[kMaxLanes16];
      hn::Store(hn::BitCast(du16, packed), du16, tail);
      for (int i = 0; i < groupValid; ++i) out[i] = tail[i];
    }
  }
}

void ConvolveSegmentImpl(const SegmentJob& job) {
  const hn::ScalableTag<int16_t> d16;
  const int N = static_cast<int>(hn::Lanes(d16));
  GroupState state[2];
  const ColumnExtremes columns = job.Limits ? ColumnExtremes(job) : ColumnExtremes{};
  int x = job.X0;
  for (; x + N < job.X1; x += 2 * N)
    ConvolveGroups<2>(job, columns, x, std::min(2 * N, job.X1 - x), state);
  if (x < job.X1) ConvolveGroups<1>(job, columns, x, job.X1 - x, state);
}

#endif  // HWY_TARGET == HWY_SCALAR

int64_t TargetImpl() { return HWY_TARGET; }

}  // namespace HWY_NAMESPACE
}  // namespace zelor::convolve
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zelor::convolve {
HWY_EXPORT(ConvolveSegmentImpl);
HWY_EXPORT(WindowExtremesImpl);
HWY_EXPORT(TargetImpl);

void WindowExtremes(const ExtremesJob& job) { HWY_DYNAMIC_DISPATCH(WindowExtremesImpl)(job); }

void ConvolveSegment(const SegmentJob& job) { HWY_DYNAMIC_DISPATCH(ConvolveSegmentImpl)(job); }

const char* ConvolveTargetName() { return hwy::TargetName(HWY_DYNAMIC_DISPATCH(TargetImpl)()); }
}  // namespace zelor::convolve
#endif
