#pragma once
// Per-channel statistics: mean, median, deviations and limits, as fractions of 65536.

#include "image/PixelData.h"
#include "image/SampleScale.h"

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

/// The same for a float image, every field as a fraction of `scale` (Mean, Median and the
/// limits at FractionOf of their values, the deviations over its span); missing samples (NaN)
/// are left out, as if the channel had only its other samples. The median is the sample of
/// rank max(1, N div 2) (the 16-bit one's rule, without its bins); the limits are the lowest
/// and highest samples. Same progress units, abort and errors as the 16-bit one; a channel
/// with no sample present gives a record of zeros.
void ComputeStatistics(PixelData<float>& image, const SampleScale& scale, ChannelStatistics& record,
                       int channel);
