// Denoising quality on synthetic star fields with known truth: the defaults and hand-set
// automatic parameters next to the edge-aware denoisers of other packages, each at the same
// reduction of the background noise (their strength bisected to match). Prints one table per
// scene, then the cost of the automatic parameters on a 12-megapixel image.
//   zelor-quality-bench [--target F] [--peers SCRIPT] [--work DIR] [--quick] [--seed N]
//                       [--sigmas K1,K2...]
// --target F   strength of the automatic parameters (default 3); every bisected method is
//              matched to the background noise reduction they reach on each scene
// --peers S    runs `python3 S DIR` on the scenes written to DIR and measures its outputs
//              (scripts/quality-bench.sh passes bench/quality_peers.py)
// --quick      smaller scenes
// --no-best    leaves out the rows of the best strength (a scan of a dozen runs each)
// --reuse-peers  reads the peers' outputs the last run left in DIR instead of running them
//              (their timing on the full-size field still runs)
// --crops DIR  writes a crop about a medium star of every scene for every row (PNM)
// --threads N  our engine's threads (the peers script reads ZELOR_PEER_THREADS for theirs)
// --seed N     other noise and stars (scene i takes seed 11 + i + 4 N; default 0)
// --sigmas     also the hand recipe (thresholds K noise deviations on both sides, amounts 0,
//              uniform mask 1, Gaussian kernel, radius bisected) for each K: where the
//              automatic rules started from
//
// Metrics, all against the noiseless image:
//   PSNR     10 log10(65535^2 / mean squared error) over every sample, dB
//   bg/      background noise reduction: deviation of (input - truth) over (output - truth)
//            on the pixels without star light within 10 pixels (room for the smoothing to
//            carry it out), 16 pixels or more from the border
//   est/     the same reduction as the noise readouts report it: the background noise estimate
//            (root mean square over the channels) of the input over that of the output
//   peak%    star-peak retention per brightness class: the 3 x 3 sum above the sky around
//            each star centre, output over truth (faint, medium, bright, saturated)
//   FWHMx    width change of the bright (unsaturated) stars: second-moment width ratio
//   ring     mean of (output - truth) 3 to 8 star widths around the saturated stars, in
//            units of the input noise (negative: a dark ring, positive: a halo)
//   mottle   the large-scale part of the noise left: the deviation of (output - truth) averaged
//            over 11 x 11 pixels, on the background, over the same of the input
//   edge0/2  mean of (output - truth) on the outermost rows and columns (distance 0 and 2
//            from the edge), in units of the input noise
//   ms       run time (ours, and the peers' one run at their setting)
// Rows "best" take the strength of the highest PSNR. The last lines time the whole process
// (noise estimate, choice, run) of both methods and of OpenCV's non-local means on a
// 4000 x 3000 stretched RGB field, with the peak memory it added over the image.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/AutoParameters.h"
#include "engine/BackgroundNoise.h"
#include "engine/EngineThreads.h"
#include "engine/FilterKernel.h"
#include "engine/NoiseEstimate.h"
#include "engine/NoiseReduction.h"
#include "engine/NoiseCurveEstimate.h"
#include "engine/PatchAutoParameters.h"
#include "engine/PatchDenoise.h"
#include "engine/ProcessingParameters.h"
#include "engine/ProtectionMask.h"
#include "tests/support/SampleCompare.h"
#include "tests/support/StarField.h"
#include "tests/support/SyntheticSky.h"

using Image = PixelData<unsigned short>;

