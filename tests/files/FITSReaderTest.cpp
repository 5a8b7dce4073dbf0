/*
 * Exercises ReadFITS from file to samples: a FITS file is made in a scratch directory, read into a
 * 16-bit image and a FITSInfo record, and both are compared with values worked out beforehand. The
 * files come from Fixture descriptions, from bytes put together card by card, from cfitsio
 * directly, from a Python script using astropy, or from the fuzz corpus. Most groups are tables of
 * cases run by one parameterised test. Tests of refused reads first give the image known old
 * pixels and the record the contents of OldInfo, so that an unwanted change shows. LastFITSMessage
 * is looked at after a read and before the next one on that thread, since it tells of the latest
 * read.
 */
#include "files/FITSReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/FITSLibrary.h"
#include "files/FileContentsError.h"
#include "files/TIFFWriter.h"
#include "files/UnsupportedFITSImage.h"
#include "tests/files/FITSTestSupport.h"
#include "tests/support/GermanLocale.h"

namespace {

using namespace fits_test;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// An info record that already describes another file, so a test can see whether a failed
// read touched it.
FITSInfo OldInfo() {
  // Two calls give equal records, so a test hands one to the reader and compares it with a second
  // one afterwards. No case in these tables expects HDU 7, so a record that was partly overwritten
  // does not pass for the old one.
  FITSInfo info;
  info.BitPix = -64;
  info.HDU = 7;
  info.Rule = FITSInfo::UnitRange;
  info.Lo = -1;
  info.Hi = 2;
  info.NonFinite = 5;
  info.HeaderCards = {Card("OBJECT  = 'old'")};
  return info;
}

// ---- The four mapping rules -----------------------------------------------------------------

struct RuleCase {
  const char* Name;
  // The FITS code of the stored type: 8, 16, 32 and 64 are integers, -32 and -64 IEEE floats. The
  // record must give it back unchanged, whatever rule mapped the samples.
  int BitPix;
  // Cards added to the header. BSCALE and BZERO matter most, since the rule is chosen on the
  // physical value, BZERO + BSCALE x stored value, and not on the stored one.
  std::vector<std::string> Cards;
  std::vector<double> Raw;                // stored values of a 3 x 2 image, top row first
  std::vector<unsigned short> Expected;   // top row first
  int Rule;
  // The smallest and largest physical value, with NaN, infinities and BLANK pixels left out: the
  // blank case holds -32768 twice and still expects 10 and 40. With no finite value at all both
  // are 0.
  double Lo, Hi;
  // Counts BLANK pixels of integer images as well as NaN and infinities; all of these become
  // sample 0.
  int64_t NonFinite;
  // Is 8 just where plain bytes are spread by 257. Bytes shifted by a BZERO expect 16, as do the
  // other types.
  int BitsPerSample;
};

// Expected samples follow from the range lo ... hi of the physical values. Unscaled bytes are
// multiplied by 257, so 255 gives 65535. Integer data within 0 ... 65535 stays as it is. Other
// data within 0 ... 1 is multiplied by 65535, and the rest becomes (v - lo) / (hi - lo) x 65535,
// both rounded by adding 0.5 and cutting off. With lo 0 and hi 70000, 7 gives 6.55 and so 7, while
// 14 gives 13.11 and so 13. A constant image has hi - lo = 0 and is expected to give 0.
const std::vector<RuleCase> RuleCases = {
    {"Bitpix8TimesTwoFiftySeven", 8, {}, {0, 1, 128, 255, 2, 3},
     {0, 257, 32896, 65535, 514, 771}, FITSInfo::Bytes, 0, 255, 0, 8},
    // astropy's int8: BZERO -128 makes physical values -128 ... 127, which need the full range.
    {"SignedBytesMinimumToMaximum", 8, {"BZERO   =                 -128"}, {0, 128, 255, 64, 192, 1},
     {0, 32896, 65535, 16448, 49344, 257}, FITSInfo::MinimumToMaximum, -128, 127, 0, 16},
    {"OffsetBytesUnchanged", 8, {"BZERO   =                 1000"}, {0, 255, 10, 20, 30, 40},
     {1000, 1255, 1010, 1020, 1030, 1040}, FITSInfo::Unchanged, 1000, 1255, 0, 16},
    {"Signed16Unchanged", 16, {}, {0, 100, 32767, 5, 6, 7}, {0, 100, 32767, 5, 6, 7},
     FITSInfo::Unchanged, 0, 32767, 0, 16},
    // (v + 5) / 10 x 65535: halves round up (0 -> 32767.5, -4 -> 6553.5, 4 -> 58981.5).
    {"Signed16NegativeMinimumToMaximum", 16, {}, {-5, 0, 5, -4, 4, 1},
     {0, 32768, 65535, 6554, 58982, 39321}, FITSInfo::MinimumToMaximum, -5, 5, 0, 16},
    {"Unsigned16ByBZERO", 16, {"BZERO   =                32768", "BSCALE  =                    1"},
     {-32768, -32767, 32767, 7232, 0, 1}, {0, 1, 65535, 40000, 32768, 32769}, FITSInfo::Unchanged, 0, 65535,
     0, 16},
    // Integer storage whose physical values are not integers: BSCALE 0.5 gives 0, 0.5, 1.
    {"ScaledIntegersUnitRange", 16, {"BSCALE  =                  0.5"}, {0, 1, 2, 2, 1, 0},
     {0, 32768, 65535, 65535, 32768, 0}, FITSInfo::UnitRange, 0, 1, 0, 16},
    {"BlankPixelsBecomeZero", 16, {"BLANK   =               -32768"}, {-32768, 10, 20, 30, 40, -32768},
     {0, 10, 20, 30, 40, 0}, FITSInfo::Unchanged, 10, 40, 2, 16},
    {"Signed32Unchanged", 32, {}, {0, 65535, 7, 8, 9, 10}, {0, 65535, 7, 8, 9, 10}, FITSInfo::Unchanged, 0,
     65535, 0, 16},
    {"Signed32BeyondSixteenBits", 32, {}, {0, 70000, 35000, 7, 14, 21}, {0, 65535, 32768, 7, 13, 20},
     FITSInfo::MinimumToMaximum, 0, 70000, 0, 16},
    // Integers 0 and 1 are integer data in 0 ... 65535 before they are a unit range.
    {"Signed64ZeroOneUnchanged", 64, {}, {0, 1, 1, 0, 1, 0}, {0, 1, 1, 0, 1, 0}, FITSInfo::Unchanged, 0, 1, 0,
     16},
    {"FloatUnitRangeWithNaN", -32, {}, {0, 0.5, 1, 0.25, NaN, 0.75}, {0, 32768, 65535, 16384, 0, 49151},
     FITSInfo::UnitRange, 0, 1, 1, 16},
    // lo -10, hi 30: 0 -> 0.25 x 65535 = 16383.75.
    {"FloatPhysicalWithNaNAndInfinities", -32, {}, {-10, 0, 30, NaN, Inf, -Inf}, {0, 16384, 65535, 0, 0, 0},
     FITSInfo::MinimumToMaximum, -10, 30, 3, 16},
    {"DoubleJustAboveOne", -64, {}, {0, 0.5, 1.0000001, 0, 0, 0}, {0, 32767, 65535, 0, 0, 0},
     FITSInfo::MinimumToMaximum, 0, 1.0000001, 0, 16},
    {"DoubleSlightlyNegative", -64, {}, {-0.5, 0, 0.5, 0, 0, 0}, {0, 32768, 65535, 32768, 32768, 32768},
     FITSInfo::MinimumToMaximum, -0.5, 0.5, 0, 16},
    {"DoubleConstantGivesZero", -64, {}, {5, 5, 5, 5, 5, 5}, {0, 0, 0, 0, 0, 0}, FITSInfo::MinimumToMaximum, 5,
     5, 0, 16},
    {"FloatAllNaN", -32, {}, {NaN, NaN, NaN, NaN, NaN, NaN}, {0, 0, 0, 0, 0, 0}, FITSInfo::UnitRange, 0, 0, 6,
     16},
    // A range wider than the largest double still maps 0 to the middle.
    {"DoubleRangeBeyondDoubles", -64, {}, {-1e308, 1e308, 0, 0, 0, 0}, {0, 65535, 32768, 32768, 32768, 32768},
     FITSInfo::MinimumToMaximum, -1e308, 1e308, 0, 16},
};

// Both tests below run over the whole table, so a new row in RuleCases is checked in the C locale
// and under the German one.
class FITSReaderRules : public ::testing::TestWithParam<RuleCase> {};

// Writes the case as a file, reads it and checks samples and record. It is void because ASSERT
// returns from the function it stands in: a wrong size ends this helper, while the calling test
// goes on.
void ExpectRule(const RuleCase& p) {
  ScratchDirectory dir;
  const std::string path = dir.File("rule.fits");
  Fixture f;
  f.BitPix = p.BitPix;
  f.Axes = {3, 2};
  // The table lists the top row first and FITS stores the bottom row first, so the rows change
  // places: {0, 1, 128, 255, 2, 3} is stored as 255, 2, 3, 0, 1, 128.
  f.Raw = FromTopRow(p.Raw, 3);
  f.Cards = p.Cards;
  WriteFixture(path, f);

  Image image;
  // The image and the record start out with other contents, so a field the reader forgets to set
  // shows up as a leftover, such as a NonFinite of 5.
  HoldOldPixels(image);
  FITSInfo info = OldInfo();
  ReadFITS(image, path, info);
  ASSERT_EQ(image.Width, 3);
  ASSERT_EQ(image.Height, 2);
  ASSERT_EQ(image.NumberOfChannels, 1);
  EXPECT_EQ(Plane(image, 0), p.Expected);
  EXPECT_EQ(info.Rule, p.Rule);
  EXPECT_DOUBLE_EQ(info.Lo, p.Lo);
  EXPECT_DOUBLE_EQ(info.Hi, p.Hi);
  EXPECT_EQ(info.NonFinite, p.NonFinite);
  EXPECT_EQ(info.BitPix, p.BitPix);
  EXPECT_EQ(info.HDU, 0);
  EXPECT_EQ(image.BitsPerSample, p.BitsPerSample);
  // A read that succeeds must leave no message behind, or a caller could report the fault of an
  // earlier file.
  EXPECT_EQ(LastFITSMessage(), "");
}

TEST_P(FITSReaderRules, MapsThePhysicalValuesByTheFirstRuleThatFits) { ExpectRule(GetParam()); }

// cfitsio reads the header values (BSCALE 0.5, BZERO) the same under the user's German locale.
TEST_P(FITSReaderRules, MapsTheSameUnderAGermanLocale) {
  // With a decimal comma, C number parsing stops at the point of "0.5" and yields 0.
  // ScaledIntegersUnitRange would then lose its BSCALE, which is the kind of change this run is
  // there to catch.
  ZELOR_UNDER_GERMAN_LOCALE(locale);
  ExpectRule(GetParam());
}

// cfitsio keeps the decimal point of the first locale it meets; the reader works in the C
// locale, so the values read are the same whichever locale the caller's earlier calls had.
TEST(FITSReaderLocale, ReadsTheSameWhicheverLocaleAnEarlierCallMet) {
  {
    // The probe has a block of its own so that it is gone before round 0, whose first read has to
    // happen in the C locale.
    GermanLocale probe;
    if (!probe.Active()) GTEST_SKIP() << GermanLocale::MissingMessage;
  }
  // Looked up by name, so the table may be reordered. This is the case whose header holds a
  // fraction and so depends on the decimal point; if it is renamed, the assertion below fails
  // instead of another case being run.
  const auto scaled = std::find_if(std::begin(RuleCases), std::end(RuleCases), [](const RuleCase& c) {
    return std::string(c.Name) == "ScaledIntegersUnitRange";
  });
  ASSERT_NE(scaled, std::end(RuleCases));
  // Two rounds cover both orders: round 0 reads in the C locale and then in the German one, and
  // round 1 reads in the C locale after a German read. The locale object ends with the loop body,
  // which brings the C locale back for round 1.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ExpectRule(*scaled);  // the C locale (the first call of this process's cfitsio, in round 0)
    GermanLocale locale;
    ExpectRule(*scaled);
  }
}

