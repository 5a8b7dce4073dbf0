// The automatic parameters on frames far from the 16-bit scale, as the 16-bit model held them
// (samples read as [0, 1] x 65535, or integer ADU as 16-bit values) and as float planes on
// their full scale: the thresholds and radius chosen, the true fall of the background noise
// (deviation from the noiseless field over the pure sky), what the background estimate
// reports of it, the distinct values of the result and the faint stars' peaks kept (stars of 20
// deviations of the noise; a 16-bit threshold floor of 0.001 lies far above them). The old
// model reads the flux frame as [0, 1] x 65535: all of it 0.
//   zelor-float-auto-bench

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

#include "engine/AutoParameters.h"
#include "engine/BackgroundNoise.h"
#include "engine/FilterKernel.h"
#include "engine/NoiseEstimate.h"
#include "engine/NoiseReduction.h"
#include "tests/support/SyntheticSky.h"

namespace {

struct Frame {
  const char* Name;
  double Unit;       // physical value of one sample of the field
  double ReadNoise;  // samples of the field
  double Sky;        // samples of the field
  bool Rounded;      // integers of the physical unit
  double SixteenBitFactor;  // the old reader's samples per physical unit
};

struct Outcome {
  ProcessingParameters Parameters;
  double TrueFall = 0, ShownFall = 0, FaintPeakKept = 0;
  size_t Distinct = 0;
};

// Runs the measure, the automatic parameters and the filter on `image` (values = physical x
// factor), and scores the result against the truth.
template <class Sample, class Run>
Outcome Score(PixelData<Sample>& image, double factor, const Frame& f, const SkyTruth& truth, Run&& run) {
  const std::vector<uint8_t> sky = SkyBackground(truth, 16, 4);
  const auto deviation = [&] {
    double squares = 0;
    size_t n = 0;
    for (size_t i = 0; i < image.PlaneSize(); ++i)
      if (sky[i]) {
        const double d = image.Data[0][i] / factor - truth.Planes[0][i] * f.Unit;
        squares += d * d;
        ++n;
      }
    return std::sqrt(squares / n);
  };
  const auto faintPeaks = [&] {
    double sum = 0;
    int n = 0;
    for (const SkyStar& star : truth.Stars)
      if (star.Class == 0) {
        const size_t i = static_cast<size_t>(std::lround(star.Y)) * image.Width + std::lround(star.X);
        const int x = static_cast<int>(std::lround(star.X));
        sum += (image.Data[0][i] / factor - truth.SkyAt(0, x) * f.Unit) / (star.Peak * f.Unit);
        ++n;
      }
    return n ? sum / n : 0.0;  // 0 / 0 for a frame read as zeros
  };
  Outcome o;
  const double before = deviation(), peaksBefore = faintPeaks();
  double shownBefore = 0, shownAfter = 0;
  run(o.Parameters, shownBefore, shownAfter);
  o.TrueFall = before / deviation();
  o.ShownFall = shownAfter > 0 ? shownBefore / shownAfter : 0;
  o.FaintPeakKept = faintPeaks() / peaksBefore;
  std::set<float> values(image.Data[0], image.Data[0] + image.PlaneSize());
  o.Distinct = values.size();
  return o;
}

void Print(const char* model, const Outcome& o) {
  std::printf("  %-7s thresholds %.3g / %.3g, radius %.2f: true fall %.2f, shown fall %.2f, faint peaks %.0f %% "
              "of before, %zu distinct values\n",
              model, o.Parameters.EdgesProtectionDarkThreshold, o.Parameters.EdgesProtectionBrightThreshold,
              o.Parameters.FilterRadius, o.TrueFall, o.ShownFall, 100 * o.FaintPeakKept, o.Distinct);
}

}  // namespace

int main() {
  const Frame frames[] = {
      {"deep normalised stack (sky 0.0015, noise 1.5e-5)", 1.0 / 65535, 1.5e-5 * 65535, 0.0015 * 65535, false, 65535},
      {"integer frame 0 ... 1037 ADU, noise 0.8 ADU", 1.0, 0.8, 200, true, 1},
      {"flux frame (1e-16)", 1e-19, 10, 40, false, 65535}};
  for (const Frame& f : frames) {
    SkyOptions options;
    options.Width = 1024;
    options.Height = 768;
    options.ReadNoise = f.ReadNoise;
    options.Sky = f.Sky;
    options.Gradient = f.Sky / 10;
    options.ClassPeaks = {20 * f.ReadNoise, 60 * f.ReadNoise, f.Rounded ? 1037 - 1.2 * f.Sky : 600 * f.ReadNoise};
    SkyTruth truth;
    MakeSkyTruth(options, truth);
    PixelData<float> floats;
    MakeNoisyFloatSky(truth, floats, f.Unit);
    if (f.Rounded)
      for (size_t i = 0; i < floats.PlaneSize(); ++i) floats.Data[0][i] = std::round(floats.Data[0][i]);
    PixelData<unsigned short> sixteen;
    sixteen.Allocate(floats.Width, floats.Height, 1);
    for (size_t i = 0; i < floats.PlaneSize(); ++i)
      sixteen.Data[0][i] = static_cast<unsigned short>(
          std::clamp(std::lround(floats.Data[0][i] * f.SixteenBitFactor), 0L, 65535L));
    const SampleScale scale = FullScaleOf(floats);
    std::printf("%s, full scale %g ... %g:\n", f.Name, scale.Lo, scale.Hi);
    Print("16-bit", Score(sixteen, f.SixteenBitFactor, f, truth, [&](ProcessingParameters& p, double& before, double& after) {
            p = AutoParameters(EstimateNoiseOfChannels(sixteen), 3.0f);
            before = EstimateBackgroundNoise(sixteen, 0).Samples;
            FilterKernel kernel;
            kernel.Build(p.FilterRadius, p.FilterOrder, p.KernelCutoff);
            RunNoiseReduction(sixteen, kernel, p, MaskLevels{}, ProgressEvent{}, AutoBorder);
            after = EstimateBackgroundNoise(sixteen, 0).Samples;
          }));
    Print("float", Score(floats, 1.0, f, truth, [&](ProcessingParameters& p, double& before, double& after) {
            p = AutoParameters(EstimateNoiseOfChannels(floats, scale), 3.0f, true);
            before = EstimateBackgroundNoise(floats, 0, scale).Samples;
            FilterKernel kernel;
            kernel.Build(p.FilterRadius, p.FilterOrder, p.KernelCutoff);
            RunNoiseReduction(floats, kernel, p, MaskLevels{}, ProgressEvent{}, BorderMode::Missing, scale);
            after = EstimateBackgroundNoise(floats, 0, scale).Samples;
          }));
  }
  return 0;
}
