// The float filter pass against the 16-bit pass at equal parameters and threads, on a
// 4000 x 3000 RGB noisy star field (the 16-bit image, and the same samples as floats on the
// scale 0 ... 65535). Prints each pass's best time of a few runs and the ratio float / 16-bit.
//   zelor-float-convolve-bench [--quick] [--threads N]... [--setting K] [--pass float|16-bit|none]
// --quick measures on a 1000 x 750 crop; --threads runs at the given thread counts (all cores
// without it); --setting runs only the K-th setting (from 0); --pass runs only one of the two
// passes (or neither: the set-up alone), so that an outside timer can pair whole runs.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <iterator>
#include <string>
#include <vector>

#include "engine/BorderedConvolve.h"
#include "engine/Convolve.h"
#include "engine/EngineThreads.h"
#include "engine/FilterKernel.h"
#include "engine/FloatConvolve.h"
#include "engine/FloatConvolveKernel.h"
#include "engine/NoiseReduction.h"
#include "engine/ProcessingParameters.h"
#include "engine/ProtectionMask.h"
#include "image/RGBImage.h"
#include "tests/support/ReferenceFloatConvolve.h"
#include "tests/support/SampleCompare.h"
#include "tests/support/StarField.h"

using Image = PixelData<unsigned short>;
using FloatPlanes = PixelData<float>;

