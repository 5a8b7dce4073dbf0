/*
 * Checks how meminfo text becomes four byte counts, and that the figures of the running machine
 * are plausible. Fixed texts go through ParseMemoryStatus: first a realistic sample, then a table
 * of named edge cases compared field by field. The last test calls ReadMemoryStatus on the real
 * system, where only relations between the figures can be asserted.
 */
#include "platform/system/MemoryStatus.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

constexpr uint64_t KiB = 1024;

// A /proc/meminfo as a 6.1 kernel writes it (shortened).
constexpr const char* kMeminfo =
    "MemTotal:       16318412 kB\n"
    "MemFree:         1200000 kB\n"
    "MemAvailable:    9876543 kB\n"
    "Buffers:          345678 kB\n"
    "Cached:          7654321 kB\n"
    "SwapCached:            0 kB\n"
    "SwapTotal:       2097148 kB\n"
    "SwapFree:        2000000 kB\n"
    "HugePages_Total:       0\n"
    "Hugepagesize:       2048 kB\n";

TEST(MemoryStatusTest, ReadsTheFourFiguresInBytes) {
  // The kB figures are multiplied by 1024: 16318412 kB becomes 16710053888 bytes. MemFree differs
  // from MemAvailable in the sample, so taking the wrong one would show.
  const MemoryStatus status = ParseMemoryStatus(kMeminfo);
  EXPECT_EQ(status.TotalPhysical, 16318412 * KiB);
  EXPECT_EQ(status.AvailablePhysical, 9876543 * KiB);
  EXPECT_EQ(status.TotalPaged, 2097148 * KiB);
  EXPECT_EQ(status.AvailablePaged, 2000000 * KiB);
}

struct ParseCase {
  const char* name;
  const char* text;
  // In the order total physical, available physical, total paged, available paged; a figure
  // without a usable line is expected as 0.
  MemoryStatus expected;
};

// GoogleTest finds this overload through the argument's type and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class MemoryStatusParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(MemoryStatusParseTest, ParsesTheFigures) {
  const MemoryStatus status = ParseMemoryStatus(GetParam().text);
  const MemoryStatus& expected = GetParam().expected;
  EXPECT_EQ(status.TotalPhysical, expected.TotalPhysical);
  EXPECT_EQ(status.AvailablePhysical, expected.AvailablePhysical);
  EXPECT_EQ(status.TotalPaged, expected.TotalPaged);
  EXPECT_EQ(status.AvailablePaged, expected.AvailablePaged);
}

// In the malformed case "MemFree: 7 MB" is skipped for its unit, so it cannot stand in for the
// empty MemAvailable and the result stays 0. In the saturation case the first number does not fit
// 64 bits at all, while 18014398509481984 is 2^54 and fits, but times 1024 it is 2^64, one more
// than UINT64_MAX.
INSTANTIATE_TEST_SUITE_P(
    Texts, MemoryStatusParseTest,
    ::testing::Values(
        ParseCase{"Empty", "", {}},
        // Old kernels have no MemAvailable: free memory stands in, wherever the lines are.
        ParseCase{
            "NoAvailableLine", "MemFree: 100 kB\nMemTotal: 400 kB\n", {400 * KiB, 100 * KiB, 0, 0}},
        ParseCase{"AvailableWinsOverFreeInAnyOrder",
                  "MemAvailable: 300 kB\nMemFree: 100 kB\nMemTotal: 400 kB\n",
                  {400 * KiB, 300 * KiB, 0, 0}},
        ParseCase{"NoSwap",
                  "MemTotal: 8 kB\nMemAvailable: 4 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n",
                  {8 * KiB, 4 * KiB, 0, 0}},
        ParseCase{"NoFinalNewlineAndCarriageReturns",
                  "MemTotal: 8 kB\r\nSwapTotal: 2 kB\r\nSwapFree: 1 kB",
                  {8 * KiB, 0, 2 * KiB, 1 * KiB}},
        ParseCase{"MalformedLinesAreSkipped",
                  "MemTotal: lots\nMemTotal 5 kB\nMemFree: 7 MB\nMemAvailable:\nSwapTotal: 3 kB\n",
                  {0, 0, 3 * KiB, 0}},
        // Keys are whole words: SwapCached and MemTotalX are other lines.
        ParseCase{"SimilarKeysAreOtherLines",
                  "SwapCached: 9 kB\nMemTotalX: 9 kB\nSwapFree: 1 kB\n",
                  {0, 0, 0, 1 * KiB}},
        ParseCase{"HugeValuesSaturate",
                  "MemTotal: 99999999999999999999999 kB\nSwapTotal: 18014398509481984 kB\n",
                  {UINT64_MAX, 0, UINT64_MAX, 0}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Swap is only compared with its total, because a machine without swap reports 0 for both.
TEST(MemoryStatusTest, ReadsThisMachine) {
  const MemoryStatus status = ReadMemoryStatus();
  EXPECT_GT(status.TotalPhysical, 0u);
  EXPECT_GT(status.AvailablePhysical, 0u);
  EXPECT_LE(status.AvailablePhysical, status.TotalPhysical);
  EXPECT_LE(status.AvailablePaged, status.TotalPaged);
}

}  // namespace
