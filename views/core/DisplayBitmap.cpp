#include "views/core/DisplayBitmap.h"

#include <sys/mman.h>

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "engine/EngineArena.h"
#include "image/ConversionTables.h"

namespace {

constexpr size_t HugePage = size_t{2} << 20;
std::align_val_t RasterAlignment(size_t bytes) { return std::align_val_t{bytes >= 2 * HugePage ? HugePage : 64}; }

}  // namespace

void* AllocateRaster(size_t bytes) {
  void* block = ::operator new(bytes, RasterAlignment(bytes));
#ifdef MADV_HUGEPAGE
  if (bytes >= 2 * HugePage) madvise(block, bytes / HugePage * HugePage, MADV_HUGEPAGE);
#endif
  return block;
}

void FreeRaster(void* block, size_t bytes) { ::operator delete(block, RasterAlignment(bytes)); }

// A quarter of the cache footprint of the 16-bit table, and the value a screen byte takes
// without any further masking.
const uint8_t* LinearDisplayTable() {
  static const auto table = [] {
    auto t = std::make_unique<std::array<uint8_t, 65536>>();
    const unsigned short* wide = Table16To8();
    for (unsigned v = 0; v < 65536; ++v) (*t)[v] = static_cast<uint8_t>(wide[v] & 0xFF);
    return t;
  }();
  return table->data();
}

DisplayTables LinearDisplayTables() {
  const uint8_t* table = LinearDisplayTable();
  return {{table, table, table}};
}

namespace {

// The clamps in their order: position first, then size; the lower limit before the upper.
struct Rect {
  int X, Y, W, H;
};
Rect ClampToImage(const PixelData<unsigned short>& image, int x, int y, int w, int h) {
  x = std::min(std::max(x, 0), image.Width - 1);
  y = std::min(std::max(y, 0), image.Height - 1);
  w = std::min(std::max(w, 1), image.Width - x);
  h = std::min(std::max(h, 1), image.Height - y);
  return {x, y, w, h};
}

// ---- The algorithm ---------------------------------------------------------------------

// One screen row of a magnification: every source pixel of the row becomes `zoom` pixels.
// The three source rows (and tables) are the same for a gray image, so colour and gray share
// the loop; each channel has its table, so a display stretch costs no branch.
void MagnifyRow(const unsigned short* red, const unsigned short* green, const unsigned short* blue,
                int w, int zoom, const DisplayTables& tables, uint8_t* out) {
  const uint8_t* redTable = tables.Channel[0];
  const uint8_t* greenTable = tables.Channel[1];
  const uint8_t* blueTable = tables.Channel[2];
  if (zoom == 1) {
    for (int i = 0; i < w; ++i, out += 3) {
      out[0] = blueTable[blue[i]];
      out[1] = greenTable[green[i]];
      out[2] = redTable[red[i]];
    }
    return;
  }
  for (int i = 0; i < w; ++i) {
    const uint8_t b = blueTable[blue[i]], g = greenTable[green[i]], r = redTable[red[i]];
    for (int k = 0; k < zoom; ++k, out += 3) {
      out[0] = b;
      out[1] = g;
      out[2] = r;
    }
  }
}

// Division by the block size n with halves rounded up, floor((2 sum + n) / 2n), done as a
// multiplication by a reciprocal: with s = 35 and m = ceil(2^s / 2n) the quotient is exact for
// every numerator below 2^25, and 2 x 256 x 65535 + 256 is below that.
struct BlockMean {
  explicit BlockMean(int n)
      : N(static_cast<uint64_t>(n)), M(((uint64_t{1} << 35) + 2 * N - 1) / (2 * N)) {}
  uint32_t operator()(uint32_t sum) const {
    return static_cast<uint32_t>(((2 * static_cast<uint64_t>(sum) + N) * M) >> 35);
  }
  uint64_t N, M;
};

// One screen row of a reduction for one plane: the f source rows starting at `rows[0..f)`
// are added column by column into `columns`, then each f-wide run into one block sum. F is
// the block side when it is known at compile time (the common small reductions), else 0.
template <int F>
void ReduceRow(const unsigned short* const* rows, int f, int outWidth, const BlockMean& mean,
               const uint8_t* table, uint32_t* columns, uint8_t* means) {
  if constexpr (F != 0) f = F;
  const int span = outWidth * f;
  for (int i = 0; i < span; ++i) columns[i] = rows[0][i];
  for (int k = 1; k < f; ++k)
    for (int i = 0; i < span; ++i) columns[i] += rows[k][i];
  for (int j = 0; j < outWidth; ++j) {
    uint32_t sum = 0;
    for (int k = 0; k < f; ++k) sum += columns[j * f + k];
    means[j] = table[mean(sum)];
  }
}

using ReduceRowFunction = void (*)(const unsigned short* const*, int, int, const BlockMean&, const uint8_t*,
                                   uint32_t*, uint8_t*);
ReduceRowFunction ReduceRowFor(int f) {
  switch (f) {
    case 2:
      return ReduceRow<2>;
    case 3:
      return ReduceRow<3>;
    case 4:
      return ReduceRow<4>;
    default:
      return ReduceRow<0>;
  }
}

// ---- The schedule ----------------------------------------------------------------------

// Screen rows per parallel task: enough work (about 64k samples) to outweigh the hand-over.
int64_t RowsPerTask(int64_t samplesPerRow) {
  return std::max<int64_t>(1, 65536 / std::max<int64_t>(samplesPerRow, 1));
}

// Runs rows(begin, end) over [0, n) units in parallel batches on the engine's threads, one
// ProgressTick per unit, batched between event calls. Returns the abort state.
template <class Rows>
int RunRows(ProgressMonitor& monitor, int64_t n, int64_t samplesPerRow, Rows&& rows) {
  const int threads = EngineThreads();
  const int64_t grain = RowsPerTask(samplesPerRow);
  // The engine's lasting arena: the workers stay attached between renderings and passes.
  tbb::task_arena& arena = EngineArena();
  return ForEachMonitoredUnit(monitor, n, [&](int64_t begin, int64_t end) {
    if (threads <= 1 || end - begin <= grain) {
      rows(begin, end);
      return;
    }
    arena.execute([&] {
      tbb::parallel_for(tbb::blocked_range<int64_t>(begin, end, grain),
                        [&](const tbb::blocked_range<int64_t>& r) { rows(r.begin(), r.end()); });
    });
  });
}

std::unique_ptr<DisplayBitmap> NewBitmap(int width, int height) {
  auto bitmap = std::make_unique<DisplayBitmap>();
  bitmap->Width = width;
  bitmap->Height = height;
  bitmap->BytesPerLine = (3 * width + 3) & ~3;
  bitmap->Pixels.resize(static_cast<size_t>(bitmap->BytesPerLine) * height);
  return bitmap;
}

// Zero padding at the end of each row, so the raster's bytes never depend on old memory.
void ClearPadding(DisplayBitmap& bitmap, int row) {
  const int used = 3 * bitmap.Width;
  std::memset(bitmap.Row(row) + used, 0, bitmap.BytesPerLine - used);
}

}  // namespace

