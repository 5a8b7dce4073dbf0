#pragma once
// Channel histograms in any number of bins.

#include <array>
#include <cstdint>
#include <vector>

#include "image/PixelData.h"
#include "image/SampleScale.h"

/// Counts the samples of `channel` into counts[0 .. bins-1] and returns the largest count.
/// 256 bins use Table16To8; any other count puts v into round_half_up(v * ((bins-1) / 65535)).
/// Reports "Calculating histograms" over Width x Height units; throws AbortProcessEvent.
/// Throws std::invalid_argument for bins outside 1..65536 or a channel the image lacks.
int Histogram(PixelData<unsigned short>& image, int* counts, int channel, int bins);

/// Counts the samples of `channel` by value into counts[0 .. 65535] (overwritten). One pass
/// over the plane from which the histograms of every bin count follow (HistogramOfCounts).
/// Reports "Calculating histograms" over Width x Height units; throws AbortProcessEvent.
/// Throws std::invalid_argument for a channel the image lacks.
void CountSampleValues(PixelData<unsigned short>& image, uint64_t* counts, int channel);

/// The histogram of `bins` bins of the samples counted by value in valueCounts[0 .. 65535]:
/// equal, bin for bin, to Histogram over the samples themselves. Returns the largest count.
/// Throws std::invalid_argument for bins outside 1..65536.
int HistogramOfCounts(const uint64_t* valueCounts, int* counts, int bins);

/// The histograms of a float image (missing samples, NaN, are left out): every sample counts
/// as its 16-bit rendition (RenditionOf: its fraction of `scale` in 65535 steps, rounded half
/// up, clamped), so that the bins run over the full scale and the histograms are those of the
/// rendition the views draw, without its missing samples. Same progress, errors and aborts as
/// the 16-bit functions.
int Histogram(PixelData<float>& image, const SampleScale& scale, int* counts, int channel, int bins);
void CountSampleValues(PixelData<float>& image, const SampleScale& scale, uint64_t* counts,
                       int channel);

/// The by-value counts of an image's channels, each computed on first use, so that the
/// histograms wanted after a change of the image (mask levels, histogram window) cost one
/// pass over the samples. Kept only while the samples stay as they were counted.
class SampleValueCounts {
 public:
  /// The counts of `channel` (65536 entries), counted now unless already there. A channel
  /// is kept only once complete: after an abort it is counted again at the next call.
  const uint64_t* Of(PixelData<unsigned short>& image, int channel);
  /// The same for a float image: the counts of its rendition's values over `scale`
  /// (CountSampleValues), missing samples left out.
  const uint64_t* Of(PixelData<float>& image, const SampleScale& scale, int channel);
  /// Takes the counts of `channel` counted elsewhere (65536 entries, by value).
  /// Throws std::invalid_argument for another length or a channel beyond the third.
  void Set(int channel, std::vector<uint64_t> counts);
  void Clear();

 private:
  // The counts of `channel`, counted by count(counts) into 65536 entries unless already there.
  template <class CountChannel>
  const uint64_t* CountedOnce(int channel, CountChannel&& count);

  std::array<std::vector<uint64_t>, 3> channels_;
};
