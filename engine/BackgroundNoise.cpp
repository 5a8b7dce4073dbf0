#include "engine/BackgroundNoise.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>

#include "engine/MonitoredPipeline.h"

namespace {

using Image = PixelData<unsigned short>;

// Tiles are at least this many pixels a side (up to twice as many, so that the tiles fill the
// image evenly). Large enough that smoothed noise, whose slow part a tile's surface absorbs,
// loses little of its variance to it (about 6 / (tile area) of the pixels' variance per unit
// of the noise's correlation area), small enough that the sky is a quadratic within a tile.
constexpr int TileSide = 96;

// Samples are clipped at ClipSigmas deviations about the surface, but never closer than
// MinimumClip samples, so that the rounding of a noise well below one step is not cut away.
constexpr double ClipSigmas = 3.0;
constexpr double MinimumClip = 1.0;
constexpr int MaximumRounds = 12;
constexpr int MinimumSamples = 16;
constexpr size_t StartSamples = 1024;
constexpr double SourceSigmas = 5.0;
// The deviation is measured, once the surface is found, on the samples within this many
// deviations of it, or within the reach of the noise's negative tail where that is longer (the
// clipping's cut at 3 would lose the long tails of a noise filtered with tight edge protection,
// or of a stretched sky smoothed where the stretch is steep).
constexpr double SpreadSigmas = 4.0;
constexpr int SourceGrowth = 3;
// The reach of the noise's tail is read on the negative side, which sources do not reach: the
// residual of rank max(TailRank, samples / TailShare) counted from the most negative (so that
// a few cold pixels do not set it).
constexpr size_t TailRank = 3, TailShare = 2000;
// Tiles leave out this many outermost rows and columns (at most a sixteenth of the length).
constexpr int EdgeMargin = 16;

// The variance of a standard Gaussian truncated to |z| <= k.
double TruncatedVariance(double k) {
  if (k > 12) return 1.0;
  const double density = std::exp(-k * k / 2.0) / std::sqrt(2.0 * M_PI);
  return 1.0 - 2.0 * k * density / std::erf(k / std::sqrt(2.0));
}

bool Clipped(unsigned short v) { return v == 0 || v == 65535; }

// How the samples of a plane read in steps of 65535 over the full scale: a 16-bit sample as
// itself, a float one as its fraction of the scale (Lo, Hi) times 65535 (Steps = 65535 / span);
// NaN for a clipped or missing one, so that no test keeps it.
struct StepsOf {
  double Lo = 0, Hi = 65535, Steps = 1;
  float operator()(unsigned short v) const { return Clipped(v) ? NAN : v; }
  float operator()(float v) const {
    if (!(v > Lo && v < Hi)) return NAN;  // also NaN itself
    return static_cast<float>((static_cast<double>(v) - Lo) * Steps);
  }
};

// The clip never comes closer than this: for 16-bit samples one step, so that the rounding of
// a noise well below one step is not cut away. Float samples carry no rounding of their own,
// but may hold integers of a coarser step (an integer frame on a scale of a few hundred ADU):
// the smallest gap between the distinct values of the tile's start samples is that step (and
// next to nothing for truly continuous values).
double MinimumClipOf(const unsigned short*, const std::vector<float>&) { return MinimumClip; }
double MinimumClipOf(const float*, std::vector<float> start) {
  std::sort(start.begin(), start.end());
  double gap = INFINITY;
  for (size_t i = 1; i < start.size(); ++i)
    if (start[i] > start[i - 1]) gap = std::min<double>(gap, start[i] - start[i - 1]);
  return std::isfinite(gap) ? std::max(gap, 1e-12) : 1e-12;
}

// The surface fitted to a tile: a quadratic in the position (x, y) about the tile's centre,
// each scaled to -1 ... 1, so that a sky curved by a stretch or vignetting does not count as
// noise either. Terms: 1, x, y, x^2, x y, y^2.
constexpr int Terms = 6;
constexpr int PowerOfX[Terms] = {0, 1, 0, 2, 1, 0};
constexpr int PowerOfY[Terms] = {0, 0, 1, 0, 1, 2};

struct Surface {
  double C[Terms] = {0, 0, 0, 0, 0, 0};  // about the tile's first median
};

// Least-squares sums of the kept samples: the moments of their positions (Moments[a][b] the
// sum of x^a y^b, a + b <= 4) and of their residuals e about the last surface (E[k] the sum
// of e times term k), and the sum of e^2.
struct SurfaceSums {
  double Moments[5][5] = {};
  double E[Terms] = {};
  double EE = 0;
  double N() const { return Moments[0][0]; }
};

// Solves the normal equations of the first `terms` terms for the correction to the last
// surface; false when they are singular (too few positions to tell the terms apart).
bool SolveCorrection(const SurfaceSums& s, int terms, Surface& step) {
  double m[Terms][Terms + 1];
  for (int i = 0; i < terms; ++i) {
    for (int j = 0; j < terms; ++j) m[i][j] = s.Moments[PowerOfX[i] + PowerOfX[j]][PowerOfY[i] + PowerOfY[j]];
    m[i][terms] = s.E[i];
  }
  for (int k = 0; k < terms; ++k) {
    int pivot = k;
    for (int i = k + 1; i < terms; ++i)
      if (std::abs(m[i][k]) > std::abs(m[pivot][k])) pivot = i;
    if (!(std::abs(m[pivot][k]) > 1e-9 * std::max(1.0, s.N()))) return false;
    for (int j = 0; j <= terms; ++j) std::swap(m[k][j], m[pivot][j]);
    for (int i = k + 1; i < terms; ++i) {
      const double f = m[i][k] / m[k][k];
      for (int j = k; j <= terms; ++j) m[i][j] -= f * m[k][j];
    }
  }
  for (int k = terms; k-- > 0;) {
    double v = m[k][terms];
    for (int j = k + 1; j < terms; ++j) v -= m[k][j] * step.C[j];
    step.C[k] = v / m[k][k];
  }
  return true;
}

// The least-squares correction of the surface and the sum of squared residuals about the
// corrected one: the quadratic, else a plane, else a constant, as the positions allow.
Surface FitCorrection(const SurfaceSums& s, double& residualSquares) {
  Surface step;
  for (const int terms : {Terms, 3, 1}) {
    step = Surface{};
    if (SolveCorrection(s, terms, step)) break;
    step = Surface{};
  }
  double explained = 0;
  for (int k = 0; k < Terms; ++k) explained += step.C[k] * s.E[k];
  residualSquares = std::max(0.0, s.EE - explained);
  return step;
}

// The clipped deviation of the tile [x0, x1) x [y0, y1) about its surface, or -1 when too few
// of its samples are unclipped. `values` and `sorted` are reused between tiles.
template <class Sample>
double TileDeviation(const Sample* plane, const StepsOf& steps, int W, int x0, int x1, int y0, int y1,
                     std::vector<float>& values, std::vector<float>& sorted) {
  const int w = x1 - x0, h = y1 - y0;
  // The samples about the tile's median, NaN for clipped ones (so that no test keeps them).
  values.resize(static_cast<size_t>(w) * h);
  size_t n = 0;
  for (int y = 0; y < h; ++y) {
    const Sample* row = plane + static_cast<size_t>(y0 + y) * W + x0;
    for (int x = 0; x < w; ++x) {
      const float v = steps(row[x]);
      values[static_cast<size_t>(y) * w + x] = v;
      n += std::isnan(v) ? 0 : 1;
    }
  }
  if (n < MinimumSamples || 2 * n < values.size()) return -1.0;
  // The start: the median and the median absolute deviation, which the stars hardly move, of
  // at most about StartSamples of the samples spread over the tile (the clipping refines it).
  const size_t stride = std::max<size_t>(1, values.size() / StartSamples);
  sorted.clear();
  for (size_t i = 0; i < values.size(); i += stride)
    if (!std::isnan(values[i])) sorted.push_back(values[i]);
  if (sorted.empty()) sorted.push_back(*std::find_if(values.begin(), values.end(), [](float v) { return !std::isnan(v); }));
  const size_t m = sorted.size();
  const double minimumClip = MinimumClipOf(plane, sorted);
  std::nth_element(sorted.begin(), sorted.begin() + m / 2, sorted.end());
  const float origin = sorted[m / 2];
  for (float& v : sorted) v = std::abs(v - origin);
  std::nth_element(sorted.begin(), sorted.begin() + m / 2, sorted.end());
  for (float& v : values) v -= origin;
  double sigma = 1.4826 * sorted[m / 2];
  double limit = std::max(ClipSigmas * sigma, minimumClip);
  const double cx = 0.5 * (w - 1), cy = 0.5 * (h - 1);
  const double sx = std::max(cx, 1.0), sy = std::max(cy, 1.0);
  std::vector<float> dx(w), dx2(w);
  for (int x = 0; x < w; ++x) {
    dx[x] = static_cast<float>((x - cx) / sx);
    dx2[x] = dx[x] * dx[x];
  }
  auto yAt = [&](int y) { return (y - cy) / sy; };
  Surface fit;
  // The residual of row y's samples: e = v - (base + slope x + curve x^2).
  auto rowTerms = [&](int y, float& base, float& slope, float& curve) {
    const double t = yAt(y);
    base = static_cast<float>(fit.C[0] + fit.C[2] * t + fit.C[5] * t * t);
    slope = static_cast<float>(fit.C[1] + fit.C[4] * t);
    curve = static_cast<float>(fit.C[3]);
  };
  // Rounds of clipping and fitting until the kept samples and the deviation settle; false when
  // too few samples are left.
  auto settle = [&] {
    double keptBefore = -1;
    for (int round = 0; round < MaximumRounds; ++round) {
      SurfaceSums s;
      const float lim = static_cast<float>(limit);
      for (int y = 0; y < h; ++y) {
        float base, slope, curve;
        rowTerms(y, base, slope, curve);
        const float* row = values.data() + static_cast<size_t>(y) * w;
        // Per row in single precision (at most 127 terms), without branches so that the loop
        // vectorises; the rows are summed in double precision.
        float m0 = 0, m1 = 0, m2 = 0, m3 = 0, m4 = 0, e0 = 0, e1 = 0, e2 = 0, ee = 0;
        for (int x = 0; x < w; ++x) {
          const float e = row[x] - base - slope * dx[x] - curve * dx2[x];
          const bool inside = std::abs(e) <= lim;  // false for NaN
          const float keep = inside ? 1.0f : 0.0f;
          const float ke = inside ? e : 0.0f;
          m0 += keep;
          m1 += keep * dx[x];
          m2 += keep * dx2[x];
          m3 += keep * dx2[x] * dx[x];
          m4 += keep * dx2[x] * dx2[x];
          e0 += ke;
          e1 += ke * dx[x];
          e2 += ke * dx2[x];
          ee += ke * ke;
        }
        const double t = yAt(y);
        const double rowMoments[5] = {m0, m1, m2, m3, m4};
        double power = 1;
        for (int b = 0; b <= 4; ++b, power *= t)
          for (int a = 0; a + b <= 4; ++a) s.Moments[a][b] += rowMoments[a] * power;
        s.E[0] += e0;
        s.E[1] += e1;
        s.E[2] += e0 * t;
        s.E[3] += e2;
        s.E[4] += e1 * t;
        s.E[5] += e0 * t * t;
        s.EE += ee;
      }
      if (s.N() < MinimumSamples) return false;
      double squares = 0;
      const Surface step = FitCorrection(s, squares);
      for (int k = 0; k < Terms; ++k) fit.C[k] += step.C[k];
      const double previous = sigma;
      // The deviation of a Gaussian that, cut at `limit`, leaves these residuals.
      const double cut = previous > 0 ? limit / previous : 1e9;
      sigma = std::sqrt(squares / std::max(1.0, s.N() - Terms) / TruncatedVariance(cut));
      limit = std::max(ClipSigmas * sigma, minimumClip);
      if (std::abs(s.N() - keptBefore) <= 1e-3 * s.N() && std::abs(sigma - previous) <= 1e-3 * previous) break;
      keptBefore = s.N();
    }
    return true;
  };
  if (!settle()) return -1.0;
  // The reach of the noise's negative tail about the settled surface, which no source has. A
  // smoothed noise can have long tails (protected edges keep single samples, a stretched sky's
  // steep dark end spreads its low side): the sources are then only what stands out beyond
  // that reach, and the deviation is measured over it, so that the tails are not cut away as
  // sources or by the spread's cut while the core shrinks.
  double tail = 0;
  {
    sorted.clear();
    for (int y = 0; y < h; ++y) {
      float base, slope, curve;
      rowTerms(y, base, slope, curve);
      const float* row = values.data() + static_cast<size_t>(y) * w;
      for (int x = 0; x < w; ++x) {
        const float e = row[x] - base - slope * dx[x] - curve * dx2[x];
        if (e < 0) sorted.push_back(-e);
      }
    }
    const size_t rank = std::max<size_t>(TailRank, n / TailShare);
    if (sorted.size() > rank) {
      std::nth_element(sorted.begin(), sorted.begin() + rank, sorted.end(), std::greater<float>());
      tail = sorted[rank];
    }
  }
  // The deviation of the samples about the settled surface within SpreadSigmas deviations, or
  // the tail's reach: the clipping finds the surface, but a noise with longer tails than a
  // Gaussian's (a sky filtered with tight edge protection) would lose them to its cut at 3.
  auto spread = [&] {
    const float lim = static_cast<float>(std::max({SpreadSigmas * sigma, minimumClip, tail}));
    double squares = 0, kept = 0;
    for (int y = 0; y < h; ++y) {
      float base, slope, curve;
      rowTerms(y, base, slope, curve);
      const float* row = values.data() + static_cast<size_t>(y) * w;
      float k = 0, ee = 0;
      for (int x = 0; x < w; ++x) {
        const float e = row[x] - base - slope * dx[x] - curve * dx2[x];
        const bool inside = std::abs(e) <= lim;
        k += inside ? 1.0f : 0.0f;
        ee += inside ? e * e : 0.0f;
      }
      squares += ee;
      kept += k;
    }
    if (kept <= Terms) return sigma;
    return std::sqrt(squares / (kept - Terms) / TruncatedVariance(lim / sigma));
  };
  // The sources: samples SourceSigmas deviations above the surface, which noise does not
  // reach, grown by SourceGrowth pixels so that the faint wings of stars (within the clip)
  // go with them; the surface is then fitted to the rest again.
  const float detect = static_cast<float>(std::max({SourceSigmas * sigma, minimumClip, tail}));
  std::vector<uint8_t> source(values.size(), 0), grown(values.size(), 0);
  bool any = false;
  for (int y = 0; y < h; ++y) {
    float base, slope, curve;
    rowTerms(y, base, slope, curve);
    for (int x = 0; x < w; ++x) {
      const float e = values[static_cast<size_t>(y) * w + x] - base - slope * dx[x] - curve * dx2[x];
      if (e > detect) source[static_cast<size_t>(y) * w + x] = 1, any = true;
    }
  }
  if (!any) return spread();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (source[static_cast<size_t>(y) * w + x])
        for (int gy = std::max(0, y - SourceGrowth); gy <= std::min(h - 1, y + SourceGrowth); ++gy)
          for (int gx = std::max(0, x - SourceGrowth); gx <= std::min(w - 1, x + SourceGrowth); ++gx)
            grown[static_cast<size_t>(gy) * w + gx] = 1;
  size_t left = 0;
  for (size_t i = 0; i < values.size(); ++i) left += !grown[i] && !std::isnan(values[i]) ? 1 : 0;
  // A tile mostly of sources keeps the surface found with them.
  if (left < MinimumSamples || 4 * left < n) return spread();
  for (size_t i = 0; i < values.size(); ++i)
    if (grown[i]) values[i] = NAN;
  const Surface clipped = fit;
  const double clippedSigma = sigma, clippedLimit = limit;
  if (settle()) return spread();
  fit = clipped;
  limit = clippedLimit;
  sigma = clippedSigma;
  return spread();
}

// The background noise of a channel from the deviations of its tiles (-1: not measured): their
// root mean square, which is the deviation of every pixel of the background taken together.
// (The median tile would give the noise of the typical part of the sky, which misstates the
// fall wherever the noise, and with it the filter's effect, varies across the image.)
double RootMeanSquare(const std::vector<double>& deviations) {
  double squares = 0;
  int n = 0;
  for (double d : deviations)
    if (d >= 0) squares += d * d, ++n;
  return n > 0 ? std::sqrt(squares / n) : 0.0;
}

// The tiles along a length: as many as fit TileSide, at least one, over the length less a
// margin at each end; tile i covers [m + i L' / count, m + (i + 1) L' / count) with L' = L - 2 m.
// The margin (EdgeMargin pixels, or a sixteenth of a shorter length) leaves out the outermost
// rows and columns, where a filter's border handling smooths less than inside.
int EdgeMarginOf(int length) { return std::min(EdgeMargin, length / 16); }
int TileCount(int length) { return std::max(1, (length - 2 * EdgeMarginOf(length)) / TileSide); }
int TileStart(int i, int length, int count) {
  const int m = EdgeMarginOf(length);
  return m + static_cast<int>(static_cast<int64_t>(i) * (length - 2 * m) / count);
}

// One monitored pass over the rows of `count` channels from `first` (unit u: row u % H of
// channel first + u / H); the tiles of a band are measured at the band's last row, so that
// the bands are spread over the workers.
template <class Sample>
std::vector<NoiseSigma> EstimateChannels(PixelData<Sample>& image, const StepsOf& steps, int first,
                                         int count) {
  const int W = image.Width, H = image.Height;
  std::vector<NoiseSigma> result(count);
  if (H < 1) return result;
  const int tilesX = TileCount(W), tilesY = TileCount(H);
  std::vector<std::vector<double>> deviations(
      count, std::vector<double>(static_cast<size_t>(tilesX) * tilesY, -1.0));
  std::vector<int> bandOfLastRow(H, -1);
  for (int ty = 0; ty < tilesY; ++ty) bandOfLastRow[TileStart(ty + 1, H, tilesY) - 1] = ty;
  MonitoredPipeline pipeline(std::max(1, TileSide / 4));
  const int abort = pipeline.Run(
      image.Monitor, static_cast<int64_t>(H) * count, [](int64_t, int64_t, int64_t) {},
      [&](int64_t begin, int64_t end) {
        for (int64_t unit = begin; unit < end; ++unit) {
          const int c = static_cast<int>(unit / H), ty = bandOfLastRow[unit % H];
          if (ty < 0) continue;
          const int y0 = TileStart(ty, H, tilesY), y1 = TileStart(ty + 1, H, tilesY);
          // The tiles of a band in parallel too: a band is a large piece of work, and there
          // are few of them.
          tbb::parallel_for(tbb::blocked_range<int>(0, tilesX), [&](const tbb::blocked_range<int>& range) {
            std::vector<float> values, sorted;
            for (int tx = range.begin(); tx < range.end(); ++tx)
              deviations[c][static_cast<size_t>(ty) * tilesX + tx] =
                  TileDeviation(image.Data[first + c], steps, W, TileStart(tx, W, tilesX),
                                TileStart(tx + 1, W, tilesX), y0, y1, values, sorted);
          });
        }
      },
      [](int64_t, int64_t) {});  // read-only: nothing to undo
  if (abort) throw typename PixelData<Sample>::AbortProcessEvent(&image);
  for (int c = 0; c < count; ++c) result[c].Samples = RootMeanSquare(deviations[c]);
  return result;
}

}  // namespace

