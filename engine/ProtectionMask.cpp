#include "engine/ProtectionMask.h"

#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/AssignedEvent.h"
#include "engine/EngineArena.h"
#include "engine/Histogram.h"
#include "engine/ParallelSamples.h"
#include "engine/SampleOperations.h"
#include "image/Rounding.h"

namespace {

using Image = PixelData<unsigned short>;

unsigned short ClampToSample(int64_t v) { return static_cast<unsigned short>(std::clamp<int64_t>(v, 0, 65535)); }

// Calls f(i) for every table index on the engine's workers: one thread filling a table
// with a division per entry took a good part of a millisecond, a serial step of every
// channel of Apply with image masks.
// Runs in the arena it is called in (a mask built ahead runs on a worker of the engine's
// arena, where EngineArena() would be another thread's arena).
template <class F>
void ForEachTableEntry(F f) {
  tbb::parallel_for(0u, 65536u, 4096u, [&](unsigned first) {
    for (unsigned i = first; i < first + 4096; ++i) f(i);
  });
}

// The levels curve: 0 at or below s, 65535 at or above t, linear from b to d between.
void FillLevelsTable(unsigned short* table, unsigned s, unsigned t, float b, float d) {
  const double low = b, span = static_cast<double>(d) - static_cast<double>(b);
  ForEachTableEntry([&](unsigned i) {
    if (i <= s) {
      table[i] = 0;
    } else if (i >= t) {
      table[i] = 65535;
    } else {
      const double q = (i / 65535.0 - low) / span;
      table[i] = ClampToSample(RoundHalfUp(q * 65535.0));
    }
  });
}

// The midtones curve: two straight segments through (0, 0), (m, 1/2) and (1, 1).
void FillMidtonesTable(unsigned short* table, float m) {
  const unsigned mt = FractionToSample(m);
  const double balance = m;
  const double lower = 2 * balance, upper = 2 * (1 - balance);
  ForEachTableEntry([&](unsigned i) {
    const double q = (i / 65535.0 - balance) / (i <= mt ? lower : upper) + 0.5;
    table[i] = ClampToSample(RoundHalfUp(q * 65535.0));
  });
}

bool IsFraction(float v) { return v >= 0.0f && v <= 1.0f; }  // false for NaN

void RequireChannels(const Image& image, const char* what) {
  if (image.NumberOfChannels > 3) throw std::invalid_argument(std::string(what) + ": more than 3 channels");
}

}  // namespace

unsigned short FractionToSample(float fraction) {
  const float product = fraction * 65535.0f;
  if (!(product > 0.0f)) return 0;  // also NaN
  return ClampToSample(RoundHalfUp(std::min(product, 65535.0f)));
}

namespace {

void CheckTransform(float b, float m, float d) {
  if (!IsFraction(b) || !IsFraction(d) || !(m > 0.0f && m < 1.0f))
    throw std::invalid_argument("TransformMask: levels must lie in 0..1 and the balance in (0, 1)");
}

// The lookup tables TransformMask applies, in turn: a constant table when b and d give the
// same sample, else the levels table unless b = 0 and d = 1, then the midtones table unless
// m = 0.5. `build` false leaves them empty (only their number is wanted). Runs in the arena
// it is called in.
std::vector<std::vector<unsigned short>> TransformTables(float b, float m, float d,
                                                         bool build = true) {
  const unsigned short s = FractionToSample(b), t = FractionToSample(d);
  std::vector<std::vector<unsigned short>> tables;
  auto add = [&] { tables.emplace_back(build ? 65536 : 0); };
  if (s == t) {
    add();
    if (build) std::fill(tables.back().begin(), tables.back().end(), s);
    return tables;
  }
  if (b != 0.0f || d != 1.0f) {
    add();
    if (build) FillLevelsTable(tables.back().data(), s, t, b, d);
  }
  if (m != 0.5f) {
    add();
    if (build) FillMidtonesTable(tables.back().data(), m);
  }
  return tables;
}

void CheckMaskChannel(const Image& image, int channel) {
  if (channel < 0 || channel >= std::min(image.NumberOfChannels, 3))
    throw std::invalid_argument("BuildImageMask: no such channel");
}

// The event calls of one pass over the mask's samples with nothing left to compute.
void ReplayPass(Image& mask, const char* message) {
  const int64_t n = static_cast<int64_t>(mask.PlaneSize());
  mask.Monitor.BeginProgress(message, n);
  ForEachMonitoredUnit(mask.Monitor, n, [](int64_t, int64_t) {});
  if (mask.Monitor.Abort) throw Image::AbortProcessEvent(&mask);
}

}  // namespace

void TransformMask(Image& mask, int channel, float b, float m, float d) {
  if (channel < 0 || channel >= mask.NumberOfChannels)
    throw std::invalid_argument("TransformMask: no such channel");
  CheckTransform(b, m, d);
  std::vector<std::vector<unsigned short>> tables;
  EngineArena().execute([&] { tables = TransformTables(b, m, d); });
  for (const auto& table : tables) ApplyLookupTable(mask, channel, table.data());
}

void MaskLevels::Clear() { *this = MaskLevels{}; }

void ComputeLevelsHistograms(Image& image, MaskLevels& levels, const ProgressEvent& event) {
  SampleValueCounts valueCounts;
  ComputeLevelsHistograms(image, levels, event, valueCounts);
}

