// Convolution speed against the plain reference, on a 4000 x 3000 RGB 16-bit noisy star field.
// Prints every figure; --json prints them as one JSON object. The reference runs once; the
// fast versions report the best of a few runs.
//   zelor-convolve-bench [--json] [--quick] [--threads N] [--section NAME]...
// --quick measures on a 1000 x 750 crop so a run takes seconds instead of a minute.
// --section runs only the named sections (memory, default, plain, large, small, sweep); all
// of them without it. --section profile runs ten default passes and nothing else,
// --section profile-masks ten runs of Apply with image masks.
// The sweep times the default run and Apply with image masks at 1, 2, 4, 8 and all threads,
// with the progress protocol running (an event that counts its calls, as the windows assign
// one), next to a plain row-strip parallel run of the same kernel without it: the yardstick
// of how far this machine scales the kernel at that moment.

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/ChannelSet.h"
#include "engine/Convolve.h"
#include "engine/ConvolveKernel.h"
#include "engine/ConvolvePlan.h"
#include "engine/EngineThreads.h"
#include "engine/FilterKernel.h"
#include "engine/NoiseReduction.h"
#include "engine/ProcessingParameters.h"
#include "engine/ProtectionMask.h"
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

// The yardstick: the same kernel on plain row strips, one strip per thread, each plane copied
// whole (biased, with zero margins) beforehand, no progress protocol, no look-ahead, no
// chunks. What the machine gives for this kernel at this thread count, right now.
void RowStripConvolve(Image& image, const FilterKernel& kernel, uint32_t channels,
                      const EdgeProtection& p, unsigned short maskValue, int threads) {
  using namespace zelor::convolve;
  const int W = image.Width, H = image.Height, n = kernel.Size, h = n / 2;
  const KernelPlan plan(kernel.Weights.data(), n);
  const int Td = FractionToSample(p.DarkThreshold), Tb = FractionToSample(p.BrightThreshold);
  const bool protect = Td < 65535 || Tb < 65535;
  const std::vector<CentreLimits> limits =
      protect ? BuildCentreLimits(Td, Tb, p) : std::vector<CentreLimits>{};
  SegmentJob base = plan.Job(n, protect ? limits.data() : nullptr);
  base.HasMask = true;
  base.UniformMask = maskValue;
  const size_t rowLength = static_cast<size_t>(W) + RowSlack(n);
  std::vector<int16_t> copy(static_cast<size_t>(H) * rowLength), zeros(rowLength, Biased(0));
  tbb::task_arena arena(threads);
  arena.execute([&] {
    for (int c = 0; c < image.NumberOfChannels; ++c) {
      if (!ChannelSelected(channels, c)) continue;
      unsigned short* plane = image.Data[c];
      tbb::parallel_for(
          tbb::blocked_range<int>(0, H, (H + threads - 1) / threads),
          [&](const tbb::blocked_range<int>& r) {
            for (int y = r.begin(); y < r.end(); ++y) {
              int16_t* dst = copy.data() + static_cast<size_t>(y) * rowLength;
              std::fill_n(dst, rowLength, Biased(0));
              for (int x = 0; x < W; ++x)
                dst[h + x] = static_cast<int16_t>(plane[static_cast<size_t>(y) * W + x] ^ 0x8000u);
            }
          },
          tbb::static_partitioner());
      tbb::parallel_for(
          tbb::blocked_range<int>(0, H, (H + threads - 1) / threads),
          [&](const tbb::blocked_range<int>& r) {
            std::vector<const int16_t*> rows(n);
            for (int y = r.begin(); y < r.end(); ++y) {
              for (int k = 0; k < n; ++k) {
                const int row = y - h + k;
                rows[k] = row < 0 || row >= H ? zeros.data()
                                              : copy.data() + static_cast<size_t>(row) * rowLength;
              }
              SegmentJob job = base;
              job.Rows = rows.data();
              job.Output = plane + static_cast<size_t>(y) * W;
              job.X0 = 0;
              job.X1 = W;
              ConvolveSegment(job);
            }
          },
          tbb::static_partitioner());
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  bool json = false, quick = false;
  int threads = EngineThreads();
  std::set<std::string> only;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--json")) json = true;
    else if (!std::strcmp(argv[i], "--quick")) quick = true;
    else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
      threads = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--section") && i + 1 < argc) only.insert(argv[++i]);
    else {
      std::fprintf(stderr, "usage: %s [--json] [--quick] [--threads N] [--section NAME]...\n",
                   argv[0]);
      return 2;
    }
  }
  auto wanted = [&](const char* name) { return only.empty() || only.count(name) > 0; };
  const int W = quick ? 1000 : 4000, H = quick ? 750 : 3000;
  std::printf("Convolution benchmark: %d x %d RGB 16-bit star field, %d cores, kernel on %s\n", W, H, threads,
              zelor::convolve::ConvolveTargetName());

  if (wanted("memory")) {
    section = "memory";
    std::printf("\nPeak memory of one default noise-reduction run (in a fresh child process):\n");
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
  double fastDefault1 = 0;
  if (wanted("default")) {
    section = "default";
    std::printf(
        "\nDefault parameters (21 x 21, both sides 0.25/0.5, uniform mask 0.8), one iteration:\n");
    CopySamples(field, ref);
    ref.Mask = &uniformMask;
    const double refDefault =
        Seconds([&] { ReferenceConvolve(ref, kernel.Weights.data(), kernel.Size, 7, protection); });
    fastDefault1 = BestSeconds(3, field, fast1, [&](Image& img) { fastDefault(img, 1); });
    const double fastDefaultN =
        BestSeconds(5, field, fastN, [&](Image& img) { fastDefault(img, threads); });
    Report("reference, 1 thread [s]", refDefault, "s");
    Report("fast, 1 thread [s]", fastDefault1, "s");
    Report("fast, all cores [s]", fastDefaultN, "s");
    Report("speed-up vs reference, 1 thread", refDefault / fastDefault1, "x");
    Report("speed-up vs reference, all cores", refDefault / fastDefaultN, "x");
    Report("parallel efficiency", fastDefault1 / fastDefaultN / threads, "");
    // Useful multiply-adds: one per non-zero weight and sample.
    const double taps = static_cast<double>(
        std::count_if(kernel.Weights.begin(), kernel.Weights.end(), [](int w) { return w != 0; }));
    Report("non-zero kernel weights", taps, "");
    Report("multiply-adds per second, 1 thread [G/s]", taps * W * H * 3 / fastDefault1 / 1e9,
           "G/s");
    Report("identical to reference (1 = yes)", SameSamples(ref, fast1) && SameSamples(ref, fastN),
           "");
  }

  if (wanted("plain")) {
    section = "plain";
    std::printf("\nPlain variant (thresholds 1.0, no mask):\n");
    CopySamples(field, ref);
    ref.Mask = nullptr;
    const double refPlain =
        Seconds([&] { ReferenceConvolve(ref, kernel.Weights.data(), kernel.Size, 7, plain); });
    const double fastPlain1 = BestSeconds(3, field, fast1, [&](Image& img) { fastPlain(img, 1); });
    const double fastPlainN =
        BestSeconds(5, field, fastN, [&](Image& img) { fastPlain(img, threads); });
    Report("reference, 1 thread [s]", refPlain, "s");
    Report("fast, 1 thread [s]", fastPlain1, "s");
    Report("fast, all cores [s]", fastPlainN, "s");
    Report("speed-up vs reference, 1 thread", refPlain / fastPlain1, "x");
    Report("parallel efficiency", fastPlain1 / fastPlainN / threads, "");
    if (fastDefault1 > 0)
      Report("edge protection + mask cost (default / plain, 1 thread)", fastDefault1 / fastPlain1,
             "x");
    Report("identical to reference (1 = yes)", SameSamples(ref, fast1) && SameSamples(ref, fastN),
           "");
  }

  // Another kernel at 1 thread and all cores, default protection and uniform mask, best of
  // `runs`, results compared across the thread counts.
  auto otherKernel = [&](const FilterKernel& k, const Image& source, int runs) {
    Image one, many;
    const double oneS = BestSeconds(runs, source, one, [&](Image& img) {
      SetEngineThreads(1);
      ConvolveWithUniformMask(img, k, 7, protection, uniform);
    });
    const double manyS = BestSeconds(runs + 2, source, many, [&](Image& img) {
      SetEngineThreads(threads);
      ConvolveWithUniformMask(img, k, 7, protection, uniform);
    });
    Report("kernel side", k.Size, "");
    Report("image width", source.Width, "px");
    Report("fast, 1 thread [s]", oneS, "s");
    Report("fast, all cores [s]", manyS, "s");
    Report("parallel efficiency", oneS / manyS / threads, "");
    Report("identical across thread counts (1 = yes)", SameSamples(one, many), "");
  };

  if (wanted("large")) {
    section = "large kernel";
    std::printf("\nLargest kernel (radius 10, order 0.37) on a crop:\n");
    FilterKernel large;
    large.Build(10.0f, 0.37f, defaults.KernelCutoff);
    const int cw = quick ? 250 : 1000, ch = quick ? 250 : 1000;
    otherKernel(large, Image(field, 0, 0, cw, ch), 1);
  }

  if (wanted("small")) {
    section = "small kernel";
    std::printf("\nSmallest kernel (radius 0.1: 3 x 3, the centre alone) on the whole image:\n");
    FilterKernel small;
    small.Build(0.1f, defaults.FilterOrder, defaults.KernelCutoff);
    otherKernel(small, field, 5);
  }

  if (only.count("profile")) {
    // Not in the default set: ten default runs on --threads threads and nothing else, for a
    // profiler to look at.
    section = "profile";
    std::printf("\nTen default runs on %d threads:\n", threads);
    Report("best [s]",
           BestSeconds(10, field, fastN, [&](Image& img) { fastDefault(img, threads); }), "s");
  }

  if (only.count("profile-masks")) {
    // Not in the default set either: ten runs of Apply with image masks (per-channel masks
    // and passes, an event assigned) on --threads threads.
    section = "profile-masks";
    ProcessingParameters masked = defaults;
    masked.EnableImageMasks = true;
    MaskLevels levels;
    CopySamples(field, fastN);
    ComputeMaskLevels(fastN, masked, levels, ProgressEvent{});
    int64_t calls = 0;
    const ProgressEvent counting = [&calls](ProgressMonitor&) { return ++calls, 0; };
    std::printf("\nTen runs of Apply with image masks on %d threads:\n", threads);
    Report("best [s]",
           BestSeconds(10, field, fastN,
                       [&](Image& img) {
                         SetEngineThreads(threads);
                         RunNoiseReduction(img, kernel, masked, levels, counting);
                       }),
           "s");
  }

  if (wanted("sweep")) {
    section = "sweep";
    std::printf("\nThread sweep, best of 5 rounds; efficiency = t(1) / (threads x t(threads)):\n");
    std::printf(
        "  default: the default run, event assigned; image masks: Apply with image masks\n");
    std::printf("  (per-channel mask and pass, mask building included), event assigned;\n");
    std::printf("  row strips: the same kernel on plain row strips, no progress protocol.\n");
    std::vector<int> counts;
    for (int t : {1, 2, 4, 8, threads})
      if (t <= threads && (counts.empty() || t > counts.back())) counts.push_back(t);
    ProcessingParameters masked = defaults;
    masked.EnableImageMasks = true;
    MaskLevels levels;
    {
      Image probe;
      CopySamples(field, probe);
      ComputeMaskLevels(probe, masked, levels, ProgressEvent{});
    }
    int64_t calls = 0;
    const ProgressEvent counting = [&calls](ProgressMonitor&) { return ++calls, 0; };
    Image byRows, byPipeline, byApply, firstPipeline, firstApply;
    bool same = true;
    std::printf("  %7s  %10s %6s  %10s %6s  %10s %6s\n", "threads", "default s", "eff", "masks s",
                "eff", "strips s", "eff");
    // Rounds over every thread count and schedule in turn, best of the rounds for each: on a
    // shared machine the load drifts, and one block of runs per thread count would compare
    // the thread counts at different loads.
    const std::function<void(Image&, int)> runs[3] = {
        [&](Image& img, int t) {
          SetEngineThreads(t);
          img.Monitor.Event = counting;
          ConvolveWithUniformMask(img, kernel, 7, protection, uniform);
          img.Monitor.Event = nullptr;
        },
        [&](Image& img, int t) {
          SetEngineThreads(t);
          RunNoiseReduction(img, kernel, masked, levels, counting);
        },
        [&](Image& img, int t) { RowStripConvolve(img, kernel, 7, protection, uniform, t); }};
    Image* results[3] = {&byPipeline, &byApply, &byRows};
    std::vector<std::array<double, 3>> best(counts.size(), {1e300, 1e300, 1e300});
    for (int round = 0; round < 5; ++round)
      for (size_t i = 0; i < counts.size(); ++i)
        for (int r = 0; r < 3; ++r) {
          best[i][r] = std::min(best[i][r], BestSeconds(1, field, *results[r], [&](Image& img) {
                                  runs[r](img, counts[i]);
                                }));
          if (counts[i] == 1 && r < 2)
            CopySamples(*results[r], r == 0 ? firstPipeline : firstApply);
          if (r == 2) same = same && SameSamples(byPipeline, byRows);
          if (r == 0) same = same && SameSamples(byPipeline, firstPipeline);
          if (r == 1) same = same && SameSamples(byApply, firstApply);
        }
    for (size_t i = 0; i < counts.size(); ++i) {
      const int t = counts[i];
      const double d = best[i][0], m = best[i][1], r = best[i][2];
      const double e[3] = {best[0][0] / d / t, best[0][1] / m / t, best[0][2] / r / t};
      std::printf("  %7d  %10.4f %6.3f  %10.4f %6.3f  %10.4f %6.3f\n", t, d, e[0], m, e[1], r,
                  e[2]);
      const std::string at = " at " + std::to_string(t) + " threads";
      figures.emplace_back(section + ": default [s]" + at, d);
      figures.emplace_back(section + ": default efficiency" + at, e[0]);
      figures.emplace_back(section + ": image masks [s]" + at, m);
      figures.emplace_back(section + ": image masks efficiency" + at, e[1]);
      figures.emplace_back(section + ": row strips [s]" + at, r);
      figures.emplace_back(section + ": row strips efficiency" + at, e[2]);
    }
    Report("identical across thread counts and schedules (1 = yes)", same, "");
  }
  SetEngineThreads(0);

  if (json) {
    std::printf("{\"cores\": %d, \"target\": \"%s\", \"width\": %d, \"height\": %d", threads,
                zelor::convolve::ConvolveTargetName(), W, H);
    for (const auto& [name, value] : figures) std::printf(", \"%s\": %.6g", name.c_str(), value);
    std::printf("}\n");
  }
  return 0;
}
