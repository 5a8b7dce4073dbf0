// The progress bar's columns: each inverted once, up to the report's column.

#include <gtest/gtest.h>

#include <vector>

#include "shell/core/ProgressColumns.h"

namespace {

// The report's column is 500 / 1000 * 396 = 198. Last is exclusive, so columns 0 to 198 end at
// 199, and Drawn carries 199 into the next report.
TEST(ProgressColumnsTest, HalfOfThousandOnTheStatusBoxInvertsColumnsZeroTo198) {
  const ColumnSpan span = ProgressColumnsToInvert(0, 500, 1000, 396);
  EXPECT_EQ(span.First, 0);
  EXPECT_EQ(span.Last, 199);
  EXPECT_EQ(span.Drawn, 199);
}

TEST(ProgressColumnsTest, ColumnRoundsHalfAwayFromZero) {
  EXPECT_EQ(ProgressColumn(1, 8, 4), 1);  // 0.5
  EXPECT_EQ(ProgressColumn(3, 8, 4), 2);  // 1.5
  EXPECT_EQ(ProgressColumn(1, 10, 4), 0);
}

TEST(ProgressColumnsTest, AReportThatReachesNoNewColumnDrawsNothing) {
  // Drawn is a count: 199 columns drawn means column 198 is already inverted. The report lands on
  // 198 again, so inverting it twice would erase it.
  EXPECT_TRUE(ProgressColumnsToInvert(199, 500, 1000, 396).Empty());
  EXPECT_EQ(ProgressColumnsToInvert(199, 500, 1000, 396).Drawn, 199);
  // x equal to the columns drawn: not yet beyond them.
  EXPECT_TRUE(ProgressColumnsToInvert(198, 500, 1000, 396).Empty());
}

TEST(ProgressColumnsTest, TheLastColumnsStayInsideTheBox) {
  // 999 / 1000 * 396 = 395.6 rounds to 396, one past the last column. Last is held to the width
  // while Drawn becomes 397, so repeating the report stays empty.
  const ColumnSpan span = ProgressColumnsToInvert(390, 999, 1000, 396);
  EXPECT_EQ(span.Last, 396);
  EXPECT_EQ(span.Drawn, 397);
  EXPECT_TRUE(ProgressColumnsToInvert(span.Drawn, 999, 1000, 396).Empty());
}

TEST(ProgressColumnsTest, ReportsOfARunInvertEveryColumnOnce) {
  // The monitor's spacing: every total/256 units, and the last unit before the total.
  const int width = 396;
  const int64_t total = 3000 * 4000 * 3;
  std::vector<int> inverted(width, 0);
  int drawn = 0;
  // One step is 36000000 / 256 = 140625 units, about 1.55 columns, so reports advance by one or
  // two columns.
  for (int64_t count = total / 256; count < total; count += total / 256) {
    const ColumnSpan span = ProgressColumnsToInvert(drawn, count, total, width);
    for (int c = span.First; c < span.Last; ++c) ++inverted[c];
    drawn = span.Drawn;
  }
  // The loop's last report, 255 steps in, reaches column 394. Only this one inverts column 395.
  const ColumnSpan last = ProgressColumnsToInvert(drawn, total - 1, total, width);
  for (int c = last.First; c < last.Last; ++c) ++inverted[c];
  for (int c = 0; c < width; ++c) EXPECT_EQ(inverted[c], 1) << "column " << c;
}

TEST(ProgressColumnsTest, EmptyTotalDrawsNothing) {
  EXPECT_TRUE(ProgressColumnsToInvert(0, 0, 0, 396).Empty());
}

}  // namespace
