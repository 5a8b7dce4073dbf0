/*
 * Fills 16-bit test images from one seeded generator. MakeRandomImage writes independent samples
 * plane by plane. MakeNoisyStarField first adds nebula blobs and stars into one float plane shared
 * by the channels, then gives each channel its own tint and noise. The picture depends on the
 * order of the draws, so adding, removing or moving one changes everything drawn after it for the
 * same seed.
 */
#include "tests/support/StarField.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// SplitMix64: small, fast and the same everywhere.
struct Random {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits, as many as a double holds exactly, so the result lies in [0, 1) and
  // never reaches 1.
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  double Gaussian() {
    // Box-Muller, cosine half only, at two draws per value. The floor on u keeps log away from
    // zero.
    const double u = std::max(Uniform(), 1e-300), v = Uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }
};

}  // namespace

void MakeRandomImage(PixelData<unsigned short>& image, int width, int height, int channels,
                     uint64_t seed, unsigned low, unsigned high) {
  Random rng{seed};
  image.Release();
  image.Allocate(width, height, channels);
  // Computed in 64 bits so that the full range 0 to 65535 gives 65536. Needs low <= high <= 65535.
  const uint64_t span = static_cast<uint64_t>(high) - low + 1;
  for (int c = 0; c < channels; ++c)
    for (size_t i = 0; i < image.PlaneSize(); ++i)
      image.Data[c][i] = static_cast<unsigned short>(low + rng.Next() % span);
}

void MakeNoisyStarField(RGBImage<unsigned short>& image, int width, int height, int channels,
                        uint64_t seed) {
  Random rng{seed};
  image.Release();
  image.Allocate(width, height, channels);
  image.BitsPerSample = 16;
  std::vector<float> light(static_cast<size_t>(width) * height);

  // Faint nebula: a few broad blobs.
  for (int b = 0; b < 4; ++b) {
    const double cx = rng.Uniform() * width, cy = rng.Uniform() * height;
    const double r = (0.05 + 0.15 * rng.Uniform()) * std::min(width, height);
    const double peak = 1500 + 3000 * rng.Uniform();
    // Cut off at three radii, where exp(-9) leaves at most about 0.6 of a sample from the highest
    // peak of 4500.
    const int x0 = std::max(0, static_cast<int>(cx - 3 * r)), x1 = std::min(width, static_cast<int>(cx + 3 * r));
    const int y0 = std::max(0, static_cast<int>(cy - 3 * r)), y1 = std::min(height, static_cast<int>(cy + 3 * r));
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const double d2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (r * r);
        light[static_cast<size_t>(y) * width + x] += static_cast<float>(peak * std::exp(-d2));
      }
  }
  // Stars: brightness falls off as a power law, so a few are saturated.
  const int stars = std::max(1, static_cast<int>(static_cast<int64_t>(width) * height / 4000));
  for (int s = 0; s < stars; ++s) {
    const double cx = rng.Uniform() * width, cy = rng.Uniform() * height;
    // A draw of 0.01 gives about 79,600, above the 16-bit range, while a draw near 1 gives about
    // 2000. The floor of 1e-4 bounds the peak near 3.2 million.
    const double peak = 2000.0 / std::pow(std::max(rng.Uniform(), 1e-4), 0.8);
    const double sigma = 0.7 + 1.5 * rng.Uniform() + (peak > 30000 ? 1.5 : 0.0);
    const int reach = static_cast<int>(std::ceil(4 * sigma));
    for (int y = std::max(0, static_cast<int>(cy) - reach); y <= std::min(height - 1, static_cast<int>(cy) + reach); ++y)
      for (int x = std::max(0, static_cast<int>(cx) - reach); x <= std::min(width - 1, static_cast<int>(cx) + reach); ++x) {
        const double d2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * sigma * sigma);
        light[static_cast<size_t>(y) * width + x] += static_cast<float>(peak * std::exp(-d2));
      }
  }
  // Sky background plus read and shot noise; colour channels differ slightly.
  for (int c = 0; c < channels; ++c) {
    // Scales only the nebula and stars; the background of 1800 is the same in every channel.
    const double tint = channels == 1 ? 1.0 : (c == 0 ? 1.05 : c == 1 ? 1.0 : 0.92);
    for (size_t i = 0; i < image.PlaneSize(); ++i) {
      const double signal = 1800.0 + tint * light[i];
      const double noisy = signal + rng.Gaussian() * (250.0 + 0.02 * signal);
      // Clamped before the cast, because converting a double outside the target's range is
      // undefined.
      image.Data[c][i] = static_cast<unsigned short>(std::clamp(noisy, 0.0, 65535.0));
    }
  }
}
