// The SIMD kernel of the noise estimate, compiled once per instruction set and chosen at
// run time. One vector of 32-bit lanes holds the high-pass of as many consecutive pixels
// (its range, -262140 ... 262140, needs them); the samples are loaded as 16 bits and widened.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/NoiseKernel.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <vector>

#include "engine/NoiseKernel.h"

HWY_BEFORE_NAMESPACE();
namespace zelor::noise {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// One pixel at a time, for the columns after the last whole vector.
inline int HighPassAt(const uint16_t* above, const uint16_t* row, const uint16_t* below, int x,
                      bool& clipped) {
  const int v = row[x];
  clipped = v == 0 || v == 65535;
  return 4 * v - row[x - 1] - row[x + 1] - above[x] - below[x];
}

// The high-pass of the Lanes(d) pixels from x on, and which of them are clipped.
template <class D>
HWY_INLINE hn::Vec<D> HighPass(D d, const uint16_t* above, const uint16_t* row,
                               const uint16_t* below, int x, hn::Mask<D>& clipped) {
  const hn::Rebind<uint16_t, D> d16;
  const auto load = [&](const uint16_t* p) { return hn::PromoteTo(d, hn::LoadU(d16, p)); };
  const auto v = load(row + x);
  const auto around =
      hn::Add(hn::Add(load(row + x - 1), load(row + x + 1)), hn::Add(load(above + x), load(below + x)));
  clipped = hn::Or(hn::Eq(v, hn::Zero(d)), hn::Eq(v, hn::Set(d, 65535)));
  return hn::Sub(hn::ShiftLeft<2>(v), around);
}

uint32_t HighPassBinsImpl(const uint16_t* above, const uint16_t* row, const uint16_t* below,
                          int x0, int x1, uint32_t* bins) {
  const hn::ScalableTag<int32_t> d;
  const hn::RebindToUnsigned<decltype(d)> du;
  const int N = static_cast<int>(hn::Lanes(d));
  const auto top = hn::Set(d, 65535), one = hn::Set(d, 1);
  auto largest = hn::Zero(d);
  int x = x0;
  for (; x + N <= x1; x += N) {
    hn::Mask<decltype(d)> clipped;
    const auto h = HighPass(d, above, row, below, x, clipped);
    const auto bin = hn::IfThenZeroElse(clipped, hn::Add(hn::Min(hn::Abs(h), top), one));
    largest = hn::Max(largest, bin);
    hn::StoreU(hn::BitCast(du, bin), du, bins + (x - x0));
  }
  uint32_t result = static_cast<uint32_t>(hn::GetLane(hn::MaxOfLanes(d, largest)));
  for (; x < x1; ++x) {
    bool clipped;
    const int h = HighPassAt(above, row, below, x, clipped);
    const uint32_t bin = clipped ? 0u : static_cast<uint32_t>(std::min(h < 0 ? -h : h, 65535)) + 1;
    bins[x - x0] = bin;
    result = std::max(result, bin);
  }
  return result;
}

void AddTruncatedHighPassImpl(const uint16_t* plane, int width, int x0, int side, int tiles,
                              int xEnd, int y0, int y1, int limit, uint64_t* sums,
                              uint64_t* counts) {
  const hn::ScalableTag<int32_t> d;
  const int N = static_cast<int>(hn::Lanes(d));
  const auto most = hn::Set(d, limit), one = hn::Set(d, 1);
  // Per tile a vector of sums and one of counts: at most 32 rows of 64 values up to 65535 a
  // lane, within 31 bits.
  std::vector<int32_t> lanes(static_cast<size_t>(tiles) * 2 * N, 0);
  for (int y = y0; y < y1; y += 2) {
    const uint16_t* row = plane + static_cast<size_t>(y) * width;
    const uint16_t* above = row - width;
    const uint16_t* below = row + width;
    for (int t = 0; t < tiles; ++t) {
      const int begin = x0 + t * side, end = std::min(xEnd, begin + side);
      int32_t* tileLanes = lanes.data() + static_cast<size_t>(t) * 2 * N;
      auto sum = hn::LoadU(d, tileLanes), count = hn::LoadU(d, tileLanes + N);
      int x = begin;
      for (; x + N <= end; x += N) {
        hn::Mask<decltype(d)> clipped;
        const auto a = hn::Abs(HighPass(d, above, row, below, x, clipped));
        const auto left = hn::Or(clipped, hn::Gt(a, most));
        sum = hn::Add(sum, hn::IfThenZeroElse(left, a));
        count = hn::Add(count, hn::IfThenZeroElse(left, one));
      }
      hn::StoreU(sum, d, tileLanes);
      hn::StoreU(count, d, tileLanes + N);
      for (; x < end; ++x) {
        bool clipped;
        const int h = HighPassAt(above, row, below, x, clipped);
        const int a = h < 0 ? -h : h;
        if (clipped || a > limit) continue;
        sums[t] += static_cast<uint64_t>(a);
        ++counts[t];
      }
    }
  }
  for (int t = 0; t < tiles; ++t) {
    const int32_t* tileLanes = lanes.data() + static_cast<size_t>(t) * 2 * N;
    sums[t] += static_cast<uint64_t>(hn::GetLane(hn::SumOfLanes(d, hn::LoadU(d, tileLanes))));
    counts[t] += static_cast<uint64_t>(hn::GetLane(hn::SumOfLanes(d, hn::LoadU(d, tileLanes + N))));
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace zelor::noise
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zelor::noise {
HWY_EXPORT(HighPassBinsImpl);
HWY_EXPORT(AddTruncatedHighPassImpl);

uint32_t HighPassBins(const uint16_t* above, const uint16_t* row, const uint16_t* below, int x0,
                      int x1, uint32_t* bins) {
  return HWY_DYNAMIC_DISPATCH(HighPassBinsImpl)(above, row, below, x0, x1, bins);
}

void AddTruncatedHighPass(const uint16_t* plane, int width, int x0, int side, int tiles, int xEnd,
                          int y0, int y1, int limit, uint64_t* sums, uint64_t* counts) {
  HWY_DYNAMIC_DISPATCH(AddTruncatedHighPassImpl)(plane, width, x0, side, tiles, xEnd, y0, y1, limit,
                                                 sums, counts);
}
}  // namespace zelor::noise
#endif
