#pragma once
// The background level and noise of each channel of a 16-bit image: the median and the median
// absolute deviation, exact, from one 65536-bin histogram per channel. The display stretch
// sets its black point and midtones from them. Qt-free.

#include <cstdint>
#include <vector>

#include "image/PixelData.h"

/// Median and median absolute deviation of one channel, in 16-bit sample units. Both are the
/// exact statistics of the samples: for an even count the mean of the two middle values, so
/// they may end in .5 (the MAD around such a median in .25).
struct ChannelLevels {
  double Median = 0;
  double MAD = 0;
};

/// The levels of a channel from its histogram (`counts`: 65536 entries, the number of
/// samples of each value). All zeros for an empty histogram.
ChannelLevels LevelsFromHistogram(const uint64_t* counts);

/// The levels of every channel of `image`, one entry per channel. The histograms are counted
/// in parallel on the engine's threads; the image is only read and its progress event is not
/// called. Throws std::invalid_argument for an empty image.
std::vector<ChannelLevels> MeasureChannelLevels(const PixelData<unsigned short>& image);
