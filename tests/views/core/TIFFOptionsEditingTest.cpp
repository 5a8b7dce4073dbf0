// The resolution unit switch of the TIFF options dialog.

#include <gtest/gtest.h>

#include "views/core/TIFFOptionsEditing.h"

namespace {

using Options = RGBImage<unsigned short>::TIFFOptions;

class MetricToggleTest : public testing::TestWithParam<float> {};

// Dividing by 2.54 and multiplying again can change the last bits of a float, so the values are
// compared with EXPECT_FLOAT_EQ. Y is half of X, so that mixed-up axes would show.
TEST_P(MetricToggleTest, TwiceGivesTheValuesBack) {
  Options options;
  options.XResolution = GetParam();
  options.YResolution = GetParam() / 2;
  Options toggled = options;
  ToggleMetricResolution(toggled);
  EXPECT_TRUE(toggled.MetricResolution);
  // New options count in pixels per inch, so the first switch divides.
  EXPECT_FLOAT_EQ(toggled.XResolution, static_cast<float>(GetParam() / 2.54));
  ToggleMetricResolution(toggled);
  EXPECT_FALSE(toggled.MetricResolution);
  EXPECT_FLOAT_EQ(toggled.XResolution, options.XResolution);
  EXPECT_FLOAT_EQ(toggled.YResolution, options.YResolution);
}

// 0 must stay 0 in both units.
INSTANTIATE_TEST_SUITE_P(Resolutions, MetricToggleTest,
                         testing::Values(0.0f, 72.0f, 96.0f, 300.0f, 2400.0f, 0.001f, 10000.0f, 118.11f));

// 300 / 2.54 = 118.1102, hence the tolerance. Y is never set, and the switch must leave it at 0.
TEST(TIFFOptionsEditing, ThreeHundredPerInchIs118PerCentimetre) {
  Options options;
  options.XResolution = 300;
  ToggleMetricResolution(options);
  EXPECT_NEAR(options.XResolution, 118.110f, 0.0005f);
  EXPECT_EQ(options.YResolution, 0.0f);
  EXPECT_EQ(ResolutionUnitsText(options.MetricResolution), "Units: pixel/cm");
  EXPECT_EQ(ResolutionUnitsText(false), "Units: pixel/inch");
}

}  // namespace
