// Speed of the noise estimate on a 4000 x 3000 noisy star field, gray and RGB, on all cores
// and on one: best of ten runs each.
//   zelor-noise-bench [--threads N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/EngineThreads.h"
#include "engine/NoiseEstimate.h"
#include "tests/support/StarField.h"

namespace {

double BestMilliseconds(RGBImage<unsigned short>& image, std::vector<NoiseSigma>& sigma) {
  double best = 1e300;
  for (int run = 0; run < 10; ++run) {
    const auto start = std::chrono::steady_clock::now();
    sigma = EstimateNoiseOfChannels(image);
    best = std::min(
        best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 0;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = std::stoi(argv[++i]);
  for (const int channels : {1, 3}) {
    RGBImage<unsigned short> image;
    MakeNoisyStarField(image, 4000, 3000, channels);
    for (const int t : {threads, 1}) {
      SetEngineThreads(t);
      std::vector<NoiseSigma> sigma;
      const double ms = BestMilliseconds(image, sigma);
      std::printf("4000 x 3000 x %d, %2d threads: %7.2f ms (%.0f Msamples/s); sigma", channels,
                  EngineThreads(), ms, 4000.0 * 3000 * channels / ms / 1000);
      for (const NoiseSigma& s : sigma) std::printf(" %.2f", s.Samples);
      std::printf(" samples\n");
    }
  }
  return 0;
}