namespace {

constexpr double StretchBlack = 800, StretchSoftness = 300;

struct Scene {
  std::string Name;
  SkyOptions Options;
  bool Stretched = false;
  SkyTruth Truth;
  std::vector<std::vector<double>> Clean;  // the truth as shown, clipped to 0 ... 65535
  std::vector<std::vector<double>> Sky;    // the background alone, same transform
  std::vector<uint8_t> Background;         // 1: no star light, away from the border
  Image Noisy;
  double InputSigma = 0;  // deviation of (noisy - clean) on the background
  double InputEstimate = 0;  // the background noise estimate of the noisy image
  double InputMottle = 0;    // LowPassDeviation of the noisy image
};

// The deviation of (image - truth) averaged over 11 x 11 pixels, on the background pixels
// (all 16 or more from the border, so the boxes lie inside), root mean square over channels.
double LowPassDeviation(const Scene& s, const Image& out) {
  const int W = out.Width, H = out.Height, box = 5;
  std::vector<double> table(static_cast<size_t>(W + 1) * (H + 1));
  double q = 0;
  int64_t n = 0;
  for (int c = 0; c < out.NumberOfChannels; ++c) {
    for (int y = 0; y < H; ++y) {
      double row = 0;
      for (int x = 0; x < W; ++x) {
        const size_t i = static_cast<size_t>(y) * W + x;
        row += out.Data[c][i] - s.Clean[c][i];
        table[static_cast<size_t>(y + 1) * (W + 1) + x + 1] = table[static_cast<size_t>(y) * (W + 1) + x + 1] + row;
      }
    }
    auto sumTo = [&](int x, int y) { return table[static_cast<size_t>(y) * (W + 1) + x]; };
    for (int y = box; y < H - box; ++y)
      for (int x = box; x < W - box; ++x) {
        if (!s.Background[static_cast<size_t>(y) * W + x]) continue;
        const double sum = sumTo(x + box + 1, y + box + 1) - sumTo(x - box, y + box + 1) -
                           sumTo(x + box + 1, y - box) + sumTo(x - box, y - box);
        const double mean = sum / ((2 * box + 1) * (2 * box + 1));
        q += mean * mean;
        ++n;
      }
  }
  return std::sqrt(q / std::max<int64_t>(n, 1));
}

// The background noise estimate of an image, root mean square over its channels.
double EstimatedSigma(const Image& image) {
  Image copy;
  CopySamples(image, copy);
  double squares = 0;
  for (const NoiseSigma& n : EstimateBackgroundNoiseOfChannels(copy)) squares += n.Samples * n.Samples;
  return std::sqrt(squares / image.NumberOfChannels);
}

double Transform(const Scene& s, double v) {
  v = std::clamp(v, 0.0, 65535.0);
  return s.Stretched ? AsinhStretch(v, StretchBlack, StretchSoftness) : v;
}

void BuildScene(Scene& s) {
  MakeSkyTruth(s.Options, s.Truth);
  Image linear;
  MakeNoisySky(s.Truth, linear);
  const int W = s.Truth.Width, H = s.Truth.Height, C = s.Truth.Channels;
  s.Noisy.Allocate(W, H, C);
  s.Clean.assign(C, std::vector<double>(linear.PlaneSize()));
  s.Sky.assign(C, std::vector<double>(linear.PlaneSize()));
  for (int c = 0; c < C; ++c)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const size_t i = static_cast<size_t>(y) * W + x;
        const double sky = s.Truth.SkyAt(c, x);
        s.Clean[c][i] = Transform(s, s.Truth.Planes[c][i]);
        s.Sky[c][i] = Transform(s, sky);
        const double v = linear.Data[c][i];
        s.Noisy.Data[c][i] = static_cast<unsigned short>(std::lround(Transform(s, v)));
      }
  s.Background = SkyBackground(s.Truth, 16, 10);
  double q = 0;
  int64_t n = 0;
  for (int c = 0; c < C; ++c)
    for (size_t i = 0; i < s.Background.size(); ++i)
      if (s.Background[i]) {
        const double d = s.Noisy.Data[c][i] - s.Clean[c][i];
        q += d * d;
        ++n;
      }
  s.InputSigma = std::sqrt(q / std::max<int64_t>(n, 1));
  s.InputEstimate = EstimatedSigma(s.Noisy);
  s.InputMottle = LowPassDeviation(s, s.Noisy);
}

struct Metrics {
  double Psnr = 0, Factor = 0, Estimated = 0, Peak[4] = {0, 0, 0, 0}, Fwhm = 0, Ring = 0, Edge0 = 0, Edge2 = 0,
         Mottle = 0, Ms = -1;
  std::string Setting;
};

double BackgroundSigma(const Scene& s, const Image& out) {
  double q = 0;
  int64_t n = 0;
  for (int c = 0; c < out.NumberOfChannels; ++c)
    for (size_t i = 0; i < s.Background.size(); ++i)
      if (s.Background[i]) {
        const double d = out.Data[c][i] - s.Clean[c][i];
        q += d * d;
        ++n;
      }
  return std::sqrt(q / std::max<int64_t>(n, 1));
}

double Factor(const Scene& s, const Image& out) {
  return s.InputSigma / std::max(BackgroundSigma(s, out), 1e-9);
}

