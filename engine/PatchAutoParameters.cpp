#include "engine/PatchAutoParameters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "engine/AutoParameters.h"
#include "engine/BackgroundNoise.h"
#include "image/Rounding.h"

namespace {

constexpr int PatchSide = 96;
constexpr int GaussSide = PatchSide + 2 * (15 + 3);
constexpr double Level = 32768;

// A fixed pseudo-random sequence (splitmix64) with standard normal values by the Box-Muller
// transform, so that the patch, and with it every choice, is the same on every platform.
std::vector<double> GaussianValues(size_t n) {
  uint64_t state = 0x9a7c4e5b1d3f2a61ull;
  auto unit = [&state] {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return (static_cast<double>(z >> 11) + 0.5) * 0x1p-53;
  };
  std::vector<double> values(n);
  for (size_t i = 0; i < n; i += 2) {
    const double r = std::sqrt(-2.0 * std::log(unit())), a = 2.0 * M_PI * unit();
    values[i] = r * std::cos(a);
    if (i + 1 < n) values[i + 1] = r * std::sin(a);
  }
  return values;
}

}  // namespace

int AutoSearchRadius(float strength) {
  return std::clamp(static_cast<int>(std::ceil(strength)), 3, 8);
}

double PatchWhiteNoiseReduction(const PatchParameters& parameters,
                                const std::vector<std::vector<double>>& levels) {
  const int channels = static_cast<int>(levels.size());
  const int margin = parameters.SearchRadius + parameters.PatchRadius;
  const int side = PatchSide + 2 * margin;
  static const std::vector<double> gauss = GaussianValues(3 * GaussSide * GaussSide);
  PixelData<unsigned short> patch;
  patch.Allocate(side, side, channels);
  for (int c = 0; c < channels; ++c) {
    const size_t bands = std::max<size_t>(levels[c].size(), 1);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        const size_t band = std::min(bands - 1, static_cast<size_t>(y) * bands / side);
        const double v = Level + levels[c][band] * 65535.0 * gauss[(c * GaussSide + y) * GaussSide + x];
        patch.Data[c][static_cast<size_t>(y) * side + x] =
            static_cast<unsigned short>(std::clamp<int64_t>(RoundHalfUp(v), 0, 65535));
      }
  }
  // The background noise as the noise readouts measure it, on the part of the patch whose
  // windows lie within it, root mean square over the channels.
  auto noise = [&] {
    PixelData<unsigned short> inner(patch, margin, margin, PatchSide, PatchSide);
    double q = 0;
    for (const NoiseSigma& n : EstimateBackgroundNoiseOfChannels(inner)) q += n.Samples * n.Samples;
    return std::sqrt(q);
  };
  const double before = noise();
  PatchDenoise(patch, parameters);
  return before / std::max(noise(), 1e-9);
}

PatchParameters AutoPatchParameters(const std::vector<NoiseSigma>& noise, const std::vector<NoiseCurve>& curves,
                                    float strength) {
  if (!(strength >= AutoStrength::Low && strength <= AutoStrength::High))
    throw std::invalid_argument("AutoPatchParameters: the strength must lie in 1.2 ... 8");
  if (noise.empty()) throw std::invalid_argument("AutoPatchParameters: no channels");
  if (!curves.empty() && curves.size() != noise.size())
    throw std::invalid_argument("AutoPatchParameters: one noise curve per channel");
  PatchParameters p;
  p.PatchRadius = AutoPatchRadius;
  p.SearchRadius = AutoSearchRadius(strength);
  p.Offset = AutoPatchOffset;
  p.Noise.clear();
  // The synthetic patch: the first three channels' levels, a channel without noise measured
  // as if it had half a 16-bit step.
  std::vector<std::vector<double>> levels;
  std::vector<double> patchNoise;
  for (const NoiseSigma& n : noise) {
    const double sigma = std::clamp(n.Fraction(), 0.0, 1.0);
    p.Noise.push_back(sigma);
    if (!curves.empty()) {
      // A curve measured; else the channel's deviation at every level.
      const NoiseCurve& curve = curves[p.Noise.size() - 1];
      p.Curves.push_back(curve.Levels.empty() ? NoiseCurve{{0.0}, {sigma}} : curve);
    }
    if (levels.size() == 3) continue;
    const double floor = 0.5 / 65535.0;
    std::vector<double> bands;
    // With curves the patches are compared in units of the local noise, which is then the same
    // everywhere: the local levels no longer tell.
    if (curves.empty())
      for (double level : n.LocalLevels) bands.push_back(std::max(level / 65535.0, floor));
    if (bands.empty()) bands.push_back(std::max(sigma, floor));
    levels.push_back(bands);
    patchNoise.push_back(std::max(sigma, floor));
  }
  PatchParameters trial = p;
  trial.Noise = patchNoise;
  trial.Curves.clear();
  auto reduction = [&](double smoothing) {
    trial.Smoothing = static_cast<float>(smoothing);
    return PatchWhiteNoiseReduction(trial, levels);
  };
  // The reduction grows with the smoothing: bisected on a log scale over the whole range.
  double low = 0.05, high = 10.0;
  if (reduction(high) < strength) {
    p.Smoothing = static_cast<float>(high);
    return p;
  }
  if (reduction(low) > strength) {
    // Gentler than the least smoothing: only the closest candidates count, the distance
    // they may have bisected.
    p.Smoothing = trial.Smoothing = static_cast<float>(low);
    double below = 0, above = p.Offset;
    for (int i = 0; i < 12; ++i) {
      const double mid = (below + above) / 2;
      trial.Offset = static_cast<float>(mid);
      (PatchWhiteNoiseReduction(trial, levels) < strength ? below : above) = mid;
    }
    p.Offset = static_cast<float>(below);
    return p;
  }
  for (int i = 0; i < 12; ++i) {
    const double mid = std::sqrt(low * high);
    (reduction(mid) < strength ? low : high) = mid;
  }
  p.Smoothing = static_cast<float>(high);
  return p;
}