std::unique_ptr<DisplayBitmap> CreateDisplayBitmap(PixelData<unsigned short>& source, int x, int y,
                                                   int w, int h, int zoom) {
  return CreateDisplayBitmap(source, x, y, w, h, zoom, LinearDisplayTables());
}

std::unique_ptr<DisplayBitmap> CreateDisplayBitmap(PixelData<unsigned short>& source, int x, int y,
                                                   int w, int h, int zoom, const DisplayTables& given) {
  if (zoom == 0) throw std::invalid_argument("CreateDisplayBitmap: zoom 0");
  if (source.Empty() || source.Width <= 0 || source.Height <= 0)
    throw std::invalid_argument("CreateDisplayBitmap: empty image");
  if (source.NumberOfChannels != 1 && source.NumberOfChannels != 3)
    throw std::invalid_argument("CreateDisplayBitmap: the image must have 1 or 3 channels");
  const int channels = source.NumberOfChannels;
  for (int c = 0; c < channels; ++c)
    if (!given.Channel[c]) throw std::invalid_argument("CreateDisplayBitmap: no table for a channel");
  // A gray plane goes through its one table for all three bytes.
  const DisplayTables tables =
      channels == 3 ? given : DisplayTables{{given.Channel[0], given.Channel[0], given.Channel[0]}};
  const Rect r = ClampToImage(source, x, y, w, h);
  const size_t width = static_cast<size_t>(source.Width);
  const unsigned short* red = source.Data[0];
  const unsigned short* green = source.Data[channels == 3 ? 1 : 0];
  const unsigned short* blue = source.Data[channels == 3 ? 2 : 0];
  ProgressMonitor& monitor = source.Monitor;

  std::unique_ptr<DisplayBitmap> bitmap;
  int abort = 0;
  if (zoom >= 1) {
    bitmap = NewBitmap(zoom * r.W, zoom * r.H);
    monitor.BeginProgress("Generating bitmap data", r.H);
    abort = RunRows(monitor, r.H, int64_t{r.W} * zoom * zoom, [&](int64_t begin, int64_t end) {
      for (int64_t row = begin; row < end; ++row) {
        const size_t at = (r.Y + row) * width + r.X;
        const int first = zoom * static_cast<int>(row);
        MagnifyRow(red + at, green + at, blue + at, r.W, zoom, tables, bitmap->Row(first));
        ClearPadding(*bitmap, first);
        // The other rows of the block are the same pixels.
        for (int k = 1; k < zoom; ++k)
          std::memcpy(bitmap->Row(first + k), bitmap->Row(first), bitmap->BytesPerLine);
      }
    });
  } else {
    const int f = std::min({r.W, r.H, -zoom});
    const int outWidth = r.W / f;
    bitmap = NewBitmap(outWidth, r.H / f);
    const BlockMean mean(f * f);
    const ReduceRowFunction reduceRow = ReduceRowFor(f);
    monitor.BeginProgress("Generating bitmap data", bitmap->Height);
    abort = RunRows(monitor, bitmap->Height, int64_t{r.W} * f * channels,
                    [&](int64_t begin, int64_t end) {
      // Scratch of one task: the column sums, the means of one plane, the f row addresses.
      std::vector<uint32_t> columns(static_cast<size_t>(outWidth) * f);
      std::vector<uint8_t> means(outWidth);
      std::vector<const unsigned short*> rows(f);
      for (int64_t row = begin; row < end; ++row) {
        uint8_t* out = bitmap->Row(static_cast<int>(row));
        for (int c = 0; c < channels; ++c) {
          for (int k = 0; k < f; ++k)
            rows[k] = source.Data[c] + (r.Y + f * row + k) * width + r.X;
          reduceRow(rows.data(), f, outWidth, mean, tables.Channel[c], columns.data(), means.data());
          // Channel 0 (red) goes to the third byte, channel 2 (blue) to the first; a gray
          // plane goes to all three.
          const int firstByte = channels == 3 ? 2 - c : 0;
          const int lastByte = channels == 3 ? 2 - c : 2;
          for (int byte = firstByte; byte <= lastByte; ++byte)
            for (int j = 0; j < outWidth; ++j) out[3 * j + byte] = means[j];
        }
        ClearPadding(*bitmap, static_cast<int>(row));
      }
    });
  }
  if (abort != 0) throw PixelData<unsigned short>::AbortProcessEvent(&source);
  return bitmap;
}
