#include "engine/Statistics.h"

#include <oneapi/tbb/enumerable_thread_specific.h>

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

namespace {

using FloatImage = PixelData<float>;

// The bins of the first pass over a float channel, over the values' range of its scale (the
// few outside it in the end bins): they find the bin of the median, whose samples the second
// pass collects.
constexpr int FloatBins = 65536;

int FloatBinOf(float v, double lo, double binsPerUnit) {
  const double b = (static_cast<double>(v) - lo) * binsPerUnit;
  return b <= 0 ? 0 : b >= FloatBins - 1 ? FloatBins - 1 : static_cast<int>(b);
}

// What the first pass gathers of a chunk of samples, and the second.
struct FirstPass {
  std::vector<uint64_t> Counts = std::vector<uint64_t>(FloatBins, 0);
  float Lowest = INFINITY, Highest = -INFINITY;
};

}  // namespace

void ComputeStatistics(FloatImage& image, const SampleScale& scale, ChannelStatistics& record,
                       int channel) {
  if (channel < 0 || channel >= image.NumberOfChannels)
    throw std::invalid_argument("ComputeStatistics: no such channel");

  const int64_t n = static_cast<int64_t>(image.PlaneSize());
  const float* plane = image.Data[channel];
  ProgressMonitor& monitor = image.Monitor;
  monitor.BeginProgress("Calculating statistics", 2 * n);
  const double lo = scale.Lo, binsPerUnit = FloatBins / scale.Span();

  // First pass: counts in bins, the limits, and the sum in chunk order (each chunk's sum on
  // its own, added in order at the end), so that the mean never depends on the schedule.
  MonitoredPipeline pipeline(SampleChunk);
  std::vector<double> chunkSums(static_cast<size_t>(pipeline.ChunkCount(n)), 0.0);
  tbb::enumerable_thread_specific<FirstPass> firsts;
  int abort = pipeline.Run(
      monitor, n, [](int64_t, int64_t, int64_t) {},
      [&](int64_t begin, int64_t end) {
        FirstPass& local = firsts.local();
        // Added sample by sample into the chunk's sum, however the chunk is cut into pieces.
        double& sum = chunkSums[static_cast<size_t>(begin / SampleChunk)];
        for (int64_t i = begin; i < end; ++i) {
          const float v = plane[i];
          if (std::isnan(v)) continue;
          ++local.Counts[FloatBinOf(v, lo, binsPerUnit)];
          local.Lowest = std::min(local.Lowest, v);
          local.Highest = std::max(local.Highest, v);
          sum += v;
        }
      },
      [](int64_t, int64_t) {});  // nothing kept of an aborted pass
  if (abort) throw FloatImage::AbortProcessEvent(&image);

  std::vector<uint64_t> counts(FloatBins, 0);
  float lowest = INFINITY, highest = -INFINITY;
  for (const FirstPass& local : firsts) {
    for (int b = 0; b < FloatBins; ++b) counts[b] += local.Counts[b];
    lowest = std::min(lowest, local.Lowest);
    highest = std::max(highest, local.Highest);
  }
  uint64_t present = 0;
  for (uint64_t c : counts) present += c;
  ChannelStatistics result;
  if (present == 0) {  // no samples present: every value reads 0
    // The second pass's units still pass, so that the progress ends where the 16-bit one's does.
    ForEachMonitoredUnit(monitor, n, [](int64_t, int64_t) {});
    if (monitor.Abort) throw FloatImage::AbortProcessEvent(&image);
    record = result;
    return;
  }
  double sum = 0;
  for (double s : chunkSums) sum += s;
  const double N = static_cast<double>(present);
  const double m = sum / N;

  // The median's bin: where the running count reaches its rank.
  const uint64_t rank = std::max<uint64_t>(1, present / 2);
  uint64_t before = 0;
  int medianBin = 0;
  for (; medianBin < FloatBins - 1 && before + counts[medianBin] < rank; ++medianBin)
    before += counts[medianBin];

  // Second pass: the deviations about the mean, per chunk in sample order (and the chunks
  // added in order), and the samples of the median's bin.
  struct ChunkDeviations {
    double A = 0, Q = 0, D = 0;
  };
  std::vector<ChunkDeviations> chunkDeviations(chunkSums.size());
  tbb::enumerable_thread_specific<std::vector<float>> inMedianBin;
  abort = pipeline.Run(
      monitor, n, [](int64_t, int64_t, int64_t) {},
      [&](int64_t begin, int64_t end) {
        ChunkDeviations& s = chunkDeviations[static_cast<size_t>(begin / SampleChunk)];
        std::vector<float>& collected = inMedianBin.local();
        for (int64_t i = begin; i < end; ++i) {
          const float v = plane[i];
          if (std::isnan(v)) continue;
          const double d = static_cast<double>(v) - m;
          s.A += std::fabs(d);
          s.Q += d * d;
          s.D += d;
          if (FloatBinOf(v, lo, binsPerUnit) == medianBin) collected.push_back(v);
        }
      },
      [](int64_t, int64_t) {});
  if (abort) throw FloatImage::AbortProcessEvent(&image);
  std::vector<float> median;
  for (const std::vector<float>& collected : inMedianBin) median.insert(median.end(), collected.begin(), collected.end());
  const size_t k = static_cast<size_t>(rank - before - 1);
  std::nth_element(median.begin(), median.begin() + k, median.end());
  Deviations sums;
  for (const ChunkDeviations& s : chunkDeviations) sums.A += s.A, sums.Q += s.Q, sums.D += s.D;

  const double span = scale.Span();
  result.Mean = static_cast<float>(scale.FractionOf(m));
  result.Median = static_cast<float>(scale.FractionOf(median[k]));
  result.ShadowsLimit = static_cast<float>(scale.FractionOf(lowest));
  result.HighlightsLimit = static_cast<float>(scale.FractionOf(highest));
  const double spread = (sums.Q - sums.D * sums.D / N) / (N - 1);
  result.StdDev = present == 1 ? 0.0f : static_cast<float>(std::sqrt(std::max(0.0, spread)) / span);
  result.AvgDev = static_cast<float>(sums.A / N / span);
  record = result;
}
