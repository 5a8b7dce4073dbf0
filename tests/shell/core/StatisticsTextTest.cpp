// The texts of channel statistics in the three scales of the statistics display.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "shell/core/StatisticsText.h"
#include "tests/support/GermanLocale.h"

namespace {

using Texts = std::array<std::string, 6>;

// The parameters follow the order of the six texts, so argument i of a call shows up as entry i of
// the result.
ChannelStatistics Record(float mean, float median, float stdDev, float avgDev, float shadows, float highlights) {
  ChannelStatistics r;
  r.Mean = mean;
  r.Median = median;
  r.StdDev = stdDev;
  r.AvgDev = avgDev;
  r.ShadowsLimit = shadows;
  r.HighlightsLimit = highlights;
  return r;
}

// Both the plain test and the German locale test call this, which holds them to identical strings.
void ExpectScaledTexts() {
  // A mean of 0.5 and a shadows limit of 0.001; the highlights limit of a channel that
  // reaches 65535 is 1.
  const ChannelStatistics r = Record(0.5f, 0.25f, 0.125f, 0.0625f, 0.001f, 1.0f);
  EXPECT_EQ(StatisticsTexts(r, StatisticsScale::Normalized),
            (Texts{"0.50000", "0.25000", "0.12500", "0.06250", "0.00100", "1.00000"}));
  // The first four values round to nearest: 0.0625 * 255 = 15.9375 gives 15.938. The limits are
  // whole numbers rounded up: 0.001 * 255 = 0.255 gives 1.
  EXPECT_EQ(StatisticsTexts(r, StatisticsScale::EightBits),
            (Texts{"127.500", "63.750", "31.875", "15.938", "1", "255"}));
  // Here the shadows limit is 0.001 * 65535 = 65.535, hence 66, and the other values keep two
  // decimals.
  EXPECT_EQ(StatisticsTexts(r, StatisticsScale::SixteenBits),
            (Texts{"32767.50", "16383.75", "8191.88", "4095.94", "66", "65535"}));
}

TEST(StatisticsTextTest, ScalesFractionsAndRoundsTheLimitsUp) { ExpectScaledTexts(); }

TEST(StatisticsTextTest, WritesAPointUnderAGermanLocale) {
  // The macro expands to a declaration and an if, so it has to stand directly in the test body.
  // The object keeps the locale set until the test ends, and a missing locale skips the call
  // below.
  ZELOR_UNDER_GERMAN_LOCALE(locale);
  ExpectScaledTexts();
}

TEST(StatisticsTextTest, LimitsAreNeverRoundedToTheNearest) {
  // A channel whose samples are all 32768: limits 0.5 and 32769 / 65536.
  const float half = 0.5f, above = 32769.0f / 65536.0f;
  // Both limits are exact in float, being fractions over a power of two, so the products below
  // start from exact inputs.
  const ChannelStatistics r = Record(half, half, 0, 0, half, above);
  const Texts eight = StatisticsTexts(r, StatisticsScale::EightBits);
  EXPECT_EQ(eight[4], "128");  // ceil(127.5)
  EXPECT_EQ(eight[5], "128");  // ceil(127.504)
  const Texts sixteen = StatisticsTexts(r, StatisticsScale::SixteenBits);
  EXPECT_EQ(sixteen[4], "32768");  // ceil(32767.5)
  EXPECT_EQ(sixteen[5], "32769");  // ceil(32768.5)
  EXPECT_EQ(sixteen[2], "0.00");
  // Rounding up must not mean adding one: a limit of exactly 0 stays 0.
  EXPECT_EQ(StatisticsTexts(Record(0, 0, 0, 0, 0, 0), StatisticsScale::SixteenBits)[4], "0");
}

TEST(StatisticsTextTest, CaptionsOfRowsAndScales) {
  // Row captions share their indices with the texts: 0 is the mean, 2 the standard deviation, 5
  // the highlights limit.
  const auto& rows = StatisticsRowCaptions();
  EXPECT_STREQ(rows[0], "Mean");
  EXPECT_STREQ(rows[2], "Standard Deviation");
  EXPECT_STREQ(rows[5], "Highlights limit");
  EXPECT_STREQ(StatisticsScaleCaption(StatisticsScale::Normalized), "Normalized");
  EXPECT_STREQ(StatisticsScaleCaption(StatisticsScale::EightBits), "8 bits");
  EXPECT_STREQ(StatisticsScaleCaption(StatisticsScale::SixteenBits), "16 bits");
}

}  // namespace
