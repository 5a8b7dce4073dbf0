// The mapping between parameter values and track bar positions, with snapping and clamping.

#include <gtest/gtest.h>

#include <cmath>

#include "shell/core/TrackBarMapping.h"

namespace {

namespace R = ParameterRanges;

struct ToTrackBarCase {
  const char* Name;
  float Value;
  ParameterRange Range;
  int Position;
};

std::ostream& operator<<(std::ostream& out, const ToTrackBarCase& c) { return out << c.Name; }

class ValueToTrackBarTest : public testing::TestWithParam<ToTrackBarCase> {};

TEST_P(ValueToTrackBarTest, GivesPosition) {
  EXPECT_EQ(ValueToTrackBar(GetParam().Value, GetParam().Range), GetParam().Position);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueToTrackBarTest,
    testing::Values(ToTrackBarCase{"DefaultRadius", 1.5f, R::FilterRadius, 141},
                    ToTrackBarCase{"TypedRadius", 1.234f, R::FilterRadius, 115},
                    ToTrackBarCase{"LowBound", 0.1f, R::FilterRadius, 0},
                    ToTrackBarCase{"HighBound", 10.0f, R::FilterRadius, 1000},
                    ToTrackBarCase{"BelowRangeClamps", -5.0f, R::UniformMask, 0},
                    ToTrackBarCase{"AboveRangeClamps", 7.0f, R::ShadowsClip, 1000},
                    ToTrackBarCase{"NaNStaysOnTheBar", NAN, R::ShadowsClip, 0},
                    ToTrackBarCase{"HalfAwayFromZero", 0.5f, R::EdgesProtectionDarkAmount, 500},
                    ToTrackBarCase{"DefaultThreshold", 0.25f, R::EdgesProtectionDarkThreshold,
                                   332}),
    [](const auto& info) { return std::string(info.param.Name); });

struct FromTrackBarCase {
  const char* Name;
  int Position;
  ParameterRange Range;
  float Value;
};

std::ostream& operator<<(std::ostream& out, const FromTrackBarCase& c) { return out << c.Name; }

class TrackBarToValueTest : public testing::TestWithParam<FromTrackBarCase> {};

TEST_P(TrackBarToValueTest, SnapsAndClamps) {
  EXPECT_FLOAT_EQ(TrackBarToValue(GetParam().Position, GetParam().Range), GetParam().Value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrackBarToValueTest,
    testing::Values(
        // Snapping gives 0 below the low bound: the clamp brings it back to 0.001.
        FromTrackBarCase{"ThresholdAtZeroClampsUp", 0, R::EdgesProtectionDarkThreshold, 0.001f},
        FromTrackBarCase{"ThresholdAtTop", 1000, R::EdgesProtectionDarkThreshold, 0.75f},
        // Snapping gives 1.0 above the high bound 0.999.
        FromTrackBarCase{"ClipAtTopClampsDown", 1000, R::ShadowsClip, 0.999f},
        FromTrackBarCase{"MidtonesAtTop", 1000, R::MidtonesBalance, 0.999f},
        FromTrackBarCase{"RadiusSnapsToTwentieths", 115, R::FilterRadius, 1.25f},
        FromTrackBarCase{"RadiusAtDefaultPosition", 141, R::FilterRadius, 1.5f},
        FromTrackBarCase{"OrderAtZero", 0, R::FilterOrder, 0.15f},
        FromTrackBarCase{"AmountSnapsToTwoHundredths", 333, R::EdgesProtectionDarkAmount, 0.335f}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TrackBarToValueTest, NeighbouringPositionsSnapToTheSameValue) {
  // A move too small to reach the next step gives the stored value again (no setter call).
  EXPECT_EQ(TrackBarToValue(140, R::FilterRadius), TrackBarToValue(141, R::FilterRadius));
}

TEST(TrackBarMappingTest, EveryStepValueRoundTrips) {
  // A value on the step grid shows a position that reads back as the very same value.
  for (int step = 2; step <= 200; ++step) {
    const float value = step / 20.0f;
    EXPECT_EQ(TrackBarToValue(ValueToTrackBar(value, R::FilterRadius), R::FilterRadius), value)
        << value;
  }
}

}  // namespace
