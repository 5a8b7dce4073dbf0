#include "engine/NoiseEstimate.h"

#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "engine/EngineArena.h"
#include "engine/MonitoredPipeline.h"

namespace {

using Image = PixelData<unsigned short>;

// |4 v - (sum of the four neighbours)| is counted in this many bins; larger values (stars,
// edges) go into the last bin, above any median that stands for noise.
constexpr int Bins = 65536;

// For white noise of deviation s the high-pass 4 v - (n1 + n2 + n3 + n4) has deviation
// sqrt(16 + 4) s.
const double SigmaPerDeviation = 1.0 / std::sqrt(20.0);

// Runs body(ty) for every tile row on the engine's workers.
template <class Body>
void ForTiles(int rows, Body&& body) {
  EngineArena().execute([&] { tbb::parallel_for(0, rows, [&](int ty) { body(ty); }); });
}

// Rows per chunk of the pass: enough work per chunk (a few thousand samples at least).
int64_t RowsPerChunk(int width) { return std::max<int64_t>(1, 16384 / std::max(width, 1)); }

using Counts = std::vector<uint64_t>;

// Counts the high-pass of rows [y0, y1) (interior rows only) into `counts`.
void CountRows(const unsigned short* plane, int W, int y0, int y1, uint64_t* counts,
               uint64_t& used) {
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

// E|z| of a standard Gaussian truncated to |z| < t, over t's deviation: grows with t to
// sqrt(2 / pi).
double TruncatedMeanAbs(double t) {
  return std::sqrt(2.0 / M_PI) * (1.0 - std::exp(-t * t / 2.0)) / std::erf(t / std::sqrt(2.0));
}

// The deviation s whose Gaussian, truncated at `clip`, has the mean absolute value `mean`.
double DeviationOfTruncatedMean(double mean, double clip) {
  double low = 1e-9, high = 1e3 * clip;
  for (int i = 0; i < 80; ++i) {
    const double mid = 0.5 * (low + high);
    (mid * TruncatedMeanAbs(clip / mid) < mean ? low : high) = mid;
  }
  return 0.5 * (low + high);
}

constexpr int TileSide = 64;

std::vector<double> LocalLevels(const unsigned short* plane, int W, int H, double sigma) {
  if (sigma <= 0) return {};
  const int tilesX = std::max(1, (W - 2) / TileSide), tilesY = std::max(1, (H - 2) / TileSide);
  const double clip = 4.0 * sigma / SigmaPerDeviation;  // in high-pass units
  const int limit = static_cast<int>(std::min<double>(clip, Bins - 1));
  std::vector<double> levels(static_cast<size_t>(tilesX) * tilesY,
                             -1.0);  // truncated mean |h| per tile
  ForTiles(tilesY, [&](int ty) {
    for (int tx = 0; tx < tilesX; ++tx) {
      const int x0 = 1 + tx * TileSide, x1 = std::min(W - 1, x0 + TileSide);
      const int y0 = 1 + ty * TileSide, y1 = std::min(H - 1, y0 + TileSide);
      uint64_t sum = 0, n = 0, all = 0;
      for (int y = y0; y < y1; y += 2) {  // every other row: plenty of samples, half the work
        const unsigned short* row = plane + static_cast<size_t>(y) * W;
        for (int x = x0; x < x1; ++x) {
          ++all;
          const int v = row[x];
          if (v == 0 || v == 65535) continue;
          const int h = 4 * v - row[x - 1] - row[x + 1] - row[x - W] - row[x + W];
          const int a = h < 0 ? -h : h;
          if (a > limit) continue;
          sum += static_cast<uint64_t>(a);
          ++n;
        }
      }
      if (n * 2 < all || n == 0) continue;
      levels[static_cast<size_t>(ty) * tilesX + tx] =
          static_cast<double>(sum) / static_cast<double>(n);
    }
  });
  levels.erase(std::remove(levels.begin(), levels.end(), -1.0), levels.end());
  if (levels.empty()) return {};
  std::sort(levels.begin(), levels.end());
  // The deviation grows with the truncated mean, so the percentiles of the means give those
  // of the deviations, and only ten need converting.
  std::vector<double> percentiles;
  for (int k = 0; k < 10; ++k) {
    const double mean =
        levels[std::min(levels.size() - 1, static_cast<size_t>((k + 0.5) / 10.0 * levels.size()))];
    percentiles.push_back(DeviationOfTruncatedMean(mean, limit) * SigmaPerDeviation);
  }
  return percentiles;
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
  NoiseSigma result;
  result.Samples = RobustSigma(counts) * SigmaPerDeviation;
  result.LocalLevels = LocalLevels(plane, W, H, result.Samples);
  return result;
}

}  // namespace

NoiseSigma EstimateNoise(Image& image, int channel) {
  if (channel < 0 || channel >= image.NumberOfChannels)
    throw std::invalid_argument("EstimateNoise: no such channel");
  image.Monitor.BeginProgress("Estimating noise", image.Height);
  return EstimateChannel(image, channel);
}

std::vector<NoiseSigma> EstimateNoiseOfChannels(Image& image) {
  image.Monitor.BeginProgress("Estimating noise",
                              static_cast<int64_t>(image.Height) * image.NumberOfChannels);
  std::vector<NoiseSigma> result;
  for (int c = 0; c < image.NumberOfChannels; ++c) result.push_back(EstimateChannel(image, c));
  return result;
}
