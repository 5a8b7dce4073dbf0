// The readout under the pointer: positions in the file's numbering, values in its units with
// the digits their step tells apart, undefined samples, and the sky position of FITS pixels.
#include "views/core/PixelReadout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include <algorithm>
#include <clocale>
#include <memory>
#include <string>
#include <vector>

namespace {

// Lays out one header card: the keyword padded to 8 columns, "= ", the value, then blanks up to 80
// characters. Card("NAXIS", "2") gives 11 characters of text and 69 blanks. A longer keyword or
// card is cut at those widths, and string values must bring their own quotes, as CTYPE1 does
// below.
std::string Card(const std::string& key, const std::string& value) {
  std::string card = key;
  card.resize(8, ' ');
  card += "= " + value;
  card.resize(80, ' ');
  return card;
}

// A 4 x 3 image whose channel c holds `base` + 1000 c + 10 y + x.
std::unique_ptr<Image> Samples(int channels, int base) {
  auto owned = std::make_unique<Image>();
  Image& image = *owned;
  image.Allocate(4, 3, channels);
  // The weights 1000, 10 and 1 keep channel, row and column apart, so reading a wrong sample
  // changes the text: with base 100, pixel (2, 1) of channel 1 holds 1112.
  for (int c = 0; c < channels; ++c)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) image.Data[c][y * 4 + x] = static_cast<unsigned short>(base + 1000 * c + 10 * y + x);
  return owned;
}

// Describes FITS data by the rule that mapped its values to 16-bit samples and the range [lo, hi]
// behind that rule. The default bitpix of -32 means 32-bit float data; positive values mean
// integers. Header cards stay empty here, so the expected texts have no sky line unless a test
// adds them.
ImageSource FITSSource(int rule, double lo, double hi, int bitpix = -32) {
  ImageSource source;
  source.Type = InputFileType::FITS;
  source.FITS.BitPix = bitpix;
  source.FITS.Rule = rule;
  source.FITS.Lo = lo;
  source.FITS.Hi = hi;
  return source;
}

