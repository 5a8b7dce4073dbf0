/*
 * Filters an image with non-local means by cutting it into chunks of rows and each chunk into
 * tiles. For each tile, Run copies the samples with a margin into a thread's own scratch planes,
 * once as they are and once mapped through the channel's stabiliser. It seeds the sums with the
 * sample's own value and lets AccumulateTile add the weighted candidates. The quotient of the two
 * sums goes to a separate result image, so tiles read only unfiltered input and their order does
 * not matter. The result replaces the image's planes after the last chunk, and an abort throws
 * before that.
 */
#include "engine/PatchDenoise.h"

#include <oneapi/tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <type_traits>

#include "engine/MonitoredPipeline.h"
#include "engine/PatchDenoiseKernel.h"
#include "image/Rounding.h"

namespace {

using zelor::patch::RowSlack;

// Rows of one unit of work, and columns of the tiles they are cut into: the tile's padded
// planes, squares and sums (some 100 KB for RGB) stay in the core's cache through the many
// offsets of the search window.
constexpr int ChunkRows = 16;
constexpr int TileCols = 256;

constexpr float Missing = std::numeric_limits<float>::quiet_NaN();

// The working memory of one thread.
struct Scratch {
  // Buffers are sized once for the largest tile and reused from tile to tile, so a tile must
  // overwrite whatever it reads.
  std::vector<float> Padded, Guide, Weights, Squares, Counts, ColumnSquares, ColumnCounts, Num, Den;
};

template <class T>
float ToFloat(T v) {
  return static_cast<float>(v);
}

// A float passes through unchanged, which lets NaN mark a missing sample in the result. The
// integer branch never meets NaN, because a 16-bit sample converted to float is always a number.
template <class T>
T FromFloat(float v) {
  if constexpr (std::is_same_v<T, float>) {
    return v;
  } else {
    // The weighted mean of 16-bit samples stays within their range; rounding half up.
    return static_cast<T>(std::clamp<int64_t>(RoundHalfUp(v), 0, 65535));
  }
}

}  // namespace

// Curves take precedence over Noise. The list sizes are not checked here: a list must hold one
// entry, shared by all channels, or at least `channels` entries.
std::vector<NoiseStabiliser> Stabilisers(const PatchParameters& p, int channels, const SampleScale& scale) {
  std::vector<NoiseStabiliser> stabilisers;
  for (int c = 0; c < channels; ++c) {
    if (!p.Curves.empty()) {
      stabilisers.emplace_back(p.Curves[p.Curves.size() == 1 ? 0 : c], scale);
    } else {
      // A channel without measured noise compares as one of a very small noise: only
      // patches equal to its own count.
      const double sigma = p.Noise[p.Noise.size() == 1 ? 0 : c];
      // A curve of a single point expresses a constant deviation, so both cases go through the
      // same stabiliser type.
      stabilisers.emplace_back(NoiseCurve{{0.0}, {sigma}}, scale);
    }
  }
  return stabilisers;
}

