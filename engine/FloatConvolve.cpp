/*
 * Filters float image planes in place with an n x n kernel, one channel after another. The public
 * functions all end in ConvolveWithOutside, which settles where the mask comes from and hands over
 * to ConvolveImpl. That checks the arguments before it touches a sample, fills a job template
 * shared by every row, and then, for each selected channel, copies the plane with margins and lets
 * a pipeline run chunks of it in parallel. Workers read neighbours from the copy and write to the
 * plane, so the copy must be complete before the first chunk starts and stay unchanged until the
 * channel is done.
 */
#include "engine/FloatConvolve.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/ChannelSet.h"
#include "engine/FloatConvolveKernel.h"
#include "engine/MonitoredPipeline.h"
#include "engine/ParallelSamples.h"

using FloatPlanes = PixelData<float>;
using namespace zelor::convolve;

namespace {

// The unfiltered samples of one plane with margins of h samples on every side holding the
// value outside the image (0 or NaN), so the window needs no bounds tests. Filled by the
// workers row by row; the pass reads only this copy, so the plane can be written in place,
// and an abort puts the samples done ahead back from it.
class PaddedPlane {
 public:
  // The storage starts uninitialised, so Fill has to run before Row or Samples is read. n is odd,
  // which makes height + 2 * half_ rows exactly enough for the windows of the first and last image
  // rows.
  PaddedPlane(int width, int height, int n)
      : width_(width), height_(height), half_(n / 2),
        rowLength_(static_cast<size_t>(width) + FloatRowSlack(n)),
        storage_(new float[rowLength_ * static_cast<size_t>(height + 2 * half_)]) {}

  void Fill(const float* plane, float outside) {
    const int rows = height_ + 2 * half_;
    ForEachSample(0, rows, [&](int64_t r) {
      float* dst = storage_.get() + static_cast<size_t>(r) * rowLength_;
      // r counts padded rows, y image rows: with n = 5 the padded rows 0 and 1 are y = -2 and -1
      // and hold only the outside value, and row 2 is image row 0.
      const int y = static_cast<int>(r) - half_;
      if (y < 0 || y >= height_) {
        std::fill_n(dst, rowLength_, outside);
        return;
      }
      std::fill_n(dst, half_, outside);
      std::memcpy(dst + half_, plane + static_cast<size_t>(y) * width_, sizeof(float) * width_);
      // Fills to the end of the allocated row, not just the right margin, so that reads running
      // into the slack meet the outside value too.
      std::fill(dst + half_ + width_, dst + rowLength_, outside);
    });
  }
  /// Window row k (0 .. n-1) of image row y.
  const float* Row(int y, int k) const {
    // Window row k lies at image row y - half_ + k, and the top margin adds half_ again, so the
    // two cancel. Column 0 of the result is half_ samples left of the image, which lets a tap's
    // column be added to x directly.
    return storage_.get() + static_cast<size_t>(y + k) * rowLength_;
  }
  /// The unfiltered samples [x0, x1) of row y.
  const float* Samples(int y) const { return Row(y, half_) + half_; }

