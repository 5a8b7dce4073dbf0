#include "engine/NoiseCurveEstimate.h"

#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "engine/EngineArena.h"

namespace {

constexpr int Tile = 32;
constexpr int MinimumPixels = 256;
constexpr int Groups = 16;
// Tiles measured per channel at most: a large frame is measured on a regular subset of its
// tiles (every k-th in both directions), which tells the curve as well.
constexpr int MeasuredTiles = 1024;

struct TileNoise {
  float Level = 0, Deviation = 0;
  bool Measured = false;
};

float Median(std::vector<float>& values) {
  const size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + mid, values.end());
  return values[mid];
}

template <class T>
std::vector<NoiseCurve> Estimate(const PixelData<T>& image, const SampleScale& scale) {
  const int W = image.Width, H = image.Height;
  std::vector<NoiseCurve> curves(image.NumberOfChannels);
  if (W < 3 || H < 3) return curves;
  const int step = std::max(
      1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>((W + Tile - 1) / Tile) *
                                              ((H + Tile - 1) / Tile) / MeasuredTiles))));
  const int tilesX = (W + Tile * step - 1) / (Tile * step), tilesY = (H + Tile * step - 1) / (Tile * step);
  // Median absolute value of the high-pass of white Gaussian noise of deviation 1: the
  // deviation of c - (n + s + e + w) / 4 is sqrt(1 + 1/4), its median absolute value 0.6745
  // times that.
  const double lo = scale.Lo, hi = scale.Hi;
  const double toDeviation = 1.0 / (0.674489750196 * std::sqrt(1.25));
  for (int c = 0; c < image.NumberOfChannels; ++c) {
    const T* plane = image.Data[c];
    std::vector<TileNoise> tiles(static_cast<size_t>(tilesX) * tilesY);
    EngineArena().execute([&] {
      tbb::parallel_for(0, static_cast<int>(tiles.size()), [&](int t) {
        const int x0 = (t % tilesX) * Tile * step, y0 = (t / tilesX) * Tile * step;
        std::vector<float> levels, highs;
        levels.reserve(Tile * Tile);
        highs.reserve(Tile * Tile);
        for (int y = std::max(y0, 1); y < std::min(y0 + Tile, H - 1); ++y)
          for (int x = std::max(x0, 1); x < std::min(x0 + Tile, W - 1); ++x) {
            const T* p = plane + static_cast<size_t>(y) * W + x;
            const double v = p[0], n = p[-W], s = p[W], e = p[1], w = p[-1];
            const double high = v - (n + s + e + w) / 4;
            if (std::isnan(high)) continue;
            // Clipped pixels (at either end of the scale) carry no noise.
            if (std::min({v, n, s, e, w}) <= lo || std::max({v, n, s, e, w}) >= hi) continue;
            levels.push_back(static_cast<float>(v));
            highs.push_back(static_cast<float>(std::abs(high)));
          }
        if (static_cast<int>(levels.size()) < MinimumPixels) return;
        tiles[t] = {Median(levels), static_cast<float>(Median(highs) * toDeviation), true};
      });
    });
    std::vector<TileNoise> measured;
    for (const TileNoise& t : tiles)
      if (t.Measured) measured.push_back(t);
    if (measured.empty()) continue;
    std::sort(measured.begin(), measured.end(), [](const TileNoise& a, const TileNoise& b) {
      return a.Level < b.Level || (a.Level == b.Level && a.Deviation < b.Deviation);
    });
    const size_t groups = std::min<size_t>(Groups, measured.size());
    NoiseCurve& curve = curves[c];
    for (size_t g = 0; g < groups; ++g) {
      const size_t first = g * measured.size() / groups, last = (g + 1) * measured.size() / groups;
      std::vector<float> levels, deviations;
      for (size_t i = first; i < last; ++i) {
        levels.push_back(measured[i].Level);
        deviations.push_back(measured[i].Deviation);
      }
      const double level = scale.FractionOf(Median(levels));
      const double deviation = std::clamp(Median(deviations) / scale.Span(), 0.0, 1.0);
      if (!curve.Levels.empty() && !(level > curve.Levels.back())) continue;  // levels ascend
      if (!(deviation > 0)) continue;  // flat tiles (a constant fill) tell nothing of the noise
      curve.Levels.push_back(level);
      curve.Deviations.push_back(deviation);
    }
  }
  return curves;
}

}  // namespace

std::vector<NoiseCurve> EstimateNoiseCurves(const PixelData<unsigned short>& image) {
  return Estimate(image, SampleScale{});
}

std::vector<NoiseCurve> EstimateNoiseCurves(const PixelData<float>& image, const SampleScale& scale) {
  return Estimate(image, scale);
}
