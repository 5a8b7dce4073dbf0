#include "engine/NoiseEstimate.h"

#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "engine/EngineArena.h"
#include "engine/MonitoredPipeline.h"
#include "engine/NoiseKernel.h"

namespace {

using Image = PixelData<unsigned short>;

// |4 v - (sum of the four neighbours)| is counted in this many bins; larger values (stars,
// edges) go into the last bin, above any median that stands for noise.
constexpr int Bins = 65536;

// For white noise of deviation s the high-pass 4 v - (n1 + n2 + n3 + n4) has deviation
// sqrt(16 + 4) s.
const double SigmaPerDeviation = 1.0 / std::sqrt(20.0);

using Counts = std::vector<uint64_t>;

// The median of the absolute high-pass among the values up to `limit` (inclusive), with the
// counts read as a continuous distribution: value k stands for [k - 1/2, k + 1/2) (value 0
// for [0, 1/2)), spread evenly over it. All of them at 0 (a constant channel) gives 0.
// `upTo` holds the running totals of the counts (upTo[k]: values 0 ... k), so that every
// round of the clipping finds its median by a binary search instead of a walk over the bins.
double InterpolatedMedian(const Counts& counts, const Counts& upTo, int limit) {
  const uint64_t n = upTo[limit];
  if (n == 0 || counts[0] == n) return 0.0;
  const double half = static_cast<double>(n) / 2.0;
  // The first value whose running total reaches half the count; it has a count of its own,
  // for an earlier one would reach it otherwise.
  const int k = static_cast<int>(
      std::partition_point(upTo.begin(), upTo.begin() + limit + 1,
                           [&](uint64_t total) { return static_cast<double>(total) < half; }) -
      upTo.begin());
  const double below = k == 0 ? 0.0 : static_cast<double>(upTo[k - 1]);
  const double c = static_cast<double>(counts[k]);
  const double low = k == 0 ? 0.0 : k - 0.5, width = k == 0 ? 0.5 : 1.0;
  return low + width * (half - below) / c;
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

double RobustSigma(const Counts& counts) {
  static const double clippedMedian = ClippedGaussianMedian();
  Counts upTo(counts.size());
  std::partial_sum(counts.begin(), counts.end(), upTo.begin());
  double sigma = InterpolatedMedian(counts, upTo, Bins - 1) / 0.6744897501960817;
  for (int round = 0; round < ClipRounds && sigma > 0; ++round) {
    const int limit = static_cast<int>(std::min<double>(Bins - 2, std::floor(ClipSigmas * sigma)));
    if (limit < 1) break;
    sigma = InterpolatedMedian(counts, upTo, limit) / clippedMedian;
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

// The truncated means |h| of the tiles of tile row ty, into means[0 ... tilesX), -1 for a
// tile with fewer than half its pixels counted (the tiles' rows are sampled every other
// one: plenty of samples, half the work).
void TileMeans(const unsigned short* plane, int W, int H, int tilesX, int ty, int limit,
               double* means) {
  const int y0 = 1 + ty * TileSide, y1 = std::min(H - 1, y0 + TileSide);
  std::vector<uint64_t> sums(tilesX, 0), counts(tilesX, 0);
  zelor::noise::AddTruncatedHighPass(plane, W, 1, TileSide, tilesX, W - 1, y0, y1, limit,
                                     sums.data(), counts.data());
  for (int tx = 0; tx < tilesX; ++tx) {
    const int x0 = 1 + tx * TileSide, x1 = std::min(W - 1, x0 + TileSide);
    const uint64_t all = static_cast<uint64_t>((y1 - y0 + 1) / 2) * static_cast<uint64_t>(x1 - x0);
    const uint64_t n = counts[tx];
    means[tx] = n * 2 < all || n == 0 ? -1.0 : static_cast<double>(sums[tx]) / static_cast<double>(n);
  }
}

// The high-pass limit of the local levels: 4 deviations of the estimate `sigma`.
int LocalLimit(double sigma) {
  return static_cast<int>(std::min<double>(4.0 * sigma / SigmaPerDeviation, Bins - 1));
}

// The ten percentiles of the local levels from the tiles' truncated means (-1: left out).
std::vector<double> LevelPercentiles(std::vector<double> levels, int limit) {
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

// What one worker has counted: per channel, the bins of the rows it did (bin 0 the clipped
// pixels, bin a + 1 the high-pass a), grown as far as the largest bin met. 32-bit counts
// keep the tables small for the merge; before one could overflow (an image of more than
// 2^32 samples a channel) they move to 64-bit ones.
class RowCounts {
 public:
  RowCounts(int channels, int width)
      : tables_(channels), wide_(channels), pending_(channels, 0), bins_(width) {
    // Room for every bin from the start (its pages are touched only as the table grows), so
    // that growing never copies.
    for (std::vector<uint32_t>& table : tables_) table.reserve(Bins + 1);
  }

  void CountRow(const unsigned short* plane, int W, int y, int channel) {
    const unsigned short* row = plane + static_cast<size_t>(y) * W;
    const uint32_t largest = zelor::noise::HighPassBins(row - W, row, row + W, 1, W - 1, bins_.data());
    std::vector<uint32_t>& table = tables_[channel];
    if (table.size() <= largest)  // a page at a time
      table.resize(std::min<size_t>((largest / 1024 + 1) * 1024, Bins + 1), 0);
    const int n = W - 2;
    if (pending_[channel] + n > UINT32_MAX) Widen(channel);
    pending_[channel] += n;
    uint32_t* counts = table.data();
    // Four bins read ahead of their counts: a little faster than one at a time.
    const uint32_t* bins = bins_.data();
    int i = 0;
    for (; i + 4 <= n; i += 4) {
      const uint32_t b0 = bins[i], b1 = bins[i + 1], b2 = bins[i + 2], b3 = bins[i + 3];
      ++counts[b0];
      ++counts[b1];
      ++counts[b2];
      ++counts[b3];
    }
    for (; i < n; ++i) ++counts[bins[i]];
  }

  /// Adds the counts of the high-pass values [begin, end) of `channel` to those in `counts`.
  void AddTo(int channel, int begin, int end, uint64_t* counts) const {
    const std::vector<uint32_t>& table = tables_[channel];
    const int stop = std::min<int>(end, static_cast<int>(table.size()) - 1);
    for (int k = begin; k < stop; ++k) counts[k] += table[k + 1];
    const Counts& wide = wide_[channel];
    if (!wide.empty())
      for (int k = begin; k < end; ++k) counts[k] += wide[k + 1];
  }

 private:
  void Widen(int channel) {
    Counts& wide = wide_[channel];
    wide.resize(Bins + 1, 0);
    std::vector<uint32_t>& table = tables_[channel];
    for (size_t k = 0; k < table.size(); ++k) wide[k] += std::exchange(table[k], 0u);
    pending_[channel] = 0;
  }

  std::vector<std::vector<uint32_t>> tables_;
  std::vector<Counts> wide_;
  std::vector<uint64_t> pending_;
  std::vector<uint32_t> bins_;
};

// The estimates of `count` channels from `first` on: one monitored pass over the rows of all
// of them (unit u: row u / count of channel first + u % count), then the local levels of
// every channel's tiles in one parallel pass.
std::vector<NoiseSigma> EstimateChannels(Image& image, int first, int count) {
  const int W = image.Width, H = image.Height;
  ProgressMonitor& monitor = image.Monitor;
  std::vector<NoiseSigma> result(count);
  if (W < 3 || H < 3) {
    for (int c = 0; c < count; ++c)
      if (monitor.ProgressAdvance(H)) throw Image::AbortProcessEvent(&image);
    return result;
  }
  tbb::enumerable_thread_specific<RowCounts> locals([&] { return RowCounts(count, W); });
  // Chunks of about 128 K samples: smaller ones made the calling thread, which hands every
  // chunk out, the bottleneck on all cores. The first and last rows have no neighbour on
  // one side and count nothing.
  MonitoredPipeline pipeline(std::max(1, 131072 / W));
  const int abort = pipeline.Run(
      monitor, static_cast<int64_t>(H) * count, [](int64_t, int64_t, int64_t) {},
      [&](int64_t begin, int64_t end) {
        RowCounts& local = locals.local();
        for (int64_t unit = begin; unit < end; ++unit) {
          const int y = static_cast<int>(unit / count), c = static_cast<int>(unit % count);
          if (y >= 1 && y < H - 1) local.CountRow(image.Data[first + c], W, y, c);
        }
      },
      [](int64_t, int64_t) {});  // read-only: nothing to undo
  if (abort) throw Image::AbortProcessEvent(&image);

  // The workers' counts merged in blocks of bins, every block on its own.
  std::vector<const RowCounts*> workers;
  for (const RowCounts& local : locals) workers.push_back(&local);
  constexpr int Block = 4096, BlocksPerChannel = Bins / Block;
  std::vector<Counts> counts(count, Counts(Bins, 0));
  const int tilesX = std::max(1, (W - 2) / TileSide), tilesY = std::max(1, (H - 2) / TileSide);
  std::vector<std::vector<double>> means(count);  // truncated mean |h| per tile, -1 left out
  std::vector<int> limits(count, 0);
  EngineArena().execute([&] {
    tbb::parallel_for(0, count * BlocksPerChannel, [&](int block) {
      const int c = block / BlocksPerChannel, begin = block % BlocksPerChannel * Block;
      for (const RowCounts* worker : workers)
        worker->AddTo(c, begin, begin + Block, counts[c].data());
    });
    for (int c = 0; c < count; ++c) {
      if (std::all_of(counts[c].begin(), counts[c].end(), [](uint64_t k) { return k == 0; }))
        continue;  // nothing but clipped pixels
      result[c].Samples = RobustSigma(counts[c]) * SigmaPerDeviation;
      if (result[c].Samples <= 0) continue;
      limits[c] = LocalLimit(result[c].Samples);
      means[c].assign(static_cast<size_t>(tilesX) * tilesY, -1.0);
    }
    tbb::parallel_for(0, count * tilesY, [&](int band) {
      const int c = band / tilesY, ty = band % tilesY;
      if (means[c].empty()) return;
      TileMeans(image.Data[first + c], W, H, tilesX, ty, limits[c],
                means[c].data() + static_cast<size_t>(ty) * tilesX);
    });
  });
  for (int c = 0; c < count; ++c)
    if (!means[c].empty()) result[c].LocalLevels = LevelPercentiles(std::move(means[c]), limits[c]);
  return result;
}

}  // namespace

NoiseSigma EstimateNoise(Image& image, int channel) {
  if (channel < 0 || channel >= image.NumberOfChannels)
    throw std::invalid_argument("EstimateNoise: no such channel");
  image.Monitor.BeginProgress("Estimating noise", image.Height);
  return EstimateChannels(image, channel, 1).front();
}

std::vector<NoiseSigma> EstimateNoiseOfChannels(Image& image) {
  image.Monitor.BeginProgress("Estimating noise",
                              static_cast<int64_t>(image.Height) * image.NumberOfChannels);
  return EstimateChannels(image, 0, image.NumberOfChannels);
}

// ---- Float planes ------------------------------------------------------------------------

namespace {

using FloatImage = PixelData<float>;

// A float channel's high-pass in steps of 65535 over the scale, in bins of `Width` steps.
struct FloatHighPass {
  const float* Plane;
  int W;
  double Lo, Hi, Steps;  // Steps: 65535 / span
  double Width = 1.0;

  // The high-pass of pixel (x, y) in steps; false when it reads a missing sample. `clipped`
  // tells a centre at or beyond the scale's ends.
  bool At(int x, int y, double& h, bool& clipped) const {
    const float* row = Plane + static_cast<size_t>(y) * W;
    const float v = row[x], l = row[x - 1], r = row[x + 1], a = row[x - W], b = row[x + W];
    if (std::isnan(v) || std::isnan(l) || std::isnan(r) || std::isnan(a) || std::isnan(b)) return false;
    clipped = !(v > Lo && v < Hi);
    h = (4.0 * v - (static_cast<double>(l) + r + a + b)) * Steps;
    return true;
  }
  // The bin of |h| (counted at index bin + 1, 0 for clipped): |h| / Width rounded half up,
  // at most Bins - 1.
  uint32_t BinOf(double h) const {
    const double a = std::fabs(h) / Width;
    if (!(a < Bins - 1)) return Bins - 1;  // also an infinite high-pass
    const double whole = std::trunc(a);
    return static_cast<uint32_t>(whole) + (a - whole >= 0.5 ? 1u : 0u);
  }
};

// Below this median high-pass (in steps) the bins are made finer than one step.
constexpr double FineBinsBelow = 8.0;
constexpr double BinsPerMedian = 64.0;

// The bin width of a channel, from the nonzero |h| of every pixel of about 64 rows spread over
// it: one step, or 1/64 of their median when that is below FineBinsBelow steps; but never
// less than the smallest gap between their distinct values. That gap is the step of samples
// that hold integers of a coarser unit (an integer frame of a few hundred ADU, whose ADU is
// hundreds of steps): spread over it, as the 16-bit bins spread a value over its step, the
// counts of the coarse values give the median of the noise that they round.
double FloatBinWidth(const FloatHighPass& pass, int H) {
  const int step = std::max(1, (H - 2) / 64);
  std::vector<double> magnitudes;
  for (int y = 1; y < H - 1; y += step)
    for (int x = 1; x < pass.W - 1; ++x) {
      double h;
      bool clipped;
      if (pass.At(x, y, h, clipped) && !clipped && h != 0 && std::isfinite(h)) magnitudes.push_back(std::fabs(h));
    }
  if (magnitudes.empty()) return 1.0;
  std::sort(magnitudes.begin(), magnitudes.end());
  const double median = magnitudes[magnitudes.size() / 2];
  double gap = magnitudes.front();  // the gap above 0
  for (size_t i = 1; i < magnitudes.size(); ++i)
    if (magnitudes[i] > magnitudes[i - 1]) gap = std::min(gap, magnitudes[i] - magnitudes[i - 1]);
  // A gap within rounding of a whole quantum still reads as that quantum.
  const double width = median >= FineBinsBelow ? 1.0 : median / BinsPerMedian;
  return std::max(width, gap * (1 - 1e-9));
}

// The truncated means |h| (in bins) of the tiles of tile row ty, as TileMeans does for 16 bits.
void FloatTileMeans(const FloatHighPass& pass, int H, int tilesX, int ty, int limit, double* means) {
  const int W = pass.W;
  const int y0 = 1 + ty * TileSide, y1 = std::min(H - 1, y0 + TileSide);
  for (int tx = 0; tx < tilesX; ++tx) {
    const int x0 = 1 + tx * TileSide, x1 = std::min(W - 1, x0 + TileSide);
    double sum = 0;
    uint64_t n = 0;
    for (int y = y0; y < y1; y += 2)
      for (int x = x0; x < x1; ++x) {
        double h;
        bool clipped;
        if (!pass.At(x, y, h, clipped) || clipped) continue;
        const double a = std::fabs(h) / pass.Width;
        if (!(a <= limit)) continue;
        sum += a;
        ++n;
      }
    const uint64_t all = static_cast<uint64_t>((y1 - y0 + 1) / 2) * static_cast<uint64_t>(x1 - x0);
    means[tx] = n * 2 < all || n == 0 ? -1.0 : sum / static_cast<double>(n);
  }
}

std::vector<NoiseSigma> EstimateFloatChannels(FloatImage& image, const SampleScale& scale, int first,
                                              int count) {
  const int W = image.Width, H = image.Height;
  ProgressMonitor& monitor = image.Monitor;
  std::vector<NoiseSigma> result(count);
  if (W < 3 || H < 3) {
    for (int c = 0; c < count; ++c)
      if (monitor.ProgressAdvance(H)) throw FloatImage::AbortProcessEvent(&image);
    return result;
  }
  std::vector<FloatHighPass> passes;
  for (int c = 0; c < count; ++c) {
    FloatHighPass pass{image.Data[first + c], W, scale.Lo, scale.Hi, 65535.0 / scale.Span()};
    pass.Width = FloatBinWidth(pass, H);
    passes.push_back(pass);
  }
  // Per worker and channel, the counts of the bins (index 0: clipped pixels).
  tbb::enumerable_thread_specific<std::vector<Counts>> locals(
      [&] { return std::vector<Counts>(count, Counts(Bins + 1, 0)); });
  MonitoredPipeline pipeline(std::max(1, 131072 / W));
  const int abort = pipeline.Run(
      monitor, static_cast<int64_t>(H) * count, [](int64_t, int64_t, int64_t) {},
      [&](int64_t begin, int64_t end) {
        std::vector<Counts>& local = locals.local();
        for (int64_t unit = begin; unit < end; ++unit) {
          const int y = static_cast<int>(unit / count), c = static_cast<int>(unit % count);
          if (y < 1 || y >= H - 1) continue;
          const FloatHighPass& pass = passes[c];
          uint64_t* table = local[c].data();
          for (int x = 1; x < W - 1; ++x) {
            double h;
            bool clipped;
            if (!pass.At(x, y, h, clipped)) continue;
            ++table[clipped ? 0 : pass.BinOf(h) + 1];
          }
        }
      },
      [](int64_t, int64_t) {});  // read-only: nothing to undo
  if (abort) throw FloatImage::AbortProcessEvent(&image);

  std::vector<Counts> counts(count, Counts(Bins, 0));
  for (const std::vector<Counts>& local : locals)
    for (int c = 0; c < count; ++c)
      for (int k = 0; k < Bins; ++k) counts[c][k] += local[c][k + 1];
  const int tilesX = std::max(1, (W - 2) / TileSide), tilesY = std::max(1, (H - 2) / TileSide);
  std::vector<std::vector<double>> means(count);
  std::vector<int> limits(count, 0);
  for (int c = 0; c < count; ++c) {
    if (std::all_of(counts[c].begin(), counts[c].end(), [](uint64_t k) { return k == 0; }))
      continue;  // nothing but clipped or missing pixels
    const double sigma = RobustSigma(counts[c]) * SigmaPerDeviation;  // in bins
    result[c].Samples = sigma * passes[c].Width;
    if (sigma <= 0) continue;
    limits[c] = LocalLimit(sigma);
    means[c].assign(static_cast<size_t>(tilesX) * tilesY, -1.0);
  }
  EngineArena().execute([&] {
    tbb::parallel_for(0, count * tilesY, [&](int band) {
      const int c = band / tilesY, ty = band % tilesY;
      if (means[c].empty()) return;
      FloatTileMeans(passes[c], H, tilesX, ty, limits[c], means[c].data() + static_cast<size_t>(ty) * tilesX);
    });
  });
  for (int c = 0; c < count; ++c) {
    if (means[c].empty()) continue;
    result[c].LocalLevels = LevelPercentiles(std::move(means[c]), limits[c]);
    for (double& level : result[c].LocalLevels) level *= passes[c].Width;
  }
  return result;
}

}  // namespace

NoiseSigma EstimateNoise(FloatImage& image, int channel, const SampleScale& scale) {
  if (channel < 0 || channel >= image.NumberOfChannels)
    throw std::invalid_argument("EstimateNoise: no such channel");
  image.Monitor.BeginProgress("Estimating noise", image.Height);
  return EstimateFloatChannels(image, scale, channel, 1).front();
}

std::vector<NoiseSigma> EstimateNoiseOfChannels(FloatImage& image, const SampleScale& scale) {
  image.Monitor.BeginProgress("Estimating noise",
                              static_cast<int64_t>(image.Height) * image.NumberOfChannels);
  return EstimateFloatChannels(image, scale, 0, image.NumberOfChannels);
}
