// Denoises a generated noisy star field with the default parameters and says what it did.
//   zelor-demo [width height]

#include <cstdio>
#include <cstdlib>

#include "engine/FilterKernel.h"
#include "engine/NoiseReduction.h"
#include "engine/Statistics.h"
#include "platform/system/SystemTime.h"
#include "shell/core/ElapsedTimeText.h"
#include "shell/core/EngineTexts.h"
#include "tests/support/StarField.h"

// Generates the image, builds the kernel from the default parameters, then measures one patch
// before and after a filter run that rewrites the image in place.
int main(int argc, char** argv) {
  // Both sizes must be given to count: a single argument is ignored and 3000 x 2000 is used.
  const int width = argc > 2 ? std::atoi(argv[1]) : 3000;
  const int height = argc > 2 ? std::atoi(argv[2]) : 2000;
  // atoi returns 0 for text that is not a number, so "abc 200" ends here too.
  if (width <= 0 || height <= 0) {
    std::fprintf(stderr, "usage: %s [width height]\n", argv[0]);
    return 2;
  }
  RGBImage<unsigned short> image;
  MakeNoisyStarField(image, width, height, 3);
  const ProcessingParameters parameters;
  FilterKernel kernel;
  kernel.Build(parameters.FilterRadius, parameters.FilterOrder, parameters.KernelCutoff);

  // Captures the image by reference, so the second call sees the filtered samples.
  auto noise = [&](const char* when) {
    // The deviation of a dark corner patch: mostly sky background noise.
    PixelData<unsigned short> patch(image, 0, 0, 64, 64);
    ChannelStatistics s;
    ComputeStatistics(patch, s, 1);
    // Statistics are fractions of full scale: a mean of 0.125 prints as 8192.0.
    std::printf("  %-7s green background: mean %7.1f, standard deviation %6.1f (16-bit units)\n", when,
                s.Mean * 65536.0, s.StdDev * 65536.0);
  };
  std::printf("ZELOR demo: %d x %d RGB 16-bit noisy star field\n", width, height);
  std::printf("  kernel %s; edge protection dark/bright %.2f/%.2f; uniform mask %.2f\n",
              MatrixSizeText(kernel).c_str(), parameters.EdgesProtectionDarkThreshold,
              parameters.EdgesProtectionBrightThreshold, parameters.UniformMask);
  noise("before:");
  MaskLevels levels;
  const int64_t t0 = SystemTime100ns();
  const int64_t samples = RunNoiseReduction(image, kernel, parameters, levels, ProgressEvent{});
  // Read before the second measurement, so that the patch statistics stay out of the reported
  // time.
  const int64_t t1 = SystemTime100ns();
  noise("after:");
  std::printf("%s\n", ProcessedSamplesText(samples, t0, t1).c_str());
  return 0;
}
