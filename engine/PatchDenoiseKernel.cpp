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

#include <algorithm>

#include "engine/PatchDenoiseKernel.h"

HWY_BEFORE_NAMESPACE();
namespace zelor::patch {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Complete: every sample the tile reads is present (a tile inside the image without missing
// samples), so every pair counts and the counts need no sums.
//
// The weight of a pair does not depend on its order (the distance is symmetric), so each
// offset d of one half of the window is worked once: its weights W(z) = w(z, z + d) are formed
// for every z of the tile and of the tile shifted by -d, and a pixel x takes both W(x) for its
// candidate x + d and W(x - d) for its candidate x - d.
template <bool Complete>
HWY_INLINE void Accumulate(const TileJob& job) {
  const hn::ScalableTag<float> d;
  const int N = static_cast<int>(hn::Lanes(d));
  const int P = job.PatchRadius, R = job.SearchRadius, side = 2 * P + 1;
  const auto zero = hn::Zero(d), one = hn::Set(d, 1.0f), offset = hn::Set(d, job.Offset);
  const auto negInvSmoothing2 = hn::Set(d, -job.InverseSmoothing2);
  const auto pairs = hn::Set(d, static_cast<float>(side * side * job.Channels));
  const int centre = R + P;  // padded index of the tile's first row and column

  for (int dy = 0; dy <= R; ++dy) {
    for (int dx = dy == 0 ? 1 : -R; dx <= R; ++dx) {
      // The weights' rows z = -dy ... Rows - 1 and columns z = z0 ... z0 + wCols - 1.
      const int z0 = std::min(0, -dx), wRows = job.Rows + dy, wCols = job.Cols + (dx < 0 ? -dx : dx);
      const int squareRows = wRows + 2 * P, squareCols = wCols + 2 * P + N;
      // Squared differences and present pairs, summed over the channels, of every pixel of
      // those patches and its partner at d; square (a, b) is pixel (a - dy - P, b + z0 - P).
      for (int a = 0; a < squareRows; ++a) {
        float* sq = job.Squares + a * job.SquaresStride;
        float* ct = job.Counts + a * job.SquaresStride;
        const ptrdiff_t at = (a - dy - P + centre) * job.Stride + (z0 - P + centre);
        for (int b = 0; b < squareCols; b += N) {
          auto s = zero, n = zero;
          for (int c = 0; c < job.Channels; ++c) {
            const float* row = job.Guide[c] + at;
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
      // Vertical box sums of the patch's rows, then horizontal ones: the patch distances, and
      // the weights (row z + dy, column z - z0 of Weights).
      for (int i = 0; i < wRows; ++i) {
        for (int b = 0; b < wCols + 2 * P + N; b += N) {
          auto s = zero, n = zero;
          for (int k = 0; k < side; ++k) {
            s = hn::Add(s, hn::LoadU(d, job.Squares + (i + k) * job.SquaresStride + b));
            if constexpr (!Complete) n = hn::Add(n, hn::LoadU(d, job.Counts + (i + k) * job.SquaresStride + b));
          }
          hn::StoreU(s, d, job.ColumnSquares + b);
          if constexpr (!Complete) hn::StoreU(n, d, job.ColumnCounts + b);
        }
        float* weights = job.Weights + i * job.WeightsStride;
        for (int j = 0; j < wCols; j += N) {
          auto s = zero, n = zero;
          for (int l = 0; l < side; ++l) {
            s = hn::Add(s, hn::LoadU(d, job.ColumnSquares + j + l));
            if constexpr (!Complete) n = hn::Add(n, hn::LoadU(d, job.ColumnCounts + j + l));
          }
          if constexpr (Complete) {
            const auto excess = hn::Max(hn::Sub(hn::Div(s, pairs), offset), zero);
            hn::StoreU(hn::Exp(d, hn::Mul(excess, negInvSmoothing2)), d, weights + j);
          } else {
            const auto anyPair = hn::Gt(n, zero);
            const auto mean = hn::Div(s, hn::IfThenElse(anyPair, n, one));
            const auto excess = hn::Max(hn::Sub(mean, offset), zero);
            hn::StoreU(hn::IfThenElseZero(anyPair, hn::Exp(d, hn::Mul(excess, negInvSmoothing2))), d, weights + j);
          }
        }
      }
      // Both candidates of every pixel of the tile.
      for (int i = 0; i < job.Rows; ++i) {
        const float* forwardWeights = job.Weights + (i + dy) * job.WeightsStride - z0;
        const float* backwardWeights = job.Weights + i * job.WeightsStride - z0 - dx;
        const ptrdiff_t forwardRow = (i + dy + centre) * job.Stride + centre + dx;
        const ptrdiff_t backwardRow = (i - dy + centre) * job.Stride + centre - dx;
        for (int j = 0; j < job.Cols; j += N) {
          const auto wf = hn::LoadU(d, forwardWeights + j), wb = hn::LoadU(d, backwardWeights + j);
          for (int c = 0; c < job.Channels; ++c) {
            const auto forward = hn::LoadU(d, job.Padded[c] + forwardRow + j);
            const auto backward = hn::LoadU(d, job.Padded[c] + backwardRow + j);
            float* num = job.Num[c] + i * job.AccStride + j;
            float* den = job.Den[c] + i * job.AccStride + j;
            if constexpr (Complete) {
              hn::StoreU(hn::MulAdd(wb, backward, hn::MulAdd(wf, forward, hn::LoadU(d, num))), d, num);
              hn::StoreU(hn::Add(hn::LoadU(d, den), hn::Add(wf, wb)), d, den);
            } else {
              const auto pf = hn::Eq(forward, forward), pb = hn::Eq(backward, backward);
              const auto sum = hn::Add(hn::IfThenElseZero(pf, hn::Mul(wf, forward)),
                                       hn::IfThenElseZero(pb, hn::Mul(wb, backward)));
              hn::StoreU(hn::Add(hn::LoadU(d, num), sum), d, num);
              hn::StoreU(hn::Add(hn::LoadU(d, den), hn::Add(hn::IfThenElseZero(pf, wf), hn::IfThenElseZero(pb, wb))),
                         d, den);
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
