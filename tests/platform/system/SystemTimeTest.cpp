#include "platform/system/SystemTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(SystemTimeTest, CountsInHundredsOfNanosecondsAndNeverGoesBack) {
  const int64_t start = SystemTime100ns();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int64_t end = SystemTime100ns();
  EXPECT_GE(end - start, 200'000);  // 20 ms
  // A loaded machine may sleep longer, never minutes: milliseconds or nanoseconds would
  // miss both bounds by orders of magnitude.
  EXPECT_LT(end - start, 600'000'000);
}

TEST(SystemTimeTest, TodayIsAValidDateOfThisEra) {
  const CalendarDate today = Today();
  EXPECT_GE(today.Year, 2024);
  EXPECT_GE(today.Month, 1);
  EXPECT_LE(today.Month, 12);
  EXPECT_GE(today.Day, 1);
  EXPECT_LE(today.Day, 31);
}

}  // namespace