// The names become part of the test names, so googletest needs them unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FITSReaderRules, ::testing::ValuesIn(RuleCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Shapes and orientation -----------------------------------------------------------------

struct ShapeCase {
  const char* Name;
  // In the order of NAXIS1, NAXIS2, NAXIS3: width, height and, if there is a third axis, planes.
  // The first axis runs fastest in the file.
  std::vector<LONGLONG> Axes;
  // Has to agree with the third axis (1 if there is none), because the test makes its stored
  // values from this number.
  int Channels;
  // A cfitsio compression constant, or 0 for a plain image. It also decides which HDU the test
  // expects the image in.
  int Compression;
};

class FITSReaderShapes : public ::testing::TestWithParam<ShapeCase> {};

// Each stored value names its place: 1000 x plane + 100 x FITS row + FITS column.
TEST_P(FITSReaderShapes, PutsFITSRowOneAtTheBottomAndPlanesInOrder) {
  const ShapeCase& p = GetParam();
  ScratchDirectory dir;
  const std::string path = dir.File("shape.fits");
  const int width = static_cast<int>(p.Axes[0]);
  const int height = static_cast<int>(p.Axes[1]);
  Fixture f;
  f.BitPix = 16;
  f.Axes = p.Axes;
  f.Compression = p.Compression;
  // The loops run in storage order: columns fastest, then rows, then planes. With the sizes used
  // here the values stay between 1101 and 3506, so no two pixels of an image share one, all fit
  // BITPIX 16, and the reader has to leave them unchanged.
  for (int plane = 1; plane <= p.Channels; ++plane)
    for (int row = 1; row <= height; ++row)
      for (int column = 1; column <= width; ++column) f.Raw.push_back(1000 * plane + 100 * row + column);
  WriteFixture(path, f);

  Image image;
  FITSInfo info;
  ReadFITS(image, path, info);
  ASSERT_EQ(image.Width, width);
  ASSERT_EQ(image.Height, height);
  ASSERT_EQ(image.NumberOfChannels, p.Channels);
  // y counts from the top and FITS rows from the bottom, so sample row y is FITS row height - y.
  // In the 5 x 4 cube, channel 2 at x 0, y 0 must hold 3000 + 400 + 1 = 3401.
  for (int c = 0; c < p.Channels; ++c)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        ASSERT_EQ(At(image, c, x, y), 1000 * (c + 1) + 100 * (height - y) + (x + 1)) << c << " " << x << " " << y;
  EXPECT_EQ(info.Rule, FITSInfo::Unchanged);
  EXPECT_EQ(info.BitPix, 16);
  // cfitsio keeps a compressed image in an extension behind an empty primary HDU.
  EXPECT_EQ(info.HDU, p.Compression != 0 ? 1 : 0);
}

