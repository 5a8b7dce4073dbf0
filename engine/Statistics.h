#pragma once
// Per-channel statistics: mean, median, deviations and limits, as fractions of 65536.

#include "image/PixelData.h"

struct ChannelStatistics {
  float Mean = 0;
  float Median = 0;
  float StdDev = 0;
  float AvgDev = 0;
  float ShadowsLimit = 0;
  float HighlightsLimit = 0;
};

/// Fills `record` for `channel`. Reports "Calculating statistics" over 2 x Width x Height
/// units (two passes); throws AbortProcessEvent and then leaves `record` as it was.
/// A channel of one sample has StdDev 0; a channel of no samples gives a record of zeros.
/// Throws std::invalid_argument for a channel the image lacks.
void ComputeStatistics(PixelData<unsigned short>& image, ChannelStatistics& record, int channel);