 private:
  int width_, height_, half_;
  size_t rowLength_;
  std::unique_ptr<float[]> storage_;
};

// Planes and Uniform are not set together; with neither set the pass is unmasked.
struct FloatMaskSource {
  const FloatPlanes* Planes = nullptr;  // attached mask, or null
  bool Uniform = false;
  float UniformValue = 1.0f;
  const float* Plane(int channel) const {
    if (!Planes) return nullptr;
    // A one-channel mask serves every image channel.
    return Planes->NumberOfChannels == 1 ? Planes->Data[0] : Planes->Data[channel];
  }
};

void CheckArguments(const FloatPlanes& image, const FilterKernel& kernel, const EdgeProtection& p,
                    const SampleScale& scale, const FloatMaskSource& mask) {
  const int n = kernel.Size;
  if (n < 1 || n % 2 == 0 || n > FilterKernel::MaxSize ||
      kernel.Weights.size() != static_cast<size_t>(n) * n)
    throw std::invalid_argument("Convolve: the kernel is not built");
  for (int w : kernel.Weights)
    if (w < 0 || w > 1000) throw std::invalid_argument("Convolve: kernel weights must lie in 0..1000");
  // NaN fails both comparisons and is therefore refused as well.
  auto unit = [](float v) { return v >= 0.0f && v <= 1.0f; };
  if (!unit(p.DarkThreshold) || !unit(p.DarkAmount) || !unit(p.BrightThreshold) || !unit(p.BrightAmount))
    throw std::invalid_argument("Convolve: edge protection values must lie in 0..1");
  const double span = scale.Span();
  // The span is tested apart from its ends because the difference of two finite values can still
  // overflow.
  if (!std::isfinite(scale.Lo) || !std::isfinite(scale.Hi) || !(span > 0.0) || !std::isfinite(span))
    throw std::invalid_argument("Convolve: the scale's span must be finite and positive");
  if (const FloatPlanes* m = mask.Planes) {
    const bool fits = m->Width == image.Width && m->Height == image.Height && m->Data != nullptr &&
                      (m->NumberOfChannels == 1 || m->NumberOfChannels >= image.NumberOfChannels);
    if (!fits) throw FloatPlanes::InvalidMask(&image);
  }
}

// Turns the relative thresholds into sample units. With Lo = 0, Hi = 1000, DarkThreshold 0.25 and
// DarkAmount 0.75, Td is 250 and DarkFactor 0.25; a centre of 100 then has D = 350, and neighbours
// from 350 up read 87.5.
FloatProtection ProtectionOf(const EdgeProtection& p, const SampleScale& scale) {
  FloatProtection f;
  // Both thresholds at 1.0: no side is tested at all, as in the 16-bit pass.
  f.Active = p.DarkThreshold < 1.0f || p.BrightThreshold < 1.0f;
  const double span = scale.Span();
  f.Lo = static_cast<float>(scale.Lo);
  f.Hi = static_cast<float>(scale.Hi);
  f.Td = static_cast<float>(static_cast<double>(p.DarkThreshold) * span);
  f.Tb = static_cast<float>(static_cast<double>(p.BrightThreshold) * span);
  f.DarkFactor = 1.0f - p.DarkAmount;
  f.BrightAmount = p.BrightAmount;
  return f;
}

void ConvolveImpl(FloatPlanes& image, const FilterKernel& kernel, uint32_t channels,
                  const EdgeProtection& protection, const SampleScale& scale,
                  const FloatMaskSource& mask, float outside) {
  CheckArguments(image, kernel, protection, scale, mask);
  const int n = kernel.Size, h = n / 2;
  std::vector<FloatTap> taps;
  // Summed in float, in tap order. A large kernel can pass 2^24, where additions may round, so
  // another order could give a slightly different divisor.
  float weightSum = 0.0f;
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      if (const int w = kernel.At(k, j); w != 0) {
        taps.push_back({k, j, static_cast<float>(w)});
        weightSum = weightSum + static_cast<float>(w);
      }
  // An all-zero kernel leaves before any progress is announced; going on would mean dividing by a
  // zero weight sum.
  if (taps.empty()) return;

  const int W = image.Width, H = image.Height;
  const int64_t planeUnits = static_cast<int64_t>(W) * H;
  ProgressMonitor& monitor = image.Monitor;
  // The total includes channels that are not selected; the loop advances past those by a whole
  // plane so that the count still adds up.
  monitor.BeginProgress("Performing convolution", planeUnits * image.NumberOfChannels);

  FloatSegmentJob base{};
  base.Half = h;
  base.Taps = taps.data();
  base.TapCount = static_cast<int>(taps.size());
  base.WeightSum = weightSum;
  base.Protection = ProtectionOf(protection, scale);
  base.HasMask = mask.Planes != nullptr || mask.Uniform;
  base.UniformMask = mask.UniformValue;

  const int64_t tapCount = std::max<int64_t>(static_cast<int64_t>(taps.size()), 1);
  // Takes the smaller of a work limit and an eighth of each thread's share, within 256..262144.
  // For 25 taps, 12,000,000 pixels and 8 threads that is min(167772, 187500) = 167772.
  MonitoredPipeline pipeline(std::clamp<int64_t>(
      std::min((int64_t{1} << 22) / tapCount, planeUnits / (8 * static_cast<int64_t>(EngineThreads()))), 256,
      int64_t{1} << 18));

  // Padded columns of one row's window extremes, as the kernel indexes them.
  const size_t extremesStride = static_cast<size_t>(W) + FloatExtremesReach(n);
  std::unique_ptr<PaddedPlane> padded;
  for (int c = 0; c < image.NumberOfChannels; ++c) {
    if (!ChannelSelected(channels, c)) {
      if (monitor.ProgressAdvance(planeUnits)) break;
      continue;
    }
    // Allocated at the first selected channel and refilled for each later one.
    if (!padded) padded = std::make_unique<PaddedPlane>(W, H, n);
    padded->Fill(image.Data[c], outside);
    float* plane = image.Data[c];
    const float* maskPlane = mask.Plane(c);

    // Calls f(y, x0, x1) for the row pieces of the units [u0, u1).
    auto forRows = [&](int64_t u0, int64_t u1, auto&& f) {
      // Splits at row ends: with W = 100, units 250..420 become row 2 columns 50..100, row 3
      // columns 0..100 and row 4 columns 0..20.
      for (int64_t u = u0; u < u1;) {
        const int y = static_cast<int>(u / W);
        const int x0 = static_cast<int>(u - static_cast<int64_t>(y) * W);
        const int x1 = static_cast<int>(std::min<int64_t>(W, x0 + (u1 - u)));
        f(y, x0, x1);
        u += x1 - x0;
      }
    };
    const int abort = pipeline.Run(
        monitor, planeUnits, [](int64_t, int64_t, int64_t) {},
        [&](int64_t begin, int64_t end) {
          // The row pieces of the chunk in blocks of up to n rows: row b of a block reads
          // window rows b .. b + n - 1 of the block's rows, and the extremes the substitution
          // test needs are computed for the whole block at once (the windows of
          // neighbouring rows share all but one row).
          struct Piece {
            int y, x0, x1;
          };
          // Kept per worker to save allocations between chunks. The contents hold only for the
          // current block, so nothing in this loop may start another chunk on the same thread.
          thread_local std::vector<Piece> pieces;
          thread_local std::vector<const float*> rows;
          thread_local std::vector<float> extremes;
          pieces.clear();
          forRows(begin, end, [&](int y, int x0, int x1) { pieces.push_back({y, x0, x1}); });
          for (size_t blockBegin = 0; blockBegin < pieces.size();) {
            const size_t blockEnd = std::min(pieces.size(), blockBegin + static_cast<size_t>(n));
            // Pieces of a chunk lie on consecutive rows, one per row, so piece b of the block is
            // on row y0 + b. With n = 5 and B = 3, seven row pointers cover all three windows.
            const int y0 = pieces[blockBegin].y;
            const int B = static_cast<int>(blockEnd - blockBegin);
            rows.resize(static_cast<size_t>(n + B - 1));
            for (int k = 0; k < n + B - 1; ++k) rows[k] = padded->Row(y0, k);
            const float* low = nullptr;
            const float* high = nullptr;
            if (base.Protection.Active) {
              if (extremes.size() < 2 * static_cast<size_t>(B) * extremesStride)
                extremes.resize(2 * static_cast<size_t>(B) * extremesStride);
              FloatExtremesJob block{};
              block.Rows = rows.data();
              block.WindowRows = n;
              block.BlockRows = B;
              // Starts as an empty range that the loop below widens to the union of the pieces'
              // columns, since the first and last piece may cover only part of their row.
              block.X0 = W;
              block.X1 = 0;
              block.Low = extremes.data();
              block.High = extremes.data() + static_cast<size_t>(B) * extremesStride;
              block.Stride = extremesStride;
              for (size_t i = blockBegin; i < blockEnd; ++i) {
                block.X0 = std::min(block.X0, pieces[i].x0);
                block.X1 = std::max(block.X1, pieces[i].x1);
              }
              FloatWindowExtremes(block);
              low = block.Low;
              high = block.High;
            }
            for (int b = 0; b < B; ++b) {
              const Piece& piece = pieces[blockBegin + b];
              FloatSegmentJob job = base;
              job.Rows = rows.data() + b;
              job.MaskRow = maskPlane ? maskPlane + static_cast<size_t>(piece.y) * W : nullptr;
              job.Output = plane + static_cast<size_t>(piece.y) * W;
              job.X0 = piece.x0;
              job.X1 = piece.x1;
              // Without protection the extremes are neither computed nor read by the kernel.
              if (low) {
                job.Low = low + b * extremesStride;
                job.High = high + b * extremesStride;
              }
              ConvolveFloatSegment(job);
            }
            blockBegin = blockEnd;
          }
        },
        [&](int64_t begin, int64_t end) {
          forRows(begin, end, [&](int y, int x0, int x1) {
            // Restores only the columns of this range, as the rest of the row may belong to
            // another chunk.
            std::memcpy(plane + static_cast<size_t>(y) * W + x0, padded->Samples(y) + x0,
                        sizeof(float) * (x1 - x0));
          });
        });
    if (abort) break;
  }
  // Both early exits of the channel loop arrive here, so the abort is thrown once, after the
  // pipeline has returned.
  if (monitor.Abort) throw FloatPlanes::AbortProcessEvent(&image);
}

float ClampedMask(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }  // NaN -> 0

}  // namespace

void Convolve(FloatPlanes& image, const FilterKernel& kernel, uint32_t channels,
              const EdgeProtection& protection, const SampleScale& scale) {
  ConvolveWithOutside(image, kernel, channels, protection, scale, nullptr, 0.0f);
}

void ConvolveWithUniformMask(FloatPlanes& image, const FilterKernel& kernel, uint32_t channels,
                             const EdgeProtection& protection, const SampleScale& scale,
                             float maskValue) {
  ConvolveWithOutside(image, kernel, channels, protection, scale, &maskValue, 0.0f);
}

void ConvolveWithOutside(FloatPlanes& image, const FilterKernel& kernel, uint32_t channels,
                         const EdgeProtection& protection, const SampleScale& scale,
                         const float* uniformMask, float outside) {
  if (kernel.Size == 0) throw std::invalid_argument("Convolve: the kernel is not built");
  FloatMaskSource mask;
  // A given uniform value wins over an attached mask. Otherwise image.Mask is taken as it is, and
  // null means no mask.
  if (uniformMask) {
    mask.Uniform = true;
    mask.UniformValue = ClampedMask(*uniformMask);
  } else {
    mask.Planes = image.Mask;
  }
  ConvolveImpl(image, kernel, channels, protection, scale, mask, outside);
}
