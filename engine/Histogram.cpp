/*
 * Counts the samples of one image channel into histogram bins, for 16-bit and for float planes. A
 * sample is turned into a 16-bit value, the value into a bin through a 65536-entry lookup table,
 * and the tallies are gathered in 64-bit totals before they reach the caller's array. Float
 * samples take the same path once rendered to 16 bits, with one extra slot at the end that catches
 * NaN and is dropped. Counts by value can be kept per channel and folded into any number of bins
 * later without reading the plane again. The image's monitor is started before counting and its
 * abort flag is tested after it.
 */
#include "engine/Histogram.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "engine/FloatRendition.h"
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
  // With 2 bins s is 1/65535, so 32767 gives 0.49999 and lands in bin 0, while 32768 gives 0.50001
  // and lands in bin 1. With 1 bin s is 0 and all values share bin 0.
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
  // Held while the table is built too, so that threads asking for the same new count wait for one
  // build and share it.
  std::lock_guard lock(guard);
  if (!current || current->Bins != bins) current = MakeBinTable(bins);
  return current;
}

// The bin of every sample value for `bins` bins; `binTable` keeps a table other than 256's.
const unsigned short* BinOfValue(int bins, std::shared_ptr<const BinTable>& binTable) {
  // HistogramOfCounts has no check of its own and relies on this one running before it sizes its
  // totals.
  if (bins < 1 || bins > 65536) throw std::invalid_argument("Histogram: bins must be 1 to 65536");
  if (bins == 256) return Table16To8();
  binTable = BinTableFor(bins);
  return binTable->Entries.data();
}

// Copies the bins into counts and returns the largest.
int StoreBins(const std::vector<uint64_t>& total, int* counts) {
  int largest = 0;
  for (size_t b = 0; b < total.size(); ++b) {
    counts[b] = static_cast<int>(total[b]);
    largest = std::max(largest, counts[b]);
  }
  return largest;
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
  // The pointer may lead into binTable's entries, so binTable has to live until the count is
  // finished.
  const unsigned short* bin = BinOfValue(bins, binTable);

  std::vector<uint64_t> total(bins, 0);
  CountSamples(image.Monitor, image.Data[channel], n, bins,
               [bin](unsigned short v) { return bin[v]; }, total.data());

  // The caller's array is written before the abort test: after an AbortProcessEvent its contents
  // are not a finished histogram.
  const int largest = StoreBins(total, counts);
  if (image.Monitor.Abort) throw Image::AbortProcessEvent(&image);
  return largest;
}

void CountSampleValues(Image& image, uint64_t* counts, int channel) {
  if (channel < 0 || channel >= image.NumberOfChannels)
    throw std::invalid_argument("CountSampleValues: no such channel");
  const int64_t n = static_cast<int64_t>(image.PlaneSize());
  image.Monitor.BeginProgress("Calculating histograms", n);
  std::fill(counts, counts + 65536, uint64_t{0});
  const auto value = [](unsigned short v) { return v; };
  // Tables of 32-bit counts are half the size: more of them stays in the cache.
  if (n <= int64_t{UINT32_MAX})
    CountSamples<uint32_t>(image.Monitor, image.Data[channel], n, 65536, value, counts);
  else CountSamples(image.Monitor, image.Data[channel], n, 65536, value, counts);
  if (image.Monitor.Abort) throw Image::AbortProcessEvent(&image);
}

int HistogramOfCounts(const uint64_t* valueCounts, int* counts, int bins) {
  std::shared_ptr<const BinTable> binTable;
  const unsigned short* bin = BinOfValue(bins, binTable);
  std::vector<uint64_t> total(bins, 0);
  // With 2 bins, 5 samples of value 100 and 3 of value 40000 give total[0] = 5 and total[1] = 3,
  // and 5 is returned.
  for (int v = 0; v < 65536; ++v) total[bin[v]] += valueCounts[v];
  return StoreBins(total, counts);
}

namespace {

// The bin of a float sample: its rendition's value, or `missing` (one past the last bin) for
// NaN, whose count is dropped.
struct FloatValueBin {
  double Lo, Steps;
  // Set to 65536, which no unsigned short can equal, so a missing sample can't be mistaken for a
  // rendered value.
  unsigned Missing;
  // NaN has to be caught before RenditionOf, which would render it as 0 and so count it among the
  // darkest samples.
  unsigned operator()(float v) const { return std::isnan(v) ? Missing : RenditionOf(v, Lo, Steps); }
};

}  // namespace

