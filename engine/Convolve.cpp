#include "engine/Convolve.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/ChannelSet.h"
#include "engine/ConvolveKernel.h"
#include "engine/ConvolvePlan.h"
#include "engine/EngineArena.h"
#include "engine/MonitoredPipeline.h"
#include "engine/ProtectionMask.h"
#include "engine/RowHistory.h"

using Image = PixelData<unsigned short>;
using namespace zelor::convolve;

namespace {

// Samples biased to signed 16 bits, as the kernel reads them.
struct BiasedSamples {
  static int16_t ToStored(unsigned short v) { return static_cast<int16_t>(v ^ 0x8000u); }
  static unsigned short FromStored(int16_t v) {
    return static_cast<unsigned short>(static_cast<uint16_t>(v) ^ 0x8000u);
  }
};
using RowHistory = zelor::convolve::RowHistory<int16_t, unsigned short, BiasedSamples>;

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

  // Built by all workers: one thread took a few tenths of a millisecond, a few percent of a
  // whole pass on all cores.
  std::vector<CentreLimits> limits;
  if (protect) EngineArena().execute([&] { limits = BuildCentreLimits(Td, Tb, p); });

  // Ring columns of one row's window extremes, as the kernel indexes them.
  const size_t extremesStride = static_cast<size_t>(W) + ExtremesReach(n);
  // For a block of B rows that takes about n + 2B row operations instead of B x (n - 1): for
  // the smallest kernels the kernel's own extremes of each segment cost less.
  const bool blockExtremes = protect && n >= 7;
  const int64_t vectors = std::max<int64_t>(plan.Vectors(), 1);
  // Chunks of roughly equal work, computed ahead of the progress events; they read only the
  // unfiltered row history, which holds every row an unfinished chunk may need.
  // Small images (a preview region) still get several chunks per worker.
  MonitoredPipeline pipeline(std::clamp<int64_t>(
      std::min((int64_t{1} << 23) / vectors, planeUnits / (8 * static_cast<int64_t>(EngineThreads()))), 256,
      int64_t{1} << 18));
  const int64_t chunkUnits = pipeline.ChunkUnits();
  const int64_t lookahead = pipeline.Lookahead();

  SegmentJob base = plan.Job(n, protect ? limits.data() : nullptr);
  base.HasMask = mask.Planes != nullptr || mask.Uniform;
  base.UniformMask = mask.UniformValue;

