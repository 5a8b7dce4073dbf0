// Placing an auxiliary window beside the main window's rectangle.

#include <gtest/gtest.h>

#include "shell/core/WindowPlacement.h"

namespace {

struct PlaceCase {
  const char* Name;
  WindowRect Beside;
  int Width, Height;
  int X, Y;
};

std::ostream& operator<<(std::ostream& out, const PlaceCase& c) { return out << c.Name; }

class PlaceBesideTest : public testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceBesideTest, ChoosesTheFirstSideThatFits) {
  const PlaceCase& c = GetParam();
  const WindowPoint at = PlaceBeside(c.Width, c.Height, c.Beside, 1920, 1080);
  EXPECT_EQ(at.X, c.X);
  EXPECT_EQ(at.Y, c.Y);
}

// The screen is 1920 x 1080; the window is 300 x 400 unless told.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceBesideTest,
    testing::Values(
        PlaceCase{"LeftWithTopsAligned", {500, 100, 917, 430}, 300, 400, 180, 100},
        PlaceCase{"LeftExactlyAtZero", {320, 100, 737, 430}, 300, 400, 0, 100},
        PlaceCase{"AtTheLeftEdgeGoesRight", {0, 100, 417, 430}, 300, 400, 437, 100},
        // Too wide for either side: above, left edges aligned.
        PlaceCase{"AboveWhenNeitherSideFits", {100, 600, 1700, 900}, 300, 400, 100, 180},
        PlaceCase{"BelowWhenNothingElseFits", {100, 50, 1700, 300}, 300, 400, 100, 320},
        PlaceCase{"OriginAsLastResort", {100, 300, 1700, 800}, 300, 400, 0, 0},
        // Right needs right + gap + width below the screen width, strictly.
        PlaceCase{"RightMustEndBeforeTheScreenEdge", {10, 500, 1600, 700}, 300, 400, 10, 80}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(WindowPlacementTest, UnionHoldsBoth) {
  const WindowRect u = UnionOf({10, 20, 100, 200}, {50, 5, 300, 150});
  EXPECT_EQ(u.Left, 10);
  EXPECT_EQ(u.Top, 5);
  EXPECT_EQ(u.Right, 300);
  EXPECT_EQ(u.Bottom, 200);
}

}  // namespace
