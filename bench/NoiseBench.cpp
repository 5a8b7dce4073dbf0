// Speed of the noise estimates on a 4000 x 3000 noisy star field, gray and RGB, on all cores
// and on one: best and median of ten runs each (the median tells a busy machine apart). The
// fine-scale estimate that the automatic parameters use, then the background noise that the
// statistics and readouts show; each on the 16-bit image and on the same samples as float
// planes (normalised to 0 ... 1, sigma in steps of 65535 of that scale).
//   zelor-noise-bench [--threads N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/BackgroundNoise.h"
#include "engine/EngineThreads.h"
#include "engine/NoiseEstimate.h"
#include "tests/support/StarField.h"

namespace {

// The run times in milliseconds, sorted.
using Estimate = std::function<std::vector<NoiseSigma>()>;

std::vector<double> Milliseconds(const Estimate& estimate, std::vector<NoiseSigma>& sigma) {
  std::vector<double> times;
  for (int run = 0; run < 10; ++run) {
    const auto start = std::chrono::steady_clock::now();
    sigma = estimate();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 0;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = std::stoi(argv[++i]);
  for (const int channels : {1, 3}) {
    RGBImage<unsigned short> image;
    MakeNoisyStarField(image, 4000, 3000, channels);
    PixelData<float> floats;
    floats.Allocate(image.Width, image.Height, channels);
    for (int c = 0; c < channels; ++c)
      for (size_t i = 0; i < image.PlaneSize(); ++i) floats.Data[c][i] = image.Data[c][i] / 65535.0f;
    const SampleScale scale{0, 1};
    const std::pair<const char*, Estimate> estimates[] = {
        {"fine-scale", [&] { return EstimateNoiseOfChannels(image); }},
        {"fine float", [&] { return EstimateNoiseOfChannels(floats, scale); }},
        {"background", [&] { return EstimateBackgroundNoiseOfChannels(image); }},
        {"back float", [&] { return EstimateBackgroundNoiseOfChannels(floats, scale); }}};
    for (const auto& [name, estimate] : estimates)
      for (const int t : {threads, 1}) {
        SetEngineThreads(t);
        std::vector<NoiseSigma> sigma;
        const std::vector<double> ms = Milliseconds(estimate, sigma);
        const double median = 0.5 * (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]);
        std::printf(
            "%-10s 4000 x 3000 x %d, %2d threads: %7.2f ms (%.0f Msamples/s), median %7.2f ms; sigma",
            name, channels, EngineThreads(), ms.front(),
            4000.0 * 3000 * channels / ms.front() / 1000, median);
        for (const NoiseSigma& s : sigma) std::printf(" %.2f", s.Samples);
        std::printf(" samples\n");
      }
  }
  return 0;
}
