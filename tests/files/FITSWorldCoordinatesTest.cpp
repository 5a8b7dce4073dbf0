// Sky positions from a header's world coordinate system, against positions astropy gave for
// the same header (all_pix2world with origin 1).
#include "files/FITSWorldCoordinates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The value goes in as given from column 11, so strings must bring their own quotes. The last
// resize pads a short card to 80 characters and cuts a longer one.
std::string Card(const std::string& key, const std::string& value) {
  std::string card = key;
  card.resize(8, ' ');
  card += "= " + value;
  card.resize(80, ' ');
  return card;
}

// A gnomonic (TAN) projection, slightly rotated, with a CD matrix.
std::vector<std::string> TANHeader(const std::string& crval1 = "150.1191666",
                                   const std::string& crval2 = "2.2058333") {
  // CRPIX is the middle of the 200 x 100 image with pixels counted from 1: (1 + 200) / 2 = 100.5
  // and (1 + 100) / 2 = 50.5. The negative CD1_1 makes right ascension fall as x grows.
  return {Card("SIMPLE", "T"),          Card("BITPIX", "16"),
          Card("NAXIS", "2"),           Card("NAXIS1", "200"),
          Card("NAXIS2", "100"),        Card("CTYPE1", "'RA---TAN'"),
          Card("CTYPE2", "'DEC--TAN'"), Card("CRVAL1", crval1),
          Card("CRVAL2", crval2),       Card("CRPIX1", "100.5"),
          Card("CRPIX2", "50.5"),       Card("CD1_1", "-2.777E-4"),
          Card("CD1_2", "1.0E-5"),      Card("CD2_1", "1.2E-5"),
          Card("CD2_2", "2.777E-4"),    Card("EQUINOX", "2000.0"),
          Card("RADESYS", "'ICRS'")};
}

TEST(FITSWorldCoordinatesTest, TANPixelsAgreeWithAnIndependentComputation) {
  const FITSWorldCoordinates wcs(TANHeader());
  ASSERT_TRUE(wcs.Valid());
  struct Case {
    double X, Y, RA, Dec;
    const char* RAText;
    const char* DecText;
  };
  // The texts follow from the degrees: 150.1191666 / 15 = 10.0079444 hours, which is 10 h 0 min
  // 28.60 s.
  const Case cases[] = {
      {100.5, 50.5, 150.1191666, 2.2058333, "10:00:28.60", "+02:12:21.0"},  // the reference pixel
      {1, 1, 150.14632259793552, 2.1908929044977823, "10:00:35.12", "+02:11:27.2"},
      {200, 100, 150.09201005656155, 2.2207732004643344, "10:00:22.08", "+02:13:14.8"},
      {37, 81, 150.1371189450029, 2.21354104140535, "10:00:32.91", "+02:12:48.7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pixel " << c.X << ", " << c.Y);
    const auto sky = wcs.At(c.X, c.Y);
    // A missing position ends the whole test here, because the lines below dereference `sky`.
    ASSERT_TRUE(sky.has_value());
    EXPECT_NEAR(sky->RA, c.RA, 1e-9);
    EXPECT_NEAR(sky->Dec, c.Dec, 1e-9);
    EXPECT_EQ(FITSWorldCoordinates::RAText(sky->RA), c.RAText);
    EXPECT_EQ(FITSWorldCoordinates::DecText(sky->Dec), c.DecText);
  }
}

TEST(FITSWorldCoordinatesTest, RightAscensionWrapsIntoTheCircleAndSouthHasAMinus) {
  // The reference point sits just past RA 0 so that pixel (200, 1) falls below it: 99.5 *
  // -2.777E-4 - 49.5 * 1.0E-5 = -0.02813 degrees, over cos(30°) about -0.0325. Added to 0.001 that
  // is negative, and must come back as 359.9685.
  const FITSWorldCoordinates wcs(TANHeader("0.001", "-30.0"));
  const auto sky = wcs.At(200, 1);
  ASSERT_TRUE(sky.has_value());
  EXPECT_NEAR(sky->RA, 359.96851861456304, 1e-9);
  EXPECT_NEAR(sky->Dec, -30.012548162058472, 1e-9);
  EXPECT_EQ(FITSWorldCoordinates::RAText(sky->RA), "23:59:52.44");
  EXPECT_EQ(FITSWorldCoordinates::DecText(sky->Dec), "-30:00:45.2");
}

TEST(FITSWorldCoordinatesTest, TextsRoundAsAWholeSoNoFieldReachesSixty) {
  // Rounding gives 24 hours, which has to wrap to 0.
  EXPECT_EQ(FITSWorldCoordinates::RAText(359.99999999), "00:00:00.00");
  // 1 h 59 min 59.996 s rounds up to 60.00 s, and the carry must run through the minutes into the
  // hours. The factor 15 turns hours into degrees.
  EXPECT_EQ(FITSWorldCoordinates::RAText(15 * (1 + 59.0 / 60 + 59.996 / 3600)), "02:00:00.00");
  EXPECT_EQ(FITSWorldCoordinates::DecText(89.999999), "+90:00:00.0");
  // The whole degrees are 0 here, so the minus has to come from the value itself and not from the
  // degrees field.
  EXPECT_EQ(FITSWorldCoordinates::DecText(-0.5), "-00:30:00.0");
  EXPECT_EQ(FITSWorldCoordinates::DecText(0), "+00:00:00.0");
}

TEST(FITSWorldCoordinatesTest, HeadersWithoutAUsableSkySystemGiveNoPosition) {
  const std::vector<std::vector<std::string>> headers = {
      {},
      {Card("SIMPLE", "T"), Card("BITPIX", "16"), Card("NAXIS", "2"), Card("NAXIS1", "10"),
       Card("NAXIS2", "10"), Card("OBJECT", "'M31'")},
      // A linear system that is not celestial.
      {Card("SIMPLE", "T"), Card("NAXIS", "2"), Card("CTYPE1", "'LINEAR'"),
       Card("CTYPE2", "'LINEAR'"), Card("CRVAL1", "1"), Card("CRVAL2", "1")},
      // An unknown projection code.
      {Card("SIMPLE", "T"), Card("NAXIS", "2"), Card("CTYPE1", "'RA---QQQ'"),
       Card("CTYPE2", "'DEC--QQQ'"), Card("CRVAL1", "10"), Card("CRVAL2", "10")},
      // Garbage and truncated cards.
      {"NAXIS   = banana", "CTYPE1  = 'RA---TAN", std::string(200, '='), "x"},
  };
  // Construction must get through even malformed cards without throwing; the failure shows only as
  // an empty result from At.
  for (size_t i = 0; i < headers.size(); ++i) {
    SCOPED_TRACE(i);
    const FITSWorldCoordinates wcs(headers[i]);
    EXPECT_FALSE(wcs.At(5, 5).has_value());
  }
  EXPECT_FALSE(FITSWorldCoordinates().At(1, 1).has_value());
}

}  // namespace
