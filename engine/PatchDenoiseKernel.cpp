// The SIMD kernel of the patch method, compiled once per instruction set and chosen at run
// time. The search window is walked offset by offset (the order of fast non-local means): for
// one offset d, the squared differences of every pixel of the tile and its partner at d are
// formed once, and box sums over the patch give the distance of every pixel's patch to its
// partner's, so a distance costs a few additions whatever the patch size. One vector holds N
// consecutive pixels of a row.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/PatchDenoiseKernel.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>
#include <hwy/contrib/math/math-inl.h>

#include "engine/PatchDenoiseKernel.h"

HWY_BEFORE_NAMESPACE();
namespace zelor::patch {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Complete: every sample the tile reads is present (a tile inside the image without missing
// samples), so every pair counts and the counts need no sums.
template <bool Complete>
HWY_INLINE void Accumulate(const TileJob& job) {
  const hn::ScalableTag<float> d;
  const int N = static_cast<int>(hn::Lanes(d));
  const int P = job.PatchRadius, R = job.SearchRadius, side = 2 * P + 1;
  const int squareRows = job.Rows + 2 * P;
  // Columns of squares and vertical sums: every column a horizontal sum of a whole vector of
  // pixels reads, the last vector of the tile included.
  const int squareCols = job.Cols + 2 * P + N;
  const auto zero = hn::Zero(d), one = hn::Set(d, 1.0f), offset = hn::Set(d, job.Offset);
  const auto negInvSmoothing2 = hn::Set(d, -job.InverseSmoothing2);
  const auto pairs = hn::Set(d, static_cast<float>(side * side * job.Channels));

  for (int dy = -R; dy <= R; ++dy) {
    for (int dx = -R; dx <= R; ++dx) {
      if (dy == 0 && dx == 0) continue;
      // Squared differences (over the noise variance) and present pairs, summed over the
      // channels, of every pixel whose patch reaches into the tile and its partner.
      for (int a = 0; a < squareRows; ++a) {
        float* sq = job.Squares + a * job.SquaresStride;
        float* ct = job.Counts + a * job.SquaresStride;
        for (int b = 0; b < squareCols; b += N) {
          auto s = zero, n = zero;
          for (int c = 0; c < job.Channels; ++c) {
            const float* row = job.Guide[c] + (a + R) * job.Stride + R;
            const auto diff = hn::Sub(hn::LoadU(d, row + b), hn::LoadU(d, row + dy * job.Stride + dx + b));
            if constexpr (Complete) {
              s = hn::MulAdd(diff, diff, s);
            } else {
              const auto present = hn::Eq(diff, diff);  // false where either sample is missing
              s = hn::Add(s, hn::IfThenElseZero(present, hn::Mul(diff, diff)));
              n = hn::Add(n, hn::IfThenElseZero(present, one));
            }
          }
          hn::StoreU(s, d, sq + b);
          if constexpr (!Complete) hn::StoreU(n, d, ct + b);
        }
      }
      for (int i = 0; i < job.Rows; ++i) {
        // Vertical box sums of the patch's rows, then horizontal ones: the patch distances.
        for (int b = 0; b < squareCols; b += N) {
          auto s = zero, n = zero;
          for (int k = 0; k < side; ++k) {
            s = hn::Add(s, hn::LoadU(d, job.Squares + (i + k) * job.SquaresStride + b));
            if constexpr (!Complete) n = hn::Add(n, hn::LoadU(d, job.Counts + (i + k) * job.SquaresStride + b));
          }
          hn::StoreU(s, d, job.ColumnSquares + b);
          if constexpr (!Complete) hn::StoreU(n, d, job.ColumnCounts + b);
        }
        const ptrdiff_t candidateRow = (i + R + P + dy) * job.Stride + R + P + dx;
        for (int j = 0; j < job.Cols; j += N) {
          auto s = zero, n = zero;
          for (int l = 0; l < side; ++l) {
            s = hn::Add(s, hn::LoadU(d, job.ColumnSquares + j + l));
            if constexpr (!Complete) n = hn::Add(n, hn::LoadU(d, job.ColumnCounts + j + l));
          }
          if constexpr (Complete) {
            const auto mean = hn::Div(s, pairs);
            const auto excess = hn::Max(hn::Sub(mean, offset), zero);
            const auto weight = hn::Exp(d, hn::Mul(excess, negInvSmoothing2));
            for (int c = 0; c < job.Channels; ++c) {
              const auto candidate = hn::LoadU(d, job.Padded[c] + candidateRow + j);
              float* num = job.Num[c] + i * job.AccStride + j;
              float* den = job.Den[c] + i * job.AccStride + j;
              hn::StoreU(hn::MulAdd(weight, candidate, hn::LoadU(d, num)), d, num);
              hn::StoreU(hn::Add(hn::LoadU(d, den), weight), d, den);
            }
          } else {
            const auto anyPair = hn::Gt(n, zero);
            const auto mean = hn::Div(s, hn::IfThenElse(anyPair, n, one));
            const auto excess = hn::Max(hn::Sub(mean, offset), zero);
            const auto weight = hn::IfThenElseZero(anyPair, hn::Exp(d, hn::Mul(excess, negInvSmoothing2)));
            for (int c = 0; c < job.Channels; ++c) {
              const auto candidate = hn::LoadU(d, job.Padded[c] + candidateRow + j);
              const auto present = hn::Eq(candidate, candidate);
              float* num = job.Num[c] + i * job.AccStride + j;
              float* den = job.Den[c] + i * job.AccStride + j;
              hn::StoreU(hn::Add(hn::LoadU(d, num), hn::IfThenElseZero(present, hn::Mul(weight, candidate))), d, num);
              hn::StoreU(hn::Add(hn::LoadU(d, den), hn::IfThenElseZero(present, weight)), d, den);
            }
          }
        }
      }
    }
  }
}

void AccumulateTileImpl(const TileJob& job) {
  if (job.Complete)
    Accumulate<true>(job);
  else
    Accumulate<false>(job);
}

int64_t TargetImpl() { return HWY_TARGET; }

}  // namespace HWY_NAMESPACE
}  // namespace zelor::patch
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zelor::patch {
HWY_EXPORT(AccumulateTileImpl);
HWY_EXPORT(TargetImpl);

void AccumulateTile(const TileJob& job) { HWY_DYNAMIC_DISPATCH(AccumulateTileImpl)(job); }

const char* PatchTargetName() { return hwy::TargetName(HWY_DYNAMIC_DISPATCH(TargetImpl)()); }
}  // namespace zelor::patch
#endif
