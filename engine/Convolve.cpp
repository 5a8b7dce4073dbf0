#include "engine/Convolve.h"

#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "engine/ConvolveKernel.h"
#include "engine/ConvolvePlan.h"
#include "engine/EngineThreads.h"
#include "engine/MonitoredPipeline.h"
#include "engine/ProtectionMask.h"

using Image = PixelData<unsigned short>;
using namespace zelor::convolve;

namespace {

// Unfiltered rows of the channel being filtered, biased, with zero margins so the window
// needs no bounds tests. Row r lives in slot r mod capacity; a batch copies the rows it will
// overwrite (and the h rows below) before any pixel of it is written, so every window reads
// unfiltered samples while many threads filter the image in place.
class RowHistory {
 public:
  RowHistory(int width, int n, int capacity)
      : width_(width), half_(n / 2), capacity_(capacity),
        rowLength_(static_cast<size_t>(width) + RowSlack(n)),
        storage_(static_cast<size_t>(capacity) * rowLength_, Biased(0)), zeros_(rowLength_, Biased(0)) {}

  void Reset(const unsigned short* plane, int height) {
    plane_ = plane;
    height_ = height;
    copiedUpTo_ = -1;
  }
  int CopiedUpTo() const { return copiedUpTo_; }
  int LastRowFor(int upTo) const { return std::min(upTo, height_ - 1); }
  void CopyRow(int r) {
    int16_t* dst = storage_.data() + static_cast<size_t>(r % capacity_) * rowLength_ + half_;
    const unsigned short* src = plane_ + static_cast<size_t>(r) * width_;
    for (int x = 0; x < width_; ++x) dst[x] = static_cast<int16_t>(src[x] ^ 0x8000u);
  }
  void MarkCopied(int upTo) { copiedUpTo_ = std::max(copiedUpTo_, upTo); }
  /// Puts the unfiltered samples [x0, x1) of row r back into the plane.
  void Restore(unsigned short* plane, int r, int x0, int x1) const {
    const int16_t* src = Row(r) + half_;
    unsigned short* dst = plane + static_cast<size_t>(r) * width_;
    for (int x = x0; x < x1; ++x) dst[x] = static_cast<unsigned short>(static_cast<uint16_t>(src[x]) ^ 0x8000u);
  }
  const int16_t* Row(int r) const {
    if (r < 0 || r >= height_) return zeros_.data();
    return storage_.data() + static_cast<size_t>(r % capacity_) * rowLength_;
  }

