// The image view's zoom arithmetic: the steps, the fit to the screen, the mapping and the
// source rectangle of an exposed area.

#include <gtest/gtest.h>

#include <vector>

#include "views/core/ZoomGeometry.h"

namespace {

using namespace ZoomGeometry;

TEST(ZoomSteps, RunFromSixteenToOneToOneSixteenWithoutMinusOne) {
  std::vector<int> up{-16};
  while (up.back() != 16) up.push_back(StepUp(up.back()));
  std::vector<int> expected;
  for (int z = -16; z <= -2; ++z) expected.push_back(z);
  for (int z = 1; z <= 16; ++z) expected.push_back(z);
  EXPECT_EQ(up, expected);

  std::vector<int> down{16};
  while (down.back() != -16) down.push_back(StepDown(down.back()));
  EXPECT_EQ(down, std::vector<int>(expected.rbegin(), expected.rend()));

  EXPECT_EQ(StepUp(16), 16);
  EXPECT_EQ(StepDown(-16), -16);
  EXPECT_EQ(StepDown(1), -2);  // 1:1 zooms out to 1:2
  EXPECT_EQ(StepUp(-2), 1);    // and back
  EXPECT_EQ(Normalise(0), 1);
  EXPECT_EQ(Normalise(-1), 1);
  EXPECT_EQ(Normalise(-3), -3);
}

struct FitCase {
  int Width, Height, Zoom;
};
class FitToScreen : public testing::TestWithParam<FitCase> {};

TEST_P(FitToScreen, WithThousandBySevenHundredAvailable) {
  const FitCase& c = GetParam();
  EXPECT_EQ(FitZoom(c.Width, c.Height, 1000, 700), c.Zoom);
}

INSTANTIATE_TEST_SUITE_P(Cases, FitToScreen,
                         testing::Values(FitCase{3000, 2000, -3},  // 3000 div 3 = 1000 fits
                                         FitCase{3004, 2000, -4},  // 1001 does not
                                         FitCase{500, 300, 1},     // fits: never magnified
                                         FitCase{1000, 700, 1},
                                         FitCase{1001, 700, -2},
                                         FitCase{1000, 1402, -3},  // height decides
                                         FitCase{1, 1, 1},
                                         FitCase{100000, 10, -16}));  // never below 1:16

TEST(ZoomMapping, MagnifyAndReduce) {
  EXPECT_EQ(ToSource(9, 3, 4), 3);    // (9 + 3) div 4
  EXPECT_EQ(ToSource(9, 3, -4), 48);  // (9 + 3) x 4
  EXPECT_EQ(Scaled(3004, -4), 751);
  EXPECT_EQ(Scaled(10, 16), 160);
  EXPECT_EQ(CentredScroll(500, 400, 2000), 300);
  EXPECT_EQ(CentredScroll(100, 400, 2000), 0);
  EXPECT_EQ(CentredScroll(1990, 400, 2000), 1790);
  EXPECT_EQ(CentredScroll(5000, 400, 2000), 1999);
}

struct PaintCase {
  const char* Name;
  int Left, Top, Right, Bottom, ScrollX, ScrollY, Zoom, Width, Height;
  PaintArea Expected;
};
class PaintSource : public testing::TestWithParam<PaintCase> {};

TEST_P(PaintSource, CoversTheExposedRectangle) {
  const PaintCase& c = GetParam();
  const PaintArea a = SourceForPaint(c.Left, c.Top, c.Right, c.Bottom, c.ScrollX, c.ScrollY, c.Zoom,
                                     c.Width, c.Height);
  EXPECT_EQ(a.Background, c.Expected.Background);
  if (a.Background) return;
  EXPECT_EQ(a.Left, c.Expected.Left);
  EXPECT_EQ(a.Top, c.Expected.Top);
  EXPECT_EQ(a.X, c.Expected.X);
  EXPECT_EQ(a.Y, c.Expected.Y);
  EXPECT_EQ(a.W, c.Expected.W);
  EXPECT_EQ(a.H, c.Expected.H);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaintSource,
    testing::Values(
        // A clip rectangle from x = 5 at zoom 4 is painted from x = 4 (source column 1).
        PaintCase{"ClipAtFiveZoomFour", 5, 0, 21, 8, 0, 0, 4, 100, 100, {false, 4, 0, 1, 0, 5, 2}},
        // Scrolled by 2: source pixel edges lie at window x = 2, 6, ...
        PaintCase{"ScrolledMagnification", 5, 5, 13, 13, 2, 2, 4, 100, 100, {false, 2, 2, 1, 1, 5, 5}},
        PaintCase{"OneToOne", 3, 4, 10, 9, 20, 30, 1, 100, 100, {false, 3, 4, 23, 34, 7, 5}},
        PaintCase{"Reduction", 3, 4, 10, 9, 20, 30, -2, 100, 100, {false, 3, 4, 46, 68, 14, 10}},
        // Beyond the image: background only.
        PaintCase{"RightOfImage", 50, 0, 90, 10, 0, 0, 2, 20, 20, {true, 0, 0, 0, 0, 0, 0}},
        // 10 wide at 1:4 is 2 screen columns; a third column would be a partial block.
        PaintCase{"PartialBlockLeftOut", 0, 0, 5, 5, 0, 0, -4, 10, 20, {false, 0, 0, 0, 0, 8, 20}},
        PaintCase{"OnlyPartialBlock", 2, 0, 5, 5, 0, 0, -4, 10, 20, {true, 0, 0, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ZoomCaption, ShowsTheRatioAndPath) {
  EXPECT_EQ(Caption(-4, "C:\\a\\b.tif"), " 1:4 - C:\\a\\b.tif");
  EXPECT_EQ(Caption(3, "/x.tif"), " 3:1 - /x.tif");
  EXPECT_EQ(Caption(1, ""), " 1:1 - ");
}

}  // namespace