namespace {

// Measures elapsed time, not processor time, so a pass spread over many threads counts as long as
// its caller waits for it. The steady clock cannot be set back during a run.
double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The work filters in place, so each run first gets a fresh copy of the source; without it the
// second run would filter an already filtered image. The copy stays outside the timed call. On
// return the result still holds the last run's output, which main compares between the passes.
// Callers name T explicitly because it cannot be deduced from a lambda passed as std::function.
template <class T, class Copy>
double BestSeconds(int runs, const PixelData<T>& source, PixelData<T>& result, Copy copy,
                   const std::function<void(PixelData<T>&)>& work) {
  double best = 1e300;
  for (int run = 0; run < runs; ++run) {
    copy(source, result);
    best = std::min(best, Seconds([&] { work(result); }));
  }
  return best;
}

// Border stands beside the parameters because RunNoiseReduction takes it as an argument of its
// own.
struct Setting {
  const char* Name;
  ProcessingParameters Parameters;
  BorderMode Border;
};

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  int onlySetting = -1;
  std::string pass = "both";
  std::vector<int> threadCounts;
  // Repeated --threads options add up to a list, while for --setting and --pass the last one wins.
  // An unknown option, or one that lacks its value at the end, is skipped.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) quick = true;
    else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threadCounts.push_back(std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--setting") == 0 && i + 1 < argc) onlySetting = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--pass") == 0 && i + 1 < argc) pass = argv[++i];
  }
  // With any other word, such as none, both flags stay false and the rows below print 0.0 ms.
  const bool runFloat = pass == "both" || pass == "float", run16 = pass == "both" || pass == "16-bit";
  if (threadCounts.empty()) threadCounts.push_back(0);
  const int W = quick ? 1000 : 4000, H = quick ? 750 : 3000;
  const int runs = quick ? 5 : 3;

  RGBImage<unsigned short> field;
  MakeNoisyStarField(field, W, H, 3, 1);
  FloatPlanes floats;
  floats.Allocate(W, H, 3);
  // A float holds every integer up to 65535 exactly, so both passes start from equal samples.
  for (int c = 0; c < 3; ++c)
    for (size_t i = 0; i < field.PlaneSize(); ++i) floats.Data[c][i] = field.Data[c][i];
  const SampleScale scale{0, 65535};

  // Each variant copies the defaults and changes one aspect, so its row can be read against the
  // first. The labels below are plain text and must be edited along with the values.
  ProcessingParameters defaults;
  ProcessingParameters plain = defaults;
  plain.EnableEdgesProtectionDark = plain.EnableEdgesProtectionBright = false;
  ProcessingParameters small = defaults;
  small.FilterRadius = 0.5f;
  ProcessingParameters large = defaults;
  large.FilterRadius = 3.0f;
  ProcessingParameters masks = defaults;
  masks.EnableImageMasks = true;
  // The position here is the K of --setting: 0 is the default, 3 is radius 3. An entry put in the
  // middle renumbers those after it.
  const Setting settings[] = {
      {"default (radius 1.5, both sides, uniform mask)", defaults, BorderMode::Zero},
      {"no edge protection", plain, BorderMode::Zero},
      {"radius 0.5", small, BorderMode::Zero},
      {"radius 3", large, BorderMode::Zero},
      {"default, mirror border", defaults, BorderMode::Mirror},
      {"image masks (levels 0 .. 1)", masks, BorderMode::Zero},
  };

  std::printf("float filter pass against the 16-bit pass, %d x %d RGB, kernel on %s%s\n", W, H,
              zelor::convolve::FloatConvolveTargetName(),
              zelor::convolve::FloatConvolveFuses() ? " (fused multiply-add)" : "");
  // Every row shares these default levels, the image mask row included, so no time for computing
  // levels from the image enters the figures.
  const MaskLevels levels;
  for (int threads : threadCounts) {
    SetEngineThreads(threads);
    std::printf("threads %d\n", threads == 0 ? EngineThreads() : threads);
    for (int si = 0; si < static_cast<int>(std::size(settings)); ++si) {
      if (onlySetting >= 0 && si != onlySetting) continue;
      const Setting& s = settings[si];
      // Built once, before any timing, and shared by both passes, so its cost is in neither
      // figure.
      FilterKernel kernel;
      kernel.Build(s.Parameters.FilterRadius, s.Parameters.FilterOrder, s.Parameters.KernelCutoff);
      Image sixteen;
      FloatPlanes result;
      // At most one of the two passes runs here, so t belongs to it alone, and the comparison
      // further down, which needs both results, is skipped.
      if (!runFloat || !run16) {
        double t = 0;
        if (run16)
          t = BestSeconds<unsigned short>(
              runs, field, sixteen, [](const Image& a, Image& b) { CopySamples(a, b); },
              [&](Image& image) { RunNoiseReduction(image, kernel, s.Parameters, levels, nullptr, s.Border); });
        if (runFloat)
          t = BestSeconds<float>(
              runs, floats, result, [](const FloatPlanes& a, FloatPlanes& b) { CopyFloatSamples(a, b); },
              [&](FloatPlanes& image) {
                RunNoiseReduction(image, kernel, s.Parameters, levels, nullptr, s.Border, scale);
              });
        std::printf("  %-48s n %3d  %s %8.1f ms\n", s.Name, kernel.Size, pass.c_str(), t * 1e3);
        continue;
      }
      const double t16 = BestSeconds<unsigned short>(
          runs, field, sixteen, [](const Image& a, Image& b) { CopySamples(a, b); },
          [&](Image& image) { RunNoiseReduction(image, kernel, s.Parameters, levels, nullptr, s.Border); });
      const double tf = BestSeconds<float>(
          runs, floats, result, [](const FloatPlanes& a, FloatPlanes& b) { CopyFloatSamples(a, b); },
          [&](FloatPlanes& image) {
            RunNoiseReduction(image, kernel, s.Parameters, levels, nullptr, s.Border, scale);
          });
      // The agreement on this integer image: the largest difference from the 16-bit result.
      double worst = 0;
      // Both images hold their last run's output. The float result is not rounded first, so 1000.4
      // against 1000 counts as 0.4.
      for (int c = 0; c < 3; ++c)
        for (size_t i = 0; i < result.PlaneSize(); ++i)
          worst = std::max(worst, std::fabs(static_cast<double>(result.Data[c][i]) - sixteen.Data[c][i]));
      // A ratio above 1 means the float pass is slower: 120 ms against 100 ms prints 1.20.
      std::printf("  %-48s n %3d  16-bit %8.1f ms  float %8.1f ms  float/16-bit %5.2f  max |diff| %.3f\n",
                  s.Name, kernel.Size, t16 * 1e3, tf * 1e3, tf / t16, worst);
      std::fflush(stdout);
    }
  }
  return 0;
}