namespace {

template <class T>
void Run(PixelData<T>& image, const PatchParameters& p, const SampleScale& scale) {
  if (!PatchParametersWithinRanges(p))
    throw std::invalid_argument("PatchDenoise: parameters out of range");
  const int channels = image.NumberOfChannels;
  if (p.Noise.size() != 1 && p.Noise.size() != static_cast<size_t>(channels))
    throw std::invalid_argument("PatchDenoise: one noise deviation, or one per channel");
  if (image.Empty() || image.Width <= 0 || image.Height <= 0) return;

  if (!p.Curves.empty() && p.Curves.size() != 1 && p.Curves.size() != static_cast<size_t>(channels))
    throw std::invalid_argument("PatchDenoise: one noise curve, or one per channel");
  const std::vector<NoiseStabiliser> stabilisers = Stabilisers(p, channels, scale);
  const int W = image.Width, H = image.Height, P = p.PatchRadius, R = p.SearchRadius;
  // A candidate lies up to R pixels away and its patch reaches P further. With R = 5 and P = 1 a
  // tile needs 6 extra pixels on every side.
  const int margin = R + P;
  const int tileCols = std::min(W, TileCols);
  // The strides follow the minimum sizes given in TileJob, with RowSlack for whole vectors running
  // past a row's end. For a tile of 256 columns, R = 5 and P = 1, this one is 256 + 12 + 5 + 32 =
  // 305.
  const ptrdiff_t stride = tileCols + 2 * margin + R + RowSlack;
  const int paddedRows = ChunkRows + 2 * margin;
  const ptrdiff_t squaresStride = tileCols + 2 * R + 2 * P + RowSlack;
  const ptrdiff_t weightsStride = tileCols + R + RowSlack;
  const ptrdiff_t accStride = tileCols + RowSlack;

  PixelData<T> result;
  result.Allocate(W, H, channels);

  tbb::enumerable_thread_specific<Scratch> scratches([&] {
    Scratch s;
    s.Padded.resize(static_cast<size_t>(channels) * paddedRows * stride);
    s.Guide.resize(s.Padded.size());
    // The kernel works each offset for the tile and for the tile shifted by up to R rows, hence R
    // more rows here and in Weights. The patch adds P rows above and below.
    s.Squares.resize(static_cast<size_t>(ChunkRows + R + 2 * P) * squaresStride);
    s.Weights.resize(static_cast<size_t>(ChunkRows + R) * weightsStride);
    s.Counts.resize(s.Squares.size());
    s.ColumnSquares.resize(squaresStride);
    s.ColumnCounts.resize(squaresStride);
    s.Num.resize(static_cast<size_t>(channels) * ChunkRows * accStride);
    s.Den.resize(s.Num.size());
    return s;
  });

  // Handles image rows begin to end - 1. The scratch has room for ChunkRows of them, so a longer
  // range would overrun it.
  auto work = [&](int64_t begin, int64_t end) {
    Scratch& s = scratches.local();
    const int top = static_cast<int>(begin), rows = static_cast<int>(end - begin);
    std::vector<const float*> padded(channels), guide(channels);
    std::vector<float*> num(channels), den(channels);
    for (int c = 0; c < channels; ++c) {
      padded[c] = s.Padded.data() + static_cast<size_t>(c) * paddedRows * stride;
      guide[c] = s.Guide.data() + static_cast<size_t>(c) * paddedRows * stride;
      num[c] = s.Num.data() + static_cast<size_t>(c) * ChunkRows * accStride;
      den[c] = s.Den.data() + static_cast<size_t>(c) * ChunkRows * accStride;
    }
    // The last tile may be narrower: a width of 600 gives tiles of 256, 256 and 88 columns.
    for (int left = 0; left < W; left += tileCols) {
      const int cols = std::min(tileCols, W - left);
      for (int c = 0; c < channels; ++c) {
        float* plane = s.Padded.data() + static_cast<size_t>(c) * paddedRows * stride;
        float* guidePlane = s.Guide.data() + static_cast<size_t>(c) * paddedRows * stride;
        for (int a = 0; a < rows + 2 * margin; ++a) {
          float* row = plane + a * stride;
          float* guideRow = guidePlane + a * stride;
          // Clears the previous tile's samples, slack included. Rows and columns outside the image
          // keep this NaN, which is how the kernel recognises them as missing.
          std::fill(row, row + stride, Missing);
          std::fill(guideRow, guideRow + stride, Missing);
          const int y = top - margin + a;
          if (y < 0 || y >= H) continue;
          const T* src = image.Data[c] + static_cast<size_t>(y) * W;
          const int x0 = std::max(0, left - margin), x1 = std::min(W, left + cols + margin);
          for (int x = x0; x < x1; ++x) {
            const float v = ToFloat(src[x]);
            // Padded column 0 is image column left - margin, so at left = 0 and margin = 6 the
            // image's column 0 lands in column 6.
            row[x - (left - margin)] = v;
            guideRow[x - (left - margin)] = stabilisers[c].Map(v);
          }
        }
        // The sample's own share.
        for (int i = 0; i < rows; ++i) {
          const float* centre = plane + (i + margin) * stride + margin;
          for (int j = 0; j < cols; ++j) {
            const bool present = !std::isnan(centre[j]);
            num[c][i * accStride + j] = present ? centre[j] : 0.0f;
            // Starting from weight 1 keeps the divisor of a present sample at 1 or more, even when
            // no candidate gets any weight.
            den[c][i * accStride + j] = present ? 1.0f : 0.0f;
          }
        }
      }
      // A tile whose window reaches no missing sample, nor beyond the image, counts no pairs.
      bool complete = top - margin >= 0 && top + rows + margin <= H && left - margin >= 0 &&
                      left + cols + margin <= W;
      // Only the samples are scanned, not the slack behind them, which is always NaN. The margin
      // is at least 2, so tiles on the image's border fail the test above and skip this scan.
      for (int c = 0; c < channels && complete; ++c)
        for (int a = 0; a < rows + 2 * margin && complete; ++a) {
          const float* row = padded[c] + a * stride;
          for (int x = 0; x < cols + 2 * margin; ++x)
            if (std::isnan(row[x])) {
              complete = false;
              break;
            }
        }
      zelor::patch::TileJob job;
      job.Complete = complete;
      job.Channels = channels;
      job.Padded = padded.data();
      job.Guide = guide.data();
      job.Stride = stride;
      job.Rows = rows;
      job.Cols = cols;
      job.PatchRadius = P;
      job.SearchRadius = R;
      // With Smoothing 0.5 this is 4, so at Offset 2 a patch distance of 2.5 gives the weight
      // exp(-0.5 * 4), about 0.14.
      job.InverseSmoothing2 = 1.0f / (p.Smoothing * p.Smoothing);
      job.Offset = p.Offset;
      job.Squares = s.Squares.data();
      job.Counts = s.Counts.data();
      job.ColumnSquares = s.ColumnSquares.data();
      job.ColumnCounts = s.ColumnCounts.data();
      job.SquaresStride = squaresStride;
      job.Weights = s.Weights.data();
      job.WeightsStride = weightsStride;
      job.Num = num.data();
      job.Den = den.data();
      job.AccStride = accStride;
      zelor::patch::AccumulateTile(job);
      for (int c = 0; c < channels; ++c) {
        const float* plane = padded[c];
        for (int i = 0; i < rows; ++i) {
          const float* centre = plane + (i + margin) * stride + margin;
          // Chunks cover separate rows of the result, so threads write here without locking.
          T* out = result.Data[c] + static_cast<size_t>(top + i) * W + left;
          for (int j = 0; j < cols; ++j)
            out[j] = std::isnan(centre[j]) ? FromFloat<T>(Missing)
                                           : FromFloat<T>(num[c][i * accStride + j] / den[c][i * accStride + j]);
        }
      }
    }
  };

  ProgressMonitor& monitor = image.Monitor;
  monitor.BeginProgress("Comparing patches", H);
  MonitoredPipeline pipeline(ChunkRows);
  // Results go to their own planes, so nothing done ahead of an abort needs undoing.
  const int abort = pipeline.Run(
      monitor, H, [](int64_t, int64_t, int64_t) {}, work, [](int64_t, int64_t) {});
  if (abort) throw typename PixelData<T>::AbortProcessEvent(&image);
  // Has to wait for every chunk, since each one also reads margin rows belonging to its
  // neighbours.
  image.AdoptPlanes(result);
}

}  // namespace