 private:
  int width_, half_, capacity_;
  size_t rowLength_;
  std::vector<int16_t> storage_;
  std::vector<int16_t> zeros_;
  const unsigned short* plane_ = nullptr;
  int height_ = 0;
  int copiedUpTo_ = -1;
};

struct MaskSource {
  const Image* Planes = nullptr;  // attached mask, or null
  bool Uniform = false;
  unsigned short UniformValue = 65535;
  const unsigned short* Plane(int channel) const {
    if (!Planes) return nullptr;
    return Planes->NumberOfChannels == 1 ? Planes->Data[0] : Planes->Data[channel];
  }
};

void CheckArguments(const Image& image, const int* weights, int n, const EdgeProtection& p, const MaskSource& mask) {
  if (n < 1 || n % 2 == 0 || n > FilterKernel::MaxSize || weights == nullptr)
    throw std::invalid_argument("Convolve: the kernel side must be odd");
  for (int i = 0; i < n * n; ++i)
    if (weights[i] < 0 || weights[i] > 1000) throw std::invalid_argument("Convolve: kernel weights must lie in 0..1000");
  auto unit = [](float v) { return v >= 0.0f && v <= 1.0f; };
  if (!unit(p.DarkThreshold) || !unit(p.DarkAmount) || !unit(p.BrightThreshold) || !unit(p.BrightAmount))
    throw std::invalid_argument("Convolve: edge protection values must lie in 0..1");
  if (const Image* m = mask.Planes) {
    const bool fits = m->Width == image.Width && m->Height == image.Height && m->Data != nullptr &&
                      (m->NumberOfChannels == 1 || m->NumberOfChannels >= image.NumberOfChannels);
    if (!fits) throw Image::InvalidMask(&image);
  }
}

void ConvolveImpl(Image& image, const int* weights, int n, uint32_t channels, const EdgeProtection& p,
                  const MaskSource& mask) {
  CheckArguments(image, weights, n, p, mask);
  const KernelPlan plan(weights, n);
  if (plan.WeightSum == 0) return;

  const int Td = FractionToSample(p.DarkThreshold);
  const int Tb = FractionToSample(p.BrightThreshold);
  const bool protect = Td < 65535 || Tb < 65535;
  const int W = image.Width, H = image.Height, h = n / 2;
  const int64_t planeUnits = static_cast<int64_t>(W) * H;
  const int64_t total = planeUnits * image.NumberOfChannels;
  ProgressMonitor& monitor = image.Monitor;
  monitor.BeginProgress("Performing convolution", total);

  const std::vector<CentreLimits> limits = protect ? BuildCentreLimits(Td, Tb, p) : std::vector<CentreLimits>{};

  const int64_t vectors = std::max<int64_t>(plan.Vectors(), 1);
  // Chunks of roughly equal work, computed ahead of the progress events; they read only the
  // unfiltered row history, which holds every row an unfinished chunk may need.
  // Small images (a preview region) still get several chunks per worker.
  MonitoredPipeline pipeline(std::clamp<int64_t>(
      std::min((int64_t{1} << 23) / vectors, planeUnits / (8 * static_cast<int64_t>(EngineThreads()))), 256,
      int64_t{1} << 18));
  const int64_t chunkUnits = pipeline.ChunkUnits();
  const int rowsAhead = static_cast<int>(
      std::min<int64_t>((pipeline.Lookahead() + 2) * chunkUnits / std::max(W, 1) + 3, static_cast<int64_t>(H) + 1));
  // Rows are copied into the history in parallel batches of CopyAhead rows beyond what the
  // next chunk needs: copied one chunk at a time by the calling thread alone, they would be
  // the serial part of the pass.
  constexpr int CopyAhead = 32;
  RowHistory history(std::max(W, 1), n, rowsAhead + 2 * h + 1 + CopyAhead);

  SegmentJob base = plan.Job(n, protect ? limits.data() : nullptr);
  base.HasMask = mask.Planes != nullptr || mask.Uniform;
  base.UniformMask = mask.UniformValue;

  // Calls f(y, x0, x1) for the row pieces of the units [p0, p1).
  auto forRows = [W](int64_t p0, int64_t p1, auto&& f) {
    for (int64_t p = p0; p < p1;) {
      const int y = static_cast<int>(p / W);
      const int x0 = static_cast<int>(p - static_cast<int64_t>(y) * W);
      const int x1 = static_cast<int>(std::min<int64_t>(W, x0 + (p1 - p)));
      f(y, x0, x1);
      p += x1 - x0;
    }
  };

  for (int c = 0; c < image.NumberOfChannels; ++c) {
    if (!(channels & (1u << c))) {
      if (monitor.ProgressAdvance(planeUnits)) break;
      continue;
    }
    unsigned short* plane = image.Data[c];
    const unsigned short* maskPlane = mask.Plane(c);
    history.Reset(plane, H);

    const int abort = pipeline.Run(
        monitor, planeUnits,
        [&](int64_t, int64_t, int64_t end) {
          // Rows below every row a running chunk may write: still unfiltered.
          const int needed = history.LastRowFor(static_cast<int>((end - 1) / W) + h);
          if (needed <= history.CopiedUpTo()) return;
          const int from = history.CopiedUpTo() + 1, to = history.LastRowFor(needed + CopyAhead);
          tbb::parallel_for(from, to + 1, [&](int r) { history.CopyRow(r); });
          history.MarkCopied(to);
        },
        [&](int64_t begin, int64_t end) {
          thread_local std::vector<const int16_t*> rows;
          rows.resize(n);
          forRows(begin, end, [&](int y, int x0, int x1) {
            for (int k = 0; k < n; ++k) rows[k] = history.Row(y - h + k);
            SegmentJob job = base;
            job.Rows = rows.data();
            job.MaskRow = maskPlane ? maskPlane + static_cast<size_t>(y) * W : nullptr;
            job.Output = plane + static_cast<size_t>(y) * W;
            job.X0 = x0;
            job.X1 = x1;
            ConvolveSegment(job);
          });
        },
        [&](int64_t begin, int64_t end) {
          forRows(begin, end, [&](int y, int x0, int x1) { history.Restore(plane, y, x0, x1); });
        });
    if (abort) break;
  }
  if (monitor.Abort) throw Image::AbortProcessEvent(&image);
}

}  // namespace

void Convolve(Image& image, const int* weights, int n, uint32_t channels, const EdgeProtection& protection) {
  MaskSource mask;
  mask.Planes = image.Mask;
  ConvolveImpl(image, weights, n, channels, protection, mask);
}

void Convolve(Image& image, const FilterKernel& kernel, uint32_t channels, const EdgeProtection& protection) {
  if (kernel.Size == 0) throw std::invalid_argument("Convolve: the kernel is not built");
  Convolve(image, kernel.Weights.data(), kernel.Size, channels, protection);
}

void ConvolveWithUniformMask(Image& image, const FilterKernel& kernel, uint32_t channels,
                             const EdgeProtection& protection, unsigned short maskValue) {
  if (kernel.Size == 0) throw std::invalid_argument("Convolve: the kernel is not built");
  MaskSource mask;
  mask.Uniform = true;
  mask.UniformValue = maskValue;
  ConvolveImpl(image, kernel.Weights.data(), kernel.Size, channels, protection, mask);
}
