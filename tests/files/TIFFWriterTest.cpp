/*
 * Exercises WriteTIFF by writing generated images into scratch directories and judging the result
 * in three ways: by the tags libtiff reports, by directory entries found in the file's bytes, and
 * by the image ReadTIFF gives back. Parameterised suites go through storage layouts, float
 * samples, metadata, progress counts and file size limits; single tests cover rounding, IPTC data
 * and refused images. Several tests preset BitsPerSample before the write, because that field
 * changes on success and keeps its value on failure. Writes under a size limit run in a forked
 * child, so nothing they change in memory reaches the test itself.
 */
#include "files/TIFFWriter.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "files/IPTCPhotoInfo.h"
#include "files/TIFFLibrary.h"
#include "files/TIFFReader.h"
#include "tests/files/TIFFTestSupport.h"

namespace {

using namespace tiff_test;
using Options = Image::TIFFOptions;

// Lets unique_ptr close the file on every way out of a scope, including the early return of a
// failed ASSERT. unique_ptr does not call its deleter on null, so a failed open needs no special
// case.
struct Closer {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using Handle = std::unique_ptr<TIFF, Closer>;

// Strip chopping off, so that libtiff reports RowsPerStrip as stored.
Handle Open(const std::string& path) { return Handle(TIFFOpen(path.c_str(), "rc")); }

// T must be exactly the type libtiff stores for the tag, because TIFFGetField takes untyped
// variable arguments: uint16_t for the sample depth, uint32_t for the width, const char* for a
// text. A wrong T would compile and then write past the value or leave part of it unset. A tag
// that is not set gives nullopt, which the tests use to check absence.
template <class T>
std::optional<T> Tag(TIFF* tif, uint32_t tag) {
  T value{};
  if (TIFFGetField(tif, tag, &value) != 1) return std::nullopt;
  return value;
}

// ---- Round trips over the storage layouts ----------------------------------------------------

struct LayoutCase {
  const char* Name;
  int Width, Height, Channels;
  bool Sixteen, LZW, Planar;
  uint32_t RowsPerStrip;  // what the width gives
};

class TIFFWriterLayout : public ::testing::TestWithParam<LayoutCase> {};

// Writes one image per layout, checks the tags through libtiff, then reads the file back with
// ReadTIFF and compares both the samples and the options that the reader derives from the file.
TEST_P(TIFFWriterLayout, ReadsBackTheSamplesAndStoresTheStatedTags) {
  const LayoutCase& p = GetParam();
  ScratchDirectory dir;
  const std::string path = dir.File("out.tif");
  Image image;
  FillPattern(image, p.Width, p.Height, p.Channels, 11);
  // Deliberately the opposite of the depth asked for, so the check after the write can pass only
  // if WriteTIFF has updated the field.
  image.BitsPerSample = p.Sixteen ? 8 : 16;  // the depth of a file it came from
  Options options;
  options.SixteenBitsPerChannel = p.Sixteen;
  options.LZWCompression = p.LZW;
  options.PlanarOrganization = p.Planar;
  WriteTIFF(image, path, &options, nullptr);
  EXPECT_EQ(image.BitsPerSample, p.Sixteen ? 16 : 8);

  {
    // The handle lives in its own block so that the file is closed again before ReadTIFF opens it.
    Handle tif = Open(path);
    ASSERT_TRUE(tif);
    // Separate planes exist only for three channels; a gray file is stored as contiguous whatever
    // the flag says. The strip count and the options expected from the reader depend on this too.
    const bool planarFile = p.Planar && p.Channels == 3;
    EXPECT_EQ(Tag<uint16_t>(tif.get(), TIFFTAG_FILLORDER), FILLORDER_MSB2LSB);
    EXPECT_EQ(Tag<uint16_t>(tif.get(), TIFFTAG_ORIENTATION), ORIENTATION_TOPLEFT);
    EXPECT_EQ(Tag<uint16_t>(tif.get(), TIFFTAG_PHOTOMETRIC),
              p.Channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    EXPECT_EQ(Tag<uint16_t>(tif.get(), TIFFTAG_PLANARCONFIG),
              planarFile ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    EXPECT_EQ(Tag<uint32_t>(tif.get(), TIFFTAG_IMAGEWIDTH), static_cast<uint32_t>(p.Width));
    EXPECT_EQ(Tag<uint32_t>(tif.get(), TIFFTAG_IMAGELENGTH), static_cast<uint32_t>(p.Height));
    EXPECT_EQ(Tag<uint16_t>(tif.get(), TIFFTAG_BITSPERSAMPLE), p.Sixteen ? 16 : 8);
    EXPECT_EQ(Tag<uint16_t>(tif.get(), TIFFTAG_SAMPLESPERPIXEL), p.Channels);
    EXPECT_EQ(Tag<uint32_t>(tif.get(), TIFFTAG_ROWSPERSTRIP), p.RowsPerStrip);
    EXPECT_EQ(Tag<uint16_t>(tif.get(), TIFFTAG_COMPRESSION),
              p.LZW ? COMPRESSION_LZW : COMPRESSION_NONE);
    // The predictor tag belongs to the compression codec, so an uncompressed file must not have it
    // at all, rather than have it with a neutral value.
    EXPECT_EQ(Tag<uint16_t>(tif.get(), TIFFTAG_PREDICTOR),
              p.LZW ? std::optional<uint16_t>(PREDICTOR_HORIZONTAL) : std::nullopt);
    EXPECT_FALSE(Tag<uint16_t>(tif.get(), TIFFTAG_RESOLUTIONUNIT));
    EXPECT_FALSE(Tag<float>(tif.get(), TIFFTAG_XRESOLUTION));
    EXPECT_FALSE(Tag<const char*>(tif.get(), TIFFTAG_SOFTWARE));
    // Rounds up to whole strips, and separate planes each have their own set. For 90 rows at 40
    // per strip this is (90 + 39) / 40 = 3 strips, times 3 planes = 9; the chunky file of the same
    // size has 3.
    EXPECT_EQ(TIFFNumberOfStrips(tif.get()),
              (p.Height + p.RowsPerStrip - 1) / p.RowsPerStrip * (planarFile ? 3 : 1));
  }

  Image read;
  Options readOptions;
  ReadTIFF(read, path, &readOptions, nullptr);
  // Eight-bit files cannot hold the 16-bit samples exactly, so the last argument makes the
  // comparison allow for the reduced depth; 16-bit files must match sample for sample.
  EXPECT_TRUE(SamePixels(image, read, !p.Sixteen));
  EXPECT_EQ(read.BitsPerSample, p.Sixteen ? 16 : 8);
  // The reader reports how the file is stored, not what was asked for, so a gray image written
  // with the planar flag comes back without it.
  Options expected = options;
  expected.PlanarOrganization = p.Planar && p.Channels == 3;
  EXPECT_EQ(readOptions, expected);
}

// The rows per strip follow from the width alone, as 8192 div (2 x width) with a minimum of 1,
// whatever the channels and the depth. Width 37 gives 8192 div 74 = 110, which is stored as such
// although the image has only 23 rows; width 4096 gives exactly 1 without being raised. The column
// of 5000 rows needs two strips, 4096 rows and 904.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TIFFWriterLayout,
    ::testing::Values(
        LayoutCase{"Gray8", 37, 23, 1, false, false, false, 110},
        LayoutCase{"Gray8LZW", 37, 23, 1, false, true, false, 110},
        LayoutCase{"Gray16", 37, 23, 1, true, false, false, 110},
        LayoutCase{"Gray16LZWPlanarFlagIgnored", 37, 23, 1, true, true, true, 110},
        LayoutCase{"RGB8Chunky", 37, 23, 3, false, false, false, 110},
        LayoutCase{"RGB8ChunkyLZW", 37, 23, 3, false, true, false, 110},
        LayoutCase{"RGB8PlanarLZW", 37, 23, 3, false, true, true, 110},
        LayoutCase{"RGB16Chunky", 37, 23, 3, true, false, false, 110},
        LayoutCase{"RGB16ChunkyLZW", 37, 23, 3, true, true, false, 110},
        LayoutCase{"RGB16Planar", 37, 23, 3, true, false, true, 110},
        LayoutCase{"RGB16PlanarLZW", 37, 23, 3, true, true, true, 110},
        // Width 100 gives 40 rows per strip, so the last strip of 90 rows is short.
        LayoutCase{"Width100ShortLastStrip", 100, 90, 3, true, true, true, 40},
        LayoutCase{"Width100Chunky8", 100, 90, 3, false, false, false, 40},
        // 8192 div 8194 is 0, raised to 1; one column gives 4096 rows per strip.
        LayoutCase{"Width4097OneRowPerStrip", 4097, 3, 3, true, true, false, 1},
        LayoutCase{"Width4096OneRowPerStrip", 4096, 2, 1, true, false, false, 1},
        LayoutCase{"OneColumn", 1, 5000, 1, true, false, false, 4096}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- 32-bit float samples ---------------------------------------------------------------------

struct FloatCase {
  const char* Name;
  int Channels;
  bool LZW, Planar;
  bool Physical;  // the samples came from [100, 5000] by the min-to-max rule; else v / 65535
  bool NaN;       // the source flags samples that were not finite
};

// GoogleTest prints a parameter through this operator when a case fails; without it the report
// would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const FloatCase& c) { return out << c.Name; }

class TIFFWriterFloat : public ::testing::TestWithParam<FloatCase> {};

// Floats hold the inverse map of each sample (NaN where flagged), in every layout; our reader
// maps them back onto the very samples written and finds the NaN where they were.
TEST_P(TIFFWriterFloat, HoldsTheInverseMapAndReadsBackTheSameSamples) {
  const FloatCase& p = GetParam();
  ScratchDirectory dir;
  const std::string path = dir.File("float.tif");
  Image image;
  FillPattern(image, 37, 23, p.Channels, 5);
  // Both ends present, so that reading back finds the range written.
  image.Data[0][1] = 0;
  // The last sample but one of the last plane, so its index over all planes is samples - 2. The
  // flagging loop below stops short of that index.
  image.Data[p.Channels - 1][image.PlaneSize() - 2] = 65535;
  const size_t samples = static_cast<size_t>(p.Channels) * image.PlaneSize();
  FloatSampleMapping source;
  source.Rule = p.Physical ? FloatSampleMapping::MinimumToMaximum : FloatSampleMapping::UnitRange;
  source.Lo = p.Physical ? 100 : 0;
  source.Hi = p.Physical ? 5000 : 1;
  if (p.NaN) {
    source.NonFiniteSamples.assign(samples, false);
    // The flags must miss both end samples, or the range read back would shrink. They start at 7,
    // so index 1 is clear, and they stay below samples - 2. A gray image has 37 x 23 = 851
    // samples: the flags fall on 7, 104 and so on up to 783, while the 65535 sits at 849.
    for (size_t i = 7; i < samples - 2; i += 97) source.NonFiniteSamples[i] = true;
  }
  // Carries the range and the flags of the source over to the writer. With the physical range
  // sample 0 becomes 100 and 65535 becomes 5000; with the unit range they become 0 and 1.
  const FloatOutputScale scale = FloatOutputScale::OfTIFF(&source, samples);
  Options options;
  options.SixteenBitsPerChannel = false;  // the floats take no notice of the depth asked for
  options.LZWCompression = p.LZW;
  options.PlanarOrganization = p.Planar;
  WriteTIFF(image, path, &options, nullptr, &scale);
  // The file holds 32 bits per sample, but the depth noted in the image is that of its own 16-bit
  // samples.
  EXPECT_EQ(image.BitsPerSample, 16);

  const bool planarFile = p.Planar && p.Channels == 3;
  {
    Handle tif = Open(path);
    ASSERT_TRUE(tif);
    EXPECT_EQ(Tag<uint16_t>(tif.get(), TIFFTAG_BITSPERSAMPLE), 32);
    EXPECT_EQ(Tag<uint16_t>(tif.get(), TIFFTAG_SAMPLEFORMAT), SAMPLEFORMAT_IEEEFP);
    EXPECT_EQ(Tag<uint16_t>(tif.get(), TIFFTAG_PLANARCONFIG),
              planarFile ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    EXPECT_EQ(Tag<uint16_t>(tif.get(), TIFFTAG_COMPRESSION),
              p.LZW ? COMPRESSION_LZW : COMPRESSION_NONE);
    EXPECT_EQ(Tag<uint16_t>(tif.get(), TIFFTAG_PREDICTOR),
              p.LZW ? std::optional<uint16_t>(PREDICTOR_FLOATINGPOINT) : std::nullopt);
    // The stored values, as libtiff decodes them.
    const size_t width = static_cast<size_t>(image.Width);
    // One scanline holds a single channel in a planar file and all channels interleaved in a
    // chunky one, so the buffer size depends on the organisation.
    std::vector<float> row(width * (planarFile ? 1 : static_cast<size_t>(p.Channels)));
    // Goes through the file plane by plane and row by row from the top, because libtiff cannot
    // jump freely between the rows of a compressed strip. The pass number selects the plane and
    // has no effect on a chunky file, which needs one pass.
    for (int pass = 0; pass < (planarFile ? 3 : 1); ++pass)
      for (uint32_t r = 0; r < static_cast<uint32_t>(image.Height); ++r) {
        ASSERT_GE(TIFFReadScanline(tif.get(), row.data(), r, static_cast<uint16_t>(pass)), 0);
        for (size_t x = 0; x < width; ++x)
          for (int c = planarFile ? pass : 0; c < (planarFile ? pass + 1 : p.Channels); ++c) {
            // The flags are numbered plane after plane, whatever the file's organisation. Channel
            // 1, row 2, column 3 of a 37 x 23 image is 851 + 74 + 3 = 928, while in a chunky row
            // the same sample stands at 3 x 3 + 1 = 10.
            const size_t index = static_cast<size_t>(c) * image.PlaneSize() + r * width + x;
            const float stored = row[planarFile ? x : x * p.Channels + c];
            if (p.NaN && source.NonFiniteSamples[index]) {
              // NaN compares unequal even to itself, so it has to be recognised with isnan.
              ASSERT_TRUE(std::isnan(stored)) << index;
            } else {
              // The expected value is narrowed to float just as the file stores it, which allows
              // an exact comparison without a tolerance.
              ASSERT_EQ(stored, static_cast<float>(scale(image.Data[c][r * width + x]))) << index;
            }
          }
      }
  }

  Image read;
  FloatSampleMapping mapping;
  ReadTIFF(read, path, nullptr, nullptr, &mapping);
  Image expected;
  expected.Allocate(image.Width, image.Height, p.Channels);
  // A flagged sample was stored as NaN and has no value to map back, so the reader is expected to
  // put 0 there and to report the position in its mapping.
  for (int c = 0; c < p.Channels; ++c)
    for (size_t i = 0; i < image.PlaneSize(); ++i)
      expected.Data[c][i] =
          p.NaN && source.NonFiniteSamples[c * image.PlaneSize() + i] ? 0 : image.Data[c][i];
  EXPECT_TRUE(SamePixels(expected, read, false));
  // The rule is found again from the file: values running from 0 to 1 read as the unit range,
  // values from 100 to 5000 by minimum and maximum.
  EXPECT_EQ(mapping.Rule, source.Rule);
  EXPECT_EQ(mapping.Lo, static_cast<float>(source.Lo));
  EXPECT_EQ(mapping.Hi, static_cast<float>(source.Hi));
  // Without NaN both lists are empty, so this also checks that the reader does not hand back a
  // list of all-false flags.
  EXPECT_EQ(mapping.NonFiniteSamples, source.NonFiniteSamples);
}

// Fraction cases use the unit range, Physical cases 100 to 5000. Together they pair gray, chunky
// and planar files with and without LZW.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TIFFWriterFloat,
    ::testing::Values(FloatCase{"GrayFraction", 1, false, false, false, false},
                      FloatCase{"GrayPhysicalLZWWithNaN", 1, true, false, true, true},
                      FloatCase{"RGBChunkyFractionWithNaN", 3, false, false, false, true},
                      FloatCase{"RGBChunkyPhysicalLZW", 3, true, false, true, false},
                      FloatCase{"RGBPlanarPhysicalWithNaN", 3, false, true, true, true},
                      FloatCase{"RGBPlanarFractionLZWWithNaN", 3, true, true, false, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// Flags that describe another geometry (an image cropped since it was read) put no NaN anywhere.
TEST(TIFFWriterFloat, FlagsOfAnotherGeometryAreLeftUnused) {
  Image image;
  FillPattern(image, 5, 4, 1, 3);
  FloatSampleMapping source;
  source.Rule = FloatSampleMapping::UnitRange;
  // The image has 5 x 4 = 20 samples. A list of 21 flags cannot belong to it and is ignored as a
  // whole, even though its first flag is set; a list of exactly 20 is used. The length is what
  // tells the two apart.
  source.NonFiniteSamples.assign(21, true);
  EXPECT_FALSE(FloatOutputScale::OfTIFF(&source, image.PlaneSize()).Undefined(0));
  source.NonFiniteSamples.assign(20, true);
  EXPECT_TRUE(FloatOutputScale::OfTIFF(&source, image.PlaneSize()).Undefined(0));
}

// Pins down what a null options pointer means: 8 bits, separate planes for RGB and no compression.
// The optional tags are looked for in the file's own bytes, where each must be absent.
TEST(TIFFWriter, WithoutOptionsWritesEightBitPlanarAndNoOptionalTags) {
  ScratchDirectory dir;
  const std::string path = dir.File("plain.tif");
  Image image;
  FillPattern(image, 20, 10, 3);
  WriteTIFF(image, path, nullptr, nullptr);
  EXPECT_EQ(image.BitsPerSample, 8);
  Handle tif = Open(path);
  ASSERT_TRUE(tif);
  EXPECT_EQ(Tag<uint16_t>(tif.get(), TIFFTAG_BITSPERSAMPLE), 8);
  EXPECT_EQ(Tag<uint16_t>(tif.get(), TIFFTAG_PLANARCONFIG), PLANARCONFIG_SEPARATE);
  EXPECT_EQ(Tag<uint16_t>(tif.get(), TIFFTAG_COMPRESSION), COMPRESSION_NONE);
  const Bytes file = ReadWholeFile(path);
  for (uint16_t tag : {296, 282, 283, 305, 270, 33432, 317, 33723})
    EXPECT_FALSE(FindEntry(file, tag)) << "tag " << tag;
}

TEST(TIFFWriter, EightBitSamplesAreRoundedHalfUp) {
  ScratchDirectory dir;
  const std::string path = dir.File("eight.tif");
  // The pairs sit on both sides of the rounding steps of v / 257. 128 / 257 is just under a half
  // and gives 0, 129 / 257 just over and gives 1; 385 and 386 do the same around 1.5, and 65406
  // and 65407 around 254.5. As 257 is odd, no sample falls exactly on a half.
  const std::vector<unsigned short> samples = {0, 128, 129, 385, 386, 32896, 65406, 65407, 65535};
  const std::vector<unsigned char> stored = {0, 0, 1, 1, 2, 128, 254, 255, 255};
  Image image;
  image.Allocate(static_cast<int>(samples.size()), 1, 1);
  std::copy(samples.begin(), samples.end(), image.Data[0]);
  Options options;  // 8 bits
  WriteTIFF(image, path, &options, nullptr);
  Handle tif = Open(path);
  ASSERT_TRUE(tif);
  std::vector<unsigned char> row(samples.size());
  // All samples form a single gray row, so one scanline returns every stored byte in order.
  ASSERT_EQ(TIFFReadScanline(tif.get(), row.data(), 0, 0), 1);
  EXPECT_EQ(row, stored);
}

// libtiff's differencing predictor rewrites the row it is handed; the planes must not change.
TEST(TIFFWriter, CompressionLeavesTheImageUnchanged) {
  ScratchDirectory dir;
  for (bool planar : {true, false})
    for (int channels : {1, 3}) {
      // Both images are filled with the same arguments and so hold the same samples; the second is
      // never written and serves as the reference. Sixteen bits with LZW is the combination in
      // which a plane's own row could be handed to libtiff without conversion.
      Image image, before;
      FillPattern(image, 33, 7, channels, 5);
      FillPattern(before, 33, 7, channels, 5);
      Options options;
      options.SixteenBitsPerChannel = true;
      options.LZWCompression = true;
      options.PlanarOrganization = planar;
      WriteTIFF(image, dir.File("lzw.tif"), &options, nullptr);
      EXPECT_TRUE(SamePixels(before, image)) << "planar " << planar << " channels " << channels;
    }
}

// ---- Resolution and texts --------------------------------------------------------------------

struct MetadataCase {
  const char* Name;
  bool Metric;
  // Only a positive finite value counts as a resolution; zero, negative numbers and NaN mean that
  // there is none.
  float X, Y;
  const char* Software;
  const char* Description;
  const char* Copyright;
};

class TIFFWriterMetadata : public ::testing::TestWithParam<MetadataCase> {};

// Checks each optional tag twice: its presence in the raw directory, then its value through the
// reader. An absent tag has to come back as the empty or zero value.
TEST_P(TIFFWriterMetadata, WritesOnlyTheGivenTagsAndReadsThemBack) {
  const MetadataCase& p = GetParam();
  ScratchDirectory dir;
  const std::string path = dir.File("meta.tif");
  Image image;
  FillPattern(image, 9, 4, 3);
  Options options;
  options.SixteenBitsPerChannel = true;
  options.MetricResolution = p.Metric;
  options.XResolution = p.X;
  options.YResolution = p.Y;
  options.SoftwareDescription = p.Software;
  options.ImageDescription = p.Description;
  options.ImageCopyright = p.Copyright;
  WriteTIFF(image, path, &options, nullptr);

  const Bytes file = ReadWholeFile(path);
  // The unit entry depends on the metric flag alone. Inches are expressed by leaving it out, and a
  // metric file has it even when no resolution is given.
  EXPECT_EQ(FindEntry(file, 296).has_value(), p.Metric);
  // libtiff keeps one "resolution set" flag for both tags: setting one writes both, the
  // other as 0, which reads back as "no resolution" again.
  const bool resolution = (p.X > 0 && std::isfinite(p.X)) || (p.Y > 0 && std::isfinite(p.Y));
  EXPECT_EQ(FindEntry(file, 282).has_value(), resolution);
  EXPECT_EQ(FindEntry(file, 283).has_value(), resolution);
  EXPECT_EQ(FindEntry(file, 305).has_value(), *p.Software != '\0');
  EXPECT_EQ(FindEntry(file, 270).has_value(), *p.Description != '\0');
  EXPECT_EQ(FindEntry(file, 33432).has_value(), *p.Copyright != '\0');

  Options read;
  Image loaded;
  ReadTIFF(loaded, path, &read, nullptr);
  EXPECT_EQ(read.MetricResolution, p.Metric);
  // NaN already fails the comparison with 0; the isfinite test is there for positive infinity,
  // which would pass it. In the case with 0 and 72, the horizontal value is stored as 0 and must
  // read back as 0.
  EXPECT_FLOAT_EQ(read.XResolution, p.X > 0 && std::isfinite(p.X) ? p.X : 0.0f);
  EXPECT_FLOAT_EQ(read.YResolution, p.Y > 0 && std::isfinite(p.Y) ? p.Y : 0.0f);
  EXPECT_EQ(read.SoftwareDescription, p.Software);
  EXPECT_EQ(read.ImageDescription, p.Description);
  EXPECT_EQ(read.ImageCopyright, p.Copyright);
}

// The texts use a carriage return as line break, and it must survive the round trip. The UTF-8
// literal is split after \xBC because a hex escape takes in every hex digit that follows, and the
// b and e of the next word are such digits.
INSTANTIATE_TEST_SUITE_P(
    Metadata, TIFFWriterMetadata,
    ::testing::Values(
        MetadataCase{"Inch", false, 300, 150, "", "", ""},
        MetadataCase{"Centimetre", true, 118.11f, 47.5f, "", "", ""},
        MetadataCase{"UnitWithoutResolution", true, 0, 0, "", "", ""},
        MetadataCase{"OnlyVertical", false, 0, 72, "", "", ""},
        MetadataCase{"NegativeAndNaNWriteNothing", false, -5, std::nanf(""), "", "", ""},
        MetadataCase{"TextsWithLineBreaks", false, 0, 0, "Kestrova ZELOR 0.1",
                     "M42 in Orion\r30 x 120 s\rdark-subtracted", "(c) 2024 A. Astronomer\rAll rights"},
        MetadataCase{"Utf8Text", true, 10, 10, "", "Plejaden \xC3\xBC" "ber Bonn", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- IPTC ------------------------------------------------------------------------------------

void AddItem(IPTCPhotoInfo& info, const char* name, const std::string& value) {
  info.AddValue(IPTCPhotoInfo::DescriptionByName(name), value);
}

// Follows an IPTC record through encoding, the file and the reader, and then through a second
// write made from what was read.
TEST(TIFFWriterIPTC, StoresTheBlockAsBytesAndItReadsBackUnchanged) {
  ScratchDirectory dir;
  const std::string path = dir.File("iptc.tif");
  IPTCPhotoInfo info;
  AddItem(info, "Caption", "The Orion nebula\rwith the Trapezium");
  AddItem(info, "Keywords", "sky;nebula;Orion");
  AddItem(info, "CopyrightNotice", "(c) 2024 A. Astronomer");
  AddItem(info, "DateCreated", "20240102");
  const std::vector<unsigned char> block = info.Encode();
  // An empty block would write no tag, which would leave the rest of the test with nothing to
  // check.
  ASSERT_FALSE(block.empty());

  Image image;
  FillPattern(image, 8, 8, 1);
  WriteTIFF(image, path, nullptr, &info);
  const std::optional<EntryInfo> entry = FindEntry(ReadWholeFile(path), TIFFTAG_RICHTIFFIPTC);
  ASSERT_TRUE(entry);
  // The type matters as well as the content: the block is a string of bytes, and undefined data is
  // not byte-swapped by a reader of the other byte order as 32-bit words would be.
  EXPECT_EQ(entry->Type, TIFF_UNDEFINED);
  EXPECT_EQ(entry->Count, block.size());  // 4 x the word count

  IPTCPhotoInfo read;
  // Put there before reading to show that ReadTIFF replaces the record and does not merge the
  // file's items into it.
  read.AddValue(IPTCPhotoInfo::DescriptionByName("City"), "stale");
  Image loaded;
  ReadTIFF(loaded, path, nullptr, &read);
  for (const char* name : {"Caption", "Keywords", "CopyrightNotice", "DateCreated"})
    EXPECT_EQ(read.FindValue(name), info.FindValue(name)) << name;
  EXPECT_FALSE(read.FindValue("City"));

  // Saved again without the dialog: the block keeps its size.
  WriteTIFF(loaded, path, nullptr, &read);
  const std::optional<EntryInfo> again = FindEntry(ReadWholeFile(path), TIFFTAG_RICHTIFFIPTC);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Count, block.size());
}

// A record without items is treated like a null pointer: no tag, rather than a tag of length zero.
TEST(TIFFWriterIPTC, AnEmptyRecordWritesNoTag) {
  ScratchDirectory dir;
  const std::string path = dir.File("none.tif");
  IPTCPhotoInfo info;
  Image image;
  FillPattern(image, 8, 8, 1);
  WriteTIFF(image, path, nullptr, &info);
  EXPECT_FALSE(FindEntry(ReadWholeFile(path), TIFFTAG_RICHTIFFIPTC));
}

// ---- Progress --------------------------------------------------------------------------------

struct ProgressCase {
  const char* Name;
  int Channels;
  bool Planar;
  int Height;
  // Rows to be written over all planes: 300 for chunky or gray images, but 3 x 300 = 900 for
  // planar RGB. The planar flag does not change the count for gray.
  int64_t Total;
};

class TIFFWriterProgress : public ::testing::TestWithParam<ProgressCase> {};

// Aborting would leave a partial file, so the answers of the event are ignored while writing; the
// final read proves that all the rows arrived.
TEST_P(TIFFWriterProgress, CountsRowsWrittenAndRunsToTheEndDespiteAnAbortAnswer) {
  const ProgressCase& p = GetParam();
  ScratchDirectory dir;
  const std::string path = dir.File("progress.tif");
  Image image;
  FillPattern(image, 5, p.Height, p.Channels);
  ProgressLog log;
  log.AbortAtCount = 1;  // every answer after the first asks to abort
  image.Monitor.Event = log.Event();
  Options options;
  options.SixteenBitsPerChannel = true;
  options.PlanarOrganization = p.Planar;
  WriteTIFF(image, path, &options, nullptr);

  ASSERT_FALSE(log.Calls.empty());
  EXPECT_EQ(log.Calls.front().Message, "Writing TIFF file");
  EXPECT_EQ(log.Calls.front().Count, 0);
  EXPECT_EQ(log.Calls.front().Total, p.Total);
  EXPECT_EQ(log.Calls.back().Count, p.Total);
  // Reports are thinned to roughly 256 steps. 900 rows give a step of 3 and 1 + 300 = 301 calls;
  // 60 rows give a step of 1 and 61 calls. The leading 1 is the call at count 0, and a remainder
  // would add one more so that the last call carries the full total.
  const int64_t step = std::max<int64_t>(p.Total / 256, 1);
  EXPECT_EQ(static_cast<int64_t>(log.Calls.size()), 1 + p.Total / step + (p.Total % step ? 1 : 0));

  image.Monitor.Event = nullptr;
  Image read;
  ReadTIFF(read, path, nullptr, nullptr);
  EXPECT_TRUE(SamePixels(image, read));
}

INSTANTIATE_TEST_SUITE_P(Progress, TIFFWriterProgress,
                         ::testing::Values(ProgressCase{"Gray", 1, false, 300, 300},
                                           ProgressCase{"GrayPlanarFlag", 1, true, 300, 300},
                                           ProgressCase{"RGBChunky", 3, false, 300, 300},
                                           ProgressCase{"RGBPlanar", 3, true, 300, 900},
                                           ProgressCase{"FewRows", 3, true, 20, 60}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Failures --------------------------------------------------------------------------------

TEST(TIFFWriterFailure, AFileThatCannotBeCreatedIsReportedByName) {
  ScratchDirectory dir;
  // The subdirectory does not exist, so creating the file fails before any pixel is written.
  const std::string path = dir.File("missing/out.tif");
  Image image;
  FillPattern(image, 4, 4, 1);
  // Differs from the 8 bits that a write without options would leave here, so finding 16
  // afterwards shows that a failed write does not touch the field.
  image.BitsPerSample = 16;
  try {
    WriteTIFF(image, path, nullptr, nullptr);
    FAIL() << "no exception";
  } catch (const Image::UnableToCreateFile& e) {
    EXPECT_EQ(e.ErrorText(), "Unable to create file: " + path);
    EXPECT_EQ(e.ErrorCaption(), "File I/O Error");
    EXPECT_EQ(e.FailedImage, &image);
  }
  EXPECT_EQ(image.BitsPerSample, 16);
  EXPECT_NE(LastTIFFMessage(), "");
}

TEST(TIFFWriterFailure, AnImageWithoutPixelsIsRefusedAndTheOldFileKept) {
  ScratchDirectory dir;
  const std::string path = dir.File("keep.tif");
  // The three bytes stand for a file the user already has. They can survive only if the image is
  // checked before the file is opened, because opening it for writing would empty it.
  WriteWholeFile(path, {1, 2, 3});
  Image empty;
  EXPECT_THROW(WriteTIFF(empty, path, nullptr, nullptr), Image::FileWriteError);
  // This image does have pixels, but two channels are neither grayscale nor RGB, so it is refused
  // just as early.
  Image twoChannels;
  twoChannels.Allocate(4, 4, 2);
  EXPECT_THROW(WriteTIFF(twoChannels, path, nullptr, nullptr), Image::FileWriteError);
  EXPECT_EQ(ReadWholeFile(path), (Bytes{1, 2, 3}));
}

// What a write under a file size limit ended with, found in a child process so that the
// limit and the ignored SIGXFSZ stay out of the test program.
enum Outcome { Written = 0, CreateFailed = 1, WriteFailed = 2, OtherFailure = 3, Inconsistent = 4 };

Outcome WriteUnderLimit(Image& image, const std::string& path, const Options* options,
                        const IPTCPhotoInfo* iptc, uint64_t limit) {
  // The child works on a copy of the memory, so the image here keeps its depth from one call to
  // the next. It must leave through _exit, which skips the exit handlers and does not flush output
  // buffers inherited from the test program a second time.
  const pid_t child = ::fork();
  if (child == 0) {
    int code = OtherFailure;
    try {
      // Set before the write and within the same block, so the limit covers the whole write,
      // including the directory at its end.
      FileSizeLimit sizeLimit(limit);
      WriteTIFF(image, path, options, iptc);
      code = Written;
    } catch (const Image::UnableToCreateFile&) {
      code = CreateFailed;
    } catch (const Image::FileWriteError&) {
      // The depth changes only on success, and libtiff's complaint is kept for the report.
      code = image.BitsPerSample == 0 && !LastTIFFMessage().empty() ? WriteFailed : Inconsistent;
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Only the exit code comes back from the child. One that was killed by a signal has none and
  // counts as another failure.
  return WIFEXITED(status) ? static_cast<Outcome>(WEXITSTATUS(status)) : OtherFailure;
}

struct DiskFullCase {
  const char* Name;
  bool Sixteen, LZW, Planar;
  int Channels;
};

class TIFFWriterDiskFull : public ::testing::TestWithParam<DiskFullCase> {};

// Establishes the full file size with an unlimited write, then repeats the write with ever larger
// limits. Each one short of the full size must end in a FileWriteError, even when just the last
// byte is missing.
TEST_P(TIFFWriterDiskFull, EveryShortfallIsAnErrorAndTheFullSizeSucceeds) {
  const DiskFullCase& p = GetParam();
  ScratchDirectory dir;
  Image image;
  FillPattern(image, 150, 60, p.Channels, 3);
  // No successful write leaves a depth of 0, so the child can tell from it whether the field was
  // touched.
  image.BitsPerSample = 0;
  Options options;
  options.SixteenBitsPerChannel = p.Sixteen;
  options.LZWCompression = p.LZW;
  options.PlanarOrganization = p.Planar;
  // A TIFF entry holds at most four bytes of value itself; longer ones go into blocks elsewhere in
  // the file. This text and the long caption below provide such blocks for the limits to cut into.
  options.ImageDescription = "a description long enough to need its own block";
  IPTCPhotoInfo info;
  AddItem(info, "Caption", std::string(300, 'c'));

  const std::string reference = dir.File("reference.tif");
  // A separate image is used for the reference, as this write happens in the test process and
  // would change the depth of the image used below.
  Image copy;
  FillPattern(copy, 150, 60, p.Channels, 3);
  WriteTIFF(copy, reference, &options, &info);
  const uint64_t size = ReadWholeFile(reference).size();

  const std::string path = dir.File("limited.tif");
  // The header, the strips, the value blocks or the directory written last are cut off.
  for (uint64_t limit : {uint64_t{0}, uint64_t{7}, uint64_t{8}, uint64_t{100}, size / 3, size / 2,
                         size - 200, size - 20, size - 1}) {
    // Limits 0 and 7 cut the 8-byte header, 8 lets just the header through, and the limits near
    // the full size hit what is written last.
    EXPECT_EQ(WriteUnderLimit(image, path, &options, &info, limit), WriteFailed)
        << "limit " << limit << " of " << size;
  }
  // Exactly the final size is enough, so the write never needs more room along the way. The file
  // also has to equal the reference byte for byte, with nothing left over from the failed attempts
  // at the same path.
  EXPECT_EQ(WriteUnderLimit(image, path, &options, &info, size), Written);
  EXPECT_EQ(ReadWholeFile(path), ReadWholeFile(reference));
}

INSTANTIATE_TEST_SUITE_P(DiskFull, TIFFWriterDiskFull,
                         ::testing::Values(DiskFullCase{"RGB16Planar", true, false, true, 3},
                                           DiskFullCase{"RGB16ChunkyLZW", true, true, false, 3},
                                           DiskFullCase{"RGB8Chunky", false, false, false, 3},
                                           DiskFullCase{"Gray16LZW", true, true, false, 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
