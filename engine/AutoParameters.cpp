#include "engine/AutoParameters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "engine/FilterKernel.h"
#include "engine/NoiseReduction.h"

namespace {

using Image = PixelData<unsigned short>;

constexpr int PatchSide = 160;

// A fixed pseudo-random sequence (splitmix64) so that the patch, and with it every choice,
// is the same on every platform and run.
struct SplitMix {
  uint64_t State = 0x5eed5eed5eedull;
  double Unit() {
    uint64_t z = (State += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return (static_cast<double>(z >> 11) + 0.5) * 0x1p-53;
  }
};

// Standard normal values by the Box-Muller transform.
std::vector<double> GaussianPatch() {
  SplitMix random;
  std::vector<double> values(static_cast<size_t>(PatchSide) * PatchSide);
  for (size_t i = 0; i < values.size(); i += 2) {
    const double r = std::sqrt(-2.0 * std::log(random.Unit())), a = 2.0 * M_PI * random.Unit();
    values[i] = r * std::cos(a);
    if (i + 1 < values.size()) values[i + 1] = r * std::sin(a);
  }
  return values;
}

// Deviation of the patch's samples from the level, leaving out the margin the kernel reads
// beyond the patch's edges.
double Deviation(const Image& patch, double level, int margin) {
  double q = 0;
  int64_t n = 0;
  for (int y = margin; y < patch.Height - margin; ++y)
    for (int x = margin; x < patch.Width - margin; ++x) {
      const double d = patch.Data[0][static_cast<size_t>(y) * patch.Width + x] - level;
      q += d * d;
      ++n;
    }
  return n > 0 ? std::sqrt(q / static_cast<double>(n)) : 0.0;
}

}  // namespace

double WhiteNoiseReduction(const ProcessingParameters& parameters, double sigma) {
  return WhiteNoiseReduction(parameters, std::vector<double>{sigma});
}

double WhiteNoiseReduction(const ProcessingParameters& parameters,
                           const std::vector<double>& bandLevels) {
  static const std::vector<double> gauss = GaussianPatch();
  constexpr double Level = 32768;
  Image patch;
  patch.Allocate(PatchSide, PatchSide, 1);
  // The patch in bands of rows, one per level.
  const size_t bands = std::max<size_t>(bandLevels.size(), 1);
  for (size_t i = 0; i < gauss.size(); ++i) {
    const size_t band = std::min(bands - 1, (i / PatchSide) * bands / PatchSide);
    const double sigma = bandLevels.empty() ? 0.0 : bandLevels[band];
    patch.Data[0][i] =
        static_cast<unsigned short>(std::clamp(std::lround(Level + sigma * gauss[i]), 0L, 65535L));
  }
  FilterKernel kernel;
  kernel.Build(parameters.FilterRadius, parameters.FilterOrder, parameters.KernelCutoff);
  const int margin = std::min(kernel.Half(), PatchSide / 2 - 8);
  const double before = Deviation(patch, Level, margin);
  MaskLevels levels;
  RunNoiseReduction(patch, kernel, parameters, levels, ProgressEvent{});
  const double after = Deviation(patch, Level, margin);
  return after > 0 ? before / after : 1e9;
}

ProcessingParameters AutoParameters(const std::vector<NoiseSigma>& noise, float strength) {
  return AutoParameters(noise, strength, false);
}

ProcessingParameters AutoParameters(const std::vector<NoiseSigma>& noise, float strength,
                                    bool floatImage) {
  if (!(strength >= AutoStrength::Low && strength <= AutoStrength::High))
    throw std::invalid_argument("AutoParameters: the strength must lie in 1.2 ... 8");
  if (noise.empty()) throw std::invalid_argument("AutoParameters: no channels");
  std::vector<double> sigmas;
  for (const NoiseSigma& n : noise) sigmas.push_back(n.Samples);
  std::sort(sigmas.begin(), sigmas.end());
  const size_t decisive = (sigmas.size() - 1) / 2;
  const double sigma = sigmas[decisive];
  // The local levels of that channel, when known, so that the radius is measured on noise
  // that varies across the patch as it does across the image.
  std::vector<double> levels;
  for (const NoiseSigma& n : noise)
    if (n.Samples == sigma) levels = n.LocalLevels;

  ProcessingParameters p;
  p.FilterOrder = AutoFilterOrder;
  p.Iterations = 1;
  const auto threshold = [sigma, floatImage](double sigmas, const ParameterRange& range) {
    const float low = floatImage ? ParameterRanges::FloatThresholdLow : range.Low;
    return std::clamp(static_cast<float>(sigmas * sigma / 65535.0), low, range.High);
  };
  p.EnableEdgesProtectionDark = p.EnableEdgesProtectionBright = true;
  p.EdgesProtectionDarkThreshold =
      threshold(AutoDarkThresholdSigmas, ParameterRanges::EdgesProtectionDarkThreshold);
  p.EdgesProtectionBrightThreshold =
      threshold(AutoBrightThresholdSigmas, ParameterRanges::EdgesProtectionBrightThreshold);
  p.EdgesProtectionDarkAmount = p.EdgesProtectionBrightAmount = 0.0f;
  p.UniformMask = 1.0f;
  p.EnableImageMasks = false;

  // The reduction grows with the radius: bisect over radii in hundredths. A channel without
  // noise (sigma 0) is measured as if it had half a sample, where the rounding still counts.
  if (levels.empty()) levels.push_back(sigma);
  ProcessingParameters measured = p;
  if (floatImage) {
    // Float samples have no rounding: the filter's result scales with the noise and the
    // thresholds together, so the patch is measured with both scaled until its largest level
    // is MeasuredLevel steps, where the patch's own rounding no longer counts. Without any
    // noise, the thresholds are measured at their deviations of a noise of MeasuredLevel.
    constexpr double MeasuredLevel = 1000;
    const double largest = *std::max_element(levels.begin(), levels.end());
    if (largest > 0) {
      const double factor = MeasuredLevel / largest;
      for (double& level : levels) level *= factor;
      measured.EdgesProtectionDarkThreshold = static_cast<float>(p.EdgesProtectionDarkThreshold * factor);
      measured.EdgesProtectionBrightThreshold = static_cast<float>(p.EdgesProtectionBrightThreshold * factor);
    } else {
      for (double& level : levels) level = MeasuredLevel;
      measured.EdgesProtectionDarkThreshold = static_cast<float>(AutoDarkThresholdSigmas * MeasuredLevel / 65535.0);
      measured.EdgesProtectionBrightThreshold = static_cast<float>(AutoBrightThresholdSigmas * MeasuredLevel / 65535.0);
    }
  } else {
    for (double& level : levels) level = std::max(level, 0.5);
  }
  auto reduction = [&](int hundredths) {
    ProcessingParameters trial = measured;
    trial.FilterRadius = static_cast<float>(hundredths) / 100.0f;
    return WhiteNoiseReduction(trial, levels);
  };
  // Bracketed from below by doubling first: large radii cost the most to measure.
  int low = 30, high = 60;  // radius 0.3 ... 10
  while (high < 1000 && reduction(high) < strength) {
    low = high;
    high = std::min(1000, 2 * high);
  }
  while (high - low > 1) {
    const int mid = (low + high) / 2;
    (reduction(mid) < strength ? low : high) = mid;
  }
  p.FilterRadius = static_cast<float>(high) / 100.0f;
  return p;
}