void ComputeLevelsHistograms(Image& image, MaskLevels& levels, const ProgressEvent& event,
                             SampleValueCounts& valueCounts) {
  RequireChannels(image, "ComputeLevelsHistograms");
  constexpr int R = MaskLevels::HistogramLength;
  // A histogram exists only once it is complete: an abort leaves the rest to be computed later.
  for (auto& histogram : levels.LevelsHistogram) histogram.clear();

  AssignedEvent assigned(image, event);
  std::vector<int> counts(R);
  for (int c = 0; c < image.NumberOfChannels; ++c) {
    const int largest = HistogramOfCounts(valueCounts.Of(image, c), counts.data(), R);
    std::vector<float>& histogram = levels.LevelsHistogram[c];
    histogram.resize(R);
    const float scale = static_cast<float>(largest);
    for (int i = 0; i < R; ++i) histogram[i] = largest > 0 ? static_cast<float>(counts[i]) / scale : 0.0f;
  }
}

MaskLevelsResult ComputeMaskLevels(Image& image, const ProcessingParameters& parameters,
                                   MaskLevels& levels, const ProgressEvent& event) {
  if (image.Empty()) return MaskLevelsResult::Ok;
  RequireChannels(image, "ComputeMaskLevels");
  constexpr int R = MaskLevels::HistogramLength;

  for (int c = 0; c < image.NumberOfChannels; ++c) {
    if (levels.LevelsHistogram[c].empty()) ComputeLevelsHistograms(image, levels, event);
    const std::vector<float>& bin = levels.LevelsHistogram[c];

    // Single-precision sums, each in the order written.
    float total = 0;
    for (int i = 0; i < R; ++i) total += bin[i];
    const float shadowsTarget = total * parameters.ShadowsClip;
    const float highlightsTarget = total * parameters.HighlightsClip;

    int k = 0;  // bins passed from the top before the sum reaches the shadows target
    for (float sum = 0; k < R; ++k) {
      sum += bin[R - 1 - k];
      if (sum >= shadowsTarget) break;
    }
    int j = 0;  // first bin from the bottom at which the sum reaches the highlights target
    for (float sum = 0; j < R; ++j) {
      sum += bin[j];
      if (sum >= highlightsTarget) break;
    }
    const int highlightsIndex = R - 1 - j;  // -1 when never reached

    if (highlightsIndex < k) return MaskLevelsResult::BadClipping;
    levels.ShadowsLevel[c] = static_cast<float>(k) / R;
    levels.HighlightsLevel[c] = static_cast<float>(highlightsIndex) / R;
  }
  return MaskLevelsResult::Ok;
}

std::unique_ptr<Image> BuildUniformMask(const Image& image, float uniformMask, const ProgressEvent& event) {
  auto mask = std::make_unique<Image>();
  mask->Allocate(image.Width, image.Height, 3);
  AssignedEvent assigned(*mask, event);
  Fill(*mask, FractionToSample(uniformMask), 7);
  return mask;
}

std::unique_ptr<Image> BuildImageMask(const Image& image, int channel, const MaskLevels& levels,
                                      float midtonesBalance, const ProgressEvent& event) {
  CheckMaskChannel(image, channel);
  // The channel's copy, inverted: copied and then inverted, the mask took two passes over
  // memory (and the copy one thread alone), and the image-mask passes are bound by memory,
  // not arithmetic, on many cores. One parallel pass gives the same mask and progress.
  auto mask = std::make_unique<Image>();
  mask->Allocate(image.Width, image.Height, 1);
  AssignedEvent assigned(*mask, event);
  InvertedCopy(image.Data[channel], *mask);
  TransformMask(*mask, 0, levels.ShadowsLevel[channel], midtonesBalance, levels.HighlightsLevel[channel]);
  return mask;
}

std::unique_ptr<Image> ComputeImageMask(const Image& image, int channel, const MaskLevels& levels,
                                        float midtonesBalance) {
  CheckMaskChannel(image, channel);
  const float b = levels.ShadowsLevel[channel], d = levels.HighlightsLevel[channel];
  CheckTransform(b, midtonesBalance, d);
  // The inversion and every table composed into one table: one pass over memory instead of
  // up to three, the passes being bound by memory on many cores.
  const auto tables = TransformTables(b, midtonesBalance, d);
  std::vector<unsigned short> composed(65536);
  ForEachTableEntry([&](unsigned v) {
    unsigned x = 65535 - v;
    for (const auto& table : tables) x = table[x];
    composed[v] = static_cast<unsigned short>(x);
  });
  auto mask = std::make_unique<Image>();
  mask->Allocate(image.Width, image.Height, 1);
  const unsigned short* from = image.Data[channel];
  unsigned short* to = mask->Data[0];
  const int64_t n = static_cast<int64_t>(image.PlaneSize());
  tbb::parallel_for(tbb::blocked_range<int64_t>(0, n, SampleChunk),
                    [&](const tbb::blocked_range<int64_t>& r) {
                      for (int64_t i = r.begin(); i < r.end(); ++i) to[i] = composed[from[i]];
                    });
  return mask;
}

void ReportImageMaskProgress(Image& mask, int channel, const MaskLevels& levels,
                             float midtonesBalance, const ProgressEvent& event) {
  AssignedEvent assigned(mask, event);
  ReplayPass(mask, InvertingMessage);
  const auto passes = TransformTables(levels.ShadowsLevel[channel], midtonesBalance,
                                      levels.HighlightsLevel[channel], false);
  for (size_t i = 0; i < passes.size(); ++i) ReplayPass(mask, TransformingMessage);
}
