/*
 * Exercises ReadTIFF on files that the tests create in a scratch directory: built tag by tag with
 * TIFFBuilder, written by libtiff, or written by WriteTIFF and WriteFloatTIFF. A typical test
 * makes a known source image, stores it, reads it into a second image and compares the two, while
 * parameterised suites feed one test body from a table of cases. The failure tests pin down how
 * far a read got: a refused header leaves image and options as they were, whereas a later failure
 * empties the image. LastTIFFMessage() belongs to the latest read, so it is queried straight after
 * the call it describes. Open descriptors are counted before and after a failing read to show that
 * the file was closed.
 */
#include "files/TIFFReader.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/Histogram.h"
#include "engine/RowValueCounter.h"
#include "files/IPTCPhotoInfo.h"
#include "files/TIFFLibrary.h"
#include "files/TIFFWriter.h"
#include "tests/files/FloatTIFFTestSupport.h"
#include "tests/files/TIFFTestSupport.h"
#include "tests/support/GermanLocale.h"

namespace {

using namespace tiff_test;
using Options = Image::TIFFOptions;

// An image that already holds pixels, so that a test can see whether a failed read touched it.
void HoldOldPixels(Image& image) { FillPattern(image, 4, 3, 3, 99); }

// Takes ints so that numbers and character literals can stand in one list; the cast keeps the low
// eight bits of each, so the entries have to lie between 0 and 255 to arrive unchanged.
Bytes Block(std::initializer_list<int> bytes) {
  Bytes out;
  for (int b : bytes) out.push_back(static_cast<unsigned char>(b));
  return out;
}

// A block of four datasets: the record version, Keywords 'sky' and 'moon', ObjectName 'M31',
// padded to a multiple of 4 bytes (32).
Bytes SampleIPTCBlock() {
  // A dataset is the marker 0x1C, the record number, the dataset number and a two-byte length with
  // the high byte first, followed by that many bytes. In the second one, 0 and 3 give length 3 for
  // 's', 'k', 'y'. Changing a text therefore means changing its length byte too.
  return Block({0x1C, 2, 0,  0, 2, 0, 4,                    // version 4
                0x1C, 2, 25, 0, 3, 's', 'k', 'y',           // Keywords
                0x1C, 2, 25, 0, 4, 'm', 'o', 'o', 'n',      // Keywords
                0x1C, 2, 5,  0, 3, 'M', '3', '1', 0});      // ObjectName, zero fill
}

// ---- Header checks --------------------------------------------------------------------------

enum class Refusal { ColorMode, Bits, Channels };

// One way to make a valid 8-bit RGB file unacceptable. Spoil edits the tags before the file is
// built, and Expected says which of the three exception types has to come out.
struct HeaderCase {
  const char* Name;
  std::function<void(TIFFBuilder&)> Spoil;
  Refusal Expected;
};

class TIFFReaderHeader : public ::testing::TestWithParam<HeaderCase> {};

// Starts from a file that would load, lets the case spoil it, and checks the exception type, its
// exact text and the state of all outputs. The image and the options are given recognisable old
// values first, because a fresh image could not show whether the reader had touched it.
TEST_P(TIFFReaderHeader, RefusesWithTheMatchingErrorAndLeavesEverythingUntouched) {
  const HeaderCase& p = GetParam();
  ScratchDirectory dir;
  const std::string path = dir.File("header.tif");
  Image source;
  FillPattern(source, 6, 5, 3);
  TIFFBuilder file = UncompressedFile(source, 8, false, 5);
  p.Spoil(file);
  WriteWholeFile(path, file.Build());

  Image image, before;
  HoldOldPixels(image);
  HoldOldPixels(before);
  // The file is built with 8 bits, so a depth of 16 after the call proves that the reader did not
  // store the depth it found before refusing.
  image.BitsPerSample = 16;
  Options options;
  options.ImageDescription = "old";
  // Taken before the read and compared at the end: an exception thrown between opening and closing
  // must not leave the file open.
  const int descriptors = OpenDescriptors();
  std::string text;
  try {
    ReadTIFF(image, path, &options, nullptr);
    FAIL() << "no exception";
  } catch (const Image::UnsupportedTIFFColorMode& e) {
    EXPECT_EQ(p.Expected, Refusal::ColorMode);
    text = e.ErrorText();
    EXPECT_EQ(e.ErrorCaption(), "File I/O Error");
  } catch (const Image::UnsupportedTIFFBitsPerSample& e) {
    EXPECT_EQ(p.Expected, Refusal::Bits);
    text = e.ErrorText();
  } catch (const Image::UnsupportedTIFFSamplesPerPixel& e) {
    EXPECT_EQ(p.Expected, Refusal::Channels);
    text = e.ErrorText();
  }
  // Indexed by the value of Refusal, so the order here has to follow the order of the enumerators:
  // ColorMode is 0, Bits is 1, Channels is 2.
  const char* fixed[] = {"Unsupported TIFF color mode -- must be either grayscale or RGB color",
                         "Unsupported TIFF bits per sample -- must be 8- or 16-bit",
                         "Unsupported TIFF number of channels -- must be 1 or 3"};
  // The parentheses matter: the colon and the path first become a std::string, to which the fixed
  // text can be added. Without them two character pointers would be added, which does not compile.
  EXPECT_EQ(text, fixed[static_cast<int>(p.Expected)] + (": " + path));
  EXPECT_TRUE(SamePixels(before, image));
  EXPECT_EQ(image.BitsPerSample, 16);
  EXPECT_EQ(options.ImageDescription, "old");
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

INSTANTIATE_TEST_SUITE_P(
    Header, TIFFReaderHeader,
    ::testing::Values(
        // libtiff itself turns a palette file without a colour map into gray or RGB.
        HeaderCase{"Palette",
                   [](TIFFBuilder& b) {
                     // The cases use the tag numbers of the TIFF standard: 262 is the photometric
                     // interpretation (0 white is zero, 1 black is zero, 2 RGB, 3 palette, 6
                     // YCbCr), 258 the bits per sample, 277 the samples per pixel, 320 the colour
                     // map and 339 the sample format.
                     b.Short(262, {3});
                     b.Short(258, {8});
                     b.Short(277, {1});
                     // A colour map holds a red, a green and a blue entry for each possible index,
                     // so 8-bit indices need 3 x 256 = 768 values.
                     b.Short(320, std::vector<uint32_t>(768, 1000));
                   },
                   Refusal::ColorMode},
        HeaderCase{"WhiteIsZero", [](TIFFBuilder& b) { b.Short(262, {0}); }, Refusal::ColorMode},
        HeaderCase{"YCbCr", [](TIFFBuilder& b) { b.Short(262, {6}); }, Refusal::ColorMode},
        HeaderCase{"ColorModeBeforeDepth",
                   [](TIFFBuilder& b) {
                     // Both the photometric and the depth are unacceptable here. The expected
                     // ColorMode fixes the order of the checks: the colour mode is reported first.
                     b.Short(262, {0});
                     b.Short(258, {12, 12, 12});
                   },
                   Refusal::ColorMode},
        HeaderCase{"OneBit", [](TIFFBuilder& b) { b.Short(258, {1, 1, 1}); }, Refusal::Bits},
        HeaderCase{"TwelveBits", [](TIFFBuilder& b) { b.Short(258, {12, 12, 12}); }, Refusal::Bits},
        HeaderCase{"ThirtyTwoBits", [](TIFFBuilder& b) { b.Short(258, {32, 32, 32}); }, Refusal::Bits},
        // Of the float formats only 32-bit IEEE is read; integers of 32 bits are not.
        HeaderCase{"ThirtyTwoBitUnsigned",
                   [](TIFFBuilder& b) {
                     // Sample format 1 means unsigned integers, 2 signed integers and 3 IEEE
                     // floats. The depth alone does not decide: 32 bits are accepted with format 3
                     // and refused with 1 or 2.
                     b.Short(258, {32, 32, 32});
                     b.Short(339, {1, 1, 1});
                   },
                   Refusal::Bits},
        HeaderCase{"ThirtyTwoBitSigned",
                   [](TIFFBuilder& b) {
                     b.Short(258, {32, 32, 32});
                     b.Short(339, {2, 2, 2});
                   },
                   Refusal::Bits},
        HeaderCase{"HalfFloats",
                   [](TIFFBuilder& b) {
                     b.Short(258, {16, 16, 16});
                     b.Short(339, {3, 3, 3});
                   },
                   Refusal::Bits},
        HeaderCase{"DoubleFloats",
                   [](TIFFBuilder& b) {
                     b.Short(258, {64, 64, 64});
                     b.Short(339, {3, 3, 3});
                   },
                   Refusal::Bits},
        HeaderCase{"FloatDepthBeforeChannels",
                   [](TIFFBuilder& b) {
                     // Depth and channel count are both wrong, and the depth must be the one
                     // reported. The same holds for the 12-bit integer case with two channels
                     // further down.
                     b.Short(258, {64, 64});
                     b.Short(339, {3, 3});
                     b.Short(277, {2});
                   },
                   Refusal::Bits},
        HeaderCase{"FloatsWithTwoChannels",
                   [](TIFFBuilder& b) {
                     // The depth and format are readable this time, so the check gets past them
                     // and the two channels become the reason for the refusal.
                     b.Short(258, {32, 32});
                     b.Short(339, {3, 3});
                     b.Short(277, {2});
                   },
                   Refusal::Channels},
        HeaderCase{"DepthBeforeChannels",
                   [](TIFFBuilder& b) {
                     b.Short(258, {12, 12});
                     b.Short(277, {2});
                   },
                   Refusal::Bits},
        HeaderCase{"TwoChannels",
                   [](TIFFBuilder& b) {
                     b.Short(258, {8, 8});
                     b.Short(277, {2});
                   },
                   Refusal::Channels},
        HeaderCase{"RGBA",
                   [](TIFFBuilder& b) {
                     b.Short(258, {8, 8, 8, 8});
                     b.Short(277, {4});
                     // Tag 338 declares the fourth sample as an extra one, here alpha. A correctly
                     // declared alpha channel is still refused; it is not dropped to leave RGB.
                     b.Short(338, {2});
                   },
                   Refusal::Channels}),
    [](const auto& info) { return std::string(info.param.Name); });

// The photometric and sample-count checks are independent of each other.
TEST(TIFFReader, ChannelsComeFromTheSampleCountNotThePhotometric) {
  ScratchDirectory dir;
  for (int channels : {1, 3}) {
    Image source;
    FillPattern(source, 7, 5, channels);
    TIFFBuilder file = UncompressedFile(source, 16, false, 2);
    // Deliberately the wrong way round, as both values pass the colour mode check. The image must
    // still get one channel from one sample and three from three.
    file.Short(262, {channels == 1 ? 2u : 1u});  // RGB with one sample, gray with three
    const std::string path = dir.File("swapped.tif");
    WriteWholeFile(path, file.Build());
    Image image;
    ReadTIFF(image, path, nullptr, nullptr);
    EXPECT_TRUE(SamePixels(source, image)) << channels << " channels";
  }
}

// Uses bytes written by hand, so that the expected 16-bit values do not depend on the pattern
// helpers.
TEST(TIFFReader, EightBitGrayWidensExactly) {
  ScratchDirectory dir;
  const std::string path = dir.File("gray8.tif");
  TIFFBuilder b;
  b.Long(256, {3});
  b.Long(257, {1});
  b.Short(258, {8});
  b.Short(262, {1});
  b.Short(277, {1});
  b.Long(278, {1});
  b.Strips = {Block({0, 128, 255})};
  WriteWholeFile(path, b.Build());
  Image image;
  ReadTIFF(image, path, nullptr, nullptr);
  ASSERT_EQ(image.NumberOfChannels, 1);
  // A byte is multiplied by 257, which maps the ends exactly: 0 stays 0, 128 becomes 32896 and 255
  // becomes 65535. A shift by eight bits would give 65280 for white.
  EXPECT_EQ(std::vector<unsigned short>(image.Data[0], image.Data[0] + 3),
            (std::vector<unsigned short>{0, 32896, 65535}));
  // The samples in memory have 16 bits, but the image remembers the depth of the file it came
  // from.
  EXPECT_EQ(image.BitsPerSample, 8);
}

// ---- Layouts libtiff writes -----------------------------------------------------------------

enum class Kind { Gray, Chunky, Planar };

using LayoutParam = std::tuple<int, Kind, int, bool>;  // bits, kind, compression, big-endian

// Runs over the full product of two depths, three kinds, four compressions and two byte orders,
// which makes 48 files.
class TIFFReaderLayout : public ::testing::TestWithParam<LayoutParam> {};

// libtiff writes the file, so reader and writer of this program cannot agree on a shared mistake.
// Besides the pixels, the test checks that the options describe the layout found in the file and
// that the progress count ends at its announced total.
TEST_P(TIFFReaderLayout, LoadsThePixelsOptionsAndDepth) {
  const auto [bits, kind, compression, bigEndian] = GetParam();
  ScratchDirectory dir;
  const std::string path = dir.File("layout.tif");
  Image source;
  FillPattern(source, 29, 11, kind == Kind::Gray ? 1 : 3, 4);
  LibtiffLayout layout;
  layout.Bits = bits;
  layout.Photometric = kind == Kind::Gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
  layout.Planar = kind == Kind::Planar;
  layout.Compression = compression;
  layout.BigEndian = bigEndian;
  layout.RowsPerStrip = 3;  // four strips, the last one short
  ASSERT_TRUE(WriteWithLibtiff(path, source, layout));

  Image image;
  Options options;
  ProgressLog log;
  image.Monitor.Event = log.Event();
  ReadTIFF(image, path, &options, nullptr);
  // The last argument is true for 8-bit files, which cannot hold the full 16-bit samples of the
  // source; the comparison has to allow for that.
  EXPECT_TRUE(SamePixels(source, image, bits == 8));
  EXPECT_EQ(image.BitsPerSample, bits);
  EXPECT_EQ(options.SixteenBitsPerChannel, bits == 16);
  EXPECT_EQ(options.LZWCompression, compression == COMPRESSION_LZW);
  EXPECT_EQ(options.PlanarOrganization, kind == Kind::Planar);
  ASSERT_FALSE(log.Calls.empty());
  // Gray files are announced with the planar message: with a single channel they are loaded plane
  // by plane, and only interleaved RGB counts as chunky.
  const bool chunky = kind == Kind::Chunky;
  EXPECT_EQ(log.Calls.front().Message, chunky ? "Loading Chunky TIFF file" : "Loading Planar TIFF file");
  // The unit of progress is a row of what is stored. Eleven rows give 11 for gray and chunky
  // files, but 33 for planar ones, where the rows of three planes are read separately.
  EXPECT_EQ(log.Calls.front().Total, chunky || kind == Kind::Gray ? 11 : 33);
  EXPECT_EQ(log.Calls.back().Count, log.Calls.front().Total);
}

// Builds names such as 16BitPlanarLZWBigEndian. GoogleTest requires the names in a suite to be
// unique and to consist of letters, digits and underscores, so each of the four parameters has to
// contribute to the name.
std::string LayoutName(const ::testing::TestParamInfo<LayoutParam>& info) {
  const char* kinds[] = {"Gray", "Chunky", "Planar"};
  const int compression = std::get<2>(info.param);
  // Deflate is what remains after the other three; another compression added to the suite needs
  // its own branch here, or its tests would get names already in use.
  const char* name = compression == COMPRESSION_NONE       ? "None"
                     : compression == COMPRESSION_LZW      ? "LZW"
                     : compression == COMPRESSION_PACKBITS ? "PackBits"
                                                           : "Deflate";
  return std::to_string(std::get<0>(info.param)) + "Bit" +
         kinds[static_cast<int>(std::get<1>(info.param))] + name +
         (std::get<3>(info.param) ? "BigEndian" : "LittleEndian");
}

INSTANTIATE_TEST_SUITE_P(
    Libtiff, TIFFReaderLayout,
    ::testing::Combine(::testing::Values(8, 16), ::testing::Values(Kind::Gray, Kind::Chunky, Kind::Planar),
                       ::testing::Values(COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE,
                                         COMPRESSION_PACKBITS),
                       ::testing::Bool()),
    LayoutName);

// Strip layouts that the header states oddly but libtiff can still deliver.
struct StripCase {
  const char* Name;
  bool Planar;
  int Bits;
  std::function<void(TIFFBuilder&)> Change;
};

class TIFFReaderStrips : public ::testing::TestWithParam<StripCase> {};

// The pixel data stay untouched in these cases and only tag 278, the rows per strip, is removed or
// set to an odd value. The read must therefore succeed with the right pixels.
TEST_P(TIFFReaderStrips, LoadsCorrectly) {
  const StripCase& p = GetParam();
  ScratchDirectory dir;
  const std::string path = dir.File("strips.tif");
  Image source;
  FillPattern(source, 13, 9, 3, 8);
  // Nine rows per strip is the full height, so a plane lies in one strip. That is also the meaning
  // of a missing tag 278, and a value beyond the height comes to the same, which is why the
  // changed headers still describe the data.
  TIFFBuilder file = UncompressedFile(source, p.Bits, p.Planar, 9);
  p.Change(file);
  WriteWholeFile(path, file.Build());
  Image image;
  ReadTIFF(image, path, nullptr, nullptr);
  EXPECT_TRUE(SamePixels(source, image, p.Bits == 8));
}

INSTANTIATE_TEST_SUITE_P(
    Strips, TIFFReaderStrips,
    ::testing::Values(
        StripCase{"NoRowsPerStripChunky", false, 16, [](TIFFBuilder& b) { b.Remove(278); }},
        StripCase{"NoRowsPerStripPlanar", true, 8, [](TIFFBuilder& b) { b.Remove(278); }},
        StripCase{"RowsPerStripBeyondHeightChunky", false, 16, [](TIFFBuilder& b) { b.Long(278, {1000}); }},
        StripCase{"RowsPerStripBeyondHeightPlanar", true, 16, [](TIFFBuilder& b) { b.Long(278, {70000}); }},
        StripCase{"RowsPerStripMaximal", false, 8, [](TIFFBuilder& b) { b.Long(278, {0xFFFFFFFF}); }}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Options and IPTC -----------------------------------------------------------------------

TEST(TIFFReaderOptions, AbsentTagsGiveTheResetValues) {
  ScratchDirectory dir;
  const std::string path = dir.File("bare.tif");
  Image source;
  FillPattern(source, 5, 5, 1);
  WriteWholeFile(path, UncompressedFile(source, 16, false, 5).Build());
  Options options;
  options.MetricResolution = true;
  options.XResolution = options.YResolution = 300;
  options.SoftwareDescription = options.ImageDescription = options.ImageCopyright = "old";
  options.LZWCompression = options.PlanarOrganization = true;
  IPTCPhotoInfo iptc;
  // One old item, so that a count of zero at the end shows that the record is emptied when the
  // file carries no IPTC block.
  iptc.AddValue(IPTCPhotoInfo::DescriptionByName("City"), "Bonn");
  Image image;
  ReadTIFF(image, path, &options, &iptc);
  Options expected;
  // The one difference from default options: the file has 16-bit samples, and the depth is always
  // known from the header.
  expected.SixteenBitsPerChannel = true;
  EXPECT_EQ(options, expected);
  EXPECT_EQ(iptc.ItemCount, 0);
}

TEST(TIFFReaderOptions, UnitsOtherThanCentimetreAreNotMetric) {
  ScratchDirectory dir;
  const std::string path = dir.File("unit.tif");
  Image source;
  FillPattern(source, 5, 5, 1);
  // Tag 296 gives the unit of the resolution: 1 for none, 2 for inch, 3 for centimetre. The
  // numbers in tags 282 and 283 are passed on without conversion whatever the unit.
  for (uint32_t unit : {1u, 2u, 3u}) {
    TIFFBuilder file = UncompressedFile(source, 8, false, 5);
    file.Short(296, {unit});
    file.Rational(282, 300, 1);
    // The two resolutions differ so that swapped axes would show. A rational is numerator over
    // denominator, 301 / 2 = 150.5.
    file.Rational(283, 301, 2);
    WriteWholeFile(path, file.Build());
    Options options;
    Image image;
    ReadTIFF(image, path, &options, nullptr);
    EXPECT_EQ(options.MetricResolution, unit == 3) << "unit " << unit;
    EXPECT_FLOAT_EQ(options.XResolution, 300.0f);
    EXPECT_FLOAT_EQ(options.YResolution, 150.5f);
  }
}

// Resolutions are rationals and samples binary: under the user's German locale a file reads
// exactly as it does in the "C" locale.
TEST(TIFFReaderOptions, ReadsTheSameUnderAGermanLocale) {
  ZELOR_UNDER_GERMAN_LOCALE(locale);
  ScratchDirectory dir;
  const std::string path = dir.File("german.tif");
  Image source;
  FillPattern(source, 7, 5, 3);
  TIFFBuilder file = UncompressedFile(source, 16, false, 2);
  file.Short(296, {3});
  // Both results have a fraction, 601 / 2 = 300.5 and 301 / 4 = 75.25, so a detour through text
  // with a decimal comma would be noticed. Both are exact in binary as well.
  file.Rational(282, 601, 2);
  file.Rational(283, 301, 4);
  WriteWholeFile(path, file.Build());
  Options options;
  Image image;
  ReadTIFF(image, path, &options, nullptr);
  EXPECT_TRUE(SamePixels(source, image, false));
  EXPECT_TRUE(options.MetricResolution);
  EXPECT_FLOAT_EQ(options.XResolution, 300.5f);
  EXPECT_FLOAT_EQ(options.YResolution, 75.25f);
}

// How the IPTC block of tag 33723 is stored by different writers: as bytes, or as LONG words
// holding the bytes in file order (which libtiff turns into host order words).
struct IPTCStorageCase {
  const char* Name;
  bool BigEndian;
  uint16_t Type;
};

class TIFFReaderIPTC : public ::testing::TestWithParam<IPTCStorageCase> {};

// The same bytes are stored four ways, and the decoded items must not differ. The LONG cases
// matter most: once libtiff has swapped the words to host order, the reader has to restore the
// byte order of the file before it can find the datasets.
TEST_P(TIFFReaderIPTC, DecodesTheSameItemsHoweverTheBlockIsStored) {
  const IPTCStorageCase& p = GetParam();
  ScratchDirectory dir;
  const std::string path = dir.File("iptc.tif");
  Image source;
  FillPattern(source, 4, 4, 1);
  TIFFBuilder file = UncompressedFile(source, 16, false, 4, p.BigEndian);
  const Bytes block = SampleIPTCBlock();
  // The count of a TIFF tag is in units of its type, so the block is counted in bytes when stored
  // as UNDEFINED and in words of four bytes when stored as LONG.
  file.Raw(33723, p.Type, p.Type == TIFFBuilder::LONG ? static_cast<uint32_t>(block.size() / 4)
                                                      : static_cast<uint32_t>(block.size()),
           block);
  WriteWholeFile(path, file.Build());
  IPTCPhotoInfo iptc;
  Image image;
  ReadTIFF(image, path, nullptr, &iptc);
  // The two Keywords datasets become one item, their values joined by a semicolon in file order.
  // Together with ObjectName and the record version this makes the three items counted below.
  EXPECT_EQ(iptc.FindValue("Keywords"), "sky;moon");
  EXPECT_EQ(iptc.FindValue("ObjectName"), "M31");
  EXPECT_EQ(iptc.ItemCount, 3);  // with the record version
  EXPECT_TRUE(SamePixels(source, image));
}

INSTANTIATE_TEST_SUITE_P(
    Storage, TIFFReaderIPTC,
    ::testing::Values(IPTCStorageCase{"UndefinedLittleEndian", false, TIFFBuilder::UNDEFINED},
                      IPTCStorageCase{"UndefinedBigEndian", true, TIFFBuilder::UNDEFINED},
                      IPTCStorageCase{"LongLittleEndian", false, TIFFBuilder::LONG},
                      IPTCStorageCase{"LongBigEndian", true, TIFFBuilder::LONG}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Progress and abort ---------------------------------------------------------------------

struct AbortCase {
  const char* Name;
  int Channels;
  bool Planar;
  int Bits;
  // In progress units, of which the 40-row image has 40 when gray or chunky and 120 when planar.
  // The value 50 thus falls into the second plane, while 1 and 40 are the first and last row.
  int64_t AbortAt;
};

class TIFFReaderAbort : public ::testing::TestWithParam<AbortCase> {};

// An abort comes after the header has been accepted, so the outcome differs from that of a refused
// header: the old pixels are gone, while options and IPTC items already describe the new file.
TEST_P(TIFFReaderAbort, LeavesTheImageEmptyTheRecordsFilledAndTheFileClosed) {
  const AbortCase& p = GetParam();
  ScratchDirectory dir;
  const std::string path = dir.File("abort.tif");
  Image source;
  FillPattern(source, 10, 40, p.Channels);
  Options written;
  written.SixteenBitsPerChannel = p.Bits == 16;
  written.PlanarOrganization = p.Planar;
  written.ImageDescription = "new";
  IPTCPhotoInfo iptcWritten;
  iptcWritten.AddValue(IPTCPhotoInfo::DescriptionByName("City"), "Bonn");
  WriteTIFF(source, path, &written, &iptcWritten);

  Image image;
  HoldOldPixels(image);
  // The 8-bit cases rely on this old value. It must still be 16 after the abort, which shows that
  // the depth is set only once the pixels have been loaded.
  image.BitsPerSample = 16;
  ProgressLog log;
  log.AbortAtCount = p.AbortAt;
  image.Monitor.Event = log.Event();
  Options options;
  IPTCPhotoInfo iptc;
  const int descriptors = OpenDescriptors();
  try {
    ReadTIFF(image, path, &options, &iptc);
    FAIL() << "no exception";
  } catch (const Image::AbortProcessEvent& e) {
    EXPECT_EQ(e.ErrorText(), "Process aborted");
    // The exception carries the address of the very image passed in, so a handler can tell which
    // image the aborted read belonged to.
    EXPECT_EQ(e.FailedImage, &image);
  }
  EXPECT_TRUE(image.Empty());
  EXPECT_EQ(image.NumberOfChannels, 0);
  EXPECT_EQ(image.BitsPerSample, 16);
  EXPECT_EQ(options.ImageDescription, "new");
  EXPECT_EQ(iptc.FindValue("City"), "Bonn");
  EXPECT_EQ(OpenDescriptors(), descriptors);
  // After the abort each further channel asks once more (and breaks) at its first tick.
  EXPECT_GE(log.Calls.back().Count, p.AbortAt);
  // A single pass over rows stops exactly at the requested count. For planar files the later
  // channels may add a tick each: an abort at 1 in the first plane can end at 3, which is still
  // below 1 + 3.
  EXPECT_LT(log.Calls.back().Count, p.AbortAt + (p.Planar ? 3 : 1));
}

INSTANTIATE_TEST_SUITE_P(Abort, TIFFReaderAbort,
                         ::testing::Values(AbortCase{"Gray16", 1, false, 16, 7},
                                           AbortCase{"Gray8", 1, false, 8, 39},
                                           AbortCase{"Planar16", 3, true, 16, 50},
                                           AbortCase{"Planar8FirstRow", 3, true, 8, 1},
                                           AbortCase{"Chunky16", 3, false, 16, 20},
                                           AbortCase{"Chunky8LastRow", 3, false, 8, 40}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Uses a planar file because its three planes multiply the rows: 1000 rows make 3000 units, enough
// for the step between two calls to exceed 1.
TEST(TIFFReaderProgress, CallsTheEventAboutTwoHundredFiftySevenTimes) {
  ScratchDirectory dir;
  const std::string path = dir.File("tall.tif");
  Image source;
  FillPattern(source, 2, 1000, 3);
  Options options;
  options.SixteenBitsPerChannel = true;
  options.PlanarOrganization = true;
  WriteTIFF(source, path, &options, nullptr);
  Image image;
  ProgressLog log;
  image.Monitor.Event = log.Event();
  ReadTIFF(image, path, nullptr, nullptr);
  // One opening call, then one at each multiple of 11 up to 272 x 11 = 2992, and a closing call at
  // 3000, which is no multiple: 1 + 272 + 1 = 274 calls.
  ASSERT_EQ(log.Calls.size(), 1u + 3000u / 11u + 1u);  // step 3000 div 256 = 11
  EXPECT_EQ(log.Calls[1].Count, 11);
  EXPECT_EQ(log.Calls.back().Count, 3000);
}

// ---- 32-bit float samples ------------------------------------------------------------------

using float_tiff_test::ExpectedImage;
using float_tiff_test::FloatLayout;
using float_tiff_test::FloatPlanes;
using float_tiff_test::MakeFloatPlanes;
using float_tiff_test::MappingOf;

// A float file described by the spread of its values and by its storage. Whether the range stays
// within [0, 1] decides the mapping rule the test expects.
struct FloatCase {
  const char* Name;
  int Channels;
  double Lo, Hi;       // the range the values are spread over
  int NonFiniteEvery;  // 0 for none
  FloatLayout Layout;
};

class TIFFReaderFloat : public ::testing::TestWithParam<FloatCase> {};

// The mapping depends on the extremes of the whole image, not of a strip or channel, so the reader
// goes over the file twice: first to find the range, then to convert. ExpectedImage and MappingOf
// work out the same from the values in memory and serve as the reference.
TEST_P(TIFFReaderFloat, MapsEverySampleByTheRuleOfTheWholeImage) {
  const FloatCase& p = GetParam();
  ScratchDirectory dir;
  const std::string path = dir.File("float.tif");
  const FloatPlanes values = MakeFloatPlanes(17, 10, p.Channels, p.Lo, p.Hi, p.NonFiniteEvery, 5);
  ASSERT_TRUE(WriteFloatTIFF(path, values, p.Layout));

  Image image, expected;
  Options options;
  FloatSampleMapping mapping;
  ProgressLog log;
  image.Monitor.Event = log.Event();
  ReadTIFF(image, path, &options, nullptr, &mapping);
  ExpectedImage(values, expected);
  EXPECT_TRUE(SamePixels(expected, image));
  EXPECT_EQ(image.BitsPerSample, 16);
  EXPECT_TRUE(options.SixteenBitsPerChannel);
  // With a single channel there is nothing to separate, so a gray file is not reported as planar
  // even if its layout asks for it.
  EXPECT_EQ(options.PlanarOrganization, p.Layout.Planar && p.Channels == 3);
  const auto want = MappingOf(values);
  EXPECT_EQ(mapping.Rule, want.Rule);
  EXPECT_EQ(mapping.Lo, want.Lo);
  EXPECT_EQ(mapping.Hi, want.Hi);
  EXPECT_EQ(mapping.NonFinite, want.NonFinite);
  // Guards the table itself. Values spread from 0 to 1.0001 must lead to rule 4, the stretch, and
  // if the generated values missed their upper end the case would silently test the unit range
  // instead.
  EXPECT_EQ(want.Rule == 3, p.Lo >= 0 && p.Hi <= 1);  // the case tests what it says

  // Both passes are counted; the second is skipped at once for values within [0, 1].
  const bool chunky = p.Channels == 3 && !p.Layout.Planar;
  ASSERT_FALSE(log.Calls.empty());
  EXPECT_EQ(log.Calls.front().Message, chunky ? "Loading Chunky TIFF file" : "Loading Planar TIFF file");
  // Both passes are announced from the start: 2 x 10 rows for chunky and gray files, 2 x 30 for
  // planar RGB. The total cannot depend on the range, which is unknown until the first pass ends.
  EXPECT_EQ(log.Calls.front().Total, 2 * (chunky ? 10 : 10 * p.Channels));
  EXPECT_EQ(log.Calls.back().Count, log.Calls.front().Total);
}

// Short form for the tables below. The default of three rows per strip splits the ten rows of the
// test images into four strips, the last with a single row.
FloatLayout Stored(bool planar, int compression, int predictor, bool bigEndian, uint32_t rows = 3) {
  FloatLayout l;
  l.Planar = planar;
  l.Compression = compression;
  l.Predictor = predictor;
  l.BigEndian = bigEndian;
  l.RowsPerStrip = rows;
  return l;
}

// The big-endian files carry no floating-point predictor: libtiff 4.5 writes those wrongly
// (it swaps the bytes before the predictor); BigEndianPredictorStripsDecode covers them.
INSTANTIATE_TEST_SUITE_P(
    Float, TIFFReaderFloat,
    ::testing::Values(
        FloatCase{"GrayUnitRange", 1, 0, 1, 0, Stored(false, COMPRESSION_NONE, PREDICTOR_NONE, false)},
        FloatCase{"GrayUnitRangeWithNaN", 1, 0, 1, 7, Stored(false, COMPRESSION_NONE, PREDICTOR_NONE, true)},
        FloatCase{"GrayPhysical", 1, -120.5, 30000, 0, Stored(false, COMPRESSION_LZW, PREDICTOR_FLOATINGPOINT, false)},
        FloatCase{"GrayPhysicalWithNaN", 1, 800, 4.5e4, 5, Stored(false, COMPRESSION_NONE, PREDICTOR_NONE, false, 1)},
        FloatCase{"GrayJustAboveOne", 1, 0, 1.0001, 0, Stored(false, COMPRESSION_NONE, PREDICTOR_NONE, false)},
        FloatCase{"GrayJustBelowZero", 1, -1e-6, 1, 0, Stored(false, COMPRESSION_NONE, PREDICTOR_NONE, false)},
        FloatCase{"ChunkyUnitRange", 3, 0, 1, 0, Stored(false, COMPRESSION_NONE, PREDICTOR_NONE, false)},
        FloatCase{"ChunkyUnitRangeDeflate", 3, 0.25, 0.75, 4, Stored(false, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_FLOATINGPOINT, false)},
        FloatCase{"ChunkyPhysicalWithNaN", 3, -3e5, 7e6, 6, Stored(false, COMPRESSION_NONE, PREDICTOR_NONE, true, 4)},
        FloatCase{"ChunkyPhysicalLZW", 3, 1, 1e30, 0, Stored(false, COMPRESSION_LZW, PREDICTOR_NONE, false, 10)},
        FloatCase{"PlanarUnitRange", 3, 0, 1, 9, Stored(true, COMPRESSION_NONE, PREDICTOR_NONE, false)},
        FloatCase{"PlanarPhysicalWithNaN", 3, -1, 2, 3, Stored(true, COMPRESSION_LZW, PREDICTOR_FLOATINGPOINT, false)},
        FloatCase{"PlanarPhysicalBigEndian", 3, 1000, 1001, 0, Stored(true, COMPRESSION_NONE, PREDICTOR_NONE, true, 2)}),
    [](const auto& info) { return std::string(info.param.Name); });

// Values whose samples are known by hand: the rounding of the halves, the ends of the range,
// a constant image and one with no finite value at all.
struct FloatValuesCase {
  const char* Name;
  std::vector<float> Values;
  std::vector<unsigned short> Samples;
  int Rule;
  double Lo, Hi;
  int64_t NonFinite;
};

class TIFFReaderFloatValues : public ::testing::TestWithParam<FloatValuesCase> {};

TEST_P(TIFFReaderFloatValues, GiveTheSamplesWorkedOutByHand) {
  const FloatValuesCase& p = GetParam();
  ScratchDirectory dir;
  const std::string path = dir.File("values.tif");
  FloatPlanes values;
  values.Width = static_cast<int>(p.Values.size());
  // All values form one gray row, so sample i of the image belongs to value i of the case.
  values.Height = 1;
  values.Planes = {p.Values};
  ASSERT_TRUE(WriteFloatTIFF(path, values, FloatLayout{}));
  Image image;
  FloatSampleMapping mapping;
  ReadTIFF(image, path, nullptr, nullptr, &mapping);
  ASSERT_EQ(image.Width, values.Width);
  EXPECT_EQ(std::vector<unsigned short>(image.Data[0], image.Data[0] + image.Width), p.Samples);
  EXPECT_EQ(mapping.Rule, p.Rule);
  // Compared exactly, not within a tolerance: the ends are values taken from the image itself.
  // Infinities and NaN have no part in them and are only counted.
  EXPECT_EQ(mapping.Lo, p.Lo);
  EXPECT_EQ(mapping.Hi, p.Hi);
  EXPECT_EQ(mapping.NonFinite, p.NonFinite);
}

// Used only among the input values. NaN compares unequal even to itself, so an expected Lo or Hi
// of NaN could never be met.
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

// Rule 3 multiplies by 65535, rule 4 first scales to (value - Lo) / (Hi - Lo). In the stretched
// case 0 gives 10 / 40 x 65535 = 16383.75 and so 16384. Equal ends leave nothing to divide by,
// hence zero for the constant 7, whereas a constant 0.5 stays under rule 3 and becomes 32768.
// Non-finite values become 0, and an image without finite values reports 0 for both ends.
INSTANTIATE_TEST_SUITE_P(
    Float, TIFFReaderFloatValues,
    ::testing::Values(
        // 0.5 x 65535 = 32767.5 rounds up; 0.25 x 65535 = 16383.75.
        FloatValuesCase{"UnitRangeHalvesRoundUp", {0, 0.5f, 0.25f, 1, NaN, 0.75f}, {0, 32768, 16384, 65535, 0, 49151}, 3, 0, 1, 1},
        // (10 - -10) / 40 = 0.5 exactly; the infinities count as neither end.
        FloatValuesCase{"RangeStretchedFromMinimumToMaximum", {-10, 10, 30, Inf, 0, -Inf}, {0, 32768, 65535, 0, 16384, 0}, 4, -10, 30, 2},
        FloatValuesCase{"ValuesOfIntegerSamples", {0, 1000, 65535, 2}, {0, 1000, 65535, 2}, 4, 0, 65535, 0},
        FloatValuesCase{"ConstantBeyondOneGivesZero", {7, 7, 7}, {0, 0, 0}, 4, 7, 7, 0},
        FloatValuesCase{"ConstantWithinOneKeepsItsLevel", {0.5f, 0.5f}, {32768, 32768}, 3, 0.5, 0.5, 0},
        FloatValuesCase{"NothingFinite", {NaN, Inf, -Inf}, {0, 0, 0}, 3, 0, 0, 3},
        FloatValuesCase{"NegativeZeroIsWithinTheUnitRange", {-0.0f, 1}, {0, 65535}, 3, 0, 1, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// The floating-point predictor stores byte planes most significant first whatever the byte
// order of the file, so the strips libtiff writes for a little-endian file are those of a
// big-endian one too: put under a big-endian header they must decode to the same values.
TEST(TIFFReaderFloat, BigEndianPredictorStripsDecode) {
  ScratchDirectory dir;
  const FloatPlanes values = MakeFloatPlanes(9, 4, 3, -2, 5, 4);
  const std::string little = dir.File("little.tif");
  // Four rows per strip is the whole height, so the file has one strip and a single raw copy
  // carries all the pixels.
  ASSERT_TRUE(WriteFloatTIFF(little, values, Stored(false, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_FLOATINGPOINT, false, 4)));
  Bytes strip;
  {
    // Declared ahead of the handle that is opened with its options, and still alive when TIFFClose
    // runs at the end of the block.
    tiff_library::CallContext context;
    TIFF* tif = TIFFOpenExt(little.c_str(), "r", context.Options());
    ASSERT_NE(tif, nullptr);
    ASSERT_EQ(TIFFNumberOfStrips(tif), 1u);
    strip.resize(static_cast<size_t>(TIFFGetStrileByteCount(tif, 0)));
    // The raw read returns the stored bytes, still compressed and with the predictor applied. A
    // decoding read would return host-order floats, and nothing would be left to test.
    ASSERT_EQ(TIFFReadRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size())),
              static_cast<tmsize_t>(strip.size()));
    TIFFClose(tif);
  }
  // From here on the header is rebuilt in big-endian order. It has to repeat the size,
  // compression, predictor and sample format of the little file, because the copied strip can only
  // be decoded under the same description.
  TIFFBuilder big(true);
  big.Long(256, {9});
  big.Long(257, {4});
  big.Short(258, {32, 32, 32});
  big.Short(259, {COMPRESSION_ADOBE_DEFLATE});
  big.Short(262, {2});
  big.Short(277, {3});
  big.Long(278, {4});
  big.Short(317, {PREDICTOR_FLOATINGPOINT});
  big.Short(339, {3, 3, 3});
  big.Strips = {strip};
  const std::string path = dir.File("big.tif");
  WriteWholeFile(path, big.Build());
  Image image, expected;
  ReadTIFF(image, path, nullptr, nullptr);
  ExpectedImage(values, expected);
  EXPECT_TRUE(SamePixels(expected, image));
}

// Unsigned integers are not mapped by a range, so the caller's mapping has to come back in its
// default state. It is filled with other values first, since a mapping that was merely left alone
// would otherwise pass.
TEST(TIFFReaderFloat, IntegerFilesReportNoFloatMapping) {
  ScratchDirectory dir;
  const std::string path = dir.File("integer.tif");
  Image source;
  FillPattern(source, 5, 4, 3);
  WriteWholeFile(path, UncompressedFile(source, 16, false, 4).Build());
  Image image;
  FloatSampleMapping mapping;
  mapping.Rule = FloatSampleMapping::MinimumToMaximum;
  mapping.Hi = 3;
  ReadTIFF(image, path, nullptr, nullptr, &mapping);
  EXPECT_EQ(mapping, FloatSampleMapping{});
}

// ---- Signed integer samples ------------------------------------------------------------------

// Signed samples (SampleFormat 2) by the rules of FITS integers, never reinterpreted as
// unsigned: no negative value, taken as unsigned samples are (bytes x 257); otherwise
// stretched from the smallest to the largest value. Each channel holds the same values,
// each row the values once.
struct SignedCase {
  const char* Name;
  int Bits;
  int Channels;
  bool Planar;
  bool BigEndian;
  std::vector<int> Values;
  std::vector<unsigned short> Samples;
  int Rule;
  double Lo, Hi;
  // Stays 8 only when the bytes are taken over as bytes. The stretch yields levels that do not fit
  // 8 bits, so an 8-bit file with negative values reports 16.
  int BitsPerSample;  // of the image read
  size_t ProgressCalls;  // one pass, or two
};

class TIFFReaderSignedValues : public ::testing::TestWithParam<SignedCase> {};

// Builds the file by hand in any of the layouts, with the same values in each channel and row, so
// that one expected row serves for all of them. A channel mixed up with its neighbour in the
// sample order would still show in the varying values.
TEST_P(TIFFReaderSignedValues, AreMappedNeverReinterpreted) {
  const SignedCase& p = GetParam();
  ScratchDirectory dir;
  const std::string path = dir.File("signed.tif");
  const uint32_t width = static_cast<uint32_t>(p.Values.size());
  // Two rows, so that the rows after the first are covered and the number of progress calls stays
  // easy to work out.
  const uint32_t height = 2;
  TIFFBuilder file(p.BigEndian);
  file.Long(256, {width});
  file.Long(257, {height});
  // Bits per sample and sample format carry one entry for each channel, hence the vectors with
  // p.Channels equal elements.
  file.Short(258, std::vector<uint32_t>(p.Channels, p.Bits));
  file.Short(259, {1});
  file.Short(262, {p.Channels == 3 ? 2u : 1u});
  file.Short(277, {static_cast<uint32_t>(p.Channels)});
  file.Long(278, {height});
  file.Short(284, {p.Planar ? 2u : 1u});
  file.Short(339, std::vector<uint32_t>(p.Channels, 2));
  // A planar file gets one strip for each channel, a chunky one a single strip in which every
  // value is repeated for the three channels in turn.
  const int planes = p.Planar ? p.Channels : 1;
  for (int plane = 0; plane < planes; ++plane) {
    Bytes strip;
    for (uint32_t row = 0; row < height; ++row)
      for (int v : p.Values)
        for (int c = 0; c < (p.Planar ? 1 : p.Channels); ++c) {
          // The value goes through the signed type of its width first, so that it is stored in
          // two's complement: -1 becomes 0xFF and -128 becomes 0x80. Wider samples go through the
          // builder, which was told the byte order of the file.
          if (p.Bits == 8) strip.push_back(static_cast<unsigned char>(static_cast<int8_t>(v)));
          else file.Put16(strip, static_cast<uint16_t>(static_cast<int16_t>(v)));
        }
    file.Strips.push_back(strip);
  }
  WriteWholeFile(path, file.Build());

  Image image;
  FloatSampleMapping mapping;
  ProgressLog log;
  image.Monitor.Event = log.Event();
  ReadTIFF(image, path, nullptr, nullptr, &mapping);
  ASSERT_EQ(image.Width, static_cast<int>(width));
  ASSERT_EQ(image.NumberOfChannels, p.Channels);
  for (int c = 0; c < p.Channels; ++c)
    for (uint32_t row = 0; row < height; ++row)
      EXPECT_EQ(std::vector<unsigned short>(image.Data[c] + row * width, image.Data[c] + (row + 1) * width), p.Samples)
          << "channel " << c << " row " << row;
  EXPECT_EQ(mapping.Rule, p.Rule);
  EXPECT_EQ(mapping.Lo, p.Lo);
  EXPECT_EQ(mapping.Hi, p.Hi);
  EXPECT_EQ(mapping.NonFinite, 0);
  EXPECT_EQ(mapping.SampleFormat, 2);
  EXPECT_EQ(mapping.BitsPerSample, p.Bits);
  EXPECT_EQ(image.BitsPerSample, p.BitsPerSample);
  // Twice the units of one pass; a second pass only when a value is negative.
  const int64_t units = int64_t{height} * (p.Planar || p.Channels == 1 ? p.Channels : 1);
  ASSERT_FALSE(log.Calls.empty());
  EXPECT_EQ(log.Calls.front().Total, 2 * units);
  EXPECT_EQ(log.Calls.back().Count, 2 * units);
  // Two rows of gray make 2 units and a total of 4. With a negative value there is one opening
  // call and four ticks, 5 in all; without one the second pass is a single jump to the end, 1 + 2
  // + 1 = 4. Planar RGB has 6 units, so two passes give 1 + 12 = 13.
  EXPECT_EQ(log.Calls.size(), p.ProgressCalls);
}

// Worked values: for -299 to 32767 the sample 0 gives 299 / 33066 x 65535 = 592.6, so 593. For -7
// to 3 it gives 0.7 x 65535 = 45874.5, rounded up to 45875. Without negative values the largest
// signed byte 127 becomes 127 x 257 = 32639, so such an image does not reach white.
INSTANTIATE_TEST_SUITE_P(
    Signed, TIFFReaderSignedValues,
    ::testing::Values(
        // -299 once came out as 60679.
        SignedCase{"Gray16WithANegativeValue", 16, 1, false, false, {-299, 0, 1000, 32767}, {0, 593, 2575, 65535}, 4, -299, 32767, 16, 5},
        SignedCase{"Gray16NotNegativeKept", 16, 1, false, false, {0, 7, 32767, 1}, {0, 7, 32767, 1}, 2, 0, 32767, 16, 4},
        SignedCase{"Gray8NotNegativeAsBytes", 8, 1, false, false, {0, 1, 127}, {0, 257, 32639}, 1, 0, 127, 8, 4},
        SignedCase{"Gray8WithNegativeValues", 8, 1, false, false, {-128, 0, 127, -1}, {0, 32896, 65535, 32639}, 4, -128, 127, 16, 5},
        SignedCase{"AllNegativeBigEndian", 16, 1, false, true, {-32768, -1, -16384}, {0, 65535, 32769}, 4, -32768, -1, 16, 5},
        SignedCase{"ConstantNegativeGivesZero", 16, 1, false, false, {-5, -5}, {0, 0}, 4, -5, -5, 16, 5},
        SignedCase{"ChunkyRGB16", 16, 3, false, false, {-7, 3, 0, -2, 1, 2}, {0, 65535, 45875, 32768, 52428, 58982}, 4, -7, 3, 16, 5},
        SignedCase{"ChunkyRGB8NotNegative", 8, 3, false, true, {5, 0, 127}, {1285, 0, 32639}, 1, 0, 127, 8, 4},
        SignedCase{"PlanarRGB16BigEndian", 16, 3, true, true, {-7, 3, 0, -2, 1, 2}, {0, 65535, 45875, 32768, 52428, 58982}, 4, -7, 3, 16, 13},
        SignedCase{"PlanarRGB8", 8, 3, true, false, {-128, 0, 127, -1}, {0, 32896, 65535, 32639}, 4, -128, 127, 16, 13}),
    [](const auto& info) { return std::string(info.param.Name); });

// An abort in either pass leaves the image empty and the mapping untouched.
TEST(TIFFReaderFloat, AbortInEitherPassLeavesTheImageEmpty) {
  ScratchDirectory dir;
  const std::string path = dir.File("abort.tif");
  // The range from -5 to 5 leaves [0, 1], so the second pass really runs. Within the unit range it
  // would be skipped, and the later of the two aborts would have nothing to interrupt.
  const FloatPlanes values = MakeFloatPlanes(6, 40, 3, -5, 5, 0);
  for (bool planar : {false, true}) {
    ASSERT_TRUE(WriteFloatTIFF(path, values, Stored(planar, COMPRESSION_NONE, PREDICTOR_NONE, false)));
    const int64_t units = planar ? 120 : 40;
    // The middle of the first pass and the middle of the second: 20 and 60 for the 40 chunky rows,
    // 60 and 180 for the 120 planar ones.
    for (int64_t abortAt : {units / 2, units + units / 2}) {
      Image image;
      HoldOldPixels(image);
      ProgressLog log;
      log.AbortAtCount = abortAt;
      image.Monitor.Event = log.Event();
      FloatSampleMapping mapping;
      // A marker: the mapping is handed to the caller only after a complete read, even though its
      // range is already known when the second pass is aborted.
      mapping.Hi = 99;
      EXPECT_THROW(ReadTIFF(image, path, nullptr, nullptr, &mapping), Image::AbortProcessEvent)
          << planar << " " << abortAt;
      EXPECT_TRUE(image.Empty());
      EXPECT_EQ(mapping.Hi, 99);
      // The planar aborts fall into the second of three planes, so only one further plane can tick
      // once more: 60 may become 61. Running on into the second pass after an abort in the first
      // would exceed this.
      EXPECT_LT(log.Calls.back().Count, abortAt + 2);
    }
  }
}

// Strips too short for the 4-byte samples give a read error, as for integer files.
TEST(TIFFReaderFloat, StripsTooShortForTheFloatsAreRefused) {
  ScratchDirectory dir;
  const std::string path = dir.File("short.tif");
  Image source;
  FillPattern(source, 8, 6, 1);
  // 16-bit strips under a header that says 32-bit floats: half the bytes needed.
  TIFFBuilder file = UncompressedFile(source, 16, false, 6);
  file.Short(258, {32});
  file.Short(339, {3});
  WriteWholeFile(path, file.Build());
  Image image;
  EXPECT_THROW(ReadTIFF(image, path, nullptr, nullptr), Image::FileReadError);
  // The exception type alone does not say what was wrong with the file; the reason must be
  // available from the library's last message.
  EXPECT_FALSE(LastTIFFMessage().empty());
}

// ---- Bad input ------------------------------------------------------------------------------

// Reads `path` and reports what happened: loaded, or the failure of the image hierarchy.
struct ReadResult {
  bool Loaded = false;
  bool HierarchyError = false;
  bool ReadError = false;
  std::string Message;
};

// Turns the outcome of a read into a value, so that loops over many damaged files can go on after
// a failure. Exceptions from outside the hierarchy are not caught and make the test fail.
ReadResult TryRead(Image& image, const std::string& path) {
  ReadResult result;
  Options options;
  IPTCPhotoInfo iptc;
  try {
    ReadTIFF(image, path, &options, &iptc);
    result.Loaded = true;
  } catch (const Image::FileReadError&) {
    result.HierarchyError = result.ReadError = true;
  } catch (const PixelData<unsigned short>::Exception&) {
    result.HierarchyError = true;
  }
  // Fetched on every path right after the read, before another read can replace the text.
  result.Message = LastTIFFMessage();
  return result;
}

struct BrokenCase {
  const char* Name;
  bool Planar;
  std::function<void(TIFFBuilder&)> Spoil;
  // False where pixel data are really missing, so that loading would mean invented rows. True
  // where only the byte counts are wrong and the data are complete.
  bool MayLoad;  // libtiff may still deliver every row
};

class TIFFReaderBroken : public ::testing::TestWithParam<BrokenCase> {};

// Two outcomes are allowed: a read error with a message, or a load with exactly the right pixels.
// What must not happen is a load that passes off missing rows as picture content.
TEST_P(TIFFReaderBroken, GivesAReadErrorOrTheRightPixels) {
  const BrokenCase& p = GetParam();
  ScratchDirectory dir;
  const std::string path = dir.File("broken.tif");
  Image source;
  FillPattern(source, 12, 8, 3, 21);
  TIFFBuilder file = UncompressedFile(source, 16, p.Planar, 4);
  p.Spoil(file);
  WriteWholeFile(path, file.Build());
  Image image;
  const int descriptors = OpenDescriptors();
  const ReadResult result = TryRead(image, path);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  if (result.Loaded) {
    EXPECT_TRUE(p.MayLoad) << "loaded although rows are missing";
    EXPECT_TRUE(SamePixels(source, image));
  } else {
    EXPECT_TRUE(result.ReadError);
    EXPECT_NE(result.Message, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Broken, TIFFReaderBroken,
    ::testing::Values(
        // The second strip holds half its rows, and says so.
        BrokenCase{"ShortStripChunky", false, [](TIFFBuilder& b) { b.Strips[1].resize(b.Strips[1].size() / 2); }, false},
        BrokenCase{"ShortStripPlanar", true, [](TIFFBuilder& b) { b.Strips[3].resize(b.Strips[3].size() / 2); }, false},
        // The strip is complete but the count claims less.
        BrokenCase{"UnderstatedCountChunky", false, [](TIFFBuilder& b) { b.StripByteCounts = {192, 10}; }, true},
        BrokenCase{"OverstatedCountChunky", false, [](TIFFBuilder& b) { b.StripByteCounts = {192, 0x7FFFFFFF}; }, true},
        BrokenCase{"ZeroCounts", false, [](TIFFBuilder& b) { b.StripByteCounts = {0, 0}; }, true},
        BrokenCase{"CountsMissing", false, [](TIFFBuilder& b) { b.StripByteCounts = std::vector<uint32_t>{}; }, true},
        BrokenCase{"OneStripMissingChunky", false, [](TIFFBuilder& b) {
                     b.Strips.pop_back();
                   }, false},
        BrokenCase{"StripsMissingPlanar", true, [](TIFFBuilder& b) {
                     // Eight rows in strips of four make two strips for each plane, six in all.
                     // Keeping three leaves the first plane whole and ends in the middle of the
                     // second.
                     b.Strips.resize(3);
                   }, false},
        BrokenCase{"OffsetPastTheEnd", false, [](TIFFBuilder& b) {
                     // Stops the builder from adding its own strip tags, so that the offsets (273)
                     // and byte counts (279) given by hand stand. The second offset lies almost 2
                     // GiB into a file of a few hundred bytes.
                     b.WriteStripTags = false;
                     b.Long(273, {300, 0x7FFFFFF0});
                     b.Long(279, {192, 192});
                   }, false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TIFFReaderBroken, TiledFilesAreRefusedBeforeAllocating) {
  ScratchDirectory dir;
  const std::string path = dir.File("tiled.tif");
  Image source;
  FillPattern(source, 40, 20, 3);
  LibtiffLayout layout;
  layout.Tiled = true;
  ASSERT_TRUE(WriteWithLibtiff(path, source, layout));
  Image image;
  // Old pixels again, but here they must be gone afterwards: the header passed the colour, depth
  // and channel checks, and the refusal comes at a later stage than those.
  HoldOldPixels(image);
  Options options;
  const ReadResult result = TryRead(image, path);
  EXPECT_TRUE(result.ReadError);
  EXPECT_NE(result.Message.find("tiled"), std::string::npos) << result.Message;
  EXPECT_TRUE(image.Empty());
}

TEST(TIFFReaderBroken, CompressionLibtiffCannotDecodeIsRefusedBeforeAllocating) {
  ScratchDirectory dir;
  const std::string path = dir.File("codec.tif");
  Image source;
  FillPattern(source, 12, 8, 3);
  TIFFBuilder file = UncompressedFile(source, 16, false, 8);
  // Replaces the compression tag alone and leaves the strips as they are. The error must name the
  // scheme number, so that a user learns what kind of file it is.
  file.Short(259, {2049});
  WriteWholeFile(path, file.Build());
  Image image;
  HoldOldPixels(image);
  const ReadResult result = TryRead(image, path);
  EXPECT_TRUE(result.ReadError);
  EXPECT_NE(result.Message.find("compression scheme 2049"), std::string::npos) << result.Message;
  EXPECT_TRUE(image.Empty());
}

// Files cut short at many points: an error of the hierarchy every time, never a crash.
TEST(TIFFReaderBroken, TruncatedFilesGiveAClearError) {
  ScratchDirectory dir;
  Image source;
  FillPattern(source, 40, 30, 3, 2);
  struct Variant {
    const char* Name;
    Bytes File;
  };
  std::vector<Variant> variants;
  variants.push_back({"ChunkyDirectoryFirst", UncompressedFile(source, 16, false, 7).Build()});
  variants.push_back({"PlanarDirectoryFirst", UncompressedFile(source, 8, true, 7).Build()});
  for (bool lzw : {false, true}) {  // our own files keep the directory last
    Options options;
    options.SixteenBitsPerChannel = true;
    options.LZWCompression = lzw;
    const std::string written = dir.File("written.tif");
    WriteTIFF(source, written, &options, nullptr);
    variants.push_back({lzw ? "OursLZW" : "OursPlain", ReadWholeFile(written)});
  }
  // LZW strips with the directory first, so that the cuts fall into compressed data.
  {
    Options options;
    options.SixteenBitsPerChannel = options.LZWCompression = true;
    const std::string written = dir.File("lzw.tif");
    WriteTIFF(source, written, &options, nullptr);
    TIFF* tif = TIFFOpen(written.c_str(), "r");
    ASSERT_TRUE(tif);
    // Serves as a template for the tags only. Its strips are thrown away and replaced by
    // compressed ones copied from the file just written.
    TIFFBuilder b = UncompressedFile(source, 16, false, 7);
    // Compression 5 is LZW and predictor 2 is horizontal differencing. They have to match the way
    // the copied strips were encoded, or the uncut file would not give the source pixels.
    b.Short(259, {5});
    b.Short(317, {2});
    b.Strips.clear();
    uint32_t rps = 0;
    // The writer chose its own strip height, so the template's 7 rows must be replaced by that
    // value; otherwise the number and size of the strips would not fit the header.
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
    b.Long(278, {rps});
    for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
      Bytes raw(TIFFGetStrileByteCount(tif, s));
      TIFFReadRawStrip(tif, s, raw.data(), static_cast<tmsize_t>(raw.size()));
      b.Strips.push_back(raw);
    }
    TIFFClose(tif);
    variants.push_back({"LZWDirectoryFirst", b.Build()});
  }

  const std::string path = dir.File("cut.tif");
  for (const Variant& v : variants) {
    WriteWholeFile(path, v.File);
    Image whole;
    // The uncut file has to load first. If it did not, the refusals below would prove nothing
    // about the cuts.
    ASSERT_TRUE(TryRead(whole, path).Loaded) << v.Name;
    ASSERT_TRUE(SamePixels(source, whole, std::string(v.Name) == "PlanarDirectoryFirst")) << v.Name;
    // A TIFF header is 8 bytes long, so the first cuts leave an empty file, half a header, and a
    // header with nothing behind it. The rest fall early, into the middle and close to the end,
    // down to a single lost byte.
    for (size_t cut : {size_t{0}, size_t{4}, size_t{8}, size_t{30}, v.File.size() / 4, v.File.size() / 2,
                       v.File.size() - 100, v.File.size() - 13, v.File.size() - 1}) {
      WriteWholeFile(path, Bytes(v.File.begin(), v.File.begin() + static_cast<std::ptrdiff_t>(cut)));
      Image image;
      const ReadResult result = TryRead(image, path);
      // A cut file may still load if the lost bytes were not needed, but then all pixels must be
      // right. The 8-bit variant is compared with the tolerance for its depth.
      EXPECT_TRUE(result.HierarchyError || (result.Loaded && SamePixels(source, image, std::string(v.Name) == "PlanarDirectoryFirst")))
          << v.Name << " cut at " << cut << " of " << v.File.size();
    }
  }
}

// Headers that claim far more pixels than the file holds are refused before the planes are
// allocated: no giant allocation, no time spent.
struct AbsurdCase {
  const char* Name;
  uint32_t Width, Height;
  int Channels, Bits, Compression;
  // The real amount of pixel data in the file, tiny compared with what width, height, channels and
  // depth claim.
  size_t StripBytes;
};

class TIFFReaderAbsurd : public ::testing::TestWithParam<AbsurdCase> {};

// The first case claims 65535 x 65535 x 6 bytes, about 25.8 GB, and holds 16. TwoToThe31Squared
// goes further: 2^62 pixels of 6 bytes exceed even 64 bits, so a size computed without regard to
// overflow could come out small and pass.
TEST_P(TIFFReaderAbsurd, RefusesWithoutAllocating) {
  const AbsurdCase& p = GetParam();
  ScratchDirectory dir;
  const std::string path = dir.File("absurd.tif");
  TIFFBuilder b;
  b.Long(256, {p.Width});
  b.Long(257, {p.Height});
  b.Short(258, std::vector<uint32_t>(p.Channels, static_cast<uint32_t>(p.Bits)));
  b.Short(259, {static_cast<uint32_t>(p.Compression)});
  b.Short(262, {p.Channels == 3 ? 2u : 1u});
  b.Short(277, {static_cast<uint32_t>(p.Channels)});
  // Tag 278 is left out, so this one strip stands for the whole image, however large the header
  // says it is.
  b.Strips = {Bytes(p.StripBytes, 0x80)};
  WriteWholeFile(path, b.Build());
  Image image;
  HoldOldPixels(image);
  const ReadResult result = TryRead(image, path);
  // Only the hierarchy is required, not a read error in particular, since the refusal can come
  // from different stages depending on which claim is noticed first.
  EXPECT_TRUE(result.HierarchyError);
  EXPECT_FALSE(result.Loaded);
  // Either libtiff refused the header (the image untouched) or our check did (image empty).
  EXPECT_TRUE(image.Empty() || image.Width == 4) << image.Width << " x " << image.Height;
}

// 0x80000000 is 2147483648, one more than the largest int, so it would turn negative in an int
// width. 0x7FFFFFFF still fits and has to be refused for its missing data instead. Zero width or
// height is refused too and does not load as an empty image.
INSTANTIATE_TEST_SUITE_P(
    Absurd, TIFFReaderAbsurd,
    ::testing::Values(AbsurdCase{"Huge16BitRGB", 65535, 65535, 3, 16, COMPRESSION_NONE, 16},
                      AbsurdCase{"Huge8BitGrayLZW", 65535, 65535, 1, 8, COMPRESSION_LZW, 16},
                      AbsurdCase{"HugeDeflate", 60000, 60000, 3, 16, COMPRESSION_ADOBE_DEFLATE, 2000},
                      AbsurdCase{"HugePackBits", 20000, 20000, 3, 16, COMPRESSION_PACKBITS, 20000},
                      AbsurdCase{"WiderThanAnInt", 0x80000000u, 1, 1, 8, COMPRESSION_NONE, 64},
                      AbsurdCase{"TwoToThe31Squared", 0x80000000u, 0x80000000u, 3, 16, COMPRESSION_NONE, 64},
                      AbsurdCase{"LongestInt", 0x7FFFFFFFu, 1, 1, 8, COMPRESSION_NONE, 64},
                      AbsurdCase{"ZeroWidth", 0, 10, 1, 8, COMPRESSION_NONE, 16},
                      AbsurdCase{"ZeroHeight", 10, 0, 1, 8, COMPRESSION_NONE, 16}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TIFFReaderAbsurd, TheRefusalSaysWhy) {
  ScratchDirectory dir;
  const std::string path = dir.File("claims.tif");
  TIFFBuilder b;
  b.Long(256, {65535});
  b.Long(257, {65535});
  b.Short(258, {16, 16, 16});
  b.Short(259, {COMPRESSION_LZW});
  b.Short(262, {2});
  b.Short(277, {3});
  b.Strips = {Bytes(16, 0)};
  WriteWholeFile(path, b.Build());
  Image image;
  const ReadResult result = TryRead(image, path);
  EXPECT_TRUE(result.ReadError);
  // Compressed data cannot be checked by an exact size, so the message speaks of too few bytes for
  // the claimed picture. The test looks for this phrase only and leaves the rest of the wording
  // free.
  EXPECT_NE(result.Message.find("too few"), std::string::npos) << result.Message;
  EXPECT_TRUE(image.Empty());
}

TEST(TIFFReaderBroken, MissingFileCannotBeOpened) {
  ScratchDirectory dir;
  const std::string path = dir.File("missing.tif");
  Image image;
  try {
    ReadTIFF(image, path, nullptr, nullptr);
    FAIL() << "no exception";
  } catch (const Image::UnableToOpenFile& e) {
    // The reason travels in the exception, not in LastTIFFMessage() as well, which a report
    // appends too.
    EXPECT_EQ(e.ErrorText(), "Unable to open file: " + path + "\nNo such file or directory");
  }
  // Empty although the read failed, as the exception already carries the system's reason on its
  // second line. A report that joins both texts would otherwise print it twice.
  EXPECT_EQ(LastTIFFMessage(), "");
}

// Every input the fuzzer ever found troublesome, and the seeds it starts from: loaded or
// refused with an error of the hierarchy, never a crash (the sanitizer build checks the rest).
TEST(TIFFReaderBroken, FuzzRegressionsAndSeedsNeverCrash) {
  const std::filesystem::path root = ZELOR_SOURCE_DIR;
  int files = 0;
  for (const std::filesystem::path& folder :
       {root / "tests/files/data/TIFFReaderFuzz", root / "fuzz/corpus/TIFFReaderFuzz"}) {
    // Either folder may be absent without failing the test; the count at the end still demands
    // that at least one file was read.
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      // Adds the file name to any failure reported in this round of the loop, without which one
      // could not tell which input caused it.
      SCOPED_TRACE(entry.path().string());
      Image image;
      const ReadResult result = TryRead(image, entry.path().string());
      EXPECT_TRUE(result.Loaded || result.HierarchyError);
      ++files;
    }
  }
  EXPECT_GT(files, 0) << "no seed corpus found";
}

// ---- Counting while reading -------------------------------------------------------------------

// Interleaved 8- and 16-bit RGB hands its rows to the counter, which then holds the counts of
// the samples as read; planar and gray files hand in none (their samples are counted later).
TEST(TIFFReaderRowCounter, CountsInterleavedRGBAsReadAndNothingElse) {
  struct Case {
    int Bits;
    bool Planar;
    int Channels;
    bool Counted;
  };
  for (const Case& c : {Case{16, false, 3, true}, Case{8, false, 3, true},
                        Case{16, true, 3, false}, Case{16, false, 1, false}}) {
    ScratchDirectory dir;
    const std::string path = dir.File("rows.tif");
    Image source;
    FillPattern(source, 37, 23, c.Channels);
    WriteWholeFile(path, UncompressedFile(source, c.Bits, c.Planar, 4).Build());
    Image image;
    RowValueCounter counter;
    ReadTIFF(image, path, nullptr, nullptr, nullptr, &counter);
    SampleValueCounts counts;
    // Finish tells whether the counter received the rows of this image. False is the right answer
    // for planar and gray files and no error, so the expected value comes from the case.
    ASSERT_EQ(counter.Finish(image, counts), c.Counted) << c.Bits << " " << c.Planar;
    for (int channel = 0; channel < c.Channels; ++channel) {
      // One entry for each possible 16-bit value, starting at zero. An 8-bit file uses the same
      // size, because its samples have been widened by then.
      std::vector<uint64_t> afresh(65536);
      CountSampleValues(image, afresh.data(), channel);
      // Compared in the uncounted cases as well: a caller gets the right numbers from Of whether
      // or not the rows were counted during the read.
      const uint64_t* held = counts.Of(image, channel);
      EXPECT_EQ(std::vector<uint64_t>(held, held + 65536), afresh) << c.Bits << " " << channel;
    }
  }
}

}  // namespace
