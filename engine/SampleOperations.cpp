/*
 * Changes the samples of a 16-bit image plane by plane and reports the work to the image's
 * monitor. An operation announces its total number of units, then maps a plane's samples or, for a
 * channel left out, advances by a whole plane. A nonzero result ends the channel loop, and the
 * monitor's Abort flag then decides whether the exception is thrown.
 */
#include "engine/SampleOperations.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/ChannelSet.h"
#include "engine/ParallelSamples.h"

namespace {

using Image = PixelData<unsigned short>;

}  // namespace

void Invert(Image& image, uint32_t channels) {
  const int64_t n = static_cast<int64_t>(image.PlaneSize());
  image.Monitor.BeginProgress(InvertingMessage, n * image.NumberOfChannels);
  for (int c = 0; c < image.NumberOfChannels; ++c) {
    // Both branches account for n units, so the announced total is reached whatever the channel
    // set holds.
    const int abort =
        ChannelSelected(channels, c)
            ? MapSamples(image.Monitor, image.Data[c], n,
                         [](unsigned short v) { return static_cast<unsigned short>(65535 - v); })
            : image.Monitor.ProgressAdvance(n);
    if (abort) break;
  }
  if (image.Monitor.Abort) throw Image::AbortProcessEvent(&image);
}

void InvertedCopy(const unsigned short* source, Image& image) {
  if (image.NumberOfChannels != 1)
    throw std::invalid_argument("InvertedCopy: the image must have one channel");
  const int64_t n = static_cast<int64_t>(image.PlaneSize());
  image.Monitor.BeginProgress(InvertingMessage, n);
  const int abort = MapSamplesFrom(image.Monitor, source, image.Data[0], n, [](unsigned short v) {
    return static_cast<unsigned short>(65535 - v);
  });
  if (abort) {
    // The samples from the aborting one on hold the copy, as after the copy and Invert.
    const int64_t done = std::clamp<int64_t>(image.Monitor.Count - 1, 0, n);
    // If Count is 5, done is 4: samples 0 to 3 stay inverted and index 4 onward is overwritten
    // from the source. The clamp keeps the offset from going negative when Count is 0.
    std::memcpy(image.Data[0] + done, source + done,
                static_cast<size_t>(n - done) * sizeof(unsigned short));
  }
  if (image.Monitor.Abort) throw Image::AbortProcessEvent(&image);
}

void Fill(Image& image, unsigned short value, uint32_t channels) {
  const int64_t n = static_cast<int64_t>(image.PlaneSize());
  image.Monitor.BeginProgress("Filling image", n * image.NumberOfChannels);
  for (int c = 0; c < image.NumberOfChannels; ++c) {
    int abort;
    if (!ChannelSelected(channels, c)) {
      abort = image.Monitor.ProgressAdvance(n);
    } else if (value == 0 || value == 65535) {
      // The two extreme values set the whole plane at once and account for it in one advance.
      unsigned short* plane = image.Data[c];
      ForEachSample(0, n, [&](int64_t i) { plane[i] = value; });
      // The plane is already filled here, so an abort from this advance stops only the later
      // channels.
      abort = image.Monitor.ProgressAdvance(n);
    } else {
      abort = MapSamples(image.Monitor, image.Data[c], n, [value](unsigned short) { return value; });
    }
    if (abort) break;
  }
  if (image.Monitor.Abort) throw Image::AbortProcessEvent(&image);
}

void ApplyLookupTable(Image& image, int channel, const unsigned short* table) {
  if (channel < 0 || channel >= image.NumberOfChannels)
    throw std::invalid_argument("ApplyLookupTable: no such channel");
  const int64_t n = static_cast<int64_t>(image.PlaneSize());
  image.Monitor.BeginProgress(TransformingMessage, n);
  // The returned abort value is not needed: with one plane there is no loop to leave.
  MapSamples(image.Monitor, image.Data[channel], n, [table](unsigned short v) { return table[v]; });
  if (image.Monitor.Abort) throw Image::AbortProcessEvent(&image);
}
