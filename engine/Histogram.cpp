#include "engine/Histogram.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "engine/ParallelSamples.h"
#include "image/Rounding.h"
#include "image/ConversionTables.h"

namespace {

using Image = PixelData<unsigned short>;

struct BinTable {
  int Bins;
  std::vector<unsigned short> Entries;  // 65536 bin indices
};

// Entry i = i x s rounded half up, s = (bins - 1) x (1 / 65535), each product in double.
std::shared_ptr<const BinTable> MakeBinTable(int bins) {
  auto table = std::make_shared<BinTable>();
  table->Bins = bins;
  table->Entries.resize(65536);
  const double s = (bins - 1) * (1.0 / 65535.0);
  for (int i = 0; i < 65536; ++i)
    table->Entries[i] = static_cast<unsigned short>(RoundHalfUp(i * s));
  return table;
}

// The process-wide table for the most recently requested count other than 256. A caller keeps
// its own reference, so a rebuild for another count never pulls a table from under a count.
std::shared_ptr<const BinTable> BinTableFor(int bins) {
  static std::mutex guard;
  static std::shared_ptr<const BinTable> current;
  std::lock_guard lock(guard);
  if (!current || current->Bins != bins) current = MakeBinTable(bins);
  return current;
}

}  // namespace

int Histogram(Image& image, int* counts, int channel, int bins) {
  if (bins < 1 || bins > 65536) throw std::invalid_argument("Histogram: bins must be 1 to 65536");
  if (channel < 0 || channel >= image.NumberOfChannels)
    throw std::invalid_argument("Histogram: no such channel");

  const int64_t n = static_cast<int64_t>(image.PlaneSize());
  image.Monitor.BeginProgress("Calculating histograms", n);

  // 256 bins read Table16To8, whose entries are already reduced to their low byte.
  std::shared_ptr<const BinTable> binTable;
  if (bins != 256) binTable = BinTableFor(bins);
  const unsigned short* bin = bins == 256 ? Table16To8() : binTable->Entries.data();

  std::vector<uint64_t> total(bins, 0);
  CountSamples(image.Monitor, image.Data[channel], n, bins,
               [bin](unsigned short v) { return bin[v]; }, total.data());

  int largest = 0;
  for (int b = 0; b < bins; ++b) {
    counts[b] = static_cast<int>(total[b]);
    largest = std::max(largest, counts[b]);
  }
  if (image.Monitor.Abort) throw Image::AbortProcessEvent(&image);
  return largest;
}