NoiseSigma EstimateBackgroundNoise(Image& image, int channel) {
  if (channel < 0 || channel >= image.NumberOfChannels)
    throw std::invalid_argument("EstimateBackgroundNoise: no such channel");
  image.Monitor.BeginProgress("Estimating noise", image.Height);
  return EstimateChannels(image, StepsOf{}, channel, 1).front();
}

std::vector<NoiseSigma> EstimateBackgroundNoiseOfChannels(Image& image) {
  image.Monitor.BeginProgress("Estimating noise",
                              static_cast<int64_t>(image.Height) * image.NumberOfChannels);
  return EstimateChannels(image, StepsOf{}, 0, image.NumberOfChannels);
}

NoiseSigma EstimateBackgroundNoise(PixelData<float>& image, int channel, const SampleScale& scale) {
  if (channel < 0 || channel >= image.NumberOfChannels)
    throw std::invalid_argument("EstimateBackgroundNoise: no such channel");
  image.Monitor.BeginProgress("Estimating noise", image.Height);
  return EstimateChannels(image, StepsOf{scale.Lo, scale.Hi, 65535.0 / scale.Span()}, channel, 1).front();
}

std::vector<NoiseSigma> EstimateBackgroundNoiseOfChannels(PixelData<float>& image, const SampleScale& scale) {
  image.Monitor.BeginProgress("Estimating noise",
                              static_cast<int64_t>(image.Height) * image.NumberOfChannels);
  return EstimateChannels(image, StepsOf{scale.Lo, scale.Hi, 65535.0 / scale.Span()}, 0,
                          image.NumberOfChannels);
}
