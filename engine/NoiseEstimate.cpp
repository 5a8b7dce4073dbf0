#include "engine/NoiseEstimate.h"

#include <oneapi/tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "engine/MonitoredPipeline.h"

namespace {

using Image = PixelData<unsigned short>;

// |4 v - (sum of the four neighbours)| is counted in this many bins; larger values (stars,
// edges) go into the last bin, above any median that stands for noise.
constexpr int Bins = 65536;

// For white noise of deviation s the high-pass 4 v - (n1 + n2 + n3 + n4) has deviation
// sqrt(16 + 4) s.
const double SigmaPerDeviation = 1.0 / std::sqrt(20.0);

// Rows per chunk of the pass: enough work per chunk (a few thousand samples at least).
int64_t RowsPerChunk(int width) { return std::max<int64_t>(1, 16384 / std::max(width, 1)); }

using Counts = std::vector<uint64_t>;

// Counts the high-pass of rows [y0, y1) (interior rows only) into `counts`.
void CountRows(const unsigned short* plane, int W, int y0, int y1, uint64_t* counts, uint64_t& used) {
  uint64_t n = 0;
  for (int y = y0; y < y1; ++y) {
    const unsigned short* above = plane + static_cast<size_t>(y - 1) * W;
    const unsigned short* row = above + W;
    const unsigned short* below = row + W;
    for (int x = 1; x < W - 1; ++x) {
      const int v = row[x];
      if (v == 0 || v == 65535) continue;  // clipped: its fluctuations are not the noise's
      const int h = 4 * v - row[x - 1] - row[x + 1] - above[x] - below[x];
      const int a = std::min(h < 0 ? -h : h, Bins - 1);
      ++counts[a];
      ++n;
    }
  }
  used += n;
}

// The median of the absolute high-pass among the values up to `limit` (inclusive), with the
// counts read as a continuous distribution: value k stands for [k - 1/2, k + 1/2) (value 0
// for [0, 1/2)), spread evenly over it. All of them at 0 (a constant channel) gives 0.
double InterpolatedMedian(const std::vector<uint64_t>& counts, int limit) {
  uint64_t n = 0;
  for (int k = 0; k <= limit; ++k) n += counts[k];
  if (n == 0 || counts[0] == n) return 0.0;
  const double half = static_cast<double>(n) / 2.0;
  double below = 0;
  for (int k = 0; k <= limit; ++k) {
    const double c = static_cast<double>(counts[k]);
    if (below + c >= half && c > 0) {
      const double low = k == 0 ? 0.0 : k - 0.5, width = k == 0 ? 0.5 : 1.0;
      return low + width * (half - below) / c;
    }
    below += c;
  }
  return limit;
}

// Stars and edges widen the distribution's tails and, less, its middle. The estimate is
// refined by clipping: the median of the values within ClipSigmas deviations of the last
// estimate, divided by the median of the same clipped Gaussian (erf(m / sqrt 2) =
// erf(k / sqrt 2) / 2, solved once), until it settles.
constexpr double ClipSigmas = 3.0;
constexpr int ClipRounds = 5;

double ClippedGaussianMedian() {
  const double target = 0.5 * std::erf(ClipSigmas / std::sqrt(2.0));
  double low = 0, high = ClipSigmas;
  for (int i = 0; i < 60; ++i) {
    const double mid = 0.5 * (low + high);
    (std::erf(mid / std::sqrt(2.0)) < target ? low : high) = mid;
  }
  return 0.5 * (low + high);
}

double RobustSigma(const std::vector<uint64_t>& counts) {
  static const double clippedMedian = ClippedGaussianMedian();
  double sigma = InterpolatedMedian(counts, Bins - 1) / 0.6744897501960817;
  for (int round = 0; round < ClipRounds && sigma > 0; ++round) {
    const int limit = static_cast<int>(std::min<double>(Bins - 2, std::floor(ClipSigmas * sigma)));
    if (limit < 1) break;
    sigma = InterpolatedMedian(counts, limit) / clippedMedian;
  }
  return sigma;
}

NoiseSigma EstimateChannel(Image& image, int channel) {
  const int W = image.Width, H = image.Height;
  ProgressMonitor& monitor = image.Monitor;
  if (W < 3 || H < 3) {
    if (monitor.ProgressAdvance(H)) throw Image::AbortProcessEvent(&image);
    return {};
  }
  const unsigned short* plane = image.Data[channel];
  struct Local {
    Counts Table = Counts(Bins, 0);
    uint64_t Used = 0;
  };
  tbb::enumerable_thread_specific<Local> locals;
  const int64_t rows = RowsPerChunk(W);
  MonitoredPipeline pipeline(rows);
  // Units are rows; the first and last rows have no neighbour on one side and count nothing.
  const int abort = pipeline.Run(
      monitor, H, [](int64_t, int64_t, int64_t) {},
      [&](int64_t begin, int64_t end) {
        const int y0 = static_cast<int>(std::max<int64_t>(begin, 1));
        const int y1 = static_cast<int>(std::min<int64_t>(end, H - 1));
        if (y0 >= y1) return;
        Local& local = locals.local();
        CountRows(plane, W, y0, y1, local.Table.data(), local.Used);
      },
      [](int64_t, int64_t) {});  // read-only: nothing to undo
  if (abort) throw Image::AbortProcessEvent(&image);

  std::vector<uint64_t> counts(Bins, 0);
  uint64_t used = 0;
  for (const Local& local : locals) {
    for (int k = 0; k < Bins; ++k) counts[k] += local.Table[k];
    used += local.Used;
  }
  if (used == 0) return {};
  return {RobustSigma(counts) * SigmaPerDeviation};
}

}  // namespace

NoiseSigma EstimateNoise(Image& image, int channel) {
  if (channel < 0 || channel >= image.NumberOfChannels) throw std::invalid_argument("EstimateNoise: no such channel");
  image.Monitor.BeginProgress("Estimating noise", image.Height);
  return EstimateChannel(image, channel);
}

std::vector<NoiseSigma> EstimateNoiseOfChannels(Image& image) {
  image.Monitor.BeginProgress("Estimating noise", static_cast<int64_t>(image.Height) * image.NumberOfChannels);
  std::vector<NoiseSigma> result;
  for (int c = 0; c < image.NumberOfChannels; ++c) result.push_back(EstimateChannel(image, c));
  return result;
}
