// Convolution speed against the plain reference, on a 4000 x 3000 RGB 16-bit noisy star field.
// Prints every figure; --json prints them as one JSON object. The reference runs once; the
// fast versions report the best of a few runs.
//   zelor-convolve-bench [--json] [--quick] [--threads N]
// --quick measures on a 1000 x 750 crop so a run takes seconds instead of a minute.

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/Convolve.h"
#include "engine/ConvolveKernel.h"
#include "engine/ConvolvePlan.h"
#include "engine/EngineThreads.h"
#include "engine/FilterKernel.h"
#include "engine/NoiseReduction.h"
#include "engine/ProcessingParameters.h"
#include "tests/support/ReferenceConvolve.h"
#include "tests/support/SampleCompare.h"
#include "tests/support/StarField.h"

using Image = PixelData<unsigned short>;

namespace {

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of `runs` passes, each on a fresh copy of `source` left in `result`: the fast versions
// take a fraction of a second, so one run would measure whatever else the machine was doing.
double BestSeconds(int runs, const Image& source, Image& result, const std::function<void(Image&)>& work) {
  double best = 1e300;
  for (int run = 0; run < runs; ++run) {
    CopySamples(source, result);
    best = std::min(best, Seconds([&] { work(result); }));
  }
  return best;
}

long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::vector<std::pair<std::string, double>> figures;
std::string section;
void Report(const std::string& name, double value, const char* unit) {
  figures.emplace_back(section + ": " + name, value);
  std::printf("  %-58s %12.3f %s\n", name.c_str(), value, unit);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  bool json = false, quick = false;
  int threads = EngineThreads();
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--json")) json = true;
    else if (!std::strcmp(argv[i], "--quick")) quick = true;
    else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) threads = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: %s [--json] [--quick] [--threads N]\n", argv[0]);
      return 2;
    }
  }
  const int W = quick ? 1000 : 4000, H = quick ? 750 : 3000;
  std::printf("Convolution benchmark: %d x %d RGB 16-bit star field, %d cores, kernel on %s\n", W, H, threads,
              zelor::convolve::ConvolveTargetName());

  section = "memory";
  std::printf("\nPeak memory of one default noise-reduction run (in a fresh child process):\n");
  {
    // A child that allocates nothing else, with large blocks mapped and unmapped directly,
    // so that its resident size tells what the run itself needs.
    int pipeFd[2];
    if (pipe(pipeFd) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
      close(pipeFd[0]);
      mallopt(M_MMAP_THRESHOLD, 1 << 20);
      RGBImage<unsigned short> run;
      MakeNoisyStarField(run, W, H, 3, 42);
      SetEngineThreads(threads);
      MaskLevels levels;
      const double bytes = static_cast<double>(run.PlaneSize()) * 3 * sizeof(unsigned short);
      ResetPeakResident();
      const double before = ResidentKiB();
      const ProcessingParameters defaults;
      FilterKernel kernel;
      kernel.Build(defaults.FilterRadius, defaults.FilterOrder, defaults.KernelCutoff);
      RunNoiseReduction(run, kernel, defaults, levels, ProgressEvent{});
      const double result[3] = {bytes, before, static_cast<double>(PeakResidentKiB())};
      if (write(pipeFd[1], result, sizeof result) != sizeof result) _exit(1);
      _exit(0);
    }
    close(pipeFd[1]);
    double result[3] = {0, 0, 0};
    const bool ok = read(pipeFd[0], result, sizeof result) == sizeof result;
    close(pipeFd[0]);
    waitpid(child, nullptr, 0);
    if (ok) {
      Report("image size B [MB]", result[0] / 1048576.0, "MB");
      Report("process resident before the run [MB]", result[1] / 1024.0, "MB");
      Report("peak resident during the run [MB]", result[2] / 1024.0, "MB");
      Report("added by the run [MB]", (result[2] - result[1]) / 1024.0, "MB");
      Report("goal 1.5 B + 64 MB [MB]", (1.5 * result[0]) / 1048576.0 + 64, "MB");
    }
  }

  RGBImage<unsigned short> field;
  MakeNoisyStarField(field, W, H, 3, 42);
  const ProcessingParameters defaults;
  FilterKernel kernel;
  kernel.Build(defaults.FilterRadius, defaults.FilterOrder, defaults.KernelCutoff);
  const EdgeProtection protection = EdgeProtectionOf(defaults);
  const EdgeProtection plain{1.0f, defaults.EdgesProtectionDarkAmount, 1.0f, defaults.EdgesProtectionBrightAmount};
  const unsigned short uniform = FractionToSample(defaults.UniformMask);

  Image uniformMask;
  uniformMask.Allocate(W, H, 3);
  for (int c = 0; c < 3; ++c) std::fill_n(uniformMask.Data[c], uniformMask.PlaneSize(), uniform);

  auto fastDefault = [&](Image& img, int t) {
    SetEngineThreads(t);
    ConvolveWithUniformMask(img, kernel, 7, protection, uniform);
  };
  auto fastPlain = [&](Image& img, int t) {
    SetEngineThreads(t);
    Convolve(img, kernel, 7, plain);
  };

  Image ref, fast1, fastN;
  section = "default";
  std::printf("\nDefault parameters (21 x 21, both sides 0.25/0.5, uniform mask 0.8), one iteration:\n");
  CopySamples(field, ref);
  ref.Mask = &uniformMask;
  const double refDefault = Seconds([&] { ReferenceConvolve(ref, kernel.Weights.data(), kernel.Size, 7, protection); });
  const double fastDefault1 = BestSeconds(3, field, fast1, [&](Image& img) { fastDefault(img, 1); });
  const double fastDefaultN = BestSeconds(5, field, fastN, [&](Image& img) { fastDefault(img, threads); });
  Report("reference, 1 thread [s]", refDefault, "s");
  Report("fast, 1 thread [s]", fastDefault1, "s");
  Report("fast, all cores [s]", fastDefaultN, "s");
  Report("speed-up vs reference, 1 thread", refDefault / fastDefault1, "x");
  Report("speed-up vs reference, all cores", refDefault / fastDefaultN, "x");
  Report("parallel efficiency", fastDefault1 / fastDefaultN / threads, "");
  Report("identical to reference (1 = yes)", SameSamples(ref, fast1) && SameSamples(ref, fastN), "");

  section = "plain";
  std::printf("\nPlain variant (thresholds 1.0, no mask):\n");
  CopySamples(field, ref);
  ref.Mask = nullptr;
  const double refPlain = Seconds([&] { ReferenceConvolve(ref, kernel.Weights.data(), kernel.Size, 7, plain); });
  const double fastPlain1 = BestSeconds(3, field, fast1, [&](Image& img) { fastPlain(img, 1); });
  const double fastPlainN = BestSeconds(5, field, fastN, [&](Image& img) { fastPlain(img, threads); });
  Report("reference, 1 thread [s]", refPlain, "s");
  Report("fast, 1 thread [s]", fastPlain1, "s");
  Report("fast, all cores [s]", fastPlainN, "s");
  Report("speed-up vs reference, 1 thread", refPlain / fastPlain1, "x");
  Report("parallel efficiency", fastPlain1 / fastPlainN / threads, "");
  Report("edge protection + mask cost (default / plain, 1 thread)", fastDefault1 / fastPlain1, "x");
  Report("identical to reference (1 = yes)", SameSamples(ref, fast1) && SameSamples(ref, fastN), "");

  section = "large kernel";
  std::printf("\nLargest kernel (radius 10, order 0.37) on a crop:\n");
  FilterKernel large;
  large.Build(10.0f, 0.37f, defaults.KernelCutoff);
  const int cw = quick ? 250 : 1000, ch = quick ? 250 : 1000;
  Image crop(field, 0, 0, cw, ch);
  Image large1, largeN;
  CopySamples(crop, large1);
  SetEngineThreads(1);
  const double large1s = Seconds([&] { ConvolveWithUniformMask(large1, large, 7, protection, uniform); });
  SetEngineThreads(threads);
  const double largeNs =
      BestSeconds(3, crop, largeN, [&](Image& img) { ConvolveWithUniformMask(img, large, 7, protection, uniform); });
  Report("kernel side", large.Size, "");
  Report("crop side", cw, "px");
  Report("fast, 1 thread [s]", large1s, "s");
  Report("fast, all cores [s]", largeNs, "s");
  Report("parallel efficiency", large1s / largeNs / threads, "");
  Report("identical across thread counts (1 = yes)", SameSamples(large1, largeN), "");

  if (json) {
    std::printf("{\"cores\": %d, \"target\": \"%s\", \"width\": %d, \"height\": %d", threads,
                zelor::convolve::ConvolveTargetName(), W, H);
    for (const auto& [name, value] : figures) std::printf(", \"%s\": %.6g", name.c_str(), value);
    std::printf("}\n");
  }
  return 0;
}
