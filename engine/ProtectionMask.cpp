#include "engine/ProtectionMask.h"

#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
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

template <class T>
void RequireChannels(const PixelData<T>& image, const char* what) {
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

template <class T>
void CheckMaskChannel(const PixelData<T>& image, int channel) {
  if (channel < 0 || channel >= std::min(image.NumberOfChannels, 3))
    throw std::invalid_argument("BuildImageMask: no such channel");
}

// The event calls of one pass over the mask's samples with nothing left to compute.
template <class T>
void ReplayPass(PixelData<T>& mask, const char* message) {
  const int64_t n = static_cast<int64_t>(mask.PlaneSize());
  mask.Monitor.BeginProgress(message, n);
  ForEachMonitoredUnit(mask.Monitor, n, [](int64_t, int64_t) {});
  if (mask.Monitor.Abort) throw typename PixelData<T>::AbortProcessEvent(&mask);
}

// The histogram normalised to its largest bin.
void StoreHistogram(const int* counts, int largest, std::vector<float>& histogram) {
  constexpr int R = MaskLevels::HistogramLength;
  histogram.resize(R);
  const float scale = static_cast<float>(largest);
  for (int i = 0; i < R; ++i) histogram[i] = largest > 0 ? static_cast<float>(counts[i]) / scale : 0.0f;
}

// The auto levels of one channel's histogram; false when the highlights index falls below
// the shadows index (the levels are then left alone).
bool LevelsOfHistogram(const std::vector<float>& bin, const ProcessingParameters& parameters,
                       MaskLevels& levels, int c) {
  constexpr int R = MaskLevels::HistogramLength;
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

  if (highlightsIndex < k) return false;
  levels.ShadowsLevel[c] = static_cast<float>(k) / R;
  levels.HighlightsLevel[c] = static_cast<float>(highlightsIndex) / R;
  return true;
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
    StoreHistogram(counts.data(), largest, levels.LevelsHistogram[c]);
  }
}

