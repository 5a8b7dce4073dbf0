#include "engine/ElapsedTimeText.h"

#include <gtest/gtest.h>

namespace {

struct ElapsedCase {
  int64_t Samples;
  int64_t Ticks;  // 100-nanosecond units
  const char* Text;
};

class ElapsedTimeText : public ::testing::TestWithParam<ElapsedCase> {};

TEST_P(ElapsedTimeText, FormatsSamplesAndTime) {
  const ElapsedCase& c = GetParam();
  const int64_t start = 123456789012345;
  EXPECT_EQ(ProcessedSamplesText(c.Samples, start, start + c.Ticks), c.Text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ElapsedTimeText,
    ::testing::Values(ElapsedCase{3145728, 123400000, "Processed 3145728 samples in 00h00m12.3s"},
                      // Seconds that round up to 60.0 carry into the minutes, and on into the hours.
                      ElapsedCase{9000000, 599600000, "Processed 9000000 samples in 00h01m00.0s"},
                      ElapsedCase{9000000, 35999600000, "Processed 9000000 samples in 01h00m00.0s"},
                      ElapsedCase{1, 37234000000, "Processed 1 samples in 01h02m03.4s"},
                      ElapsedCase{0, 0, "Processed 0 samples in 00h00m00.0s"},
                      // Counts beyond 32 bits are printed in full.
                      ElapsedCase{5000000000, 10000000, "Processed 5000000000 samples in 00h00m01.0s"}));

}  // namespace
