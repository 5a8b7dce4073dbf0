/*
 * Tests the FITS writer by writing small images into a scratch directory and examining the result
 * through cfitsio, the project's own reader and, where it is installed, astropy. Most tests take
 * the same path: fill an Image, describe its origin in a FITSInfo or pass nullptr, call WriteFITS
 * or WriteCompressedFITS, then compare samples, header cards and checksums. The source's Rule, Lo
 * and Hi decide which physical values a 16-bit sample turns into, and its HeaderCards supply the
 * cards to carry over. The failure tests look at the exception type, at LastFITSMessage and at
 * what is left on disk. Compressed output goes through the WriteCompressed helper, which opens and
 * closes the descriptor the writer works on.
 */
#include "files/FITSWriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "files/FITSLibrary.h"
#include "files/FITSReader.h"
#include "tests/files/FITSTestSupport.h"

namespace {

using namespace fits_test;

// NaN differs from itself, so expectations about it go through std::isnan or SameValues rather
// than through ==.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// ---- Round trips ----------------------------------------------------------------------------

struct RoundTripCase {
  // Becomes the suffix of the generated test name, so it must be unique in its suite and hold only
  // letters, digits and underscores.
  const char* Name;
  int Width, Height, Channels;
  // Selects 32-bit floats, BITPIX -32, instead of 16-bit integers, BITPIX 16.
  bool Float;
};

class FITSWriterRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Checks one image from two sides: cfitsio shows the layout in the file, and ReadFITS shows that
// the layout is undone again. Reading back alone would not notice if writer and reader shared the
// same wrong row order.
TEST_P(FITSWriterRoundTrip, StoresTheBottomRowFirstAndReadsBackTheSameSamples) {
  const RoundTripCase& p = GetParam();
  ScratchDirectory dir;
  const std::string path = dir.File("out.fits");
  Image image;
  FillDistinct(image, p.Width, p.Height, p.Channels);
  WriteFITS(image, path, nullptr, p.Float, "");
  // A successful write leaves 16 here, for float output too. The full-disk tests check the other
  // half of the rule, that a failed write leaves the old value.
  EXPECT_EQ(image.BitsPerSample, 16);
  EXPECT_EQ(LastFITSMessage(), "");

  const CfitsioView view = ReadWithCfitsio(path);
  EXPECT_EQ(view.BitPix, p.Float ? -32 : 16);
  // FITS lists the fastest axis first, so width comes before height. A gray image has two axes,
  // not a third one of length 1.
  const std::vector<LONGLONG> axes =
      p.Channels == 3 ? std::vector<LONGLONG>{p.Width, p.Height, 3} : std::vector<LONGLONG>{p.Width, p.Height};
  EXPECT_EQ(view.Axes, axes);
  // FITS 16-bit integers are signed, so unsigned samples are stored less 32768: sample 40000 is
  // stored as 7232, and BZERO = 32768 brings it back. The spaces around the number keep a longer
  // number from matching.
  if (!p.Float) {
    EXPECT_NE(view.Find("BZERO").find(" 32768 "), std::string::npos) << view.Find("BZERO");
    EXPECT_EQ(view.Count("BZERO"), 1u);
  }
  // cfitsio reports 1 for a correct checksum, 0 for an absent one and -1 for a wrong one, so
  // comparing with 1 also fails when the card is missing.
  EXPECT_EQ(view.DataChecksum, 1);
  EXPECT_EQ(view.HDUChecksum, 1);
  size_t i = 0;
  for (int c = 0; c < p.Channels; ++c)
    for (int row = 1; row <= p.Height; ++row)
      for (int x = 0; x < p.Width; ++x, ++i) {
        // FITS row 1 is the bottom row, while image row 0 is the top. With a height of 7, FITS row
        // 1 is image row 6 and FITS row 7 is image row 0.
        const unsigned short v = At(image, c, x, p.Height - row);
        // The fraction is rounded to float and widened again, just as a 32-bit file holds it, so
        // the comparison can be exact instead of needing a tolerance.
        const double expected = p.Float ? static_cast<double>(static_cast<float>(v / 65535.0)) : v;
        ASSERT_EQ(view.Values[i], expected) << "plane " << c + 1 << " FITS row " << row << " column " << x + 1;
      }

  Image back;
  FITSInfo info;
  ReadFITS(back, path, info);
  // Float output must also return identical samples. Rounding a fraction of at most 1 to float
  // moves it by less than 2^-24, which is about 0.004 of a sample step and far too little to reach
  // the next sample.
  for (int c = 0; c < p.Channels; ++c) EXPECT_EQ(Plane(back, c), Plane(image, c)) << "channel " << c;
  EXPECT_EQ(info.Rule, p.Float ? FITSInfo::UnitRange : FITSInfo::Unchanged);
}

// The shapes cover both channel counts and both sample types, the smallest image and a long row.
// In WideRGB one row takes 6000 bytes, more than two FITS records of 2880 bytes, so rows and
// records do not line up.
INSTANTIATE_TEST_SUITE_P(Cases, FITSWriterRoundTrip,
                         ::testing::Values(RoundTripCase{"Gray16", 9, 7, 1, false},
                                           RoundTripCase{"RGB16", 6, 5, 3, false},
                                           RoundTripCase{"GrayFloat", 9, 7, 1, true},
                                           RoundTripCase{"RGBFloat", 6, 5, 3, true},
                                           RoundTripCase{"OnePixel", 1, 1, 1, false},
                                           RoundTripCase{"WideRGB", 3000, 2, 3, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// FITS in, FITS out: the stored values come back in the file's own order.
TEST(FITSWriter, KeepsTheRowOrderOfTheFileItRead) {
  // One plane and three planes are both needed, because the rows are reversed within each plane
  // while the planes keep their order.
  for (int planes : {1, 3}) {
    SCOPED_TRACE(planes);
    ScratchDirectory dir;
    Fixture f;
    f.Axes = {5, 4};
    if (planes == 3) f.Axes.push_back(3);
    f.Cards = {"BZERO   =                32768", "BSCALE  =                    1"};
    // Spreads distinct stored values over the signed 16-bit range: i = 0 gives -32768, i = 21
    // gives 30253, and i = 22 wraps round to -32282. As 3001 is odd, no value repeats within 65536
    // steps, so a swapped row or plane cannot go unnoticed.
    for (int i = 0; i < 20 * planes; ++i) f.Raw.push_back(i * 3001 % 65536 - 32768);
    WriteFixture(dir.File("in.fits"), f);
    Image image;
    FITSInfo info;
    ReadFITS(image, dir.File("in.fits"), info);
    WriteFITS(image, dir.File("out.fits"), &info, false, "");
    // The whole vectors are compared in file order. The flip on reading and the flip on writing
    // must cancel out.
    EXPECT_EQ(ReadWithCfitsio(dir.File("out.fits")).Values, ReadWithCfitsio(dir.File("in.fits")).Values);
  }
}

// A float frame mapped from min to max goes back onto its physical scale.
struct PhysicalCase {
  const char* Name;
  int BitPix;
  // The frame is one row of these values. Its smallest and largest finite values become Lo and Hi.
  std::vector<double> Values;
  // -32 where floats can tell neighbouring steps apart, -64 where they cannot.
  int ExpectedBitPix;
};

class FITSWriterPhysical : public ::testing::TestWithParam<PhysicalCase> {};

// Goes from physical values to 16-bit samples and back to physical values. The trip through 65536
// levels loses precision, so the result is held to one step of the mapping and not to equality.
TEST_P(FITSWriterPhysical, PutsFloatValuesBackWithinOneStep) {
  const PhysicalCase& p = GetParam();
  ScratchDirectory dir;
  Fixture f;
  f.BitPix = p.BitPix;
  f.Axes = {static_cast<LONGLONG>(p.Values.size()), 1};
  f.Raw = p.Values;
  WriteFixture(dir.File("in.fits"), f);
  Image image;
  FITSInfo info;
  ReadFITS(image, dir.File("in.fits"), info);
  // Everything below relies on Lo and Hi, so the test stops if the reader chose another rule for
  // the frame.
  ASSERT_EQ(info.Rule, FITSInfo::MinimumToMaximum);
  WriteFITS(image, dir.File("out.fits"), &info, true, "");

  const CfitsioView view = ReadWithCfitsio(dir.File("out.fits"));
  EXPECT_EQ(view.BitPix, p.ExpectedBitPix);
  // The physical distance between neighbouring samples. FloatAdu runs from -50.25 to 1234.5, so
  // its step is 1284.75 / 65535, about 0.0196.
  const double step = (info.Hi - info.Lo) / 65535;
  // Must be an assertion, since the loop indexes view.Values by the length of p.Values.
  ASSERT_EQ(view.Values.size(), p.Values.size());
  for (size_t i = 0; i < p.Values.size(); ++i) {
    // A NaN, sample 0 in the image, is written as NaN again.
    if (std::isnan(p.Values[i]))
      EXPECT_TRUE(std::isnan(view.Values[i])) << i << ": " << view.Values[i];
    else
      EXPECT_LE(std::fabs(view.Values[i] - p.Values[i]), step) << i << ": " << view.Values[i] << " for " << p.Values[i];
  }

  // Read again, the frame gives the same samples within one step.
  Image back;
  // The second reading finds its own minimum and maximum in the written file. These may differ
  // slightly from the first ones through float rounding, hence the allowance of one sample below.
  FITSInfo again;
  ReadFITS(back, dir.File("out.fits"), again);
  EXPECT_EQ(again.Rule, FITSInfo::MinimumToMaximum);
  for (size_t i = 0; i < image.PlaneSize(); ++i)
    EXPECT_LE(std::abs(back.Data[0][i] - image.Data[0][i]), 1) << i;
}

// In NarrowRangeFarFromZero a step is 0.5 / 65535, about 7.6e-6, but floats near 1000 lie 6.1e-5
// apart, so some eight samples would fall onto one float. BeyondTheFloatRange exceeds the largest
// float, about 3.4e38. Signed32 has a step of about 3 and DoubleFlux stays well inside the float
// exponents, so floats serve both.
INSTANTIATE_TEST_SUITE_P(
    Cases, FITSWriterPhysical,
    ::testing::Values(
        PhysicalCase{"FloatAdu", -32, {-50.25, 0, 1234.5, 600.125, NaN, 17.75, 1000.0625}, -32},
        PhysicalCase{"DoubleFlux", -64, {-2.5e-18, 1.5e-17, 2.25e-17, 9.75e-17, 4.0e-17}, -32},
        PhysicalCase{"Signed32", 32, {-100000, 100000, 0, 5, -77777}, -32},
        // Values large against their range: a float would lose the steps, so doubles are written.
        PhysicalCase{"NarrowRangeFarFromZero", -64, {1000.0, 1000.5, 1000.25, 1000.0001, 1000.4999}, -64},
        PhysicalCase{"BeyondTheFloatRange", -64, {-1e300, 1e300, 0, 5e299}, -64}),
    [](const auto& info) { return std::string(info.param.Name); });

// Samples 0, 32768 and 65535 of an image mapped by each rule, and the physical values they
// stand for: what both a float output and a 16-bit output (through its BSCALE and BZERO) hold.
struct ScaleCase {
  const char* Name;
  // One of the FITSInfo rule constants, copied into the source's Rule.
  int Rule;
  // One value for each of the three samples, in the order 0, 32768, 65535.
  std::vector<double> Physical;
  bool OwnScaling;  // whether a 16-bit output needs a BSCALE other than 1
  // Empty means that the 16-bit file holds the same values as Physical. The default lets a case
  // leave this field out.
  std::vector<double> SixteenBit = {};  // what a 16-bit output holds, when not Physical
};

// Declared ahead of its definition because the next test already calls it. The default for history
// belongs here alone, as C++ does not allow a default argument to be given again at the
// definition.
void WriteCompressed(Image& image, const std::string& path, FITSStorage storage, const FITSInfo* source,
                     bool floats, const std::string& history = "");

class FITSWriterUnits : public ::testing::TestWithParam<ScaleCase> {};

// Writes the same three samples as floats and as 16-bit integers in each kind of storage. A reader
// that applies BSCALE and BZERO must get the same physical values from them, apart from the
// NotFromFITS case, which has its own 16-bit values.
TEST_P(FITSWriterUnits, FloatAndSixteenBitOutputsHoldThePhysicalValues) {
  const ScaleCase& c = GetParam();
  ScratchDirectory dir;
  Image image;
  image.Allocate(3, 1, 1);
  image.Data[0][0] = 0;
  image.Data[0][1] = 32768;
  image.Data[0][2] = 65535;
  FITSInfo source;
  source.Rule = c.Rule;
  // Set for every rule, though the expected values depend on Lo and Hi only under
  // MinimumToMaximum. The other cases thus also show that the limits are ignored there.
  source.Lo = -10;
  source.Hi = 10;
  // A keyword whose value is in physical units. It stays true only if the file holds physical
  // values, so it has to come through unaltered.
  source.HeaderCards = {Card("SATURATE=                    9 / in the data's units")};
  const std::vector<std::pair<std::string, FITSStorage>> files = {
      {"out.fits", FITSStorage::Plain}, {"out.fits.gz", FITSStorage::Gzip}, {"out.fits.fz", FITSStorage::Tiles}};
  // The three paths are used again in the second pass, so the 16-bit output also replaces the
  // float file of the same name.
  for (bool floats : {true, false}) {
    for (const auto& [name, storage] : files) {
      SCOPED_TRACE(name + (floats ? " as floats" : " as 16-bit"));
      const std::string path = dir.File(name);
      if (storage == FITSStorage::Plain) WriteFITS(image, path, &source, floats, "");
      else WriteCompressed(image, path, storage, &source, floats);
      // cfitsio counts HDUs from 1. A tile-compressed image sits in the second one, behind an
      // empty primary HDU.
      const CfitsioView view = ReadWithCfitsio(path, storage == FITSStorage::Tiles ? 2 : 1);
      EXPECT_EQ(view.BitPix, floats ? -32 : 16);
      ASSERT_EQ(view.Values.size(), 3u);
      const std::vector<double>& expected = floats || c.SixteenBit.empty() ? c.Physical : c.SixteenBit;
      for (size_t i = 0; i < 3; ++i) {
        // Floats must match exactly after rounding to float. The 16-bit values are computed from
        // BSCALE and BZERO, which stand in the header as decimal text, so they are allowed a
        // relative error of 1e-9.
        if (floats) EXPECT_EQ(view.Values[i], static_cast<float>(expected[i])) << i;
        else EXPECT_NEAR(view.Values[i], expected[i], 1e-9 * std::max(1.0, std::fabs(expected[i]))) << i;
      }
      EXPECT_EQ(view.Find("SATURATE"), source.HeaderCards[0]);
      if (!floats) {
        const std::string bscale = view.Find("BSCALE");
        // No BSCALE card means a factor of 1, and the card may spell that factor as 1 or as 1.0.
        // All three count as no scaling.
        const bool unity = bscale.empty() || bscale.find("=                    1 ") != std::string::npos ||
                           bscale.find("=                  1.0 ") != std::string::npos;
        EXPECT_EQ(unity, !c.OwnScaling) << bscale;
      }
      // Read again, the samples are those written.
      Image back;
      FITSInfo again;
      ReadFITS(back, path, again);
      // Samples are promoted to int before the subtraction, so the difference can be negative and
      // does not wrap.
      for (size_t i = 0; i < 3; ++i) EXPECT_LE(std::abs(back.Data[0][i] - image.Data[0][i]), 1) << i;
    }
  }
}

// Bytes divides by 257 because 255 * 257 = 65535: the top sample becomes 255 and 32768 becomes
// about 127.502. With limits of -10 and 10, sample 32768 becomes about 0.00015 and not 0, since it
// lies just above the middle of the range.
INSTANTIATE_TEST_SUITE_P(
    Rules, FITSWriterUnits,
    ::testing::Values(
        // An image from no FITS file: its samples as fractions, or as they are in 16 bits.
        ScaleCase{"NotFromFITS", FITSInfo::NotRead, {0, 32768 / 65535.0, 1}, false, {0, 32768, 65535}},
        ScaleCase{"Bytes", FITSInfo::Bytes, {0, 32768 / 257.0, 255}, true},
        ScaleCase{"Unchanged", FITSInfo::Unchanged, {0, 32768, 65535}, false},
        ScaleCase{"UnitRange", FITSInfo::UnitRange, {0, 32768 / 65535.0, 1}, true},
        ScaleCase{"MinimumToMaximum", FITSInfo::MinimumToMaximum, {-10, -10 + 32768 / 65535.0 * 20, 10}, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Header ---------------------------------------------------------------------------------

const std::vector<std::string> KeptCards = {
    Card("OBJECT  = 'M42     '           / Orion nebula"),
    Card("DATE-OBS= '2024-01-02T21:30:00'"),
    Card("EXPTIME =                120.0 / [s]"),
    Card("CTYPE1  = 'RA---TAN'"),
    Card("CRVAL1  =              83.8221"),
    Card("CD1_1   =            -0.000277"),
    Card("BUNIT   = 'adu     '"),
    Card("EXTNAME = 'SCI     '"),
    Card("HISTORY calibrated with 20 darks"),
    Card("COMMENT a comment of the observer"),
    Card("HIERARCH ESO DET DIT = 1.5"),
    Card("LONGSTR = 'a long text that goes on &'"),
    Card("CONTINUE  'and on'"),
};

// Cards about how the source stored its data; the new file states its own.
const std::vector<std::string> StorageCards = {
    Card("SIMPLE  =                    T"),
    Card("XTENSION= 'IMAGE   '"),
    Card("BITPIX  =                  -32"),
    Card("NAXIS   =                    3"),
    Card("NAXIS1  =                    4"),
    Card("NAXIS2  =                    3"),
    Card("NAXIS3  =                    3"),
    Card("EXTEND  =                    T"),
    Card("PCOUNT  =                    0"),
    Card("GCOUNT  =                    1"),
    Card("BZERO   =                    5"),
    Card("BSCALE  =                    2"),
    Card("BLANK   =                  -99"),
    Card("DATAMIN =                    0"),
    Card("DATAMAX =                 4000"),
    Card("ZIMAGE  =                    T"),
    Card("ZCMPTYPE= 'RICE_1  '"),
    Card("INHERIT =                    T"),
    Card("CHECKSUM= '9bAHCZ2G9aAGCa2G'"),
    Card("DATASUM = '0       '"),
    Card("COMMENT   FITS (Flexible Image Transport System) format is defined in 'Astronomy"),
    Card("COMMENT   and Astrophysics', volume 376, page 359; bibcode: 2001A&A...376..359H"),
};

// Builds a source whose header alternates storage cards and kept cards until the shorter list runs
// out. The writer must therefore pick out single cards, not cut off a block. BLANK lands between
// LONGSTR and its CONTINUE card, so the long string is whole again only after BLANK is dropped.
FITSInfo SourceWithCards() {
  FITSInfo info;
  // The fields say unchanged 16-bit data while the cards speak of BITPIX -32, BZERO 5 and BSCALE
  // 2. Output that followed the cards would show it in the checks on BITPIX and BZERO.
  info.Rule = FITSInfo::Unchanged;
  info.BitPix = 16;
  info.HDU = 1;
  for (size_t i = 0; i < std::max(KeptCards.size(), StorageCards.size()); ++i) {
    if (i < StorageCards.size()) info.HeaderCards.push_back(StorageCards[i]);
    if (i < KeptCards.size()) info.HeaderCards.push_back(KeptCards[i]);
  }
  return info;
}

// Checks the carried header from three sides: kept cards unchanged and in order, storage cards
// stated once for the new file, and cards that do not apply to it absent.
TEST(FITSWriter, CarriesTheSourceCardsOnExceptThoseOfTheStorage) {
  ScratchDirectory dir;
  Image image;
  // A gray image against a source header with NAXIS = 3, so an NAXIS3 copied from the source would
  // contradict the data.
  FillDistinct(image, 4, 3, 1);
  const FITSInfo source = SourceWithCards();
  WriteFITS(image, dir.File("out.fits"), &source, false, "ZELOR denoise --radius 2.5");
  const CfitsioView view = ReadWithCfitsio(dir.File("out.fits"));

  // The source's cards in their order, then ours.
  std::vector<std::string> kept;
  // Collects the matching cards with their repetitions, so the comparison with KeptCards catches a
  // lost card, a doubled card and a changed order alike.
  for (const std::string& card : view.Cards)
    if (std::find(KeptCards.begin(), KeptCards.end(), card) != KeptCards.end()) kept.push_back(card);
  EXPECT_EQ(kept, KeptCards);
  for (const char* once : {"SIMPLE", "BITPIX", "NAXIS", "NAXIS1", "NAXIS2", "EXTEND", "BZERO", "BSCALE", "CHECKSUM",
                           "DATASUM"})
    EXPECT_EQ(view.Count(once), 1u) << once;
  for (const char* never : {"XTENSION", "NAXIS3", "PCOUNT", "GCOUNT", "BLANK", "DATAMIN", "DATAMAX", "ZIMAGE",
                            "ZCMPTYPE", "INHERIT"})
    EXPECT_EQ(view.Count(never), 0u) << never;
  EXPECT_EQ(view.Count("COMMENT"), 3u);  // cfitsio's two and the observer's
  EXPECT_NE(view.Find("BITPIX").find(" 16 "), std::string::npos);
  EXPECT_NE(view.Find("BZERO").find(" 32768 "), std::string::npos);
  // One HISTORY card comes from the source and one from the text passed to WriteFITS.
  ASSERT_EQ(view.Count("HISTORY"), 2u);
  // The checksum cards cover the rest of the header, so they come last. Here DATASUM is the final
  // card.
  EXPECT_EQ(view.Cards.back().substr(0, 8), "DATASUM ");
  const auto history = std::find(view.Cards.begin(), view.Cards.end(), Card("HISTORY ZELOR denoise --radius 2.5"));
  EXPECT_NE(history, view.Cards.end());
  EXPECT_EQ(view.DataChecksum, 1);
  EXPECT_EQ(view.HDUChecksum, 1);
}

// Read and written again, a file keeps its header: no card is added or lost on the way.
TEST(FITSWriter, AHeaderStaysTheSameOverRepeatedRoundTrips) {
  ScratchDirectory dir;
  Image image;
  FillDistinct(image, 4, 3, 3);
  const FITSInfo source = SourceWithCards();
  WriteFITS(image, dir.File("1.fits"), &source, false, "first run");
  std::vector<std::vector<std::string>> headers;
  // Each pass reads one file and writes the next, 1.fits to 2.fits and so on up to 4.fits. The
  // collected headers are thus those of 2.fits, 3.fits and 4.fits.
  for (const char* name : {"1.fits", "2.fits", "3.fits"}) {
    Image read;
    FITSInfo info;
    ReadFITS(read, dir.File(name), info);
    const std::string next = std::string(1, static_cast<char>(name[0] + 1)) + ".fits";
    // The empty history text adds no card. Any other text would make the header grow by a card on
    // each pass.
    WriteFITS(read, dir.File(next), &info, false, "");
    std::vector<std::string> cards = ReadWithCfitsio(dir.File(next)).Cards;
    // The checksums carry the time they were written.
    cards.erase(std::remove_if(cards.begin(), cards.end(),
                               [](const std::string& c) { return c.compare(0, 8, "CHECKSUM") == 0 || c.compare(0, 8, "DATASUM ") == 0; }),
                cards.end());
    headers.push_back(cards);
  }
  EXPECT_EQ(headers[0], headers[1]);
  EXPECT_EQ(headers[1], headers[2]);
}

TEST(FITSWriter, LeavesOutCardsCfitsioRefuses) {
  ScratchDirectory dir;
  Image image;
  FillDistinct(image, 2, 2, 1);
  FITSInfo source;
  // In turn: a good card, a keyword with a space in it, a comment with bytes outside ASCII, a
  // value with a tab, and a good card that is not padded to 80 characters. The bad ones stand
  // between good ones, so stopping at the first refusal would lose EXPTIME.
  source.HeaderCards = {Card("OBJECT  = 'ok'"), Card("BAD KEY = 3"), Card("COMMENT caf\xc3\xa9 au lait"),
                        Card(std::string("TAB     = 'a\tb'")), "EXPTIME =                  1.0"};
  WriteFITS(image, dir.File("out.fits"), &source, false, "");
  const CfitsioView view = ReadWithCfitsio(dir.File("out.fits"));
  EXPECT_EQ(view.Count("OBJECT"), 1u);
  EXPECT_EQ(view.Count("EXPTIME"), 1u);  // given short of 80 characters
  EXPECT_EQ(view.Count("BAD KEY"), 0u);
  EXPECT_EQ(view.Count("TAB"), 0u);
  EXPECT_EQ(view.Count("COMMENT"), 2u);  // cfitsio's own only
  // A card left out is not a failure: the write succeeds and leaves no message behind.
  EXPECT_EQ(LastFITSMessage(), "");
}

TEST(FITSWriter, WritesTheHistoryTextAsPrintableCards) {
  ScratchDirectory dir;
  Image image;
  FillDistinct(image, 2, 2, 1);
  // A HISTORY card has 80 - 8 = 72 characters for text, so 150 characters split into 72, 72 and 6.
  const std::string longText(150, 'x');
  // In the second case the newline and the tab become one space each, and so does each of the two
  // bytes of the accented letter. Together with the space already there, that makes three spaces
  // after 2.5.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {}},
      {"ZELOR denoise\n--radius\t2.5 \xc3\xa9", {"ZELOR denoise --radius 2.5   "}},
      {longText, {std::string(72, 'x'), std::string(72, 'x'), std::string(6, 'x')}},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    WriteFITS(image, dir.File("out.fits"), nullptr, false, text);
    std::vector<std::string> history;
    for (const std::string& card : ReadWithCfitsio(dir.File("out.fits")).Cards)
      if (card.compare(0, 8, "HISTORY ") == 0) history.push_back(card);
    // Must be an assertion, because the loop below indexes history by the length of expected. For
    // the empty text both are empty.
    ASSERT_EQ(history.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(history[i], Card("HISTORY " + expected[i]));
  }
}

// ---- Failures -------------------------------------------------------------------------------

struct FullDiskCase {
  const char* Name;
  int Width, Height, Channels;
  bool Float;
  uint64_t Limit;  // bytes the file may grow to
};

class FITSWriterFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

// Limits how far a file may grow and expects the same outcome wherever the write stops: a
// FileWriteError, a message, no partial file and an unchanged image.
TEST_P(FITSWriterFullDisk, ReportsAWriteErrorAndLeavesNoFile) {
  const FullDiskCase& p = GetParam();
  ScratchDirectory dir;
  const std::string path = dir.File("out.fits");
  Image image;
  FillDistinct(image, p.Width, p.Height, p.Channels);
  // Differs from the 16 that a successful write sets, so the last check can tell whether the
  // failed write altered the image.
  image.BitsPerSample = 8;
  {
    // The inner block confines the limit to the write, so the checks that follow run without it.
    FileSizeLimit limit(p.Limit);
    EXPECT_THROW(WriteFITS(image, path, nullptr, p.Float, "history"), Image::FileWriteError);
  }
  EXPECT_FALSE(LastFITSMessage().empty());
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(image.BitsPerSample, 8);
}

// 40 x 30 RGB 16-bit: 2880 bytes of header and 7200 of data, 11520 in all with the padding,
// small enough to stay in cfitsio's buffers until the file is closed; as floats 17280.
// 400 x 300 RGB is not held back.
INSTANTIATE_TEST_SUITE_P(Cases, FITSWriterFullDisk,
                         ::testing::Values(FullDiskCase{"Nothing", 40, 30, 3, false, 0},
                                           FullDiskCase{"InTheHeader", 40, 30, 3, false, 1000},
                                           FullDiskCase{"AfterTheHeader", 40, 30, 3, false, 2880},
                                           FullDiskCase{"InTheData", 40, 30, 3, false, 6000},
                                           FullDiskCase{"OneByteShort", 40, 30, 3, false, 11519},
                                           FullDiskCase{"FloatOneRecordShort", 40, 30, 3, true, 17280 - 2880},
                                           FullDiskCase{"WhileRowsAreWritten", 400, 300, 3, false, 300000}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(FITSWriter, SucceedsWhenTheFileJustFits) {
  ScratchDirectory dir;
  Image image;
  FillDistinct(image, 40, 30, 3);
  {
    // The exact size: one header record of 2880 bytes plus 7200 bytes of data padded to 8640.
    // Together with the OneByteShort case at 11519 it pins the boundary from both sides.
    FileSizeLimit limit(11520);
    WriteFITS(image, dir.File("out.fits"), nullptr, false, "history");
  }
  EXPECT_EQ(std::filesystem::file_size(dir.File("out.fits")), 11520u);
  EXPECT_EQ(ReadWithCfitsio(dir.File("out.fits")).DataChecksum, 1);
}

// Unsuitable images must be turned down before the target is opened, or the caller would lose an
// existing file for nothing.
TEST(FITSWriter, RefusesImagesItCannotWriteBeforeTouchingTheFile) {
  ScratchDirectory dir;
  const std::string path = dir.File("out.fits");
  // Three known bytes stand in for the user's earlier file. Each refusal must leave them in place.
  WriteWholeFile(path, {1, 2, 3});
  Image empty;
  Image twoChannels;
  twoChannels.Allocate(2, 2, 2);
  Image noRows;
  noRows.Allocate(5, 0, 1);
  // In turn: nothing allocated, a channel count of 2, and a height of 0.
  for (Image* image : {&empty, &twoChannels, &noRows}) {
    EXPECT_THROW(WriteFITS(*image, path, nullptr, false, ""), Image::FileWriteError);
    EXPECT_FALSE(LastFITSMessage().empty());
    EXPECT_EQ(ReadWholeFile(path), (Bytes{1, 2, 3}));
  }
}

TEST(FITSWriter, ReplacesAnExistingFileOrLinkButNoFolder) {
  ScratchDirectory dir;
  Image image;
  FillDistinct(image, 3, 2, 1);
  // The empty placeholder a caller creates for its temporary name, and an older file.
  WriteWholeFile(dir.File("placeholder.fits"), {});
  // Longer than the 5760 bytes of the new file, so the old contents reach beyond the end of what
  // is written.
  WriteWholeFile(dir.File("old.fits"), Bytes(10000, 'x'));
  for (const char* name : {"placeholder.fits", "old.fits"}) {
    WriteFITS(image, dir.File(name), nullptr, false, "");
    EXPECT_EQ(ReadWithCfitsio(dir.File(name)).Values.size(), 6u) << name;
  }
  // A link is replaced by the file; what it pointed to stays as it was.
  WriteWholeFile(dir.File("target"), {7});
  std::filesystem::create_symlink(dir.File("target"), dir.File("link.fits"));
  WriteFITS(image, dir.File("link.fits"), nullptr, false, "");
  EXPECT_FALSE(std::filesystem::is_symlink(dir.File("link.fits")));
  EXPECT_EQ(ReadWholeFile(dir.File("target")), Bytes{7});

  std::filesystem::create_directory(dir.File("folder.fits"));
  // Two paths that cannot be created: one names an existing folder, the other lies in a folder
  // that does not exist.
  for (const std::string& path : {dir.File("folder.fits"), dir.File("missing/out.fits")}) {
    SCOPED_TRACE(path);
    // Caught by hand instead of with EXPECT_THROW, because the error text has to name the path as
    // it was given.
    try {
      WriteFITS(image, path, nullptr, false, "");
      FAIL() << "written";
    } catch (const Image::UnableToCreateFile& e) {
      EXPECT_EQ(e.ErrorText(), "Unable to create file: " + path);
    }
    EXPECT_FALSE(LastFITSMessage().empty());
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder.fits")));
}

TEST(FITSWriter, TakesFileNamesLiterally) {
  ScratchDirectory dir;
  // A neighbour that would be hit if "!out.fits" or "out.fits[compress]" were taken as cfitsio's
  // extended file name syntax. Its bytes are compared at the end.
  WriteWholeFile(dir.File("out.fits"), {1, 2, 3});
  Image image;
  FillDistinct(image, 3, 2, 1);
  // "!name" would mean "overwrite name", "[compress]" a tile-compressed image, ".gz" a
  // gzip-compressed file, "mem://" a file in memory.
  for (const char* name : {"!out.fits", "out.fits[compress]", "frame.fits.gz", "mem:frame.fits"}) {
    SCOPED_TRACE(name);
    WriteFITS(image, dir.File(name), nullptr, false, "");
    const Bytes written = ReadWholeFile(dir.File(name));
    // One record of header and one of data, 2 * 2880 bytes. Together with the plain SIMPLE at the
    // start, this shows that the .gz name did not switch on compression.
    ASSERT_GE(written.size(), 5760u);
    EXPECT_EQ(std::string(written.begin(), written.begin() + 6), "SIMPLE");
    EXPECT_EQ(ReadWithCfitsio(dir.File(name)).Axes, (std::vector<LONGLONG>{3, 2}));
  }
  EXPECT_EQ(ReadWholeFile(dir.File("out.fits")), (Bytes{1, 2, 3}));
}

TEST(FITSWriter, ReportsProgressOneRowAtATimeAndIgnoresAborts) {
  ScratchDirectory dir;
  Image image;
  FillDistinct(image, 5, 4, 3);
  ProgressLog log;
  // The log asks for an abort early on. The write must finish all the same, which the final count
  // and the 60 values, 5 * 4 * 3, confirm.
  log.AbortAtCall = 1;
  image.Monitor.Event = log.Event();
  WriteFITS(image, dir.File("out.fits"), nullptr, false, "");
  ASSERT_FALSE(log.Calls.empty());
  for (const auto& call : log.Calls) {
    EXPECT_EQ(call.Message, "Writing FITS file");
    // The total counts rows over all planes: 4 rows * 3 channels = 12.
    EXPECT_EQ(call.Total, 12);
  }
  EXPECT_EQ(log.Calls.front().Count, 0);
  EXPECT_EQ(log.Calls.back().Count, 12);
  EXPECT_EQ(ReadWithCfitsio(dir.File("out.fits")).Values.size(), 60u);
}

// ---- Compressed files -----------------------------------------------------------------------

// WriteCompressedFITS into a new file of that name, through a descriptor as the document
// layer hands it over; the descriptor is closed afterwards on every path.
void WriteCompressed(Image& image, const std::string& path, FITSStorage storage, const FITSInfo* source,
                     bool floats, const std::string& history) {
  // Creates the file or empties an existing one, so a size of 0 afterwards means that the writer
  // wrote nothing.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A failed assertion returns only from this helper and not from the calling test, which then
  // goes on without a written file.
  ASSERT_GE(fd, 0) << path;
  try {
    WriteCompressedFITS(image, fd, path, storage, source, floats, history);
  } catch (...) {
    ::close(fd);
    // Passes the original exception on with its type unchanged, which the EXPECT_THROW checks
    // around this helper rely on.
    throw;
  }
  ::close(fd);
}

// The HDU that holds the image: the first extension of a tile-compressed file.
int ImageHDUOf(FITSStorage storage) { return storage == FITSStorage::Tiles ? 2 : 1; }

// Compares like vector equality, except that two NaNs in the same place count as equal. Plain ==
// would reject a frame with undefined samples even against itself.
bool SameValues(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
  return true;
}

struct CompressedCase {
  const char* Name;
  FITSStorage Storage;
  int Channels;
  bool Float;
};

class FITSWriterCompressed : public ::testing::TestWithParam<CompressedCase> {};

// The file is stored as asked, holds the very values of the plain file (floats bit for bit,
// NaN included), carries the source's cards and reads back sample for sample.
TEST_P(FITSWriterCompressed, StoresThePlainFilesValuesAndCardsCompressed) {
  const CompressedCase& p = GetParam();
  ScratchDirectory dir;
  Image image;
  // At 13 x 7 both sides are odd and differ, so swapped axes show up in the comparison of axes and
  // values.
  FillDistinct(image, 13, 7, p.Channels);
  // A float frame from a physical range with undefined samples, so that the float values are
  // neither fractions nor round numbers.
  FITSInfo source = SourceWithCards();
  // Replaces the Unchanged rule set by SourceWithCards, so Lo and Hi take effect.
  source.Rule = FITSInfo::MinimumToMaximum;
  source.Lo = -12.375;
  source.Hi = 4.0e4;
  source.NonFinite = 2;
  // One flag per sample, plane after plane with the top row first, matching the order of the image
  // data: 91 flags for gray and 273 for RGB.
  source.NonFiniteSamples.assign(static_cast<size_t>(p.Channels) * image.PlaneSize(), false);
  // Marks the sample in column 5 of the top row of the first plane and the very last sample of the
  // last plane, so both ends of the array are covered.
  source.NonFiniteSamples[5] = source.NonFiniteSamples[source.NonFiniteSamples.size() - 1] = true;
  const std::string plain = dir.File("plain.fits");
  const std::string path = dir.File(p.Storage == FITSStorage::Gzip ? "out.fits.gz" : "out.fits.fz");
  WriteFITS(image, plain, &source, p.Float, "ZELOR test");
  // The plain write above has already set 16. Without this reset, the check after the compressed
  // write would prove nothing.
  image.BitsPerSample = 8;
  WriteCompressed(image, path, p.Storage, &source, p.Float, "ZELOR test");
  EXPECT_EQ(image.BitsPerSample, 16);
  EXPECT_EQ(LastFITSMessage(), "");

  const Bytes bytes = ReadWholeFile(path);
  ASSERT_GE(bytes.size(), 2u);
  // Every gzip stream starts with the bytes 1f 8b.
  if (p.Storage == FITSStorage::Gzip) {
    EXPECT_EQ(bytes[0], 0x1f);
    EXPECT_EQ(bytes[1], 0x8b);
  } else {
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "SIMPLE");
    const CfitsioView primary = ReadWithCfitsio(path);
    // A tile-compressed image is kept in a binary table, which cannot be the primary HDU, so the
    // first HDU has no axes and no data.
    EXPECT_TRUE(primary.Axes.empty());
    EXPECT_EQ(primary.HDUChecksum, 1);
    const CfitsioView table = ReadWithCfitsio(path, 2);
    EXPECT_NE(table.Find("XTENSION").find("'BINTABLE'"), std::string::npos);
    EXPECT_NE(table.Find("ZIMAGE").find(" T "), std::string::npos) << table.Find("ZIMAGE");
    // Integers use Rice coding, which is lossless for them. Floats use GZIP_2 with quantization
    // set to NONE, since quantizing would round the values and break the exact comparison with the
    // plain file.
    EXPECT_NE(table.Find("ZCMPTYPE").find(p.Float ? "'GZIP_2 " : "'RICE_1 "), std::string::npos)
        << table.Find("ZCMPTYPE");
    if (p.Float) {
      EXPECT_NE(table.Find("ZQUANTIZ").find("'NONE "), std::string::npos) << table.Find("ZQUANTIZ");
    }
    // The name must appear once and be the source's own, so that software looking for the SCI
    // extension finds the image.
    EXPECT_EQ(table.Count("EXTNAME"), 1u);
    EXPECT_NE(table.Find("EXTNAME").find("'SCI "), std::string::npos) << table.Find("EXTNAME");
  }

  const CfitsioView reference = ReadWithCfitsio(plain);
  const CfitsioView written = ReadWithCfitsio(path, ImageHDUOf(p.Storage));
  EXPECT_EQ(written.BitPix, reference.BitPix);
  EXPECT_EQ(written.Axes, reference.Axes);
  EXPECT_TRUE(SameValues(written.Values, reference.Values));
  if (p.Float) {
    // The flagged sample is in the top image row, which is the last of the 7 FITS rows. Its
    // position in file order is therefore 6 * 13 + 5 = 83. Only floats are checked, as 16-bit
    // integers have no NaN.
    EXPECT_TRUE(std::isnan(written.Values[static_cast<size_t>(6 * 13 + 5)]));
  }
  EXPECT_EQ(written.DataChecksum, 1);
  EXPECT_EQ(written.HDUChecksum, 1);

  // Read back, it gives what the plain file gives: for 16-bit samples the image itself.
  Image back, plainBack;
  FITSInfo info, plainInfo;
  ReadFITS(back, path, info);
  ReadFITS(plainBack, plain, plainInfo);
  // FITSInfo counts HDUs from 0 and cfitsio from 1, hence the subtraction.
  EXPECT_EQ(info.HDU, ImageHDUOf(p.Storage) - 1);
  EXPECT_EQ(info.Rule, plainInfo.Rule);
  EXPECT_EQ(info.NonFiniteSamples, plainInfo.NonFiniteSamples);
  for (int c = 0; c < p.Channels; ++c) {
    EXPECT_EQ(Plane(back, c), Plane(plainBack, c)) << "channel " << c;
    if (!p.Float) {
      EXPECT_EQ(Plane(back, c), Plane(image, c)) << "channel " << c;
    }
  }
  // The same filter as in the test of the plain header, but on the cards the project's reader
  // returns. For tiles this also covers the way back from the table header to the image header.
  std::vector<std::string> kept;
  for (const std::string& card : info.HeaderCards)
    if (std::find(KeptCards.begin(), KeptCards.end(), card) != KeptCards.end()) kept.push_back(card);
  EXPECT_EQ(kept, KeptCards);
  EXPECT_NE(std::find(info.HeaderCards.begin(), info.HeaderCards.end(), Card("HISTORY ZELOR test")),
            info.HeaderCards.end());
}

// Each combination of storage, channel count and sample type appears once.
INSTANTIATE_TEST_SUITE_P(Cases, FITSWriterCompressed,
                         ::testing::Values(CompressedCase{"GzipGray16", FITSStorage::Gzip, 1, false},
                                           CompressedCase{"GzipRGBFloat", FITSStorage::Gzip, 3, true},
                                           CompressedCase{"GzipGrayFloat", FITSStorage::Gzip, 1, true},
                                           CompressedCase{"GzipRGB16", FITSStorage::Gzip, 3, false},
                                           CompressedCase{"TilesGray16", FITSStorage::Tiles, 1, false},
                                           CompressedCase{"TilesRGB16", FITSStorage::Tiles, 3, false},
                                           CompressedCase{"TilesGrayFloat", FITSStorage::Tiles, 1, true},
                                           CompressedCase{"TilesRGBFloat", FITSStorage::Tiles, 3, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Values beyond a float's range go out as doubles, which tile compression keeps exactly too.
TEST(FITSWriter, TileCompressesDoublesLosslessly) {
  ScratchDirectory dir;
  Image image;
  FillDistinct(image, 6, 4, 1);
  FITSInfo source;
  source.Rule = FITSInfo::MinimumToMaximum;
  // The limits lie far beyond the largest float, so the writer has to choose BITPIX -64 although
  // floats were asked for.
  source.Lo = -1e300;
  source.Hi = 1e300;
  WriteFITS(image, dir.File("plain.fits"), &source, true, "");
  WriteCompressed(image, dir.File("out.fz"), FITSStorage::Tiles, &source, true);
  const CfitsioView written = ReadWithCfitsio(dir.File("out.fz"), 2);
  EXPECT_EQ(written.BitPix, -64);
  // Compared with the plain file and with no tolerance, so any quantization by the tile
  // compression would show. There are no NaNs here, so == is enough.
  EXPECT_EQ(written.Values, ReadWithCfitsio(dir.File("plain.fits")).Values);
}

struct CompressedFullDiskCase {
  const char* Name;
  FITSStorage Storage;
  uint64_t Limit;
};

class FITSWriterCompressedFullDisk : public ::testing::TestWithParam<CompressedFullDiskCase> {};

// The compressed counterpart of the full-disk test. It does not look at the file afterwards,
// because here the descriptor is opened and closed outside the writer.
TEST_P(FITSWriterCompressedFullDisk, ReportsAWriteError) {
  const CompressedFullDiskCase& p = GetParam();
  ScratchDirectory dir;
  Image image;
  FillDistinct(image, 60, 40, 3);
  // Again a value other than 16, so that a change made by the failed write would be seen.
  image.BitsPerSample = 8;
  {
    FileSizeLimit limit(p.Limit);
    EXPECT_THROW(WriteCompressed(image, dir.File("out"), p.Storage, nullptr, false, "history"),
                 Image::FileWriteError);
  }
  // The system's text for EFBIG. Finding it shows that the cause of the failure reaches the
  // message instead of being replaced by a general error.
  EXPECT_NE(LastFITSMessage().find("File too large"), std::string::npos) << LastFITSMessage();
  EXPECT_EQ(image.BitsPerSample, 8);
}

// 60 x 40 RGB of distinct samples compresses little: some 17 kB either way.
INSTANTIATE_TEST_SUITE_P(Cases, FITSWriterCompressedFullDisk,
                         ::testing::Values(CompressedFullDiskCase{"GzipNothing", FITSStorage::Gzip, 0},
                                           CompressedFullDiskCase{"GzipInTheData", FITSStorage::Gzip, 5000},
                                           CompressedFullDiskCase{"TilesNothing", FITSStorage::Tiles, 0},
                                           CompressedFullDiskCase{"TilesInTheData", FITSStorage::Tiles, 8000}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(FITSWriter, RefusesToCompressWhatItCannotWriteBeforeTouchingTheFile) {
  ScratchDirectory dir;
  const std::string path = dir.File("out.fz");
  Image twoChannels;
  twoChannels.Allocate(2, 2, 2);
  Image fine;
  FillDistinct(fine, 2, 2, 1);
  // Two channels are refused for either storage. The last case has a good image but asks for
  // Plain, which is not a compressed storage and is refused here as well.
  const std::vector<std::pair<Image*, FITSStorage>> cases = {
      {&twoChannels, FITSStorage::Tiles}, {&twoChannels, FITSStorage::Gzip}, {&fine, FITSStorage::Plain}};
  for (const auto& [image, storage] : cases) {
    EXPECT_THROW(WriteCompressed(*image, path, storage, nullptr, false), Image::FileWriteError);
    EXPECT_FALSE(LastFITSMessage().empty());
    // The helper has just created or emptied the file, so 0 bytes means that the refusal came
    // before the first write.
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
  }
}

TEST(FITSWriter, ReportsTheGzipStreamAsProgressAfterTheRows) {
  ScratchDirectory dir;
  for (const FITSStorage storage : {FITSStorage::Gzip, FITSStorage::Tiles}) {
    SCOPED_TRACE(static_cast<int>(storage));
    Image image;
    FillDistinct(image, 5, 40, 3);
    ProgressLog log;
    log.AbortAtCall = 1;
    image.Monitor.Event = log.Event();
    WriteCompressed(image, dir.File("out"), storage, nullptr, false);
    // There are 40 rows * 3 channels = 120 rows. Gzip storage counts a further 120 for the
    // compressed stream, making 240, while tiles are compressed as part of writing the rows.
    const int64_t total = storage == FITSStorage::Gzip ? 240 : 120;
    ASSERT_FALSE(log.Calls.empty());
    for (const auto& call : log.Calls) {
      EXPECT_EQ(call.Message, "Writing FITS file");
      EXPECT_EQ(call.Total, total);
    }
    EXPECT_EQ(log.Calls.front().Count, 0);
    EXPECT_EQ(log.Calls.back().Count, total);
    // Counts may repeat but must not go back, so a progress bar would not jump backwards when the
    // gzip part begins.
    EXPECT_TRUE(std::is_sorted(log.Calls.begin(), log.Calls.end(),
                               [](const auto& a, const auto& b) { return a.Count < b.Count; }));
  }
}

// ---- astropy reads what we write ------------------------------------------------------------

TEST(FITSWriter, AstropyReadsTheImageTheHeaderAndTheChecksums) {
  // Without a Python that has astropy the test is skipped, not failed.
  if (AstropyPython().empty()) GTEST_SKIP() << AstropyMissing;
  ScratchDirectory dir;
  Image image;
  FillDistinct(image, 7, 5, 3);
  // Our samples, top row first, plane after plane, little-endian.
  Bytes samples;
  for (int c = 0; c < 3; ++c)
    for (unsigned short v : Plane(image, c)) {
      // Low byte first, as the script reads the file with dtype '<u2': a sample of 0x1234 is
      // stored as 34 12.
      samples.push_back(static_cast<unsigned char>(v & 0xFF));
      samples.push_back(static_cast<unsigned char>(v >> 8));
    }
  WriteWholeFile(dir.File("samples.raw"), samples);
  // The source's rule is Unchanged, so the float files hold 0 to 65535 and not fractions. The
  // script can therefore compare both kinds with the same integers.
  const FITSInfo source = SourceWithCards();
  WriteFITS(image, dir.File("int.fits"), &source, false, "ZELOR test");
  WriteFITS(image, dir.File("float.fits"), &source, true, "ZELOR test");
  for (const bool floats : {false, true}) {
    WriteCompressed(image, dir.File(floats ? "float.fits.gz" : "int.fits.gz"), FITSStorage::Gzip, &source, floats,
                    "ZELOR test");
    WriteCompressed(image, dir.File(floats ? "float.fz" : "int.fz"), FITSStorage::Tiles, &source, floats,
                    "ZELOR test");
  }
  // Numpy lists the axes in reverse, hence the shape 3, 5, 7 for planes, rows and columns, and the
  // flip along the row axis puts the top row first again. Astropy reports a wrong checksum as a
  // warning, which the filter turns into an error. A tile-compressed file must have two HDUs and
  // the others one.
  const char* const check = R"PY(
import sys, warnings, numpy as np
from astropy.io import fits
warnings.simplefilter('error')
ours = np.fromfile('samples.raw', dtype='<u2').reshape(3, 5, 7)
# The source held integers as they were: both kinds of output hold those values.
for name, hdu in (('int.fits', 0), ('float.fits', 0), ('int.fits.gz', 0),
                  ('float.fits.gz', 0), ('int.fz', 1), ('float.fz', 1)):
    with fits.open(name, checksum=True) as f:
        assert len(f) == hdu + 1, name
        h = f[hdu].header
        data = np.flip(f[hdu].data.astype(np.float64), axis=-2)
        assert np.array_equal(np.floor(data + 0.5), ours), name
        assert h['OBJECT'] == 'M42' and h['EXPTIME'] == 120.0 and h['CTYPE1'] == 'RA---TAN', name
        assert 'ZELOR test' in str(h['HISTORY']), name
print('ok')
)PY";
  const auto out = RunAstropy(dir, check);
  ASSERT_TRUE(out.has_value());
  // The script prints ok only after all its assertions have held for all six files.
  EXPECT_EQ(*out, "ok\n");
}

}  // namespace