bool PatchParametersWithinRanges(const PatchParameters& p) {
  if (p.PatchRadius < 1 || p.PatchRadius > 3) return false;
  if (p.SearchRadius < 1 || p.SearchRadius > 15) return false;
  // Written as a negated range test so that NaN, for which every comparison is false, is rejected
  // too.
  if (!(p.Smoothing >= 0.05f && p.Smoothing <= 10.0f)) return false;
  if (!(p.Offset >= 0.0f && p.Offset <= 2.0f)) return false;
  // Noise needs an entry even when curves are given and take its place.
  if (p.Noise.empty()) return false;
  for (double n : p.Noise)
    if (!(n >= 0 && n <= 1)) return false;
  for (const NoiseCurve& curve : p.Curves) {
    if (curve.Levels.empty() || curve.Levels.size() != curve.Deviations.size()) return false;
    for (size_t i = 0; i < curve.Levels.size(); ++i) {
      if (!std::isfinite(curve.Levels[i]) || !(curve.Deviations[i] >= 0 && curve.Deviations[i] <= 1)) return false;
      // Equal levels are refused as well as descending ones; the first point has no predecessor to
      // compare with.
      if (i > 0 && !(curve.Levels[i] > curve.Levels[i - 1])) return false;
    }
  }
  return true;
}

// Curves are summarised by their point counts alone, so different curves of equal length give the
// same text.
std::string PatchParametersText(const PatchParameters& p) {
  std::ostringstream text;
  text << "patch radius " << p.PatchRadius << ", search radius " << p.SearchRadius
       << ", smoothing " << p.Smoothing << ", offset " << p.Offset << ", noise";
  for (size_t c = 0; c < p.Noise.size(); ++c) text << " " << p.Noise[c];
  if (!p.Curves.empty()) {
    text << ", noise curves of";
    for (const NoiseCurve& curve : p.Curves) text << " " << curve.Levels.size();
    text << " points";
  }
  return text.str();
}

void PatchDenoise(PixelData<float>& image, const PatchParameters& parameters,
                  const SampleScale& scale) {
  Run(image, parameters, scale);
}

void PatchDenoise(PixelData<unsigned short>& image, const PatchParameters& parameters) {
  Run(image, parameters, SampleScale{});
}
