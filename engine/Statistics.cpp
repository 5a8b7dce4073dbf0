#include "engine/Statistics.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "engine/ParallelSamples.h"

namespace {
using Image = PixelData<unsigned short>;
constexpr double SampleFraction = 1.0 / 65536.0;  // 2^-16: a sample v reads as v / 65536

// Sums of the deviations d = v - m: A of |d|, Q of d^2, D of d.
struct Deviations {
  double A = 0, Q = 0, D = 0;
};

// Adds the deviations of [from, to) one sample after the other. Not inlined: on its own the
// compiler keeps the three sums in registers, inlined into the batch loop it spills them.
[[gnu::noinline]] Deviations AddDeviations(Deviations s, const unsigned short* from, const unsigned short* to, float m) {
  for (; from != to; ++from) {
    const double d = static_cast<double>(*from) - static_cast<double>(m);
    s.A += std::fabs(d);
    s.Q += d * d;
    s.D += d;
  }
  return s;
}
}  // namespace

void ComputeStatistics(Image& image, ChannelStatistics& record, int channel) {
  if (channel < 0 || channel >= image.NumberOfChannels)
    throw std::invalid_argument("ComputeStatistics: no such channel");

  const int64_t n = static_cast<int64_t>(image.PlaneSize());
  const unsigned short* plane = image.Data[channel];
  image.Monitor.BeginProgress("Calculating statistics", 2 * n);

  // First pass: a count per sample value. The sum of the samples follows from the counts; it
  // is an integer well below 2^53, so the double sum of the samples is exactly this value.
  std::vector<uint64_t> count(65536, 0);
  CountSamples(image.Monitor, plane, n, 65536, [](unsigned short v) { return v; }, count.data());
  if (image.Monitor.Abort) throw Image::AbortProcessEvent(&image);

  ChannelStatistics result;
  if (n == 0) {  // no samples: every value reads 0
    record = result;
    return;
  }

  uint64_t sum = 0;
  int first = -1, last = -1;
  for (int v = 0; v < 65536; ++v) {
    if (count[v] == 0) continue;
    sum += count[v] * static_cast<uint64_t>(v);
    if (first < 0) first = v;
    last = v;
  }
  const float m = static_cast<float>(static_cast<double>(sum) / static_cast<double>(n));
  result.ShadowsLimit = static_cast<float>(first * SampleFraction);
  result.HighlightsLimit = static_cast<float>((last + 1) * SampleFraction);

  // Median: the first value at which the running count reaches N div 2.
  const uint64_t half = static_cast<uint64_t>(n / 2);
  uint64_t running = 0;
  int median = 0;
  for (; median < 65535; ++median) {
    running += count[median];
    if (running >= half) break;
  }
  result.Median = static_cast<float>(median * SampleFraction);
  count.clear();
  count.shrink_to_fit();

  // Second pass: inexact double sums, added in sample order by one worker so that the result
  // never depends on the schedule.
  Deviations sums;
  ForEachMonitoredUnit(image.Monitor, n, [&](int64_t begin, int64_t end) {
    sums = AddDeviations(sums, plane + begin, plane + end, m);
  });
  if (image.Monitor.Abort) throw Image::AbortProcessEvent(&image);

  const double N = static_cast<double>(n);
  result.Mean = static_cast<float>(m * SampleFraction);
  // One sample has no spread (the formula would divide by N - 1 = 0). The clamp at 0 keeps a
  // rounding error on a near-constant channel from giving NaN; it changes no other result.
  const double spread = (sums.Q - sums.D * sums.D / N) / (N - 1);
  result.StdDev = n == 1 ? 0.0f : static_cast<float>(std::sqrt(std::max(0.0, spread)) * SampleFraction);
  result.AvgDev = static_cast<float>((sums.A / N) * SampleFraction);
  record = result;
}