Metrics Measure(const Scene& s, const Image& out) {
  Metrics m;
  const int W = out.Width, H = out.Height, C = out.NumberOfChannels;
  double se = 0;
  for (int c = 0; c < C; ++c)
    for (size_t i = 0; i < out.PlaneSize(); ++i) {
      const double d = out.Data[c][i] - s.Clean[c][i];
      se += d * d;
    }
  m.Psnr = 10 * std::log10(65535.0 * 65535.0 / (se / (static_cast<double>(out.PlaneSize()) * C)));
  m.Factor = Factor(s, out);
  m.Estimated = s.InputEstimate / std::max(EstimatedSigma(out), 1e-9);
  m.Mottle = LowPassDeviation(s, out) / std::max(s.InputMottle, 1e-9);
  auto at = [&](const std::vector<double>& plane, int x, int y) {
    return plane[static_cast<size_t>(y) * W + x];
  };
  auto outAt = [&](int c, int x, int y) {
    return static_cast<double>(out.Data[c][static_cast<size_t>(y) * W + x]);
  };

  double peakOut[4] = {0, 0, 0, 0}, peakTrue[4] = {0, 0, 0, 0};
  double momentOut = 0, momentTrue = 0, ring = 0;
  int64_t ringCount = 0;
  int bright = 0;
  for (const SkyStar& star : s.Truth.Stars) {
    const int px = static_cast<int>(std::lround(star.X)),
              py = static_cast<int>(std::lround(star.Y));
    for (int c = 0; c < C; ++c) {
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const double sky = at(s.Sky[c], px + dx, py + dy);
          peakOut[star.Class] += outAt(c, px + dx, py + dy) - sky;
          peakTrue[star.Class] += at(s.Clean[c], px + dx, py + dy) - sky;
        }
      if (star.Class == 2) {
        // Second moments of the light above the sky within 3 widths.
        const int r = static_cast<int>(std::ceil(3 * star.Sigma));
        double so = 0, st = 0, mo = 0, mt = 0;
        for (int y = std::max(0, py - r); y <= std::min(H - 1, py + r); ++y)
          for (int x = std::max(0, px - r); x <= std::min(W - 1, px + r); ++x) {
            const double d2 = (x - star.X) * (x - star.X) + (y - star.Y) * (y - star.Y);
            if (d2 > r * r) continue;
            const double sky = at(s.Sky[c], x, y);
            const double o = std::max(0.0, outAt(c, x, y) - sky),
                         t = std::max(0.0, at(s.Clean[c], x, y) - sky);
            so += o;
            st += t;
            mo += o * d2;
            mt += t * d2;
          }
        if (so > 0 && st > 0) {
          momentOut += std::sqrt(mo / so);
          momentTrue += std::sqrt(mt / st);
          ++bright;
        }
      }
      if (star.Class == 3) {
        const int r = static_cast<int>(std::ceil(8 * star.Sigma));
        for (int y = std::max(0, py - r); y <= std::min(H - 1, py + r); ++y)
          for (int x = std::max(0, px - r); x <= std::min(W - 1, px + r); ++x) {
            const double d = std::hypot(x - star.X, y - star.Y);
            if (d < 3 * star.Sigma || d > 8 * star.Sigma) continue;
            ring += outAt(c, x, y) - at(s.Clean[c], x, y);
            ++ringCount;
          }
      }
    }
  }
  for (int k = 0; k < 4; ++k) m.Peak[k] = peakTrue[k] != 0 ? 100 * peakOut[k] / peakTrue[k] : 0;
  m.Fwhm = bright > 0 ? momentOut / momentTrue : 0;
  m.Ring = ringCount > 0 ? ring / ringCount / s.InputSigma : 0;

  auto edge = [&](int d) {
    double sum = 0;
    int64_t n = 0;
    for (int c = 0; c < C; ++c) {
      for (int x = d; x < W - d; ++x) {
        sum += outAt(c, x, d) - at(s.Clean[c], x, d) + outAt(c, x, H - 1 - d) -
               at(s.Clean[c], x, H - 1 - d);
        n += 2;
      }
      for (int y = d + 1; y < H - 1 - d; ++y) {
        sum += outAt(c, d, y) - at(s.Clean[c], d, y) + outAt(c, W - 1 - d, y) -
               at(s.Clean[c], W - 1 - d, y);
        n += 2;
      }
    }
    return sum / n / s.InputSigma;
  };
  m.Edge0 = edge(0);
  m.Edge2 = edge(2);
  return m;
}

void PrintHeader(const Scene& s) {
  std::printf("\n%s: %d x %d x %d, %s, input noise %.1f samples (estimated %.1f, fine-scale %.1f)\n",
              s.Name.c_str(), s.Truth.Width, s.Truth.Height, s.Truth.Channels,
              s.Stretched ? "asinh-stretched" : "linear", s.InputSigma, s.InputEstimate, [&] {
                Image copy;
                CopySamples(s.Noisy, copy);
                double sum = 0;
                for (const NoiseSigma& n : EstimateNoiseOfChannels(copy)) sum += n.Samples;
                return sum / s.Noisy.NumberOfChannels;
              }());
  std::printf("  %-22s %6s %5s %5s %6s %6s %6s %6s %6s %6s %6s %6s %6s %8s  %s\n", "method", "PSNR",
              "bg/", "est/", "faint%", "med%", "brgt%", "sat%", "FWHMx", "ring", "mottle", "edge0", "edge2",
              "ms", "setting");
}

