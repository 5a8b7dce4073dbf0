/*
 * Estimates a channel's noise from a high-pass response that cancels flat areas and even slopes. A
 * histogram of absolute responses gives a first sigma by its median, which repeated clipping
 * refines. That sigma then sets the cut for per-tile mean responses, and ten levels are picked
 * from the sorted means. Both stages skip clipped centre samples and convert back to sample units
 * by the same factor.
 */
#include "tests/support/ReferenceNoise.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr int Bins = 65536;
constexpr int TileSide = 64;
// The filter weights are 4 and four times -1. Their squares add to 20, so independent noise grows
// by sqrt(20).
const double SigmaPerDeviation = 1.0 / std::sqrt(20.0);

// Reads all four neighbours, so x and y must lie at least one pixel inside the image.
int HighPass(const unsigned short* plane, int W, int x, int y) {
  const unsigned short* p = plane + static_cast<size_t>(y) * W + x;
  return 4 * p[0] - p[-1] - p[1] - p[-W] - p[W];
}

bool Clipped(int v) { return v == 0 || v == 65535; }

// Interpolates inside the bin holding the midpoint. Bin k spans k - 0.5 to k + 0.5, but bin 0 only
// 0 to 0.5, as values are absolute. Counts {2, 4} give half = 3 and 0.5 + (3 - 2) / 4 = 0.75.
double Median(const std::vector<uint64_t>& counts, int limit) {
  uint64_t n = 0;
  for (int k = 0; k <= limit; ++k) n += counts[k];
  if (n == 0 || counts[0] == n) return 0.0;
  const double half = static_cast<double>(n) / 2.0;
  double below = 0;
  for (int k = 0; k <= limit; ++k) {
    const double c = static_cast<double>(counts[k]);
    if (below + c >= half && c > 0) return (k == 0 ? 0.0 : k - 0.5) + (k == 0 ? 0.5 : 1.0) * (half - below) / c;
    below += c;
  }
  return limit;
}

// Bisection on the Gaussian's cumulative distribution, the estimate's own way.
double ClippedMedian() {
  // Half of the probability within three sigma: the median sought is that of the cut distribution,
  // not the full one.
  const double target = 0.5 * std::erf(3.0 / std::sqrt(2.0));
  double low = 0, high = 3.0;
  for (int i = 0; i < 60; ++i) {
    const double mid = 0.5 * (low + high);
    (std::erf(mid / std::sqrt(2.0)) < target ? low : high) = mid;
  }
  return 0.5 * (low + high);
}

// Finds the sigma whose Gaussian, cut at clip, has this mean absolute value. Bisection works
// because that mean rises with sigma, levelling off toward clip / 2.
double DeviationOfMean(double mean, double clip) {
  double low = 1e-9, high = 1e3 * clip;
  for (int i = 0; i < 80; ++i) {
    const double mid = 0.5 * (low + high), t = clip / mid;
    const double meanAbs =
        std::sqrt(2.0 / M_PI) * (1.0 - std::exp(-t * t / 2.0)) / std::erf(t / std::sqrt(2.0));
    (mid * meanAbs < mean ? low : high) = mid;
  }
  return 0.5 * (low + high);
}

}  // namespace

NoiseSigma ReferenceNoise(const PixelData<unsigned short>& image, int channel) {
  const int W = image.Width, H = image.Height;
  NoiseSigma result;
  if (W < 3 || H < 3) return result;
  const unsigned short* plane = image.Data[channel];
  std::vector<uint64_t> counts(Bins, 0);
  uint64_t used = 0;
  for (int y = 1; y < H - 1; ++y)
    for (int x = 1; x < W - 1; ++x) {
      if (Clipped(plane[static_cast<size_t>(y) * W + x])) continue;
      const int h = HighPass(plane, W, x, y);
      // Responses can reach 4 * 65535, so larger ones gather in the last bin.
      ++counts[std::min(std::abs(h), Bins - 1)];
      ++used;
    }
  if (used == 0) return result;

  double sigma = Median(counts, Bins - 1) / 0.6744897501960817;
  for (int round = 0; round < 5 && sigma > 0; ++round) {
    // Stopping at Bins - 2 keeps that overflow bin out of the refined medians. A sigma of 10 uses
    // bins 0 to 30.
    const int limit = static_cast<int>(std::min<double>(Bins - 2, std::floor(3.0 * sigma)));
    if (limit < 1) break;
    sigma = Median(counts, limit) / ClippedMedian();
  }
  result.Samples = sigma * SigmaPerDeviation;
  if (result.Samples <= 0) return result;

  // Dividing by the factor returns to high-pass units, so the cut is four sigma of the response.
  const int limit =
      static_cast<int>(std::min<double>(4.0 * result.Samples / SigmaPerDeviation, Bins - 1));
  std::vector<double> means;
  // Only whole tiles count, except that a small image still gets one. A width of 200 gives three
  // tiles, and columns from 193 on are left out.
  for (int ty = 0; ty < std::max(1, (H - 2) / TileSide); ++ty)
    for (int tx = 0; tx < std::max(1, (W - 2) / TileSide); ++tx) {
      uint64_t sum = 0, n = 0, all = 0;
      for (int y = 1 + ty * TileSide; y < std::min(H - 1, 1 + (ty + 1) * TileSide); y += 2)
        for (int x = 1 + tx * TileSide; x < std::min(W - 1, 1 + (tx + 1) * TileSide); ++x) {
          ++all;
          if (Clipped(plane[static_cast<size_t>(y) * W + x])) continue;
          const int a = std::abs(HighPass(plane, W, x, y));
          if (a > limit) continue;
          sum += static_cast<uint64_t>(a);
          ++n;
        }
      // A tile needs at least half of its visited pixels to survive both tests.
      if (n > 0 && n * 2 >= all) means.push_back(static_cast<double>(sum) / static_cast<double>(n));
    }
  if (means.empty()) return result;
  std::sort(means.begin(), means.end());
  for (int k = 0; k < 10; ++k) {
    // Takes the middle of each tenth. With fewer than ten means, entries repeat: four means give
    // index 0 first and 3 last.
    const size_t i = std::min(means.size() - 1, static_cast<size_t>((k + 0.5) / 10.0 * means.size()));
    result.LocalLevels.push_back(DeviationOfMean(means[i], limit) * SigmaPerDeviation);
  }
  return result;
}