int Histogram(PixelData<float>& image, const SampleScale& scale, int* counts, int channel, int bins) {
  if (bins < 1 || bins > 65536) throw std::invalid_argument("Histogram: bins must be 1 to 65536");
  if (channel < 0 || channel >= image.NumberOfChannels)
    throw std::invalid_argument("Histogram: no such channel");
  const int64_t n = static_cast<int64_t>(image.PlaneSize());
  image.Monitor.BeginProgress("Calculating histograms", n);
  std::shared_ptr<const BinTable> binTable;
  const unsigned short* bin = BinOfValue(bins, binTable);
  // With Lo 0 and a span of 1, Steps is 65535: a sample of 0.5 becomes 32767.5 and counts as value
  // 32768.
  const FloatValueBin value{scale.Lo, RenditionStepsPerUnit(scale), 65536u};
  std::vector<uint64_t> total(static_cast<size_t>(bins) + 1, 0);
  CountSamples(image.Monitor, image.Data[channel], n, bins + 1,
               [&](float v) -> unsigned {
                 // The missing marker must not index the table, whose last entry is 65535; it goes
                 // to slot `bins` instead.
                 const unsigned r = value(v);
                 return r == value.Missing ? static_cast<unsigned>(bins) : bin[r];
               },
               total.data());
  // Must come before StoreBins, which writes as many entries as total holds: the extra one would
  // run past the caller's `bins` entries and could be returned as the largest count.
  total.pop_back();  // the missing samples
  const int largest = StoreBins(total, counts);
  if (image.Monitor.Abort) throw PixelData<float>::AbortProcessEvent(&image);
  return largest;
}

void CountSampleValues(PixelData<float>& image, const SampleScale& scale, uint64_t* counts,
                       int channel) {
  if (channel < 0 || channel >= image.NumberOfChannels)
    throw std::invalid_argument("CountSampleValues: no such channel");
  const int64_t n = static_cast<int64_t>(image.PlaneSize());
  image.Monitor.BeginProgress("Calculating histograms", n);
  std::vector<uint64_t> all(65537, 0);
  const FloatValueBin value{scale.Lo, RenditionStepsPerUnit(scale), 65536u};
  // No slot can exceed n, so 32-bit tallies can't overflow up to this size.
  if (n <= int64_t{UINT32_MAX})
    CountSamples<uint32_t>(image.Monitor, image.Data[channel], n, 65537, value, all.data());
  else CountSamples(image.Monitor, image.Data[channel], n, 65537, value, all.data());
  // Slot 65536, the missing samples, stays behind, since the caller's array has 65536 entries.
  std::copy(all.begin(), all.begin() + 65536, counts);
  if (image.Monitor.Abort) throw PixelData<float>::AbortProcessEvent(&image);
}

template <class CountChannel>
const uint64_t* SampleValueCounts::CountedOnce(int channel, CountChannel&& count) {
  if (channel < 0 || channel >= static_cast<int>(channels_.size()))
    throw std::invalid_argument("SampleValueCounts: no such channel");
  std::vector<uint64_t>& counts = channels_[channel];
  // An empty vector marks a channel as not yet counted.
  if (counts.empty()) {
    // Counted into a local vector and moved in at the end, so that an exception from count leaves
    // the channel empty.
    std::vector<uint64_t> counted(65536);
    count(counted.data());
    counts = std::move(counted);
  }
  // The pointer leads into the stored vector, so it must not be used after Clear, or after Set on
  // this channel.
  return counts.data();
}

const uint64_t* SampleValueCounts::Of(Image& image, int channel) {
  return CountedOnce(channel, [&](uint64_t* counts) { CountSampleValues(image, counts, channel); });
}

// Neither the image nor the scale is remembered: after a change of either, the old counts are
// returned until Clear is called or Set replaces them.
const uint64_t* SampleValueCounts::Of(PixelData<float>& image, const SampleScale& scale, int channel) {
  return CountedOnce(channel, [&](uint64_t* counts) { CountSampleValues(image, scale, counts, channel); });
}

void SampleValueCounts::Set(int channel, std::vector<uint64_t> counts) {
  if (channel < 0 || channel >= static_cast<int>(channels_.size()) || counts.size() != 65536)
    throw std::invalid_argument("SampleValueCounts: no such channel or not 65536 counts");
  channels_[channel] = std::move(counts);
}

void SampleValueCounts::Clear() {
  for (auto& counts : channels_) counts.clear();
}
