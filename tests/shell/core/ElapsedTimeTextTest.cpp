// The status text of a finished run: hours, minutes and seconds rounded to tenths, the carry
// of a rounded 60 seconds, and the decimal point whatever the locale.

#include "shell/core/ElapsedTimeText.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/GermanLocale.h"

namespace {

// Keeps the table in whole numbers: Second * 34 / 100 multiplies first and gives exactly 3400000
// units, or 0.34 seconds.
constexpr int64_t Second = 10000000;  // 100-nanosecond units

struct ElapsedCase {
  const char* Name;
  int64_t Samples;
  // A duration, not an end time; the tests add it to their start value.
  int64_t Ticks;
  const char* Text;
};

std::ostream& operator<<(std::ostream& out, const ElapsedCase& c) { return out << c.Name; }

// The carry rows sit just below a boundary: 59.96 seconds rounds to 60.0 and must appear as
// 00h01m00.0s, and 3599.97 seconds has to carry through the minutes into 01h00m00.0s. The last
// row's count does not fit in 32 bits.
const ElapsedCase elapsedCases[] = {
    {"Nothing", 0, 0, "Processed 0 samples in 00h00m00.0s"},
    {"HalfASecond", 1000, Second / 2, "Processed 1000 samples in 00h00m00.5s"},
    {"TenthsRounded", 12, 12 * Second + Second * 34 / 100, "Processed 12 samples in 00h00m12.3s"},
    {"RoundedSixtySecondsCarryToAMinute", 1, 59 * Second + Second * 96 / 100, "Processed 1 samples in 00h01m00.0s"},
    {"CarryIntoAnHour", 1, 3599 * Second + Second * 97 / 100, "Processed 1 samples in 01h00m00.0s"},
    {"MinutesAndSeconds", 5, 754 * Second + Second / 10, "Processed 5 samples in 00h12m34.1s"},
    {"MoreThanNinetyNineHours", 7, 100 * 3600 * Second, "Processed 7 samples in 100h00m00.0s"},
    {"CountPrintedInFull", 36000000000LL, 2 * Second, "Processed 36000000000 samples in 00h00m02.0s"},
};

class ProcessedSamplesTextTest : public ::testing::TestWithParam<ElapsedCase> {};

TEST_P(ProcessedSamplesTextTest, FormatsTheRun) {
  const ElapsedCase& c = GetParam();
  // The start of 1000 is not zero, so a text made from the end time alone, without subtracting the
  // start, is not what this call describes.
  EXPECT_EQ(ProcessedSamplesText(c.Samples, 1000, 1000 + c.Ticks), c.Text);
}

// Runs the same rows again, because a German decimal comma would turn 00.5s into 00,5s.
TEST_P(ProcessedSamplesTextTest, FormatsTheSameUnderAGermanLocale) {
  ZELOR_UNDER_GERMAN_LOCALE(locale);
  const ElapsedCase& c = GetParam();
  EXPECT_EQ(ProcessedSamplesText(c.Samples, 1000, 1000 + c.Ticks), c.Text);
}

INSTANTIATE_TEST_SUITE_P(Runs, ProcessedSamplesTextTest, ::testing::ValuesIn(elapsedCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