void PrintRow(const char* name, const Metrics& m) {
  char ms[32] = "-";
  if (m.Ms >= 0) std::snprintf(ms, sizeof ms, "%.1f", m.Ms);
  std::printf("  %-22s %6.2f %5.2f %5.2f %6.1f %6.1f %6.1f %6.1f %6.2f %+6.2f %6.2f %+6.2f %+6.2f %8s  %s\n",
              name, m.Psnr, m.Factor, m.Estimated, m.Peak[0], m.Peak[1], m.Peak[2], m.Peak[3], m.Fwhm, m.Ring,
              m.Mottle, m.Edge0, m.Edge2, ms, m.Setting.c_str());
  std::fflush(stdout);
}

std::string Describe(const ProcessingParameters& p) {
  char text[256];
  std::snprintf(text, sizeof text,
                "r %.2f order %.2f it %d dark %s%.4f/%.2f bright %s%.4f/%.2f mask %s",
                p.FilterRadius, p.FilterOrder, p.Iterations,
                p.EnableEdgesProtectionDark ? "" : "off ", p.EdgesProtectionDarkThreshold,
                p.EdgesProtectionDarkAmount, p.EnableEdgesProtectionBright ? "" : "off ",
                p.EdgesProtectionBrightThreshold, p.EdgesProtectionBrightAmount,
                p.EnableImageMasks ? "image" : std::to_string(p.UniformMask).substr(0, 4).c_str());
  return text;
}

// Our filter with `p` on a copy of the noisy image; the time of the best of three runs.
Metrics RunOurs(const Scene& s, const ProcessingParameters& p, Image& out,
                BorderMode border = BorderMode::Zero) {
  FilterKernel kernel;
  kernel.Build(p.FilterRadius, p.FilterOrder, p.KernelCutoff);
  double best = 1e300;
  for (int run = 0; run < 3; ++run) {
    CopySamples(s.Noisy, out);
    MaskLevels levels;
    const auto start = std::chrono::steady_clock::now();
    if (p.EnableImageMasks) ComputeMaskLevels(out, p, levels, ProgressEvent{});
    RunNoiseReduction(out, kernel, p, levels, ProgressEvent{}, border);
    best = std::min(
        best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count());
  }
  Metrics m = Measure(s, out);
  m.Ms = best;
  return m;
}

// The automatic parameters: the noise estimate, the choice and the run, timed together.
Metrics RunAuto(const Scene& s, float strength, BorderMode border, Image& out) {
  double best = 1e300;
  ProcessingParameters p;
  for (int run = 0; run < 3; ++run) {
    CopySamples(s.Noisy, out);
    const auto start = std::chrono::steady_clock::now();
    p = AutoParameters(EstimateNoiseOfChannels(out), strength);
    FilterKernel kernel;
    kernel.Build(p.FilterRadius, p.FilterOrder, p.KernelCutoff);
    MaskLevels levels;
    RunNoiseReduction(out, kernel, p, levels, ProgressEvent{}, border);
    best = std::min(
        best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count());
  }
  Metrics m = Measure(s, out);
  m.Ms = best;
  m.Setting = Describe(p);
  return m;
}

// The patch method's automatic parameters: the noise estimate, the choice and the run, timed
// together.
Metrics RunPatch(const Scene& s, float strength, Image& out, int runs = 3) {
  double best = 1e300;
  PatchParameters p;
  for (int run = 0; run < runs; ++run) {
    CopySamples(s.Noisy, out);
    const auto start = std::chrono::steady_clock::now();
    p = AutoPatchParameters(EstimateNoiseOfChannels(out), EstimateNoiseCurves(out), strength);
    PatchDenoise(out, p);
    best = std::min(
        best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count());
  }
  Metrics m = Measure(s, out);
  m.Ms = best;
  char text[64];
  std::snprintf(text, sizeof text, "strength %.3f: ", strength);
  m.Setting = text + PatchParametersText(p).substr(0, 60);
  return m;
}

// The run of the highest PSNR over strengths 1.2 ... 8 (the best of a coarse scan refined
// once on each side).
Metrics BestOverStrengths(const std::function<Metrics(float)>& run) {
  Metrics best;
  float bestStrength = 0;
  for (float t : {1.2f, 1.6f, 2.0f, 2.5f, 3.0f, 3.66f, 4.5f, 5.5f, 6.5f, 8.0f}) {
    Metrics m = run(t);
    if (m.Psnr > best.Psnr) best = m, bestStrength = t;
  }
  for (float t : {bestStrength / 1.1f, bestStrength * 1.1f}) {
    if (t < AutoStrength::Low || t > AutoStrength::High) continue;
    Metrics m = run(t);
    if (m.Psnr > best.Psnr) best = m;
  }
  return best;
}

