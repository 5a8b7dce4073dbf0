/*
 * Fills the table column by column, formatting one channel's record at a time and spreading its
 * six texts down the rows.
 */
#include "views/core/StatisticsTable.h"

std::array<std::string, 3> StatisticsColumnCaptions(int channelCount) {
  if (channelCount == 1) return {"Gray", "n/a", "n/a"};
  return {"Red", "Green", "Blue"};
}

std::array<std::array<std::string, 3>, 6> StatisticsCells(const std::vector<ChannelStatistics>& statistics,
                                                          int channelCount, StatisticsScale scale) {
  const size_t columns = channelCount == 1 ? 1 : 3;
  std::array<std::array<std::string, 3>, 6> cells;
  for (size_t i = 0; i < 3; ++i) {
    // The size test keeps the index in range: three channels with one record fill column 0 and
    // leave "n/a" in columns 1 and 2.
    const bool shown = i < columns && i < statistics.size();
    const std::array<std::string, 6> texts =
        shown ? StatisticsTexts(statistics[i], scale) : std::array<std::string, 6>{};
    for (size_t row = 0; row < 6; ++row) cells[row][i] = shown ? texts[row] : "n/a";
  }
  return cells;
}
