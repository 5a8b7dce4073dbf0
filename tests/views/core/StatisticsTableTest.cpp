// The statistics dialog's cells: three scales, limits rounded up, "Gray" and "n/a" columns.

#include <gtest/gtest.h>

#include <ostream>

#include "views/core/StatisticsTable.h"

namespace {

// The median equals the mean, so one expected text serves both rows. The deviations are exact in
// binary, which keeps rounding out of their scaled texts.
ChannelStatistics Record(float mean, float shadows) {
  ChannelStatistics record;
  record.Mean = mean;
  record.Median = mean;
  record.StdDev = 0.25f;
  record.AvgDev = 0.125f;
  record.ShadowsLimit = shadows;
  record.HighlightsLimit = 1.0f;
  return record;
}

struct ScaleCase {
  StatisticsScale Scale;
  const char* Mean;
  const char* Shadows;
  const char* Highlights;
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.Mean; }

class StatisticsCellsTest : public testing::TestWithParam<ScaleCase> {};

// The first index is the row: 0 mean, 1 median, 4 shadows, 5 highlights. Rows 2 and 3, the
// deviations, are checked with the gray image.
TEST_P(StatisticsCellsTest, FormatsEveryColumnOfAnRGBImage) {
  const ScaleCase c = GetParam();
  const std::vector<ChannelStatistics> statistics(3, Record(0.5f, 0.001f));
  const auto cells = StatisticsCells(statistics, 3, c.Scale);
  for (int column = 0; column < 3; ++column) {
    EXPECT_EQ(cells[0][column], c.Mean);
    EXPECT_EQ(cells[1][column], c.Mean);
    EXPECT_EQ(cells[4][column], c.Shadows);
    EXPECT_EQ(cells[5][column], c.Highlights);
  }
}

// The limits are rounded up on the integer scales: 0.001 x 255 = 0.255 gives 1, where the nearest
// number would be 0, and 0.001 x 65535 = 65.535 gives 66. A limit of exactly 1 stays at 255 and
// 65535. Means keep their decimals: 0.5 x 255 = 127.500.
INSTANTIATE_TEST_SUITE_P(
    Scales, StatisticsCellsTest,
    testing::Values(ScaleCase{StatisticsScale::Normalized, "0.50000", "0.00100", "1.00000"},
                    ScaleCase{StatisticsScale::EightBits, "127.500", "1", "255"},
                    ScaleCase{StatisticsScale::SixteenBits, "32767.50", "66", "65535"}));

TEST(StatisticsTable, GrayImageFillsOnlyTheFirstColumn) {
  EXPECT_EQ(StatisticsColumnCaptions(1), (std::array<std::string, 3>{"Gray", "n/a", "n/a"}));
  EXPECT_EQ(StatisticsColumnCaptions(3), (std::array<std::string, 3>{"Red", "Green", "Blue"}));
  const auto cells = StatisticsCells({Record(0.5f, 0.0f)}, 1, StatisticsScale::EightBits);
  // The shadows limit of this record is 0, which must still read as a number.
  for (int row = 0; row < 6; ++row) {
    EXPECT_NE(cells[row][0], "n/a");
    EXPECT_EQ(cells[row][1], "n/a");
    EXPECT_EQ(cells[row][2], "n/a");
  }
  // 0.25 x 255 = 63.75, and 0.125 x 255 = 31.875 for the average deviation below.
  EXPECT_EQ(cells[2][0], "63.750");
  EXPECT_EQ(cells[3][0], "31.875");
}

// A column is filled only if the image has that channel and there is a record for it. The three
// tables lack all records, the third record, and the channels after the first.
TEST(StatisticsTable, MissingRecordsReadNotAvailable) {
  const auto none = StatisticsCells({}, 3, StatisticsScale::Normalized);
  const auto two = StatisticsCells(std::vector<ChannelStatistics>(2, Record(0.5f, 0.0f)), 3,
                                   StatisticsScale::Normalized);
  // Three records for a gray image: only the first is shown.
  const auto gray = StatisticsCells(std::vector<ChannelStatistics>(3, Record(0.5f, 0.0f)), 1,
                                    StatisticsScale::Normalized);
  for (int row = 0; row < 6; ++row) {
    for (int column = 0; column < 3; ++column) EXPECT_EQ(none[row][column], "n/a");
    EXPECT_NE(two[row][1], "n/a");
    EXPECT_EQ(two[row][2], "n/a");
    EXPECT_EQ(gray[row][1], "n/a");
  }
}

}  // namespace