// Bisects the strength t in [low, high] (on a log scale) so that the background noise falls by
// `target`; `run(t, out)` filters and returns the factor, which grows with t.
double Bisect(double low, double high, double target,
              const std::function<double(double)>& factorOf) {
  for (int i = 0; i < 14; ++i) {
    const double mid = std::sqrt(low * high);
    (factorOf(mid) < target ? low : high) = mid;
  }
  return std::sqrt(low * high);
}

// The hand recipe: thresholds at `k` times the noise, amounts 0, uniform mask 1.0, order 2 and
// the radius bisected to the target.
ProcessingParameters SigmaRecipe(double sigmaFraction, double k, float radius) {
  ProcessingParameters p;
  p.FilterOrder = 2.0f;
  p.FilterRadius = radius;
  const float t = std::clamp(static_cast<float>(k * sigmaFraction), 0.001f, 0.75f);
  p.EdgesProtectionDarkThreshold = t;
  p.EdgesProtectionBrightThreshold = t;
  p.EdgesProtectionDarkAmount = 0;
  p.EdgesProtectionBrightAmount = 0;
  p.UniformMask = 1.0f;
  return p;
}

void WriteRaw(const std::string& path, const void* data, size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
}

bool ReadPeer(const std::string& path, Image& out, const Scene& s) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.Allocate(s.Noisy.Width, s.Noisy.Height, s.Noisy.NumberOfChannels);
  for (int c = 0; c < out.NumberOfChannels; ++c)
    in.read(reinterpret_cast<char*>(out.Data[c]),
            static_cast<std::streamsize>(out.PlaneSize() * 2));
  return static_cast<bool>(in);
}

// A 128 x 96 crop about the first medium star of the scene, 8-bit as shown (the stretched
// scenes as they are, the linear ones through the same asinh stretch), written as a binary
// PPM or PGM to DIR/sceneI.NAME.pnm for a side-by-side look.
void SaveCrop(const std::string& dir, size_t sceneIndex, const Scene& s, const std::string& name,
              const std::function<double(int, size_t)>& sample) {
  if (dir.empty()) return;
  int cx = s.Truth.Width / 2, cy = s.Truth.Height / 2;
  for (const SkyStar& star : s.Truth.Stars)
    if (star.Class == 1 && star.X > 80 && star.Y > 60 && star.X < s.Truth.Width - 80 && star.Y < s.Truth.Height - 60) {
      cx = static_cast<int>(star.X);
      cy = static_cast<int>(star.Y);
      break;
    }
  const int w = 128, h = 96, x0 = cx - w / 2, y0 = cy - h / 2, C = s.Truth.Channels;
  std::ofstream out(dir + "/scene" + std::to_string(sceneIndex) + "." + name + ".pnm", std::ios::binary);
  out << (C == 3 ? "P6\n" : "P5\n") << w << ' ' << h << "\n255\n";
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x)
      for (int c = 0; c < C; ++c) {
        double v = sample(c, static_cast<size_t>(y) * s.Truth.Width + x);
        if (!s.Stretched) v = AsinhStretch(std::clamp(v, 0.0, 65535.0), StretchBlack, StretchSoftness);
        out.put(static_cast<char>(std::clamp<long>(std::lround(v / 257.0), 0, 255)));
      }
}

void SaveCrop(const std::string& dir, size_t sceneIndex, const Scene& s, const std::string& name, const Image& image) {
  SaveCrop(dir, sceneIndex, s, name, [&](int c, size_t i) { return static_cast<double>(image.Data[c][i]); });
}

struct Cost {
  double Ms = 0;       // best of three
  double ExtraMB = 0;  // resident memory added at the peak over the image and its copy
};

// Resident memory of this process (field "VmRSS" or "VmHWM" of /proc/self/status), MB.
double StatusMB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field) + 1) / 1024.0;
  return 0;
}

constexpr int BigWidth = 4000, BigHeight = 3000, BigChannels = 3;
constexpr float BigStrength = 3.66f;

