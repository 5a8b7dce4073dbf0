#include "engine/Convolve.h"

#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "engine/ChannelSet.h"
#include "engine/ConvolveKernel.h"
#include "engine/MonitoredPipeline.h"
#include "engine/ProtectionMask.h"

using Image = PixelData<unsigned short>;
using namespace zelor::convolve;

namespace {

std::atomic<int> engineThreads{0};

int16_t Biased(int v) { return static_cast<int16_t>(v - 32768); }

// The window vectors of each kernel row as spans (the zero taps at the row ends are left
// out: they add nothing), cut into runs whose weights sum to at most 65535 so that a run's
// biased sum cannot leave 32 bits.
struct KernelPlan {
  std::vector<TapSpan> Spans;
  std::vector<int32_t> WeightsEven, WeightsOdd;
  int64_t WeightSum = 0;

  KernelPlan(const int* weights, int n) {
    struct Pending {
      int row, column, count, first;
      bool flush;
    };
    std::vector<Pending> pending;
    int64_t run = 0;
    for (int k = 0; k < n; ++k) {
      const int* row = weights + static_cast<size_t>(k) * n;
      auto w = [&](int j) { return j >= 0 && j < n ? row[j] : 0; };
      for (int j = 0; j < n; ++j) WeightSum += row[j];
      int first = 0, last = n - 1;
      while (first < n && row[first] == 0) ++first;
      while (last >= first && row[last] == 0) --last;
      if (first > last) continue;
      const int vectors = (last - first + 1) / 2 + 1;
      for (int q = 0; q < vectors; ++q) {
        const int o = first + 2 * q;
        const int touched = w(o - 1) + w(o) + w(o + 1);  // bounds what either parity adds
        if (run + touched > 65535) {
          pending.back().flush = true;
          run = 0;
        }
        run += touched;
        if (pending.empty() || pending.back().row != k || pending.back().flush)
          pending.push_back({k, o, 0, static_cast<int>(WeightsEven.size()), false});
        ++pending.back().count;
        auto pack = [](int a, int b) {
          return static_cast<int32_t>(static_cast<uint32_t>(a) | (static_cast<uint32_t>(b) << 16));
        };
        WeightsEven.push_back(pack(w(o), w(o + 1)));
        WeightsOdd.push_back(pack(w(o - 1), w(o)));
      }
    }
    if (!pending.empty()) pending.back().flush = true;
    for (const Pending& p : pending)
      Spans.push_back({p.row, p.column, p.count, p.flush ? 1 : 0, WeightsEven.data() + p.first,
                       WeightsOdd.data() + p.first});
  }
  int64_t Vectors() const { return static_cast<int64_t>(WeightsEven.size()); }
};

// Substitutes and limits for every possible centre value, computed once per pass instead of
// once per pixel; the substitutes are formed in double precision from the float strengths.
std::vector<CentreLimits> BuildLimits(int Td, int Tb, const EdgeProtection& p) {
  std::vector<CentreLimits> limits(65536);
  const double darkFactor = 1.0 - static_cast<double>(p.DarkAmount);
  const double brightAmount = p.BrightAmount;
  for (int C = 0; C < 65536; ++C) {
    const int D = C + Td;
    const int G = Tb < C ? C - Tb : 0;
    const bool dark = D <= 65535;
    const bool bright = G != 0;
    // With both sides active, a neighbour below the centre is only ever tested against the
    // bright limit and one at or above it only against the dark limit.
    int brightLimit = bright ? (dark ? std::min(G, C - 1) : G) : 0;
    const int brightSub = bright ? static_cast<int>(G + (65535.0 - G) * brightAmount) : 0;
    int darkLimit = dark ? D : 65535;
    const int darkSub = dark ? static_cast<int>(D * darkFactor) : 65535;
    // A limit of 65535 (bright) or 0 (dark) only arises where the substitute equals the
    // sample it replaces, so the limit can move by one to stay within 16 bits.
    brightLimit = std::min(brightLimit, 65534);
    darkLimit = std::max(darkLimit, 1);
    limits[C] = {Biased(brightLimit + 1), Biased(brightSub), Biased(darkLimit - 1), Biased(darkSub)};
  }
  return limits;
}

// Unfiltered rows of the channel being filtered, biased, with zero margins so the window
// needs no bounds tests. Row r lives in slot r mod capacity; a batch copies the rows it will
// overwrite (and the h rows below) before any pixel of it is written, so every window reads
// unfiltered samples while many threads filter the image in place.
class RowHistory {
 public:
  static constexpr int MaxVectorLanes = 64;

  RowHistory(int width, int n, int capacity)
      : width_(width), half_(n / 2), capacity_(capacity),
        rowLength_(static_cast<size_t>(width) + n + 2 * MaxVectorLanes + 8),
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

  const std::vector<CentreLimits> limits = protect ? BuildLimits(Td, Tb, p) : std::vector<CentreLimits>{};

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

  SegmentJob base{};
  base.Half = h;
  base.WindowRows = n;
  base.WindowColumns = n + 1;
  base.Spans = plan.Spans.data();
  base.SpanCount = static_cast<int>(plan.Spans.size());
  base.SingleRun = std::count_if(plan.Spans.begin(), plan.Spans.end(), [](const TapSpan& t) { return t.FlushAfter != 0; }) <= 1;
  base.WeightSum = plan.WeightSum;
  base.Limits = protect ? limits.data() : nullptr;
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
    if (!ChannelSelected(channels, c)) {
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

void SetEngineThreads(int threads) { engineThreads = std::max(threads, 0); }

int EngineThreads() {
  const int t = engineThreads.load();
  return t > 0 ? t : tbb::info::default_concurrency();
}