  // One pipeline for each run of consecutive selected channels: the units of its planes
  // follow each other, so the chunks of the next plane start while the last ones of the
  // plane before are still running instead of every worker waiting for the slowest chunk
  // at each plane's end. The event calls are those of one pass per channel: nothing
  // happens between the planes of a run.
  for (int c = 0; c < image.NumberOfChannels;) {
    if (!ChannelSelected(channels, c)) {
      if (monitor.ProgressAdvance(planeUnits)) break;
      ++c;
      continue;
    }
    const int firstChannel = c;
    while (c < image.NumberOfChannels && ChannelSelected(channels, c)) ++c;
    const int planes = c - firstChannel;
    const int64_t units = planeUnits * planes;
    const bool parallel = pipeline.Parallel(units);

    // Rows are copied into the history by the chunks that need them, just before they
    // read them (RowHistory::Ensure). Copied `lookahead` chunks ahead of their readers, all
    // the rows of the first chunks were copied before the first chunk could start (a burst
    // of a third of a plane at every pass on many cores), and every row was read again long
    // after it had left the cache; a row copied by its reader or a neighbouring chunk is
    // read from the cache, and the history holds half as many rows.
    // Live rows: from the oldest unfinished chunk (h rows above it) to the newest chunk
    // handed out (h rows below it), at most `lookahead` chunks apart.
    const int64_t liveChunks = parallel ? lookahead + 2 : 2;
    RowHistory history(W, H, n,
                       std::min<int64_t>(liveChunks * chunkUnits / std::max(W, 1) + 2 * h + 4,
                                         static_cast<int64_t>(H) * planes),
                       static_cast<size_t>(W) + RowSlack(n), Biased(0));
    for (int s = 0; s < planes; ++s) history.AddPlane(image.Data[firstChannel + s]);

    // Calls f(plane, y, x0, x1) for the row pieces of the units [u0, u1).
    auto forRows = [&](int64_t u0, int64_t u1, auto&& f) {
      for (int64_t u = u0; u < u1;) {
        const int s = static_cast<int>(u / planeUnits);
        const int64_t p = u - s * planeUnits;
        const int y = static_cast<int>(p / W);
        const int x0 = static_cast<int>(p - static_cast<int64_t>(y) * W);
        const int x1 = static_cast<int>(std::min<int64_t>(W, x0 + (u1 - u)));
        f(s, y, x0, x1);
        u += x1 - x0;
      }
    };

    const int abort = pipeline.Run(
        monitor, units, [](int64_t, int64_t, int64_t) {},
        [&](int64_t begin, int64_t end) {
          // The row pieces of the chunk in blocks of up to n rows of one plane: row b of a
          // block reads window rows b .. b + n - 1 of the block's rows, and the extremes the
          // substitution test needs are computed for the whole block at once (the windows of
          // neighbouring rows share all but one row; per segment they were a few percent of
          // the pass).
          struct Piece {
            int s, y, x0, x1;
          };
          thread_local std::vector<Piece> pieces;
          thread_local std::vector<const int16_t*> rows;
          thread_local std::vector<int16_t> extremes;
          pieces.clear();
          forRows(begin, end, [&](int s, int y, int x0, int x1) {
            pieces.push_back({s, y, x0, x1});
          });
          for (size_t blockBegin = 0; blockBegin < pieces.size();) {
            size_t blockEnd = blockBegin + 1;
            while (blockEnd < pieces.size() && pieces[blockEnd].s == pieces[blockBegin].s &&
                   static_cast<int>(blockEnd - blockBegin) < n)
              ++blockEnd;
            const int s = pieces[blockBegin].s, y0 = pieces[blockBegin].y;
            const int B = static_cast<int>(blockEnd - blockBegin);
            history.Ensure(static_cast<int64_t>(s) * H + std::max(0, y0 - h),
                           static_cast<int64_t>(s) * H + std::min(H - 1, y0 + B - 1 + h));
            rows.resize(static_cast<size_t>(n + B - 1));
            for (int k = 0; k < n + B - 1; ++k) rows[k] = history.Row(s, y0 - h + k);
            const int16_t* low = nullptr;
            const int16_t* high = nullptr;
            if (blockExtremes) {
              if (extremes.size() < 2 * static_cast<size_t>(B) * extremesStride)
                extremes.resize(2 * static_cast<size_t>(B) * extremesStride);
              ExtremesJob block{};
              block.Rows = rows.data();
              block.WindowRows = n;
              block.BlockRows = B;
              block.X0 = W;
              block.X1 = 0;
              block.Low = extremes.data();
              block.High = extremes.data() + static_cast<size_t>(B) * extremesStride;
              block.Stride = extremesStride;
              for (size_t i = blockBegin; i < blockEnd; ++i) {
                block.X0 = std::min(block.X0, pieces[i].x0);
                block.X1 = std::max(block.X1, pieces[i].x1);
              }
              WindowExtremes(block);
              low = block.Low;
              high = block.High;
            }
            const unsigned short* maskPlane = mask.Plane(firstChannel + s);
            for (int b = 0; b < B; ++b) {
              const Piece& piece = pieces[blockBegin + b];
              SegmentJob job = base;
              job.Rows = rows.data() + b;
              job.MaskRow = maskPlane ? maskPlane + static_cast<size_t>(piece.y) * W : nullptr;
              job.Output = image.Data[firstChannel + s] + static_cast<size_t>(piece.y) * W;
              job.X0 = piece.x0;
              job.X1 = piece.x1;
              if (low) {
                job.Low = low + b * extremesStride;
                job.High = high + b * extremesStride;
              }
              ConvolveSegment(job);
            }
            blockBegin = blockEnd;
          }
        },
        [&](int64_t begin, int64_t end) {
          forRows(begin, end, [&](int s, int y, int x0, int x1) { history.Restore(s, y, x0, x1); });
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