MaskLevelsResult ComputeMaskLevels(Image& image, const ProcessingParameters& parameters,
                                   MaskLevels& levels, const ProgressEvent& event) {
  if (image.Empty()) return MaskLevelsResult::Ok;
  RequireChannels(image, "ComputeMaskLevels");
  for (int c = 0; c < image.NumberOfChannels; ++c) {
    if (levels.LevelsHistogram[c].empty()) ComputeLevelsHistograms(image, levels, event);
    if (!LevelsOfHistogram(levels.LevelsHistogram[c], parameters, levels, c))
      return MaskLevelsResult::BadClipping;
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

// ---- Float images --------------------------------------------------------------------------

namespace {

using FloatPlanes = PixelData<float>;

// The fraction of the scale a sample stands at, within 0..1; NaN stays NaN.
double ClampedFraction(const SampleScale& scale, float v) {
  return std::clamp(scale.FractionOf(static_cast<double>(v)), 0.0, 1.0);
}

// Counts the samples of a plane into the level histogram's bins, NaN left out, on the
// workers of the arena it is called in (integer counts: the order does not matter).
std::vector<int> CountLevels(const float* plane, int64_t n, const SampleScale& scale) {
  constexpr int R = MaskLevels::HistogramLength;
  tbb::enumerable_thread_specific<std::vector<int64_t>> tables([] { return std::vector<int64_t>(R, 0); });
  tbb::parallel_for(tbb::blocked_range<int64_t>(0, n, SampleChunk), [&](const tbb::blocked_range<int64_t>& r) {
    int64_t* table = tables.local().data();
    for (int64_t i = r.begin(); i < r.end(); ++i) {
      const float v = plane[i];
      if (std::isnan(v)) continue;
      ++table[RoundHalfUp(ClampedFraction(scale, v) * (R - 1))];
    }
  });
  std::vector<int> counts(R, 0);
  for (const auto& table : tables)
    for (int b = 0; b < R; ++b) counts[b] += static_cast<int>(table[b]);
  return counts;
}

}  // namespace

void ComputeLevelsHistograms(FloatPlanes& image, const SampleScale& scale, MaskLevels& levels,
                             const ProgressEvent& event) {
  RequireChannels(image, "ComputeLevelsHistograms");
  for (auto& histogram : levels.LevelsHistogram) histogram.clear();
  AssignedEvent assigned(image, event);
  for (int c = 0; c < image.NumberOfChannels; ++c) {
    const int64_t n = static_cast<int64_t>(image.PlaneSize());
    image.Monitor.BeginProgress("Calculating histograms", n);
    std::vector<int> counts;
    EngineArena().execute([&] { counts = CountLevels(image.Data[c], n, scale); });
    ForEachMonitoredUnit(image.Monitor, n, [](int64_t, int64_t) {});
    if (image.Monitor.Abort) throw FloatPlanes::AbortProcessEvent(&image);
    StoreHistogram(counts.data(), *std::max_element(counts.begin(), counts.end()), levels.LevelsHistogram[c]);
  }
}

MaskLevelsResult ComputeMaskLevels(FloatPlanes& image, const SampleScale& scale,
                                   const ProcessingParameters& parameters, MaskLevels& levels,
                                   const ProgressEvent& event) {
  if (image.Empty()) return MaskLevelsResult::Ok;
  RequireChannels(image, "ComputeMaskLevels");
  for (int c = 0; c < image.NumberOfChannels; ++c) {
    if (levels.LevelsHistogram[c].empty()) ComputeLevelsHistograms(image, scale, levels, event);
    if (!LevelsOfHistogram(levels.LevelsHistogram[c], parameters, levels, c))
      return MaskLevelsResult::BadClipping;
  }
  return MaskLevelsResult::Ok;
}

std::unique_ptr<FloatPlanes> BuildUniformMask(const FloatPlanes& image, float uniformMask,
                                              const ProgressEvent& event) {
  auto mask = std::make_unique<FloatPlanes>();
  mask->Allocate(image.Width, image.Height, 3);
  AssignedEvent assigned(*mask, event);
  const float value = uniformMask > 0.0f ? std::min(uniformMask, 1.0f) : 0.0f;
  const int64_t n = static_cast<int64_t>(mask->PlaneSize());
  for (int c = 0; c < 3; ++c) {
    float* plane = mask->Data[c];
    ForEachSample(0, n, [&](int64_t i) { plane[i] = value; });
  }
  // The event calls of the 16-bit fill: whole planes for the extreme values, else per sample.
  const unsigned short sample = FractionToSample(uniformMask);
  ProgressMonitor& monitor = mask->Monitor;
  monitor.BeginProgress("Filling image", n * 3);
  for (int c = 0; c < 3; ++c) {
    const int abort = sample == 0 || sample == 65535
                          ? monitor.ProgressAdvance(n)
                          : ForEachMonitoredUnit(monitor, n, [](int64_t, int64_t) {});
    if (abort) break;
  }
  if (monitor.Abort) throw FloatPlanes::AbortProcessEvent(mask.get());
  return mask;
}

std::unique_ptr<FloatPlanes> ComputeImageMask(const FloatPlanes& image, const SampleScale& scale, int channel,
                                              const MaskLevels& levels, float midtonesBalance) {
  CheckMaskChannel(image, channel);
  const float b = levels.ShadowsLevel[channel], d = levels.HighlightsLevel[channel];
  const float m = midtonesBalance;
  CheckTransform(b, m, d);
  const bool constant = FractionToSample(b) == FractionToSample(d);
  const bool levelsCurve = b != 0.0f || d != 1.0f;
  const bool midtonesCurve = m != 0.5f;
  const double low = b, span = static_cast<double>(d) - static_cast<double>(b), balance = m;
  auto curve = [&](double x) {
    if (constant) return static_cast<double>(b);
    if (levelsCurve) x = x <= low ? 0.0 : x >= d ? 1.0 : (x - low) / span;
    if (midtonesCurve) x = std::clamp((x - balance) / (x <= balance ? 2 * balance : 2 * (1 - balance)) + 0.5, 0.0, 1.0);
    return x;
  };
  auto mask = std::make_unique<FloatPlanes>();
  mask->Allocate(image.Width, image.Height, 1);
  const float* from = image.Data[channel];
  float* to = mask->Data[0];
  const int64_t n = static_cast<int64_t>(image.PlaneSize());
  tbb::parallel_for(tbb::blocked_range<int64_t>(0, n, SampleChunk), [&](const tbb::blocked_range<int64_t>& r) {
    for (int64_t i = r.begin(); i < r.end(); ++i) {
      const float v = from[i];
      to[i] = std::isnan(v) ? 0.0f : static_cast<float>(curve(1.0 - ClampedFraction(scale, v)));
    }
  });
  return mask;
}

void ReportImageMaskProgress(FloatPlanes& mask, int channel, const MaskLevels& levels, float midtonesBalance,
                             const ProgressEvent& event) {
  AssignedEvent assigned(mask, event);
  ReplayPass(mask, InvertingMessage);
  const auto passes = TransformTables(levels.ShadowsLevel[channel], midtonesBalance,
                                      levels.HighlightsLevel[channel], false);
  for (size_t i = 0; i < passes.size(); ++i) ReplayPass(mask, TransformingMessage);
}

std::unique_ptr<FloatPlanes> BuildImageMask(const FloatPlanes& image, const SampleScale& scale, int channel,
                                            const MaskLevels& levels, float midtonesBalance,
                                            const ProgressEvent& event) {
  CheckMaskChannel(image, channel);
  const float b = levels.ShadowsLevel[channel], d = levels.HighlightsLevel[channel];
  std::unique_ptr<FloatPlanes> mask;
  if (!IsFraction(b) || !IsFraction(d) || !(midtonesBalance > 0.0f && midtonesBalance < 1.0f)) {
    // Refused levels: the inverting pass is reported before they are refused, as for 16-bit
    // images.
    mask = std::make_unique<FloatPlanes>();
    mask->Allocate(image.Width, image.Height, 1);
    AssignedEvent assigned(*mask, event);
    ReplayPass(*mask, InvertingMessage);
    CheckTransform(b, midtonesBalance, d);
  }
  EngineArena().execute([&] { mask = ComputeImageMask(image, scale, channel, levels, midtonesBalance); });
  ReportImageMaskProgress(*mask, channel, levels, midtonesBalance, event);
  return mask;
}
