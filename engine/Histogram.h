#pragma once
// Channel histograms in any number of bins.

#include "image/PixelData.h"

/// Counts the samples of `channel` into counts[0 .. bins-1] and returns the largest count.
/// 256 bins use Table16To8; any other count puts v into round_half_up(v * ((bins-1) / 65535)).
/// Reports "Calculating histograms" over Width x Height units; throws AbortProcessEvent.
/// Throws std::invalid_argument for bins outside 1..65536 or a channel the image lacks.
int Histogram(PixelData<unsigned short>& image, int* counts, int channel, int bins);