// The whole process of one method on the big field read from `file`: best of three runs on
// fresh copies, and the resident memory the first run added at its peak over the image and
// its copy. Run in a process of its own (--cost), so that nothing before counts.
Cost MeasureCost(const std::string& method, const std::string& file) {
  Image big, out;
  big.Allocate(BigWidth, BigHeight, BigChannels);
  std::ifstream in(file, std::ios::binary);
  for (int c = 0; c < BigChannels; ++c)
    in.read(reinterpret_cast<char*>(big.Data[c]), static_cast<std::streamsize>(big.PlaneSize() * 2));
  Cost cost{1e300, 0};
  for (int run = 0; run < 3; ++run) {
    CopySamples(big, out);
    double before = 0;
    if (run == 0) {
      std::ofstream("/proc/self/clear_refs") << "5";  // VmHWM starts again from VmRSS
      before = StatusMB("VmRSS:");
    }
    const auto start = std::chrono::steady_clock::now();
    if (method == "filter") {
      const ProcessingParameters p = AutoParameters(EstimateNoiseOfChannels(out), BigStrength);
      FilterKernel k;
      k.Build(p.FilterRadius, p.FilterOrder, p.KernelCutoff);
      MaskLevels levels;
      RunNoiseReduction(out, k, p, levels, ProgressEvent{}, AutoBorder);
    } else {
      PatchDenoise(out, AutoPatchParameters(EstimateNoiseOfChannels(out), EstimateNoiseCurves(out), BigStrength));
    }
    cost.Ms = std::min(cost.Ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (run == 0) cost.ExtraMB = StatusMB("VmHWM:") - before;
  }
  return cost;
}

}  // namespace

