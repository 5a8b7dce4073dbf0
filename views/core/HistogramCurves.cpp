/*
 * Counts an image's samples into 256 bins per channel, scales them for drawing, and converts
 * between levels and pixels of a paint box. Both entry points end in the overload that takes
 * by-value counts, which writes the channel count last, so a set with a nonzero count is complete.
 * The curve functions need only the scaled bins.
 */
#include "views/core/HistogramCurves.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/AssignedEvent.h"
#include "engine/Histogram.h"

void ComputeHistograms(PixelData<unsigned short>& image, HistogramSet& set) {
  SampleValueCounts valueCounts;
  ComputeHistograms(image, set, valueCounts);
}

void ComputeHistograms(PixelData<unsigned short>& image, HistogramSet& set,
                       SampleValueCounts& valueCounts) {
  const int channels = image.NumberOfChannels;
  // Emptied before anything can throw: the arrays may still hold an older image, and only this
  // zero marks them as not valid.
  set.Channels = 0;
  if (channels != 1 && channels != 3)
    throw std::invalid_argument("histograms need an image of 1 or 3 channels");
  std::array<int, 3> peaks{};
  std::vector<int> counts(256);
  for (int c = 0; c < channels; ++c) {
    // Throws on abort, the set still empty.
    peaks[c] = HistogramOfCounts(valueCounts.Of(image, c), counts.data(), 256);
    std::vector<float>& bins = set.Histograms[c];
    bins.resize(256);
    // A channel always has samples, so its peak is at least 1; guard anyway against 0 / 0.
    const float peak = static_cast<float>(std::max(peaks[c], 1));
    for (int j = 0; j < 256; ++j) bins[j] = static_cast<float>(counts[j]) / peak;
  }
  // Peaks of 200, 100 and 50 give relative peaks of 1, 0.5 and 0.25.
  const int largest = std::max(1, *std::max_element(peaks.begin(), peaks.begin() + channels));
  for (int c = 0; c < 3; ++c)
    set.RelativePeaks[c] = c < channels ? static_cast<float>(peaks[c]) / static_cast<float>(largest) : 0.0f;
  set.Channels = channels;
}

void ComputeHistograms(PixelData<unsigned short>& rendition, PixelData<float>& floats,
                       const SampleScale& scale, HistogramSet& set) {
  set.Channels = 0;
  SampleValueCounts counts;
  // Counted first, so that the call below finds these channels' counts and bins them instead of
  // the rendition's own samples.
  for (int c = 0; c < floats.NumberOfChannels && c < 3; ++c) counts.Of(floats, scale, c);
  ComputeHistograms(rendition, set, counts);
}

int HistogramX(int level, int width) {
  return static_cast<int>(std::round(static_cast<double>(level) * width / 255.0));
}

int HistogramY(float value, float peak, int height) {
  const float relative = peak * value;
  return static_cast<int>(std::round((1.0f - relative) * static_cast<float>(height)));
}

int HistogramLevel(int x, int width) {
  if (width <= 0) return 0;
  // Column 50 of 100 gives 127.5, rounded to level 128.
  const float level = std::round(static_cast<float>(x) * 255.0f / static_cast<float>(width));
  return std::clamp(static_cast<int>(level), 0, 255);
}

std::vector<CurvePoint> HistogramCurve(const std::vector<float>& histogram, float peak, int width,
                                       int height) {
  std::vector<CurvePoint> points;
  // Level 0 has X 0, so its point never equals this start value.
  CurvePoint previous{-1, -1};
  const int levels = std::min<int>(256, static_cast<int>(histogram.size()));
  for (int j = 0; j < levels; ++j) {
    const CurvePoint point{HistogramX(j, width), HistogramY(histogram[j], peak, height)};
    if (point == previous) continue;
    points.push_back(point);
    previous = point;
  }
  return points;
}
