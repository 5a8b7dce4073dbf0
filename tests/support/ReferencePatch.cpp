/*
 * Denoises each pixel as a weighted mean of the samples in a square search window, where a sample
 * weighs more the closer the patch around it resembles the patch around the pixel. Patches are
 * compared on stabilised values over all channels together, while the mean is taken over the raw
 * samples. The work per pixel grows with the window area times the patch area, so it suits small
 * images.
 */
#include "tests/support/ReferencePatch.h"

#include <algorithm>
#include <cmath>

std::vector<std::vector<double>> ReferencePatchDenoise(const PixelData<float>& image,
                                                       const PatchParameters& p, const SampleScale& scale) {
  const int W = image.Width, H = image.Height, C = image.NumberOfChannels;
  const int P = p.PatchRadius, R = p.SearchRadius;
  // The patches are compared in units of the noise through the engine's own stabilisers (in
  // single precision, as the kernels read them; NoiseStabiliserTest checks them).
  const std::vector<NoiseStabiliser> stabilisers = Stabilisers(p, C, scale);
  auto guide = [&](int c, double v) -> double { return stabilisers[c].Map(static_cast<float>(v)); };
  // A sample, NaN beyond the edges.
  auto at = [&](int c, int x, int y) -> double {
    if (x < 0 || y < 0 || x >= W || y >= H) return NAN;
    return image.Data[c][static_cast<size_t>(y) * W + x];
  };
  const double h2 = static_cast<double>(p.Smoothing) * p.Smoothing;
  std::vector<std::vector<double>> result(C, std::vector<double>(static_cast<size_t>(W) * H));
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      std::vector<double> num(C, 0), den(C, 0);
      for (int dy = -R; dy <= R; ++dy) {
        for (int dx = -R; dx <= R; ++dx) {
          double weight = 1;  // the sample itself
          if (dy != 0 || dx != 0) {
            double squares = 0;
            int pairs = 0;
            for (int c = 0; c < C; ++c)
              for (int ky = -P; ky <= P; ++ky)
                for (int kx = -P; kx <= P; ++kx) {
                  const double a = at(c, x + kx, y + ky), b = at(c, x + dx + kx, y + dy + ky);
                  // Pairs with a missing side are left out and the sum is divided by the pairs
                  // that remain, so patches cut by an edge stay comparable with whole ones.
                  if (std::isnan(a) || std::isnan(b)) continue;
                  const double d = guide(c, a) - guide(c, b);
                  squares += d * d;
                  ++pairs;
                }
            // A mean square up to Offset counts as a perfect match with weight 1. With a mean of
            // 3, Offset 1 and Smoothing 2 the weight is exp(-2 / 4), about 0.61.
            weight = pairs == 0 ? 0 : std::exp(-std::max(squares / pairs - static_cast<double>(p.Offset), 0.0) / h2);
          }
          for (int c = 0; c < C; ++c) {
            const double v = at(c, x + dx, y + dy);
            if (std::isnan(v)) continue;
            num[c] += weight * v;
            den[c] += weight;
          }
        }
      }
      // A present pixel has added its own weight of 1, so den is at least 1 here.
      for (int c = 0; c < C; ++c)
        result[c][static_cast<size_t>(y) * W + x] =
            std::isnan(at(c, x, y)) ? NAN : num[c] / den[c];
    }
  }
  return result;
}