int main(int argc, char** argv) {
  double target = 3.0;
  std::string peers, work = "/tmp/zelor-quality";
  bool quick = false, bestOver = true, reusePeers = false;
  std::string crops;
  int seed = 0;
  std::vector<double> sigmaMultiples;
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--cost") == 0) {
    if (argc == 5) SetEngineThreads(std::atoi(argv[4]));
    const Cost cost = MeasureCost(argv[2], argv[3]);
    std::printf("%.3f %.3f\n", cost.Ms, cost.ExtraMB);
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--target") == 0 && i + 1 < argc) target = std::atof(argv[++i]);
    else if (std::strcmp(argv[i], "--peers") == 0 && i + 1 < argc) peers = argv[++i];
    else if (std::strcmp(argv[i], "--work") == 0 && i + 1 < argc) work = argv[++i];
    else if (std::strcmp(argv[i], "--quick") == 0) quick = true;
    else if (std::strcmp(argv[i], "--no-best") == 0) bestOver = false;
    else if (std::strcmp(argv[i], "--reuse-peers") == 0) reusePeers = true;
    else if (std::strcmp(argv[i], "--crops") == 0 && i + 1 < argc) crops = argv[++i];
    else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) SetEngineThreads(std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) seed = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--sigmas") == 0 && i + 1 < argc) {
      for (char* k = std::strtok(argv[++i], ","); k; k = std::strtok(nullptr, ","))
        sigmaMultiples.push_back(std::atof(k));
    } else {
      std::fprintf(
          stderr,
          "usage: %s [--target F] [--peers SCRIPT] [--work DIR] [--quick] [--no-best] [--reuse-peers] "
          "[--crops DIR] [--threads N] [--seed N] [--sigmas K1,K2...]\n",
          argv[0]);
      return 2;
    }
  }

  // Linear: sky 1000 ... 3000 samples, Poisson (1 electron per sample) and read noise 10;
  // stars of peak 150 (faint, about 3 noise), 600, 6000 and 200000 (saturated).
  std::vector<Scene> scenes(4);
  const char* names[] = {"linear gray", "linear RGB", "stretched gray", "stretched RGB"};
  for (int i = 0; i < 4; ++i) {
    Scene& s = scenes[i];
    s.Name = names[i];
    s.Stretched = i >= 2;
    s.Options.Width = quick ? 320 : 640;
    s.Options.Height = quick ? 240 : 480;
    s.Options.Channels = i % 2 == 0 ? 1 : 3;
    s.Options.Sky = 1000;
    s.Options.Gradient = 2000;
    s.Options.Gain = 1.0;
    s.Options.ReadNoise = 10;
    s.Options.ClassPeaks = {150, 600, 6000, 200000};
    s.Options.StarsPerClass = quick ? 10 : 40;
    s.Options.Seed = 11 + i + 4 * seed;
    BuildScene(s);
  }

  // Every bisected method is matched to the reduction the automatic parameters reach on the
  // scene, so that all rows compare at the same background noise.
  std::vector<double> targets;
  for (const Scene& s : scenes) {
    Image out;
    targets.push_back(RunAuto(s, static_cast<float>(target), AutoBorder, out).Factor);
  }

  if (!peers.empty()) {
    ::mkdir(work.c_str(), 0755);
    std::ofstream list(work + "/scenes.txt");
    for (size_t i = 0; i < scenes.size(); ++i) {
      const Scene& s = scenes[i];
      const std::string base = work + "/scene" + std::to_string(i);
      std::vector<unsigned short> noisy;
      std::vector<float> clean;
      for (int c = 0; c < s.Noisy.NumberOfChannels; ++c) {
        noisy.insert(noisy.end(), s.Noisy.Data[c], s.Noisy.Data[c] + s.Noisy.PlaneSize());
        for (double v : s.Clean[c]) clean.push_back(static_cast<float>(v));
      }
      WriteRaw(base + ".noisy.u16", noisy.data(), noisy.size() * 2);
      WriteRaw(base + ".clean.f32", clean.data(), clean.size() * 4);
      WriteRaw(base + ".bg.u8", s.Background.data(), s.Background.size());
      list << "scene" << i << ' ' << s.Noisy.Width << ' ' << s.Noisy.Height << ' '
           << s.Noisy.NumberOfChannels << ' ' << s.InputSigma << ' ' << targets[i] << '\n';
    }
    list.close();
    const std::string command = "/usr/bin/python3 '" + peers + "' '" + work + "'";
    std::fprintf(stderr, "running the peers: %s\n", command.c_str());
    if (!reusePeers && std::system(command.c_str()) != 0)
      std::fprintf(stderr, "the peers script failed; its rows are missing\n");
  }

  std::printf(
      "Automatic parameters at strength %.2f; the bisected methods matched to the reduction auto "
      "reaches; "
      "defaults as they are\n",
      target);
  for (size_t i = 0; i < scenes.size(); ++i) {
    const Scene& s = scenes[i];
    PrintHeader(s);
    Image out;
    Metrics input = Measure(s, s.Noisy);
    PrintRow("input", input);
    SaveCrop(crops, i, s, "0-input", s.Noisy);
    SaveCrop(crops, i, s, "1-truth", [&](int c, size_t k) { return s.Clean[c][k]; });

    Metrics defaults = RunOurs(s, ProcessingParameters{}, out);
    defaults.Setting = Describe(ProcessingParameters{});
    PrintRow("zelor defaults", defaults);
    PrintRow("zelor auto", RunAuto(s, static_cast<float>(target), AutoBorder, out));
    SaveCrop(crops, i, s, "2-zelor-filter", out);
    PrintRow("zelor auto zero", RunAuto(s, static_cast<float>(target), BorderMode::Zero, out));
    PrintRow("zelor patch auto", RunPatch(s, static_cast<float>(target), out));
    {
      // The patch method at the reduction the filter reaches on this scene.
      const double t = Bisect(AutoStrength::Low, AutoStrength::High, targets[i],
                              [&](double t) { return RunPatch(s, static_cast<float>(t), out, 1).Factor; });
      PrintRow("zelor patch iso", RunPatch(s, static_cast<float>(t), out));
      SaveCrop(crops, i, s, "3-zelor-patch", out);
    }
    if (bestOver) {
      PrintRow("zelor auto best", BestOverStrengths([&](float t) {
                 Metrics m = RunAuto(s, t, AutoBorder, out);
                 m.Setting = "strength " + std::to_string(t).substr(0, 5) + ": " + m.Setting;
                 return m;
               }));
      PrintRow("zelor patch best", BestOverStrengths([&](float t) { return RunPatch(s, t, out, 1); }));
    }

    Image copy;
    CopySamples(s.Noisy, copy);
    double sigma = 0;
    for (const NoiseSigma& n : EstimateNoiseOfChannels(copy)) sigma += n.Fraction();
    sigma /= s.Noisy.NumberOfChannels;
    for (const double k : sigmaMultiples) {
      Image o;
      const double radius = Bisect(0.3, 10.0, targets[i], [&](double r) {
        RunOurs(s, SigmaRecipe(sigma, k, static_cast<float>(r)), o);
        return Factor(s, o);
      });
      const ProcessingParameters p = SigmaRecipe(sigma, k, static_cast<float>(radius));
      Metrics m = RunOurs(s, p, o);
      m.Setting = Describe(p);
      char name[64];
      std::snprintf(name, sizeof name, "zelor %.1f sigma", k);
      PrintRow(name, m);
    }

    if (!peers.empty()) {
      const std::string base = work + "/scene" + std::to_string(i);
      std::ifstream index(base + ".peers.txt");
      std::string peer, setting;
      while (index >> peer && std::getline(index, setting)) {
        Image o;
        if (!ReadPeer(base + "." + peer + ".u16", o, s)) continue;
        Metrics m = Measure(s, o);
        m.Setting = setting.substr(setting.find_first_not_of(' '));
        PrintRow(peer.c_str(), m);
        SaveCrop(crops, i, s, "4-" + peer, o);
      }
    }
  }

  // The cost of auto next to a default run at full size: the noise estimate and the choice
  // are added to a filter pass of their own parameters and border mode.
  if (!quick) {
    RGBImage<unsigned short> big;
    MakeNoisyStarField(big, 4000, 3000, 3);
    Scene bigScene;
    CopySamples(big, bigScene.Noisy);
    Image out;
    const ProcessingParameters defaults;
    auto best = [&](const std::function<void()>& work) {
      double ms = 1e300;
      for (int run = 0; run < 3; ++run) {
        CopySamples(big, out);
        const auto start = std::chrono::steady_clock::now();
        work();
        ms = std::min(
            ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
      }
      return ms;
    };
    FilterKernel kernel;
    kernel.Build(defaults.FilterRadius, defaults.FilterOrder, defaults.KernelCutoff);
    MaskLevels levels;
    const double defaultMs =
        best([&] { RunNoiseReduction(out, kernel, defaults, levels, ProgressEvent{}); });
    ProcessingParameters chosen;
    double estimateMs = 0, chooseMs = 0;
    const double autoMs = best([&] {
      const auto t0 = std::chrono::steady_clock::now();
      const auto noise = EstimateNoiseOfChannels(out);
      const auto t1 = std::chrono::steady_clock::now();
      chosen = AutoParameters(noise, static_cast<float>(target));
      const auto t2 = std::chrono::steady_clock::now();
      estimateMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
      chooseMs = std::chrono::duration<double, std::milli>(t2 - t1).count();
      FilterKernel k;
      k.Build(chosen.FilterRadius, chosen.FilterOrder, chosen.KernelCutoff);
      RunNoiseReduction(out, k, chosen, levels, ProgressEvent{}, AutoBorder);
    });
    std::printf(
        "\n4000 x 3000 RGB: defaults %.1f ms; auto %.1f ms (%.2fx; noise estimate %.1f ms, choice "
        "%.1f ms) with %s\n",
        defaultMs, autoMs, autoMs / defaultMs, estimateMs, chooseMs, Describe(chosen).c_str());
  }

  if (!quick) {
    // The stretched RGB scene at full size: the whole process of each method.
    Image big;
    {
      SkyOptions options = scenes[3].Options;
      options.Width = 4000;
      options.Height = 3000;
      options.StarsPerClass = 2000;
      Scene s;
      s.Options = options;
      s.Stretched = true;
      MakeSkyTruth(s.Options, s.Truth);
      Image linear;
      MakeNoisySky(s.Truth, linear);
      big.Allocate(linear.Width, linear.Height, linear.NumberOfChannels);
      for (int c = 0; c < big.NumberOfChannels; ++c)
        for (size_t i = 0; i < big.PlaneSize(); ++i)
          big.Data[c][i] = static_cast<unsigned short>(std::lround(Transform(s, linear.Data[c][i])));
    }
    const double imageMB = static_cast<double>(big.PlaneSize()) * big.NumberOfChannels * 2 / 1048576.0;
    ::mkdir(work.c_str(), 0755);
    {
      std::vector<unsigned short> noisy;
      for (int c = 0; c < big.NumberOfChannels; ++c)
        noisy.insert(noisy.end(), big.Data[c], big.Data[c] + big.PlaneSize());
      WriteRaw(work + "/big.noisy.u16", noisy.data(), noisy.size() * 2);
    }
    std::printf("\n4000 x 3000 stretched RGB (%.0f MB), whole process at strength %.2f: time (best of "
                "three), resident memory added at the peak over the image and its copy\n",
                imageMB, BigStrength);
    double patchMs = 0;
    for (const char* method : {"filter", "patch"}) {
      const std::string command = "'" + std::string(argv[0]) + "' --cost " + method + " '" + work +
                                  "/big.noisy.u16' " + std::to_string(EngineThreads());
      FILE* child = ::popen(command.c_str(), "r");
      Cost cost;
      if (!child || std::fscanf(child, "%lf %lf", &cost.Ms, &cost.ExtraMB) != 2) cost = {};
      if (child) ::pclose(child);
      if (std::strcmp(method, "patch") == 0) patchMs = cost.Ms;
      std::printf("  zelor %-16s %8.1f ms %8.0f MB (%.2f x the image)\n", method, cost.Ms, cost.ExtraMB,
                  cost.ExtraMB / imageMB);
      std::fflush(stdout);
    }
    if (!peers.empty()) {
      const std::string command = "/usr/bin/python3 '" + peers + "' '" + work + "' --speed big 4000 3000 3 scene3";
      // Timed in this run whatever --reuse-peers says, beside our own cost.
      if (std::system(command.c_str()) != 0) std::fprintf(stderr, "the peers' timing failed\n");
      std::ifstream timing(work + "/big.speed.txt");
      std::string peer;
      double seconds = 0, extraMB = 0;
      while (timing >> peer >> seconds >> extraMB)
        std::printf("  %-22s %8.1f ms %8.0f MB (%.2f x the image); zelor patch takes %.3f of its time\n",
                    peer.c_str(), seconds * 1000, extraMB, extraMB / imageMB, patchMs / (seconds * 1000));
    }
  }
  return 0;
}