// A single row and a single column show width and height being exchanged. A third axis of 1 still
// counts as gray, and the compressed cases must give the same orientation as the plain ones.
INSTANTIATE_TEST_SUITE_P(Cases, FITSReaderShapes,
                         ::testing::Values(ShapeCase{"Gray", {5, 4}, 1, 0},
                                           ShapeCase{"GrayCubeOfOnePlane", {5, 4, 1}, 1, 0},
                                           ShapeCase{"RGBCube", {5, 4, 3}, 3, 0},
                                           ShapeCase{"OneRow", {7, 1}, 1, 0},
                                           ShapeCase{"OneColumn", {1, 6}, 1, 0},
                                           ShapeCase{"RiceCompressedGray", {9, 7}, 1, RICE_1},
                                           ShapeCase{"GzipCompressedRGB", {6, 5, 3}, 3, GZIP_2},
                                           ShapeCase{"PlioCompressedGray", {8, 3}, 1, PLIO_1}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Written with cfitsio calls instead of a Fixture because the quantize level has to be set. The
// expected samples follow the unit range rule: 0.125 x 65535 = 8191.9 gives 8192, and 0.75 x 65535
// = 49151.25 gives 49151.
TEST(FITSReader, ReadsTileCompressedFloatsLosslesslyWhenStoredSo) {
  ScratchDirectory dir;
  const std::string path = dir.File("float-gzip.fits");
  fitsfile* file = nullptr;
  int status = 0;
  Check(fits_create_diskfile(&file, path.c_str(), &status), "create");
  // The compression settings apply to images created afterwards, so they have to come before
  // fits_create_imgll. Level 0 turns off the quantizing that cfitsio otherwise applies to floats,
  // which would make the expected samples inexact.
  Check(fits_set_compression_type(file, GZIP_1, &status), "compression");
  Check(fits_set_quantize_level(file, 0.0f, &status), "lossless");
  LONGLONG axes[2] = {4, 2};
  Check(fits_create_imgll(file, FLOAT_IMG, 2, axes, &status), "image");
  // The finite values are sums of a few powers of two, so they are exact as floats too and the
  // conversion on writing changes nothing.
  std::vector<double> values = FromTopRow({0, 0.125, 0.5, 1, 0.25, 0.375, 0.75, NaN}, 4);
  Check(fits_write_img(file, TDOUBLE, 1, 8, values.data(), &status), "pixels");
  Check(fits_close_file(file, &status), "close");

  Image image;
  FITSInfo info;
  ReadFITS(image, path, info);
  EXPECT_EQ(Plane(image, 0), (std::vector<unsigned short>{0, 8192, 32768, 65535, 16384, 24576, 49151, 0}));
  EXPECT_EQ(info.Rule, FITSInfo::UnitRange);
  EXPECT_EQ(info.BitPix, -32);
  EXPECT_EQ(info.NonFinite, 1);
}

// A compressed image keeps the header of the image it holds, not that of its table.
TEST(FITSReader, KeepsTheImageHeaderOfACompressedImage) {
  ScratchDirectory dir;
  const std::string path = dir.File("rice.fits");
  Fixture f;
  f.Axes = {6, 4};
  f.Raw.assign(24, 12);
  f.Compression = RICE_1;
  f.Cards = {"OBJECT  = 'NGC 7000'", "EXPTIME =                120.0"};
  WriteFixture(path, f);
  Image image;
  FITSInfo info;
  ReadFITS(image, path, info);
  // Counting, not just looking up, also catches a card that was copied twice. A keyword that never
  // occurred is made with count 0 by operator[], which is what the second loop expects.
  std::map<std::string, int> keywords;
  for (const std::string& card : info.HeaderCards) {
    // Cards are kept at their full 80 characters, padding included, and the first eight are the
    // keyword padded with blanks. Hence the blanks in the names looked up below.
    ASSERT_EQ(card.size(), 80u);
    ++keywords[card.substr(0, 8)];
  }
  EXPECT_EQ(keywords["OBJECT  "], 1);
  EXPECT_EQ(keywords["EXPTIME "], 1);
  EXPECT_EQ(keywords["NAXIS1  "], 1);
  // The Z, TTYPE and TFORM cards describe the table that holds the tiles, not the image. END is
  // left out of the kept cards. XTENSION must not appear here, though a plain image extension does
  // keep its own, as the HDU tests below expect.
  for (const char* table : {"ZIMAGE  ", "ZCMPTYPE", "ZBITPIX ", "TTYPE1  ", "TFORM1  ", "XTENSION", "END     "})
    EXPECT_EQ(keywords[table], 0) << table;
}

// ---- Unsupported shapes ---------------------------------------------------------------------

class FITSReaderUnsupportedShape
    : public ::testing::TestWithParam<std::pair<std::vector<LONGLONG>, std::string>> {};

// The parameter pairs the axes with the text that has to end the message. No raw values are given,
// since the refusal depends on the shape alone and has to come before the image or the record
// changes.
TEST_P(FITSReaderUnsupportedShape, NamesTheShapeAndTouchesNothing) {
  const auto& [axes, shape] = GetParam();
  ScratchDirectory dir;
  const std::string path = dir.File("cube.fits");
  Fixture f;
  f.BitPix = 8;
  f.Axes = axes;
  WriteFixture(path, f);
  Image image;
  HoldOldPixels(image);
  FITSInfo info = OldInfo();
  try {
    ReadFITS(image, path, info);
    FAIL() << "accepted";
  } catch (const UnsupportedFITSImage& e) {
    EXPECT_EQ(e.ErrorText(),
              "Unsupported FITS image shape -- must be 2-D, or 3-D with 1 or 3 planes: " + path + "\n" + shape);
    EXPECT_EQ(e.ErrorCaption(), "File I/O Error");
    EXPECT_EQ(e.FailedImage, &image);
  }
  EXPECT_TRUE(HoldsOldPixels(image));
  EXPECT_EQ(info, OldInfo());
}

// Two planes and four planes are refused, and so is a fourth axis even if it is 1: 4 x 3 x 1 x 1
// is no image here, while 5 x 4 x 1 among the shapes above is read as gray.
INSTANTIATE_TEST_SUITE_P(Cases, FITSReaderUnsupportedShape,
                         ::testing::Values(std::make_pair(std::vector<LONGLONG>{4, 3, 2}, "NAXIS = 3: 4 x 3 x 2"),
                                           std::make_pair(std::vector<LONGLONG>{4, 3, 4}, "NAXIS = 3: 4 x 3 x 4"),
                                           std::make_pair(std::vector<LONGLONG>{4, 3, 1, 1},
                                                          "NAXIS = 4: 4 x 3 x 1 x 1"),
                                           std::make_pair(std::vector<LONGLONG>{2, 2, 3, 2},
                                                          "NAXIS = 4: 2 x 2 x 3 x 2")));

// ---- Which HDU ------------------------------------------------------------------------------

// Extension headers, card by card.
std::vector<std::string> ExtensionCards(const std::string& xtension, int bitPix, const std::vector<long long>& axes,
                                        bool table = false) {
  // FITS fixes the order of these cards: XTENSION, BITPIX, NAXIS, the axes, PCOUNT, GCOUNT, then
  // TFIELDS for a table. The table has a single column of 32-bit integers, so its first axis has
  // to be 4, the bytes of a row, as in {4, 2} with 8 bytes of data. Further cards, such as TTYPE1,
  // can be appended to the result.
  std::vector<std::string> cards = {ValueCard("XTENSION", "'" + xtension + "'"),
                                    ValueCard("BITPIX", std::to_string(bitPix)),
                                    ValueCard("NAXIS", std::to_string(axes.size()))};
  for (size_t i = 0; i < axes.size(); ++i)
    cards.push_back(ValueCard("NAXIS" + std::to_string(i + 1), std::to_string(axes[i])));
  cards.push_back(ValueCard("PCOUNT", "0"));
  cards.push_back(ValueCard("GCOUNT", "1"));
  if (table) {
    cards.push_back(ValueCard("TFIELDS", "1"));
    cards.push_back("TFORM1  = 'J       '");
  }
  return cards;
}

// Joins HDUs by plain copying. An HDU has to start on a multiple of 2880 bytes, so a part that is
// followed by another must already be filled up to whole records.
Bytes Concatenated(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A 2 x 2 BITPIX 16 image whose four pixels hold `marker`.
Bytes MarkedPixels(int marker) { return BigEndian16({marker, marker, marker, marker}); }

struct HDUCase {
  const char* Name;
  Bytes File;
  // Counted from 0 for the primary, tables and empty images included. It is also the expected
  // sample value, since the image meant to be read is filled with its own HDU number.
  int ExpectedHDU;
};

// Four of the five files start with a primary that holds no 2-D image, for different reasons: no
// axes, one axis, or an axis of length 0. In the last file the HDUs are primary 0, table 1, empty
// image 2 and images 3 and 4, so the answer 3 shows that skipped HDUs are counted and that the
// first usable image is taken.
std::vector<HDUCase> HDUCases() {
  std::vector<std::string> emptyPrimary = ImageCards(8, {});
  emptyPrimary.push_back(ValueCard("EXTEND", "T"));
  std::vector<std::string> spectrum = ImageCards(16, {5});
  spectrum.push_back(ValueCard("EXTEND", "T"));
  std::vector<std::string> noPixels = ImageCards(16, {0, 4});
  noPixels.push_back(ValueCard("EXTEND", "T"));
  return {
      {"PrimaryImageBeforeAnExtension",
       Concatenated({RawFITS(ImageCards(16, {2, 2}), MarkedPixels(0)),
                     RawFITS(ExtensionCards("IMAGE", 16, {2, 2}), MarkedPixels(1))}),
       0},
      {"EmptyPrimaryThenScienceExtension",
       Concatenated({RawFITS(emptyPrimary), RawFITS(ExtensionCards("IMAGE", 16, {2, 2}), MarkedPixels(1))}), 1},
      {"OneDimensionalPrimary",
       Concatenated({RawFITS(spectrum, BigEndian16({9, 9, 9, 9, 9})),
                     RawFITS(ExtensionCards("IMAGE", 16, {2, 2}), MarkedPixels(1))}),
       1},
      {"PrimaryWithAZeroAxis",
       Concatenated({RawFITS(noPixels), RawFITS(ExtensionCards("IMAGE", 16, {2, 2}), MarkedPixels(1))}), 1},
      {"TableAndEmptyImageBeforeTheImage",
       Concatenated({RawFITS(emptyPrimary), RawFITS(ExtensionCards("BINTABLE", 8, {4, 2}, true), Bytes(8, 7)),
                     RawFITS(ExtensionCards("IMAGE", 16, {})),
                     RawFITS(ExtensionCards("IMAGE", 16, {2, 2}), MarkedPixels(3)),
                     RawFITS(ExtensionCards("IMAGE", 16, {2, 2}), MarkedPixels(4))}),
       3},
  };
}

class FITSReaderHDU : public ::testing::TestWithParam<HDUCase> {};

TEST_P(FITSReaderHDU, ReadsThePrimaryImageElseTheFirstImageExtension) {
  ScratchDirectory dir;
  const std::string path = dir.File("hdus.fits");
  WriteWholeFile(path, GetParam().File);
  Image image;
  FITSInfo info;
  ReadFITS(image, path, info);
  EXPECT_EQ(info.HDU, GetParam().ExpectedHDU);
  // The number in the record and the pixels are checked separately: a reader that reported HDU 3
  // but read the pixels of HDU 4 would give samples of 4 here.
  EXPECT_EQ(Plane(image, 0), std::vector<unsigned short>(4, static_cast<unsigned short>(GetParam().ExpectedHDU)));
  ASSERT_FALSE(info.HeaderCards.empty());
  // The first kept card tells whose header it is: a primary starts with SIMPLE, an extension with
  // XTENSION.
  EXPECT_EQ(info.HeaderCards[0].substr(0, 8), GetParam().ExpectedHDU == 0 ? "SIMPLE  " : "XTENSION");
}

INSTANTIATE_TEST_SUITE_P(Cases, FITSReaderHDU, ::testing::ValuesIn(HDUCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- A chosen HDU ---------------------------------------------------------------------------

struct ChosenHDUCase {
  const char* Name;
  const char* Choice;  // as --hdu takes it
  int ExpectedHDU;     // -1: refused
  // A part of the expected reason; empty where the choice is accepted, since it is then not looked
  // at.
  std::string Reason;
};

class FITSReaderChosenHDU : public ::testing::TestWithParam<ChosenHDUCase> {};

TEST_P(FITSReaderChosenHDU, ReadsTheHDUNamedByNumberOrEXTNAMEOrRefusesAndTouchesNothing) {
  const ChosenHDUCase& p = GetParam();
  ScratchDirectory dir;
  const std::string path = dir.File("several.fits");
  // The expectations below describe this file: HDU 0 has no image, HDU 1 is SCI with 4 x 3 pixels
  // of BITPIX 16, HDU 2 is a table named like "catalog", and HDU 3 is ERR with 5 x 2 floats.
  WriteSeveralHDUs(path);
  Image image;
  HoldOldPixels(image);
  FITSInfo info = OldInfo();
  if (p.ExpectedHDU < 0) {
    try {
      ReadFITS(image, path, info, ParseFITSHDUChoice(p.Choice));
      FAIL() << "accepted";
    } catch (const FileContentsError& e) {
      // Choosing a table or an empty primary must be refused with its number, even where it was
      // chosen by name, and must not fall back to the first image.
      EXPECT_NE(e.Reason.find(p.Reason), std::string::npos) << e.Reason;
    }
    EXPECT_TRUE(HoldsOldPixels(image));
    EXPECT_EQ(info, OldInfo());
    return;
  }
  ReadFITS(image, path, info, ParseFITSHDUChoice(p.Choice));
  EXPECT_EQ(info.HDU, p.ExpectedHDU);
  if (p.ExpectedHDU == 1) {
    EXPECT_EQ(image.Width, 4);
    EXPECT_EQ(image.Height, 3);
    EXPECT_EQ(info.BitPix, 16);
    // 100 to 111 is a range of twelve values for the twelve pixels of this extension.
    EXPECT_EQ(info.Lo, 100);
    EXPECT_EQ(info.Hi, 111);
  } else {
    EXPECT_EQ(image.Width, 5);
    EXPECT_EQ(image.Height, 2);
    EXPECT_EQ(info.BitPix, -32);
    EXPECT_EQ(Plane(image, 0), std::vector<unsigned short>(10, 16384));
  }
  // The observation cards of the primary travel with either extension.
  const auto object = std::find_if(info.HeaderCards.begin(), info.HeaderCards.end(),
                                   [](const std::string& c) { return c.compare(0, 8, "OBJECT  ") == 0; });
  EXPECT_NE(object, info.HeaderCards.end());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FITSReaderChosenHDU,
    ::testing::ValuesIn(std::vector<ChosenHDUCase>{
        {"DefaultIsTheFirstImage", "", 1, ""},
        {"ByNumber", "3", 3, ""},
        {"ByEXTNAMEInAnyCase", "err", 3, ""},
        {"ByEXTNAMEOfTheFirst", "SCI", 1, ""},
        {"PrimaryWithoutData", "0", -1, "HDU 0 holds no image"},
        {"Table", "2", -1, "HDU 2 holds no image"},
        {"TableByEXTNAME", "catalog", -1, "HDU 2 holds no image"},
        {"NumberPastTheEnd", "4", -1, "the file has no HDU 4"},
        {"UnknownEXTNAME", "DQ", -1, "no HDU has EXTNAME DQ"},
    }),
    [](const auto& info) { return std::string(info.param.Name); });

// The list the application offers and the command line checks against.
TEST(FITSHDUChoice, ParsesNumbersAndNamesAndFindsTheImageHDUs) {
  // Text made of digits is an HDU number and other text an EXTNAME, so "2a" is a name although it
  // starts with a digit. Empty text means no choice and leads to the first image.
  EXPECT_EQ(ParseFITSHDUChoice("3").Number, 3);
  EXPECT_EQ(ParseFITSHDUChoice("SCI").ExtName, "SCI");
  EXPECT_EQ(ParseFITSHDUChoice("2a").ExtName, "2a");
  EXPECT_TRUE(ParseFITSHDUChoice("").Default());

  ScratchDirectory dir;
  const std::string path = dir.File("several.fits");
  WriteSeveralHDUs(path);
  int unreadableFrom = 0;
  const std::vector<FITSHDUSummary> hdus = ListFITSHDUs(path, unreadableFrom);
  const std::vector<FITSHDUSummary> images = ImageHDUs(hdus);
  // An ASSERT, because the lines after it index both elements.
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(HDUDescription(images[0]), "HDU 1 (SCI): 4 x 3, BITPIX 16");
  EXPECT_EQ(HDUDescription(images[1]), "HDU 3 (ERR): 5 x 2, BITPIX -32");
  // A copy without a name, to see that the label and the description leave out the parentheses
  // altogether.
  FITSHDUSummary unnamed = images[0];
  unnamed.ExtName.clear();
  EXPECT_EQ(HDULabel(unnamed), "HDU 1");
  EXPECT_EQ(HDUDescription(unnamed), "HDU 1: 4 x 3, BITPIX 16");
  std::string fault;
  // FindChosenHDU searches the full list and not just the images. That way it can answer null for
  // HDU 2 and still say in fault that it is a BINTABLE. An empty choice gives HDU 1, the first
  // image.
  EXPECT_EQ(FindChosenHDU(hdus, {}, fault)->Index, 1);
  EXPECT_EQ(FindChosenHDU(hdus, ParseFITSHDUChoice("Err"), fault)->Index, 3);
  EXPECT_EQ(FindChosenHDU(hdus, ParseFITSHDUChoice("2"), fault), nullptr);
  EXPECT_EQ(fault, "HDU 2 (BINTABLE) holds no image");
}

TEST(FITSReader, ReadsTheHeaderOfTheImageAloneAsReadFITSGivesIt) {
  ScratchDirectory dir;
  const std::string path = dir.File("several.fits");
  WriteSeveralHDUs(path);
  Image image;
  FITSInfo info;
  ReadFITS(image, path, info);
  // In this file the image lies in HDU 1 and its record also takes cards from the primary, so the
  // two functions agree only if they choose the same HDU and join the headers in the same way.
  EXPECT_EQ(ReadFITSHeader(path), info.HeaderCards);
}

// ---- Bad input ------------------------------------------------------------------------------

struct BadCase {
  const char* Name;
  std::function<Bytes()> File;  // made when the test runs, not when the cases are listed
  std::string Reason;           // a part of FileContentsError::Reason
};

// The 4 x 3 image needs 24 bytes of pixels. It is the sound file that HeaderCutShort cuts after
// 1000 bytes, inside the first 2880-byte record of the header.
Bytes ValidFile() {
  return RawFITS(ImageCards(16, {4, 3}), BigEndian16({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

// n must not exceed the size of the file, since the end iterator is computed without a check.
Bytes Prefix(const Bytes& file, size_t n) { return Bytes(file.begin(), file.begin() + static_cast<long>(n)); }

// A RICE-compressed 5 x 4 image whose table claims `rows` rows of tiles `tileWidth` wide on
// an image of `width` x `height`, the file cut after `keep` bytes (0: not cut).
Bytes CompressedFile(long long width, long long height, long long tileWidth, long long rows, size_t keep) {
  ScratchDirectory dir;
  const std::string path = dir.File("c.fits");
  Fixture f;
  f.Axes = {5, 4};
  for (int i = 0; i < 20; ++i) f.Raw.push_back(i * 37 % 11);
  f.Compression = RICE_1;
  WriteFixture(path, f);
  Bytes file = ReadWholeFile(path);
  // Overwrites the 80-byte card of a keyword in place, so the file keeps its length and its
  // offsets. The search covers bytes 2880 to 5760, the 36 cards of the record after the primary
  // header. The key is padded to eight characters and ends in '=', so NAXIS2 does not match
  // ZNAXIS2 or a longer name.
  auto patch = [&file](const std::string& keyword, long long value) {
    const std::string key = (keyword + "        ").substr(0, 8) + "=";
    for (size_t at = 2880; at + 80 <= 5760; at += 80)
      if (std::equal(key.begin(), key.end(), file.begin() + static_cast<long>(at))) {
        const std::string card = ValueCard(keyword, std::to_string(value));
        std::copy(card.begin(), card.end(), file.begin() + static_cast<long>(at));
        return;
      }
    // Throwing keeps a case from quietly running on a file that was never changed, should the
    // header be laid out differently.
    throw std::runtime_error("no card " + keyword);
  };
  // The sound values are 5, 4, 5 and 4: one tile per row of the image and one table row per tile.
  // Passing them leaves the file sound, as WithCompressionCard needs; 9 rows for 4 tiles is the
  // contradiction one case looks for.
  patch("ZNAXIS1", width);
  patch("ZNAXIS2", height);
  patch("ZTILE1", tileWidth);
  patch("NAXIS2", rows);
  // The table starts at byte 5760 and takes 4 x 8 = 32 bytes, with the heap behind it. Keeping
  // 5760 + 20 bytes therefore cuts the table, and 5760 + 40 leaves the table whole and cuts the
  // heap.
  if (keep != 0) file.resize(keep);
  return file;
}

// cards is a copy, so the caller's list stays as it was. at has to be an existing index; 0 is the
// SIMPLE card.
std::vector<std::string> WithCard(std::vector<std::string> cards, size_t at, const std::string& card) {
  cards[at] = card;
  return cards;
}

std::vector<std::string> EmptyPrimaryCards() {
  std::vector<std::string> cards = ImageCards(8, {});
  cards.push_back(ValueCard("EXTEND", "T"));
  return cards;
}

Bytes NoEndCard() {
  Bytes file;
  // 72 cards of 80 bytes fill exactly two records of 2880. The first five are the proper start of
  // an image header, so the missing END is what is wrong and not a cut record.
  for (int i = 0; i < 72; ++i) {
    const std::string card = i < 5 ? ImageCards(16, {4, 3})[static_cast<size_t>(i)] : Card("COMMENT no end");
    file.insert(file.end(), card.begin(), card.end());
  }
  return file;
}

// A 5 x 4 compressed image whose first tile (after the 4 rows of 8 bytes of the table)
// begins with `noise` bytes of 0xFF.
Bytes DamagedTiles(int compression, size_t noise) {
  ScratchDirectory dir;
  const std::string path = dir.File("damaged.fits");
  Fixture f;
  f.Axes = {5, 4};
  for (int i = 0; i < 20; ++i) f.Raw.push_back(i * 37 % 11);
  f.Compression = compression;
  WriteFixture(path, f);
  Bytes file = ReadWholeFile(path);
  // 5760 bytes of headers and 32 bytes of table come before the heap, so the fill begins at the
  // first byte of tile 1. The table still gives the old length and place of the tile, so the
  // damage lies in its contents alone. With 12 bytes it covers the ten-byte gzip header.
  std::fill(file.begin() + 5760 + 32, file.begin() + 5760 + 32 + static_cast<long>(noise), 0xFF);
  return file;
}

// The RICE-compressed file with the card of the same keyword replaced by `card`.
Bytes WithCompressionCard(const std::string& card) {
  // These arguments are the values the file already has, so the card put in below is its one
  // fault. The card is matched by its first eight characters and must be 80 long to keep the cards
  // behind it in place.
  Bytes file = CompressedFile(5, 4, 5, 4, 0);
  for (size_t at = 2880; at + 80 <= 5760; at += 80)
    if (std::equal(card.begin(), card.begin() + 8, file.begin() + static_cast<long>(at))) {
      std::copy(card.begin(), card.end(), file.begin() + static_cast<long>(at));
      return file;
    }
  throw std::runtime_error("no card " + card.substr(0, 8));
}

// A well-formed HCOMPRESS image, which the reader refuses all the same.
Bytes HcompressFile() {
  // The data are sound, so the refusal can come just from the kind of compression.
  ScratchDirectory dir;
  Fixture f;
  f.Axes = {16, 16};
  for (int i = 0; i < 256; ++i) f.Raw.push_back(i % 13);
  f.Compression = HCOMPRESS_1;
  WriteFixture(dir.File("h.fits"), f);
  return ReadWholeFile(dir.File("h.fits"));
}

// The byte counts in the reasons are worked out from the headers. Data fill whole records of 2880
// bytes: 1000 x 2 samples of 2 bytes are 4000 bytes and so 5760, and 100000 x 100000 floats are
// 40000000000 bytes and so 40000000320. AbsurdAxes claims 8 x 10^18 bytes, which still fits 64
// bits. AxisBeyondInt has a width above 2^31 - 1 with a height of 1.
std::vector<BadCase> BadCases() {
  return {
      {"EmptyFile", [] { return Bytes{}; }, "could not interpret primary array header"},
      {"PlainText", [] { return Bytes{'h', 'e', 'l', 'l', 'o', '\n'}; }, "could not interpret primary array header"},
      {"HeaderCutShort", [] { return Prefix(ValidFile(), 1000); }, "cfitsio cannot open the file as FITS"},
      {"NoEndCard", NoEndCard, "cfitsio cannot open the file as FITS"},
      {"NoSimple", [] { return RawFITS(WithCard(ImageCards(16, {4, 3}), 0, ValueCard("SIMPEL", "T")), Bytes(24, 0)); },
       "cfitsio cannot open the file as FITS"},
      {"BitpixTwelve", [] { return RawFITS(ImageCards(12, {4, 3}), Bytes(24, 0)); }, "BITPIX"},
      {"BitpixMinusSixteen", [] { return RawFITS(ImageCards(-16, {4, 3}), Bytes(24, 0)); }, "BITPIX"},
      {"NegativeAxis", [] { return RawFITS(ImageCards(16, {-4, 3}), Bytes(24, 0)); }, "NAXIS1"},
      {"DataCutShort", [] { return RawFITS(ImageCards(16, {4, 3}), Bytes(10, 0), false); },
       "the file ends after 10 of the 2880 bytes of image data its header claims, in whole records of 2880 "
       "bytes (NAXIS = 2: 4 x 3)"},
      {"LastRecordCutShort", [] { return RawFITS(ImageCards(16, {1000, 2}), Bytes(4000, 0), false); },
       "the file ends after 4000 of the 5760 bytes"},
      {"HeaderOnly", [] { return RawFITS(ImageCards(-32, {100000, 100000})); },
       "the file ends after 0 of the 40000000320 bytes"},
      {"AbsurdAxes", [] { return RawFITS(ImageCards(16, {2000000000, 2000000000})); },
       "the image is too large to be held: NAXIS = 2: 2000000000 x 2000000000"},
      {"AxisBeyondInt", [] { return RawFITS(ImageCards(8, {3000000000LL, 1})); }, "the image is too large to be held"},
      {"OnlyAnEmptyPrimary", [] { return RawFITS(EmptyPrimaryCards()); }, "the file holds no image"},
      {"OnlyASpectrum", [] { return RawFITS(ImageCards(16, {5}), Bytes(10, 0)); }, "the file holds no image"},
      {"OnlyAZeroAxis", [] { return RawFITS(ImageCards(16, {0, 5})); }, "the file holds no image"},
      {"GarbageExtension", [] { return Concatenated({RawFITS(EmptyPrimaryCards()), Bytes(2880, 'x')}); },
       "HDU 1 cannot be read"},
      {"CompressedTilesBeyondTheFile", [] { return CompressedFile(100000, 100000, 100000, 100000, 0); },
       "bytes of compressed data cannot hold the 20000000000 bytes of image"},
      {"CompressedTableOfOtherTiles", [] { return CompressedFile(5, 4, 5, 9, 0); }, "HDU 1 cannot be read"},
      {"HcompressTiles", HcompressFile, "HCOMPRESS tile compression is not read"},
      // cfitsio would enlarge its buffer for ever, waiting for the rest of the stream.
      {"GzipTileThatDoesNotEnd", [] { return DamagedTiles(GZIP_1, 12); },
       "compressed tile 1 is no complete gzip stream of its size"},
      // cfitsio would copy 71 characters into a column name of 70.
      {"TableColumnNameWithoutTheSpaceAfterTheEqualsSign",
       [] {
         std::vector<std::string> table = ExtensionCards("BINTABLE", 8, {4, 2}, true);
         // The nine characters up to '=' and 71 commas make a full card of 80. A sound image
         // follows as HDU 2, so the case also shows that a bad table in front of the image is
         // enough for a refusal.
         table.push_back("TTYPE1  =" + std::string(71, ','));
         return Concatenated({RawFITS(EmptyPrimaryCards()), RawFITS(table, Bytes(8, 7)),
                              RawFITS(ExtensionCards("IMAGE", 16, {2, 2}), MarkedPixels(2))});
       },
       "HDU 1 cannot be read: TTYPE1 has no space after its '='"},
      {"TableColumnNameOfOtherBytes",
       [] {
         std::vector<std::string> table = ExtensionCards("BINTABLE", 8, {4, 2}, true);
         // Here the space after '=' is present and 70 bytes of 0xFB fill the card to 80, so the
         // check of the spacing passes and the check of the characters has to refuse it.
         table.push_back("TTYPE1  = " + std::string(70, '\xFB'));
         return Concatenated({RawFITS(EmptyPrimaryCards()), RawFITS(table, Bytes(8, 7)),
                              RawFITS(ExtensionCards("IMAGE", 16, {2, 2}), MarkedPixels(2))});
       },
       "HDU 1 cannot be read: TTYPE1 holds a byte that is not printable ASCII"},
      // cfitsio would divide by the tile size as it moves to the HDU.
      {"CompressedTilesOfSizeZero", [] { return CompressedFile(5, 4, 0, 4, 0); },
       "HDU 1 is a compressed image whose ZTILE1 is not a positive integer"},
      // cfitsio's conversion of such values overruns a buffer of its own.
      {"CompressedImageWithALongMalformedNumber",
       [] { return WithCompressionCard(ValueCard("ZBITPIX", std::string(40, ','))); },
       "HDU 1 is a compressed image whose ZBITPIX is not an integer"},
      {"CompressedImageWithAStringForANumber",
       [] { return WithCompressionCard(Card("ZVAL1   = '" + std::string(60, 'a') + "'")); },
       "HDU 1 is a compressed image whose ZVAL1 is not a number"},
      {"CompressedTableCutShort", [] { return CompressedFile(5, 4, 5, 4, 5760 + 20); },
       "the table of compressed tiles ends beyond the file"},
      {"CompressedHeapCutShort", [] { return CompressedFile(5, 4, 5, 4, 5760 + 40); },
       "the heap of compressed tiles ends beyond the file"},
      {"CompressedTileOutsideTheHeap",
       [] {
         Bytes file = CompressedFile(5, 4, 5, 4, 0);
         const Bytes length = {0x7F, 0xFF, 0xFF, 0xF0};  // of the first row's heap pointer
         // A table row holds the length of its tile and then its offset in the heap, both
         // big-endian 32-bit numbers. The length becomes 2147483632, still positive as a signed
         // number but far longer than the heap; the offset stays.
         std::copy(length.begin(), length.end(), file.begin() + 5760);
         return file;
       },
       "compressed tile 1 lies outside the heap of"},
  };
}

class FITSReaderBadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(FITSReaderBadInput, RefusesWithCfitsiosOrOurReasonAndTouchesNothing) {
  const BadCase& p = GetParam();
  ScratchDirectory dir;
  const std::string path = dir.File("bad.fits");
  WriteWholeFile(path, p.File());
  Image image;
  HoldOldPixels(image);
  FITSInfo info = OldInfo();
  try {
    ReadFITS(image, path, info);
    FAIL() << "accepted";
  } catch (const FileContentsError& e) {
    // Compared by a part, since cfitsio's own messages surround it in some cases. The error text
    // and LastFITSMessage are then compared in full with the reason actually thrown.
    EXPECT_NE(e.Reason.find(p.Reason), std::string::npos) << e.Reason;
    EXPECT_EQ(e.ErrorText(), "File read error: " + path + "\n" + e.Reason);
    EXPECT_EQ(LastFITSMessage(), e.Reason);
    EXPECT_EQ(e.FailedImage, &image);
  }
  EXPECT_TRUE(HoldsOldPixels(image));
  EXPECT_EQ(info, OldInfo());
}

INSTANTIATE_TEST_SUITE_P(Cases, FITSReaderBadInput, ::testing::ValuesIn(BadCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// cfitsio keeps one message stack for the whole process: two threads reading files cfitsio
// refuses must each get the messages of their own file, whole, never the other's.
TEST(FITSReader, TwoThreadsKeepTheirOwnMessages) {
  ScratchDirectory dir;
  const std::string names[2] = {"first.fits", "second.fits"};
  const char fills[2] = {'x', 'y'};
  // The files are longer than one 2880-byte record and hold a single repeated letter. The message
  // quotes some of that text, so both the path and a run of the letter tell whose message it is.
  for (int t = 0; t < 2; ++t) WriteWholeFile(dir.File(names[t]), Bytes(3000, static_cast<unsigned char>(fills[t])));
  std::atomic<int> wrong{0};
  std::string example;
  std::mutex exampleLock;
  auto reader = [&](int t) {
    const std::string own = dir.File(names[t]);
    const std::string other = dir.File(names[1 - t]);
    // Many reads per thread make it likely that the two overlap; a single read could pass by
    // chance.
    for (int i = 0; i < 300; ++i) {
      Image image;
      FITSInfo info;
      // Starts empty, so a read that wrongly succeeds fails the check of the whole message and is
      // counted as wrong.
      std::string reason;
      try {
        ReadFITS(image, own, info);
      } catch (const FileContentsError& e) {
        reason = e.Reason;
      }
      const bool whole = reason.find("could not interpret primary array header of file: " + own) != std::string::npos &&
                         reason.find(std::string(20, fills[t])) != std::string::npos;
      const bool mixed = reason.find(other) != std::string::npos || reason.find(std::string(20, fills[1 - t])) != std::string::npos;
      // LastFITSMessage has to match as well, which it can do just if the last message is kept
      // apart for the two threads.
      if (!whole || mixed || LastFITSMessage() != reason) {
        ++wrong;
        // The counter is atomic but the string is not, so writing it takes the lock. It is read
        // without one after both threads have been joined.
        std::lock_guard lock(exampleLock);
        example = reason;
      }
    }
  };
  std::thread first(reader, 0), second(reader, 1);
  first.join();
  second.join();
  EXPECT_EQ(wrong.load(), 0) << "for example: " << example;
}

// Bad data found only while the rows are read: the image is left empty, the record as it was.
// cfitsio's Rice decoder looks for the end of a tile's bytes only after each block and reads
// on past its buffer inside one: a damaged tile is refused before any pixel changes.
TEST(FITSReader, ADamagedRiceTileIsRefusedBeforeThePixelsChange) {
  ScratchDirectory dir;
  const std::string path = dir.File("damaged.fits");
  WriteWholeFile(path, DamagedTiles(RICE_1, 12));
  Image image;
  HoldOldPixels(image);
  FITSInfo info = OldInfo();
  try {
    ReadFITS(image, path, info);
    FAIL() << "accepted";
  } catch (const FileContentsError& e) {
    EXPECT_NE(e.Reason.find("compressed tile 1 is damaged: its Rice codes end beyond it"), std::string::npos)
        << e.Reason;
  }
  // The old pixels have to survive, unlike after an abort between rows, which leaves the image
  // empty: the tiles are checked before the image is allocated anew.
  EXPECT_TRUE(HoldsOldPixels(image));
  EXPECT_EQ(info, OldInfo());
}

TEST(FITSReader, RefusesWhatIsNoReadableRegularFile) {
  ScratchDirectory dir;
  const std::string fifo = dir.File("pipe.fits");
  // Opening a FIFO for reading waits until somebody writes to it, and nobody does here. A reader
  // that opened the path without looking at its type first would hang this test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir.File("folder.fits"));
  for (const std::string& path : {dir.File("missing.fits"), dir.File("folder.fits"), fifo}) {
    SCOPED_TRACE(path);
    Image image;
    HoldOldPixels(image);
    FITSInfo info = OldInfo();
    try {
      ReadFITS(image, path, info);
      FAIL() << "accepted";
    } catch (const Image::UnableToOpenFile& e) {
      // The file never got as far as being read, so the exception is UnableToOpenFile and not
      // FileContentsError, and the reason is taken from LastFITSMessage.
      EXPECT_EQ(e.ErrorText(), "Unable to open file: " + path + "\n" + LastFITSMessage());
    }
    EXPECT_FALSE(LastFITSMessage().empty());
    EXPECT_TRUE(HoldsOldPixels(image));
    EXPECT_EQ(info, OldInfo());
  }
}

// ---- Names are taken literally --------------------------------------------------------------

TEST(FITSReader, TakesFileNamesLiterally) {
  ScratchDirectory dir;
  // "frame.fits" holds a primary image (marker 0) and an extension (marker 1); the files whose
  // names look like selections of it hold their own markers.
  WriteWholeFile(dir.File("frame.fits"),
                 Concatenated({RawFITS(ImageCards(16, {2, 2}), MarkedPixels(0)),
                               RawFITS(ExtensionCards("IMAGE", 16, {2, 2}), MarkedPixels(1))}));
  // In cfitsio's extended file names these would select an HDU or a section, overwrite a file, or
  // name a driver. The markers 21 to 25 differ from the 0 and 1 inside frame.fits, so a name that
  // was interpreted gives the wrong samples.
  const std::vector<std::pair<std::string, int>> named = {
      {"frame.fits[1]", 21}, {"!frame.fits", 22}, {"frame.fits+1", 23}, {"frame.fits[1:1,1:1]", 24},
      {"file:frame.fits", 25}};
  for (const auto& [name, marker] : named)
    WriteWholeFile(dir.File(name), RawFITS(ImageCards(16, {2, 2}), MarkedPixels(marker)));
  for (const auto& [name, marker] : named) {
    SCOPED_TRACE(name);
    Image image;
    FITSInfo info;
    ReadFITS(image, dir.File(name), info);
    EXPECT_EQ(Plane(image, 0), std::vector<unsigned short>(4, static_cast<unsigned short>(marker)));
    EXPECT_EQ(info.HDU, 0);
  }

  // Selections and other names of files that do not exist open nothing, not even the file
  // they would select from, nor a compressed twin, nor the network.
  WriteWholeFile(dir.File("packed.fits.gz"), RawFITS(ImageCards(16, {2, 2}), MarkedPixels(5)));
  // frame.fits does exist and packed.fits exists just with .gz added, so opening either by
  // interpretation would succeed and be noticed. The last names stand for a network address,
  // memory and standard input.
  for (const std::string& name : {dir.File("frame.fits[2]"), dir.File("frame.fits[SCI]"), dir.File("packed.fits"),
                                  std::string("http://127.0.0.1:9/frame.fits"), std::string("mem://"),
                                  std::string("stdin"), std::string("-")}) {
    SCOPED_TRACE(name);
    Image image;
    FITSInfo info;
    EXPECT_THROW(ReadFITS(image, name, info), Image::UnableToOpenFile);
  }
}

TEST(FITSReader, ReadsGzipCompressedFiles) {
  if (!Shell("command -v gzip >/dev/null")) GTEST_SKIP() << "gzip is not installed";
  ScratchDirectory dir;
  const std::string plain = dir.File("frame.fits");
  Fixture f;
  f.Axes = {3, 2};
  f.Raw = FromTopRow({1, 2, 3, 4, 5, 6}, 3);
  WriteFixture(plain, f);
  // gzip replaces frame.fits by frame.fits.gz, so the plain file cannot be read by mistake. -n
  // leaves the name and time out of the gzip header.
  ASSERT_TRUE(Shell("gzip -n " + Quoted(plain)));
  Image image;
  FITSInfo info;
  ReadFITS(image, plain + ".gz", info);
  EXPECT_EQ(Plane(image, 0), (std::vector<unsigned short>{1, 2, 3, 4, 5, 6}));
}

// ---- Progress and abort ---------------------------------------------------------------------

struct ProgressCase {
  const char* Name;
  int BitPix;
  std::vector<std::string> Cards;
  double Value;        // value of every sample but the first, which is 0
  // Passes planned x 4 rows x 3 channels: 12 for one pass, 24 for two.
  int64_t Total;       // of a 4 x 4 RGB image: 12 rows in all
};

class FITSReaderProgress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(FITSReaderProgress, CountsOneUnitPerRowPerChannelAndPass) {
  const ProgressCase& p = GetParam();
  ScratchDirectory dir;
  const std::string path = dir.File("progress.fits");
  Fixture f;
  f.BitPix = p.BitPix;
  f.Axes = {4, 4, 3};
  f.Raw.assign(48, p.Value);
  // The single 0 fixes one end of the range: with 0.5 the values span 0 ... 0.5 and fit the unit
  // range, with -5 they span -5 ... 0, and with 250.5 they go beyond 1 and need minimum to
  // maximum.
  f.Raw[0] = 0;
  f.Cards = p.Cards;
  WriteFixture(path, f);
  Image image;
  ProgressLog log;
  image.Monitor.Event = log.Event();
  FITSInfo info;
  ReadFITS(image, path, info);
  ASSERT_FALSE(log.Calls.empty());
  EXPECT_EQ(log.Calls.front().Count, 0);
  for (const auto& call : log.Calls) {
    EXPECT_EQ(call.Message, "Loading FITS file");
    EXPECT_EQ(call.Total, p.Total);
    EXPECT_LE(call.Count, p.Total);
  }
  // Holds too where the second pass is skipped: the count then has to jump from 12 to 24, so the
  // progress display still ends full.
  EXPECT_EQ(log.Calls.back().Count, p.Total);
}

// Unscaled bytes and 16-bit data with BZERO 32768 cannot leave 0 ... 255 and 0 ... 65535, so no
// look at the data is needed to choose the rule. Signed integers may be negative and floats may
// lie anywhere, so those have a pass planned for finding the range.
INSTANTIATE_TEST_SUITE_P(
    Cases, FITSReaderProgress,
    ::testing::Values(
        // The rule is fixed in advance: one pass.
        ProgressCase{"UnsignedSixteenBits", 16, {"BZERO   =                32768"}, 5, 12},
        ProgressCase{"Bytes", 8, {}, 200, 12},
        // Two passes planned; the second is skipped when the expected rule holds.
        ProgressCase{"SignedSixteenBitsUnchanged", 16, {}, 5, 24},
        ProgressCase{"FloatUnitRange", -32, {}, 0.5, 24},
        // Two passes done.
        ProgressCase{"SignedSixteenBitsNegative", 16, {}, -5, 24},
        ProgressCase{"FloatPhysical", -32, {}, 250.5, 24}),
    [](const auto& info) { return std::string(info.param.Name); });

struct AbortCase {
  const char* Name;
  int BitPix;
  double Value;
  int AbortAtCall;  // the first call (Count 0) is not acted upon
};

class FITSReaderAbort : public ::testing::TestWithParam<AbortCase> {};

TEST_P(FITSReaderAbort, LeavesTheImageEmptyAndTheRecordUntouched) {
  const AbortCase& p = GetParam();
  ScratchDirectory dir;
  const std::string path = dir.File("abort.fits");
  Fixture f;
  f.BitPix = p.BitPix;
  f.Axes = {4, 4, 3};
  f.Raw.assign(48, p.Value);
  f.Raw[0] = 0;
  WriteFixture(path, f);
  Image image;
  HoldOldPixels(image);
  ProgressLog log;
  // Counted from 1 here: the number of logged calls must equal it below. The AbortAtCall of
  // ProgressRecorder, in contrast, is an index from 0.
  log.AbortAtCall = p.AbortAtCall;
  image.Monitor.Event = log.Event();
  FITSInfo info = OldInfo();
  EXPECT_THROW(ReadFITS(image, path, info), Image::AbortProcessEvent);
  // The aborting call must also be the last one, so no further row is reported after the answer to
  // stop.
  EXPECT_EQ(static_cast<int>(log.Calls.size()), p.AbortAtCall);
  // The old pixels are gone once rows are being read, and a half-read picture is not left in their
  // place. The record is filled in at the end and so still describes the old file.
  EXPECT_TRUE(image.Empty());
  EXPECT_EQ(info, OldInfo());
}

// 12 rows per pass: calls 2 ... 13 are the first pass, 14 ... 25 the second (or 14 the jump
// over a second pass that is not needed).
INSTANTIATE_TEST_SUITE_P(Cases, FITSReaderAbort,
                         ::testing::Values(AbortCase{"FirstRow", 16, 5, 2}, AbortCase{"LastRowOfFirstPass", 16, 5, 13},
                                           AbortCase{"SkippedSecondPass", -32, 0.5, 14},
                                           AbortCase{"InSecondPass", -32, 250.5, 20},
                                           AbortCase{"LastRowOfSecondPass", -32, 250.5, 25}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Files written by astropy ---------------------------------------------------------------

// Each fixture is written by astropy together with the samples expected from it (numpy's
// array turned upside down, since astropy's row 0 is FITS row 1, and mapped by the rule the
// fixture is meant to meet), as little-endian 16-bit words, planes one after another.
const char* const AstropyFixtures = R"PY(
import numpy as np
from astropy.io import fits

def header():
    h = fits.Header()
    h['OBJECT'] = ('M42', 'Orion nebula')
    h['DATE-OBS'] = '2024-01-02T21:30:00.000'
    h['EXPTIME'] = (120.0, '[s]')
    h['CTYPE1'] = 'RA---TAN'
    h['CRVAL1'] = 83.8221
    h['CRPIX1'] = 2.5
    h['CDELT1'] = -0.000277
    h['HISTORY'] = 'stacked from 30 frames'
    return h

rng = np.random.default_rng(7)
W, H = 7, 5
manifest = []

def expect(name, data, rule, hdu):
    f = np.flip(np.asarray(data, dtype=np.float64), axis=-2)
    finite = np.isfinite(f)
    lo, hi = (f[finite].min(), f[finite].max()) if finite.any() else (0.0, 0.0)
    if rule == 1: out = f * 257
    elif rule == 2: out = f.copy()
    elif rule == 3: out = np.floor(f * 65535 + 0.5)
    else: out = np.floor((f - lo) / (hi - lo) * 65535 + 0.5)
    out[~finite] = 0
    out.astype('<u2').tofile(name + '.expected')
    planes = 3 if f.ndim == 3 else 1
    manifest.append('%s %d %d %r %r %d %d' % (name, rule, hdu, lo, hi, (~finite).sum(), planes))

def write(name, data, rule, hdu=0, compressed=False):
    if compressed:
        fits.HDUList([fits.PrimaryHDU(), fits.CompImageHDU(data, header=header(), compression_type='RICE_1')]).writeto(name)
    elif hdu == 1:
        fits.HDUList([fits.PrimaryHDU(), fits.ImageHDU(data, header=header(), name='SCI')]).writeto(name)
    else:
        fits.PrimaryHDU(data, header=header()).writeto(name)
    expect(name, data, rule, hdu + (1 if compressed else 0))

write('u8.fits', rng.integers(0, 256, (H, W), dtype=np.uint8), 1)
write('i8.fits', rng.integers(-128, 128, (H, W)).astype(np.int8), 4)
write('u16.fits', rng.integers(0, 65536, (H, W), dtype=np.uint16), 2)
write('i16.fits', rng.integers(0, 32768, (H, W)).astype(np.int16), 2)
write('i32.fits', rng.integers(-100000, 100000, (H, W)).astype(np.int32), 4)
unit = rng.random((H, W)).astype(np.float32); unit[1, 2] = np.nan
write('f32-unit.fits', unit, 3)
physical = rng.normal(1200.0, 300.0, (H, W)); physical[0, 0] = np.nan; physical[4, 6] = np.nan
write('f64-physical.fits', physical, 4)
write('sci-extension.fits', rng.integers(0, 30000, (H, W)).astype(np.int16), 2, hdu=1)
write('rgb-cube.fits', rng.integers(0, 65536, (3, H, W), dtype=np.uint16), 2)
write('rice.fits', rng.integers(0, 30000, (H, W)).astype(np.int16), 2, compressed=True)

# An image extension compressed with its Z-keywords (ZTENSION among them) after the other
# cards, as some archives write them: cfitsio cannot convert that header back.
late = rng.integers(0, 30000, (H, W)).astype(np.int16)
source = fits.ImageHDU(late, header=header(), name='SCI')
fits.HDUList([fits.PrimaryHDU(), fits.CompImageHDU(late, header=source.header, compression_type='RICE_1')]).writeto('rice-late.fits')
raw = bytearray(open('rice-late.fits', 'rb').read())
cards, at = [], 2880
while raw[at:at + 8] != b'END     ':
    cards.append(raw[at:at + 80].decode()); at += 80
table = [c for c in cards if c[:8].rstrip() in ('XTENSION', 'BITPIX', 'NAXIS', 'NAXIS1', 'NAXIS2', 'PCOUNT', 'GCOUNT', 'TFIELDS') or c[:5] in ('TTYPE', 'TFORM')]
z = [c for c in cards if c[0] == 'Z']
assert any(c.startswith('ZTENSION') for c in z)
moved = table + [c for c in cards if c not in table and c not in z] + z
block = (at + 80 - 2880 + 2879) // 2880 * 2880
raw[2880:2880 + block] = (''.join(moved) + 'END'.ljust(80)).ljust(block).encode()
open('rice-late.fits', 'wb').write(raw)
expect('rice-late.fits', late, 2, 1)
print('\n'.join(manifest))
)PY";

struct AstropyFixture {
  std::string Name;
  // The script writes the rule as a number: 1 is times 257, 2 unchanged, 3 unit range, and
  // otherwise minimum to maximum. The FITSInfo constants have to keep these values, as the test
  // compares the two directly.
  int Rule = 0;
  int HDU = 0;
  double Lo = 0, Hi = 0;
  int64_t NonFinite = 0;
  int Planes = 0;
};

class FITSReaderAstropy : public ::testing::Test {
 protected:
  // Runs once for the suite, because starting Python is slow and the tests just read the files.
  // Failures are not reported here: fixtures_ stays empty and SetUp then fails the tests.
  static void SetUpTestSuite() {
    if (AstropyPython().empty()) return;
    dir_ = new ScratchDirectory();
    const std::optional<std::string> out = RunAstropy(*dir_, AstropyFixtures);
    if (!out) return;
    // Reads the manifest the script prints, one fixture per line with the fields in the order of
    // its expect function. Fields are split at white space, so a fixture name must not hold a
    // blank, and reading ends at the first line that does not fit.
    std::istringstream lines(*out);
    AstropyFixture f;
    while (lines >> f.Name >> f.Rule >> f.HDU >> f.Lo >> f.Hi >> f.NonFinite >> f.Planes) fixtures_.push_back(f);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    // Without astropy the tests are skipped, but with astropy present a script that fails is an
    // error. The 11 is the number of expect calls the script makes, ten through write and one for
    // rice-late.fits; adding a fixture means changing it.
    if (AstropyPython().empty()) GTEST_SKIP() << AstropyMissing;
    ASSERT_EQ(fixtures_.size(), 11u) << "the astropy fixtures could not be made";
  }

  static ScratchDirectory* dir_;
  static std::vector<AstropyFixture> fixtures_;
};

ScratchDirectory* FITSReaderAstropy::dir_ = nullptr;
std::vector<AstropyFixture> FITSReaderAstropy::fixtures_;

TEST_F(FITSReaderAstropy, GivesTheSamplesOfAstropysArrayUpsideDown) {
  for (const AstropyFixture& f : fixtures_) {
    SCOPED_TRACE(f.Name);
    Image image;
    FITSInfo info;
    ReadFITS(image, dir_->File(f.Name), info);
    ASSERT_EQ(image.Width, 7);
    ASSERT_EQ(image.Height, 5);
    ASSERT_EQ(image.NumberOfChannels, f.Planes);
    const Bytes expected = ReadWholeFile(dir_->File(f.Name + ".expected"));
    // Two bytes per sample: 7 x 5 x 2 = 70 bytes for gray and 210 for the cube. Checked before the
    // loop, which indexes the bytes without a further test.
    ASSERT_EQ(expected.size(), image.PlaneSize() * 2 * f.Planes);
    for (int c = 0; c < f.Planes; ++c)
      for (size_t i = 0; i < image.PlaneSize(); ++i) {
        const size_t at = 2 * (c * image.PlaneSize() + i);
        // The low byte comes first: the bytes 0x34, 0x12 make 0x1234.
        ASSERT_EQ(image.Data[c][i], expected[at] | expected[at + 1] << 8) << "channel " << c << " sample " << i;
      }
    EXPECT_EQ(info.Rule, f.Rule);
    EXPECT_EQ(info.HDU, f.HDU);
    EXPECT_DOUBLE_EQ(info.Lo, f.Lo);
    EXPECT_DOUBLE_EQ(info.Hi, f.Hi);
    EXPECT_EQ(info.NonFinite, f.NonFinite);
  }
}

TEST_F(FITSReaderAstropy, KeepsTheHeaderCards) {
  for (const AstropyFixture& f : fixtures_) {
    SCOPED_TRACE(f.Name);
    Image image;
    FITSInfo info;
    ReadFITS(image, dir_->File(f.Name), info);
    std::map<std::string, std::string> cards;
    // With repeated keywords such as HISTORY, the last card wins. Looking up a missing card below
    // gives an empty string, so find returns npos and the expectation fails cleanly.
    for (const std::string& card : info.HeaderCards) cards[card.substr(0, 8)] = card;
    EXPECT_NE(cards["OBJECT  "].find("'M42 "), std::string::npos) << cards["OBJECT  "];
    EXPECT_NE(cards["DATE-OBS"].find("'2024-01-02T21:30:00.000'"), std::string::npos);
    EXPECT_NE(cards["EXPTIME "].find("120.0"), std::string::npos);
    EXPECT_NE(cards["CTYPE1  "].find("'RA---TAN'"), std::string::npos);
    EXPECT_NE(cards["CRVAL1  "].find("83.8221"), std::string::npos);
    EXPECT_NE(cards["HISTORY "].find("stacked from 30 frames"), std::string::npos);
    // An image's header, also where it was rebuilt from a compressed table's.
    ASSERT_GE(info.HeaderCards.size(), 3u);
    EXPECT_TRUE(info.HeaderCards[0].rfind("SIMPLE  =", 0) == 0 ||
                info.HeaderCards[0].rfind("XTENSION=", 0) == 0)
        << info.HeaderCards[0];
    EXPECT_EQ(info.HeaderCards[1].substr(0, 8), "BITPIX  ");
    // Uses count and not operator[], because operator[] would insert the keyword it looks for.
    for (const char* table : {"ZIMAGE  ", "ZBITPIX ", "TTYPE1  ", "TFIELDS "})
      EXPECT_EQ(cards.count(table), 0u) << table;
  }
}

// FITS -> TIFF: the TIFF shows the image as astronomers' viewers do, astropy's array flipped.
TEST_F(FITSReaderAstropy, WritesTIFFInTheOrientationOfTheViewers) {
  const std::string python = AstropyPython();
  if (!Shell(python + " -c 'import tifffile'")) GTEST_SKIP() << "python3-tifffile is not installed";
  // A gray image, a cube and an image in an extension. All three hold integers within 0 ... 65535,
  // which the reader leaves unchanged, so the TIFF can be compared with astropy's array without
  // applying a mapping.
  for (const char* name : {"u16.fits", "rgb-cube.fits", "sci-extension.fits"}) {
    SCOPED_TRACE(name);
    Image image;
    FITSInfo info;
    ReadFITS(image, dir_->File(name), info);
    Image::TIFFOptions options;
    options.SixteenBitsPerChannel = true;
    // Stores the planes one after another, so the cube comes back with its planes as the first
    // axis, as astropy gives it.
    options.PlanarOrganization = true;
    const std::string tiff = dir_->File(std::string(name) + ".tif");
    WriteTIFF(image, tiff, &options, nullptr);
    // Takes the first HDU that has data, so it also finds the image in the extension. Only the row
    // axis is flipped, and array_equal is false for a different shape too, so planes or columns
    // out of order are reported as different.
    const std::string check =
        "import sys, numpy as np, tifffile\n"
        "from astropy.io import fits\n"
        "with fits.open(sys.argv[1]) as f:\n"
        "    data = [h.data for h in f if h.data is not None][0]\n"
        "t = tifffile.imread(sys.argv[2])\n"
        "print('same' if np.array_equal(np.flip(data, axis=-2).astype(np.uint16), t) else 'different')\n";
    const auto out = RunAstropy(*dir_, check, Quoted(dir_->File(name)) + " " + Quoted(tiff));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, "same\n");
  }
}

// ---- Regression inputs ----------------------------------------------------------------------

// The seed corpus of the fuzz target, with every input that once broke the reader: each one
// loads or is refused with an exception of the image hierarchy.
TEST(FITSReader, FuzzCorpusLoadsOrIsRefused) {
  const std::filesystem::path corpus =
      std::filesystem::path(ZELOR_SOURCE_DIR) / "fuzz/corpus/FITSReaderFuzz";
  // A moved or misspelt directory has to fail here; the count of files does the same for an empty
  // one. Otherwise the loop would pass without having read anything.
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++files;
    Image image;
    FITSInfo info;
    // Both outcomes are accepted, but a read that returns must give pixels and a refusal must
    // carry a text. An exception of another type is not caught and fails the test.
    try {
      ReadFITS(image, entry.path().string(), info);
      EXPECT_FALSE(image.Empty());
    } catch (const Image::Exception& e) {
      EXPECT_FALSE(e.ErrorText().empty());
    }
    // The same into float planes.
    FloatImage floats;
    try {
      ReadFITS(floats, entry.path().string(), info);
      EXPECT_FALSE(floats.Empty());
      // The scale stored with float planes must agree with the one computed afresh from the
      // samples that were read.
      EXPECT_EQ(floats.Scale, FullScaleOf(floats));
    } catch (const Image::Exception& e) {
      EXPECT_FALSE(e.ErrorText().empty());
      // floats was empty before the read, so a refused file must not leave planes behind in it.
      EXPECT_TRUE(floats.Empty());
    }
  }
  EXPECT_GT(files, 0);
}

}  // namespace
