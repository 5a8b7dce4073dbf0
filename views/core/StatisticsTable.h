#pragma once
// What the statistics dialog shows: the column captions for the channel count and the 6 × 3
// value texts in one scale, "n/a" where the image has no such channel.

#include <array>
#include <string>
#include <vector>

#include "engine/Statistics.h"
#include "shell/core/StatisticsText.h"

/// The captions of the three value columns: "Gray", "n/a", "n/a" for one channel, else
/// "Red", "Green", "Blue".
std::array<std::string, 3> StatisticsColumnCaptions(int channelCount);

/// Rows in record order (Mean, Median, StdDev, AvgDev, ShadowsLimit, HighlightsLimit), columns
/// red, green, blue. Column i shows statistics[i] in `scale` when the image has that channel
/// (a channel count of 1 is gray; any other count is three channels), "n/a" otherwise, also
/// where `statistics` holds fewer records than the columns need.
std::array<std::array<std::string, 3>, 6> StatisticsCells(const std::vector<ChannelStatistics>& statistics,
                                                          int channelCount, StatisticsScale scale);
