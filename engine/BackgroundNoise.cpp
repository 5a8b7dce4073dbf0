#include "engine/BackgroundNoise.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "engine/MonitoredPipeline.h"

namespace {

using Image = PixelData<unsigned short>;

// Tiles are at least this many pixels a side (up to twice as many, so that the tiles fill the
// image evenly). Large enough that smoothed noise, whose slow part a tile's plane absorbs,
// loses little of its variance to it (about 3 / (tile area) of the pixels' variance per unit
// of the noise's correlation area), small enough that a curved sky is a plane within a tile.
constexpr int TileSide = 64;

// Samples are clipped at ClipSigmas deviations about the plane, but never closer than
// MinimumClip samples, so that the rounding of a noise well below one step is not cut away.
constexpr double ClipSigmas = 3.0;
constexpr double MinimumClip = 1.0;
constexpr int MaximumRounds = 12;
constexpr int MinimumSamples = 16;
constexpr double SourceSigmas = 5.0;
constexpr int SourceGrowth = 3;

// The variance of a standard Gaussian truncated to |z| <= k.
double TruncatedVariance(double k) {
  if (k > 12) return 1.0;
  const double density = std::exp(-k * k / 2.0) / std::sqrt(2.0 * M_PI);
  return 1.0 - 2.0 * k * density / std::erf(k / std::sqrt(2.0));
}

bool Clipped(unsigned short v) { return v == 0 || v == 65535; }

// Least-squares sums of the kept samples: their positions about the tile's centre and their
// residuals e about the last plane.
struct PlaneSums {
  double N = 0, X = 0, Y = 0, XX = 0, YY = 0, XY = 0, E = 0, EX = 0, EY = 0, EE = 0;
};

struct Plane {
  double A = 0, B = 0, C = 0;  // value A + B x + C y about the tile's first median
};

double Determinant(const double m[3][3]) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The least-squares plane of the residuals (the correction to the last plane) and the sum of
// squared residuals about the corrected plane; a constant when the positions leave the slopes
// undetermined (a row or a column of samples).
Plane FitCorrection(const PlaneSums& s, double& residualSquares) {
  Plane p;
  const double m[3][3] = {{s.N, s.X, s.Y}, {s.X, s.XX, s.XY}, {s.Y, s.XY, s.YY}};
  const double det = Determinant(m), scale = s.N * s.XX * s.YY;
  if (s.N >= 3 && scale > 0 && std::abs(det) > 1e-9 * scale) {
    const double r[3] = {s.E, s.EX, s.EY};
    double* unknowns[3] = {&p.A, &p.B, &p.C};
    for (int column = 0; column < 3; ++column) {
      double t[3][3];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t[i][j] = j == column ? r[i] : m[i][j];
      *unknowns[column] = Determinant(t) / det;
    }
  } else if (s.N > 0) {
    p.A = s.E / s.N;
  }
  residualSquares = std::max(0.0, s.EE - p.A * s.E - p.B * s.EX - p.C * s.EY);
  return p;
}

// The clipped deviation of the tile [x0, x1) x [y0, y1) about its plane, or -1 when too few of
// its samples are unclipped. `values` is reused between tiles.
double TileDeviation(const unsigned short* plane, int W, int x0, int x1, int y0, int y1,
                     std::vector<float>& values, std::vector<float>& sorted) {
  const int w = x1 - x0, h = y1 - y0;
  // The samples about the tile's median, NaN for clipped ones (so that no test keeps them).
  values.resize(static_cast<size_t>(w) * h);
  sorted.clear();
  for (int y = 0; y < h; ++y) {
    const unsigned short* row = plane + static_cast<size_t>(y0 + y) * W + x0;
    for (int x = 0; x < w; ++x) {
      const bool clipped = Clipped(row[x]);
      values[static_cast<size_t>(y) * w + x] = clipped ? NAN : row[x];
      if (!clipped) sorted.push_back(row[x]);
    }
  }
  const size_t n = sorted.size();
  if (n < MinimumSamples || 2 * n < values.size()) return -1.0;
  // The start: the median and the median absolute deviation, which the stars hardly move.
  std::nth_element(sorted.begin(), sorted.begin() + n / 2, sorted.end());
  const float origin = sorted[n / 2];
  for (float& v : sorted) v = std::abs(v - origin);
  std::nth_element(sorted.begin(), sorted.begin() + n / 2, sorted.end());
  for (float& v : values) v -= origin;
  double sigma = 1.4826 * sorted[n / 2];
  double limit = std::max(ClipSigmas * sigma, MinimumClip);
  std::vector<float> dx(w);
  const double cx = 0.5 * (w - 1), cy = 0.5 * (h - 1);
  for (int x = 0; x < w; ++x) dx[x] = static_cast<float>(x - cx);
  Plane fit;
  // Rounds of clipping and fitting until the kept samples and the deviation settle; false when
  // too few samples are left.
  auto settle = [&] {
    double keptBefore = -1;
    for (int round = 0; round < MaximumRounds; ++round) {
      PlaneSums s;
      const float lim = static_cast<float>(limit), b = static_cast<float>(fit.B);
      for (int y = 0; y < h; ++y) {
        const double dy = y - cy;
        const float base = static_cast<float>(fit.A + fit.C * dy);
        const float* row = values.data() + static_cast<size_t>(y) * w;
        // Per row in single precision (at most 127 terms), without branches so that the loop
        // vectorises; the rows are summed in double precision.
        float n = 0, sx = 0, sxx = 0, se = 0, sex = 0, see = 0;
        for (int x = 0; x < w; ++x) {
          const float e = row[x] - base - b * dx[x];
          const float keep = std::abs(e) <= lim ? 1.0f : 0.0f;  // false for NaN
          const float ke = keep * (std::abs(e) <= lim ? e : 0.0f);
          n += keep;
          sx += keep * dx[x];
          sxx += keep * dx[x] * dx[x];
          se += ke;
          sex += ke * dx[x];
          see += ke * ke;
        }
        s.N += n;
        s.X += sx;
        s.XX += sxx;
        s.Y += n * dy;
        s.YY += n * dy * dy;
        s.XY += sx * dy;
        s.E += se;
        s.EX += sex;
        s.EY += se * dy;
        s.EE += see;
      }
      if (s.N < MinimumSamples) return false;
      double squares = 0;
      const Plane step = FitCorrection(s, squares);
      fit.A += step.A;
      fit.B += step.B;
      fit.C += step.C;
      const double previous = sigma;
      // The deviation of a Gaussian that, cut at `limit`, leaves these residuals.
      const double cut = previous > 0 ? limit / previous : 1e9;
      sigma = std::sqrt(squares / std::max(1.0, s.N - 3) / TruncatedVariance(cut));
      limit = std::max(ClipSigmas * sigma, MinimumClip);
      if (s.N == keptBefore && std::abs(sigma - previous) <= 1e-4 * previous) break;
      keptBefore = s.N;
    }
    return true;
  };
  if (!settle()) return -1.0;
  // The sources: samples SourceSigmas deviations above the plane, which noise does not
  // reach, grown by SourceGrowth pixels so that the faint wings of stars (within the clip)
  // go with them; the plane is then fitted to the rest again.
  const float detect = static_cast<float>(std::max(SourceSigmas * sigma, MinimumClip));
  std::vector<uint8_t> source(values.size(), 0), grown(values.size(), 0);
  bool any = false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float e = values[static_cast<size_t>(y) * w + x] -
                      static_cast<float>(fit.A + fit.B * dx[x] + fit.C * (y - cy));
      if (e > detect) source[static_cast<size_t>(y) * w + x] = 1, any = true;
    }
  if (!any) return sigma;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (source[static_cast<size_t>(y) * w + x])
        for (int gy = std::max(0, y - SourceGrowth); gy <= std::min(h - 1, y + SourceGrowth); ++gy)
          for (int gx = std::max(0, x - SourceGrowth); gx <= std::min(w - 1, x + SourceGrowth); ++gx)
            grown[static_cast<size_t>(gy) * w + gx] = 1;
  size_t left = 0;
  for (size_t i = 0; i < values.size(); ++i)
    if (grown[i]) values[i] = NAN;
    else left += std::isnan(values[i]) ? 0 : 1;
  // A tile mostly of sources keeps the clipped estimate.
  if (left < MinimumSamples || 4 * left < n) return sigma;
  const Plane clipped = fit;
  const double clippedSigma = sigma, clippedLimit = limit;
  if (settle()) return sigma;
  fit = clipped;
  limit = clippedLimit;
  return clippedSigma;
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

// The tiles along a length: as many as fit TileSide, at least one; tile i covers
// [i L / count, (i + 1) L / count).
int TileCount(int length) { return std::max(1, length / TileSide); }
int TileStart(int i, int length, int count) {
  return static_cast<int>(static_cast<int64_t>(i) * length / count);
}

// One monitored pass over the rows of `count` channels from `first` (unit u: row u % H of
// channel first + u / H); the tiles of a band are measured at the band's last row, so that
// the bands are spread over the workers.
std::vector<NoiseSigma> EstimateChannels(Image& image, int first, int count) {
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
        std::vector<float> values, sorted;
        for (int64_t unit = begin; unit < end; ++unit) {
          const int c = static_cast<int>(unit / H), ty = bandOfLastRow[unit % H];
          if (ty < 0) continue;
          const int y0 = TileStart(ty, H, tilesY), y1 = TileStart(ty + 1, H, tilesY);
          for (int tx = 0; tx < tilesX; ++tx)
            deviations[c][static_cast<size_t>(ty) * tilesX + tx] =
                TileDeviation(image.Data[first + c], W, TileStart(tx, W, tilesX),
                              TileStart(tx + 1, W, tilesX), y0, y1, values, sorted);
        }
      },
      [](int64_t, int64_t) {});  // read-only: nothing to undo
  if (abort) throw Image::AbortProcessEvent(&image);
  for (int c = 0; c < count; ++c) result[c].Samples = RootMeanSquare(deviations[c]);
  return result;
}

}  // namespace

NoiseSigma EstimateBackgroundNoise(Image& image, int channel) {
  if (channel < 0 || channel >= image.NumberOfChannels)
    throw std::invalid_argument("EstimateBackgroundNoise: no such channel");
  image.Monitor.BeginProgress("Estimating noise", image.Height);
  return EstimateChannels(image, channel, 1).front();
}

std::vector<NoiseSigma> EstimateBackgroundNoiseOfChannels(Image& image) {
  image.Monitor.BeginProgress("Estimating noise",
                              static_cast<int64_t>(image.Height) * image.NumberOfChannels);
  return EstimateChannels(image, 0, image.NumberOfChannels);
}