// One pixel checks mapping, decimals and numbering together. FITS rows count from 1 at the bottom,
// so column 2, row 1 of the 3-row image reads x 3, y 3 - 1 = 2.
TEST(PixelReadoutTest, PositionsAndValuesInTheFilesUnits) {
  ImageSource floatTIFF;
  floatTIFF.Float.Rule = FloatSampleMapping::MinimumToMaximum;
  floatTIFF.Float.SampleFormat = 3;
  floatTIFF.Float.BitsPerSample = 32;
  // Sample 112 becomes -2 + 112 x 63535 / 65535 = 106.58, shown as 106.6.
  floatTIFF.Float.Lo = -2;
  floatTIFF.Float.Hi = 63533;  // a step of 0.97: one decimal
  struct Case {
    const char* Name;
    ImageSource Source;
    int Channels;
    std::string Expected;  // of pixel (2, 1): samples base + 12, + 1012, + 2012
  };
  // Sample 112 gives 112 / 257 = 0.436 for bytes and 112 / 65535 = 0.00171 for the unit range.
  // From 100 to 755.35 the step is 655.35 / 65535 = 0.01, hence 101.12, 111.12 and 121.12. The
  // flux frame's step is about 1.5e-21, which fixed decimals could not show, hence the exponent.
  const Case cases[] = {
      {"an RGB JPEG or bitmap, as 16-bit samples", ImageSource{InputFileType::JPEG, {}, {}, {}}, 3,
       "x 2  y 1 (from 0)   R 112  G 1112  B 2112"},
      {"a 16-bit gray TIFF", ImageSource{}, 1, "x 2  y 1 (from 0)   K 112"},
      {"integer FITS kept as it was", FITSSource(FITSInfo::Unchanged, 0, 5000, 16), 1,
       "x 3  y 2 (FITS, from 1)   K 112"},
      {"8-bit FITS (x 257)", FITSSource(FITSInfo::Bytes, 0, 255, 8), 1,
       "x 3  y 2 (FITS, from 1)   K 0.436"},
      {"float FITS within [0, 1]", FITSSource(FITSInfo::UnitRange, 0, 1), 1,
       "x 3  y 2 (FITS, from 1)   K 0.00171"},
      {"float FITS stretched from its range", FITSSource(FITSInfo::MinimumToMaximum, 100, 755.35), 3,
       "x 3  y 2 (FITS, from 1)   R 101.12  G 111.12  B 121.12"},
      {"a flux-calibrated FITS frame", FITSSource(FITSInfo::MinimumToMaximum, 2e-18, 1e-16), 1,
       "x 3  y 2 (FITS, from 1)   K 2.16748e-18"},
      {"a float TIFF stretched from its range", floatTIFF, 1, "x 2  y 1 (from 0)   K 106.6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto owned = Samples(c.Channels, 100);
    const Image& image = *owned;
    const PixelReadout readout(c.Source, image.Width, image.Height);
    // The first pair selects the sample and the second is the position shown; they agree because
    // the whole image is read.
    EXPECT_EQ(readout.Text(image, 2, 1, 2, 1), c.Expected);
  }
}

TEST(PixelReadoutTest, NumbersKeepAPointUnderAnyLocale) {
  // Copied into a string because a later setlocale call may overwrite the buffer the returned
  // pointer refers to.
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  // Built after the switch, so both the constructor and ValueText run under a locale with a
  // decimal comma.
  const PixelReadout readout(FITSSource(FITSInfo::UnitRange, 0, 1), 4, 3);
  const std::string text = readout.ValueText(32768);
  // Restored before the check, as the locale is process-wide and would otherwise carry over into
  // later tests.
  std::setlocale(LC_NUMERIC, previous.c_str());
  EXPECT_EQ(text, "0.50001");  // five decimals tell steps of 1/65535 apart
}

TEST(PixelReadoutTest, UndefinedSamplesAreNamedWhileTheImageKeepsItsSize) {
  ImageSource source = FITSSource(FITSInfo::UnitRange, 0, 1);
  source.FITS.NonFinite = 1;
  source.FITS.NonFiniteSamples.assign(12, false);
  // The flags run row by row from the top, like the samples: row 1, column 2 of a 4-wide image is
  // index 6.
  source.FITS.NonFiniteSamples[1 * 4 + 2] = true;
  const auto owned = Samples(1, 0);
  const Image& image = *owned;
  EXPECT_EQ(PixelReadout(source, 4, 3).Text(image, 2, 1, 2, 1), "x 3  y 2 (FITS, from 1)   K NaN");
  source.FITS.BitPix = 16;  // BLANK of an integer image
  // Only the bit depth differs from the check above: the same flag reads "NaN" for float data and
  // "blank" for integers.
  EXPECT_EQ(PixelReadout(source, 4, 3).Text(image, 2, 1, 2, 1), "x 3  y 2 (FITS, from 1)   K blank");
  // An image of another size since: the flags no longer say where.
  EXPECT_EQ(PixelReadout(source, 5, 3).Text(image, 2, 1, 2, 1), "x 3  y 2 (FITS, from 1)   K 0.00018");
}

TEST(PixelReadoutTest, ARegionCopyReadsItsOwnSamplesAtTheImagesPosition) {
  const auto owned = Samples(1, 0);
  const Image& region = *owned;
  // The readout is built for the full 1000 x 800 image while the samples come from a 4 x 3 copy.
  const PixelReadout readout(ImageSource{}, 1000, 800);
  EXPECT_EQ(readout.Text(region, 3, 2, 503, 402), "x 503  y 402 (from 0)   K 23");
  // Column 4 is past the 4-wide copy although 504 lies within the image: the copy's own bounds
  // decide, and the text is empty.
  EXPECT_EQ(readout.Text(region, 4, 2, 504, 402), "");
  EXPECT_EQ(readout.Text(region, -1, 0, 0, 0), "");
}

TEST(PixelReadoutTest, FITSPixelsWithACoordinateSystemGetTheirSkyPosition) {
  ImageSource source = FITSSource(FITSInfo::Unchanged, 0, 5000, 16);
  // A tangent projection with a slightly rotated CD matrix, so that swapped axes or ignored cross
  // terms would shift the result. Pixel (37, 81) lies (-63.5, 30.5) from the reference pixel,
  // which puts it about 0.0077° north of CRVAL2.
  source.FITS.HeaderCards = {Card("SIMPLE", "T"),          Card("BITPIX", "16"),
                             Card("NAXIS", "2"),           Card("NAXIS1", "200"),
                             Card("NAXIS2", "100"),        Card("CTYPE1", "'RA---TAN'"),
                             Card("CTYPE2", "'DEC--TAN'"), Card("CRVAL1", "150.1191666"),
                             Card("CRVAL2", "2.2058333"),  Card("CRPIX1", "100.5"),
                             Card("CRPIX2", "50.5"),       Card("CD1_1", "-2.777E-4"),
                             Card("CD1_2", "1.0E-5"),      Card("CD2_1", "1.2E-5"),
                             Card("CD2_2", "2.777E-4")};
  Image image;
  image.Allocate(200, 100, 1);
  // A constant plane keeps the value at 7 wherever it is read; only the position is under test.
  std::fill(image.Data[0], image.Data[0] + 200 * 100, static_cast<unsigned short>(7));
  const PixelReadout readout(source, 200, 100);
  // FITS pixel (37, 81) is column 36 of the row 100 - 81 from the top.
  EXPECT_EQ(readout.Text(image, 36, 19, 36, 19),
            "x 37  y 81 (FITS, from 1)   K 7\n"
            "RA 10:00:32.91  Dec +02:12:48.7  (150.137119°, +2.213541°)");
}

// A float document's readout: the value as held (whole numbers of integer data as such, others
// with a float's seven digits), NaN for a missing float, "blank" for a BLANK of integer data.
TEST(PixelReadoutTest, FloatPlanesShowTheirValuesAndTheirMissingSamples) {
  FloatImage floats;
  floats.Allocate(3, 2, 1);
  // Two rows of three, top row first, so row 0 reads as FITS y 2 and row 1 as y 1.
  const float values[] = {1.0234567e-16f, 1037.0f, std::numeric_limits<float>::quiet_NaN(), -2.5f, 0.0015f, 65535.0f};
  std::copy(values, values + 6, floats.Data[0]);
  ImageSource source;
  source.Type = InputFileType::FITS;
  source.FITS.BitPix = -32;
  const PixelReadout readout(source, 3, 2);
  EXPECT_EQ(readout.Text(floats, 0, 0, 0, 0), "x 1  y 2 (FITS, from 1)   K 1.023457e-16");
  EXPECT_EQ(readout.Text(floats, 1, 0, 1, 0), "x 2  y 2 (FITS, from 1)   K 1037");
  EXPECT_EQ(readout.Text(floats, 2, 0, 2, 0), "x 3  y 2 (FITS, from 1)   K NaN");
  EXPECT_EQ(readout.Text(floats, 0, 1, 0, 1), "x 1  y 1 (FITS, from 1)   K -2.5");
  EXPECT_EQ(readout.Text(floats, 1, 1, 1, 1), "x 2  y 1 (FITS, from 1)   K 0.0015");
  // Column 3 is just past the 3-wide plane, so the text is empty, as for 16-bit samples.
  EXPECT_EQ(readout.Text(floats, 3, 0, 3, 0), "");
  source.FITS.BitPix = 16;  // integer data: its undefined samples were BLANK
  EXPECT_EQ(PixelReadout(source, 3, 2).Text(floats, 2, 0, 2, 0), "x 3  y 2 (FITS, from 1)   K blank");
}

}  // namespace
