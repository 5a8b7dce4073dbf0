#include "engine/ConvolvePlan.h"

#include <oneapi/tbb/parallel_for.h>

#include <algorithm>

namespace zelor::convolve {

KernelPlan::KernelPlan(const int* weights, int n) {
  struct Pending {
    int row, column, count, first;
    bool flush;
  };
  std::vector<Pending> pending;
  int64_t run = 0;
  for (int k = 0; k < n; ++k) {
    const int* row = weights + static_cast<size_t>(k) * n;
    auto w = [&](int j) { return j >= 0 && j < n ? row[j] : 0; };
    for (int j = 0; j < n; ++j) WeightSum += row[j];
    int first = 0, last = n - 1;
    while (first < n && row[first] == 0) ++first;
    while (last >= first && row[last] == 0) --last;
    if (first > last) continue;
    const int vectors = (last - first + 1) / 2 + 1;
    for (int q = 0; q < vectors; ++q) {
      const int o = first + 2 * q;
      const int touched = w(o - 1) + w(o) + w(o + 1);  // bounds what either parity adds
      if (run + touched > 65535) {
        pending.back().flush = true;
        run = 0;
      }
      run += touched;
      if (pending.empty() || pending.back().row != k || pending.back().flush)
        pending.push_back({k, o, 0, static_cast<int>(WeightsEven.size()), false});
      ++pending.back().count;
      auto pack = [](int a, int b) {
        return static_cast<int32_t>(static_cast<uint32_t>(a) | (static_cast<uint32_t>(b) << 16));
      };
      WeightsEven.push_back(pack(w(o), w(o + 1)));
      WeightsOdd.push_back(pack(w(o - 1), w(o)));
    }
  }
  if (!pending.empty()) pending.back().flush = true;
  for (const Pending& p : pending)
    Spans.push_back({p.row, p.column, p.count, p.flush ? 1 : 0, WeightsEven.data() + p.first,
                     WeightsOdd.data() + p.first});
}

SegmentJob KernelPlan::Job(int n, const CentreLimits* limits) const {
  SegmentJob job{};
  job.Half = n / 2;
  job.WindowRows = n;
  job.WindowColumns = n + 1;
  job.Spans = Spans.data();
  job.SpanCount = static_cast<int>(Spans.size());
  job.SingleRun = std::count_if(Spans.begin(), Spans.end(),
                                [](const TapSpan& t) { return t.FlushAfter != 0; }) <= 1;
  job.WeightSum = WeightSum;
  job.Limits = limits;
  return job;
}

// Computed once per pass instead of once per pixel, in blocks of centre values on the
// arena's workers; the substitutes are formed in double precision from the float strengths.
std::vector<CentreLimits> BuildCentreLimits(int Td, int Tb, const EdgeProtection& p) {
  std::vector<CentreLimits> limits(65536);
  const double darkFactor = 1.0 - static_cast<double>(p.DarkAmount);
  const double brightAmount = p.BrightAmount;
  tbb::parallel_for(0, 65536, 4096, [&](int C0) {
    for (int C = C0; C < C0 + 4096; ++C) {
      const int D = C + Td;
      const int G = Tb < C ? C - Tb : 0;
      const bool dark = D <= 65535;
      const bool bright = G != 0;
      // With both sides active, a neighbour below the centre is only ever tested against the
      // bright limit and one at or above it only against the dark limit.
      int brightLimit = bright ? (dark ? std::min(G, C - 1) : G) : 0;
      const int brightSub = bright ? static_cast<int>(G + (65535.0 - G) * brightAmount) : 0;
      int darkLimit = dark ? D : 65535;
      const int darkSub = dark ? static_cast<int>(D * darkFactor) : 65535;
      // A limit of 65535 (bright) or 0 (dark) only arises where the substitute equals the
      // sample it replaces, so the limit can move by one to stay within 16 bits.
      brightLimit = std::min(brightLimit, 65534);
      darkLimit = std::max(darkLimit, 1);
      limits[C] = {Biased(brightLimit + 1), Biased(brightSub), Biased(darkLimit - 1),
                   Biased(darkSub)};
    }
  });
  return limits;
}

}  // namespace zelor::convolve
