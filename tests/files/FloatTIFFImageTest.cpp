// TIFF files of floats or signed integers read into float images with their values as stored,
// and float images written as 32-bit float TIFF (values and NaN kept) or as 8- and 16-bit
// TIFF of their rendition.

#include <tiffio.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "files/TIFFReader.h"
#include "files/TIFFWriter.h"
#include "tests/files/FloatTIFFTestSupport.h"
#include "tests/support/ScratchFiles.h"

namespace {

using float_tiff_test::FloatLayout;
using float_tiff_test::FloatPlanes;
using float_tiff_test::MakeFloatPlanes;
using tiff_test::Image;

// Needs Same for comparison, since == is false for two NaN.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

bool Same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The planes as the reader must hold them: infinities are missing samples too.
float Held(float v) { return std::isinf(v) ? NaN : v; }

::testing::AssertionResult HoldsPlanes(const FloatImage& image, const FloatPlanes& p) {
  // Checked before any sample, because the loops below index the image with the sizes of p.
  if (image.Width != p.Width || image.Height != p.Height ||
      image.NumberOfChannels != static_cast<int>(p.Planes.size()))
    return ::testing::AssertionFailure() << "geometry " << image.Width << " x " << image.Height << " x "
                                         << image.NumberOfChannels;
  // Stops at the first difference and reports the stored value, which for an infinity is not the
  // NaN that the image must hold.
  for (size_t c = 0; c < p.Planes.size(); ++c)
    for (size_t i = 0; i < p.Planes[c].size(); ++i)
      if (!Same(image.Data[c][i], Held(p.Planes[c][i])))
        return ::testing::AssertionFailure() << "channel " << c << " sample " << i << ": " << image.Data[c][i]
                                             << " instead of " << p.Planes[c][i];
  return ::testing::AssertionSuccess();
}

// A gray TIFF of 16-bit signed integers.
void WriteSignedTIFF(const std::string& path, int width, int height, const std::vector<int16_t>& values) {
  // Meant for values that hold width x height samples, top row first.
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  // Without this tag the samples count as unsigned, and the file would no longer exercise the
  // signed path.
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_INT);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
  // TIFFWriteScanline takes a non-const buffer, so each row is copied out of the const values
  // first.
  std::vector<int16_t> row(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    std::copy(values.begin() + y * width, values.begin() + (y + 1) * width, row.begin());
    TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
  }
  TIFFClose(tif);
}

// A channel count, a libtiff layout and the range of the generated samples. Name becomes part of
// the test's name and must be unique.
struct FloatTIFFCase {
  const char* Name;
  int Channels;
  FloatLayout Layout;
  double Lo, Hi;
};

class FloatTIFFImage : public ::testing::TestWithParam<FloatTIFFCase> {};

TEST_P(FloatTIFFImage, ReadsTheValuesAsStoredAndWritesThemBackWithTheirNaN) {
  const FloatTIFFCase& c = GetParam();
  ScratchDirectory dir;
  const std::string path = dir.File("in.tif");
  // In each plane of 117 samples about every seventh is NaN, +Inf or -Inf in turn, so both sorts
  // of infinity pass through the reader.
  const FloatPlanes planes = MakeFloatPlanes(13, 9, c.Channels, c.Lo, c.Hi, 7);
  ASSERT_TRUE(float_tiff_test::WriteFloatTIFF(path, planes, c.Layout));

  Image sixteen;
  FloatImage image;
  Image::TIFFOptions options;
  IPTCPhotoInfo iptc;
  FloatSampleMapping mapping;
  ASSERT_TRUE(ReadTIFF(sixteen, image, path, &options, &iptc, &mapping));
  // The result true means that the samples went to the float image; the 16-bit one must then stay
  // empty.
  EXPECT_TRUE(sixteen.Empty());
  EXPECT_TRUE(HoldsPlanes(image, planes));
  EXPECT_EQ(image.BitsPerSample, 32);
  EXPECT_EQ(image.Scale, FullScaleOf(image));
  // Gives the expected range and count of missing samples. Its Rule is not compared, since it
  // describes the 16-bit mapping and a float read reports Physical.
  const float_tiff_test::ExpectedMapping expected = float_tiff_test::MappingOf(planes);
  EXPECT_EQ(mapping.Rule, FloatSampleMapping::Physical);
  // 3 is the TIFF code for IEEE floating point; the signed integers in a later test report 2.
  EXPECT_EQ(mapping.SampleFormat, 3);
  EXPECT_EQ(mapping.BitsPerSample, 32);
  EXPECT_EQ(mapping.Lo, expected.Lo);
  EXPECT_EQ(mapping.Hi, expected.Hi);
  EXPECT_EQ(mapping.NonFinite, expected.NonFinite);

  // Written back as floats with the options read: the same values, NaN where they were.
  const std::string out = dir.File("out.tif");
  // The file was read into NaN where it had infinities, so the output holds NaN there, and
  // HoldsPlanes accepts both files against the same planes.
  WriteTIFF(image, out, &options, nullptr, true);
  EXPECT_EQ(image.BitsPerSample, 32);
  FloatImage back;
  ASSERT_TRUE(ReadTIFF(sixteen, back, out, nullptr, nullptr));
  EXPECT_TRUE(HoldsPlanes(back, planes));
}

// Nine rows in strips of 2, 4 or 5 leave a short last strip, while the default of 3 divides
// evenly. The cases also cover separate planes, the floating-point predictor and big-endian
// storage.
INSTANTIATE_TEST_SUITE_P(
    Layouts, FloatTIFFImage,
    ::testing::Values(FloatTIFFCase{"GrayFlux", 1, {}, 2e-18, 1e-16},
                      FloatTIFFCase{"ChunkyRGB", 3, {false, 2}, -0.5, 1.5},
                      FloatTIFFCase{"PlanarRGB", 3, {true, 4}, 0, 1},
                      FloatTIFFCase{"LZWPredicted", 3, {false, 3, COMPRESSION_LZW, PREDICTOR_FLOATINGPOINT}, -1e5, 1e5},
                      FloatTIFFCase{"BigEndian", 1, {false, 5, COMPRESSION_NONE, PREDICTOR_NONE, true}, 100, 65000}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(FloatTIFFImage, SignedIntegersKeepTheirValues) {
  ScratchDirectory dir;
  const std::string path = dir.File("signed.tif");
  // Both ends of the 16-bit signed range are present. A float holds each such integer exactly, so
  // the comparison needs no tolerance.
  WriteSignedTIFF(path, 3, 2, {-32768, -1, 0, 1, 1037, 32767});
  Image sixteen;
  FloatImage image;
  FloatSampleMapping mapping;
  ASSERT_TRUE(ReadTIFF(sixteen, image, path, nullptr, nullptr, &mapping));
  const std::vector<float> values(image.Data[0], image.Data[0] + 6);
  EXPECT_EQ(values, (std::vector<float>{-32768, -1, 0, 1, 1037, 32767}));
  EXPECT_EQ(mapping.SampleFormat, 2);
  EXPECT_EQ(mapping.BitsPerSample, 16);
  EXPECT_EQ(image.Scale, (SampleScale{-32768, 32767}));
}

TEST(FloatTIFFImage, UnsignedSamplesStayOnTheSixteenBitPath) {
  ScratchDirectory dir;
  const std::string path = dir.File("plain.tif");
  Image source;
  tiff_test::FillPattern(source, 7, 5, 3);
  Image::TIFFOptions sixteenBits;
  sixteenBits.SixteenBitsPerChannel = true;
  WriteTIFF(source, path, &sixteenBits, nullptr);

  Image image, reference;
  FloatImage floats;
  // A marker sample: when the call returns false the float image must be left alone, so the 9 has
  // to survive.
  floats.Allocate(1, 1, 1);
  floats.Data[0][0] = 9;
  EXPECT_FALSE(ReadTIFF(image, floats, path, nullptr, nullptr));
  // The reader without a float image gives the reference, so both ways of loading an unsigned file
  // must yield the same pixels.
  ReadTIFF(reference, path, nullptr, nullptr);
  EXPECT_TRUE(tiff_test::SamePixels(reference, image));
  EXPECT_EQ(image.BitsPerSample, 16);
  ASSERT_FALSE(floats.Empty());
  EXPECT_EQ(floats.Data[0][0], 9);
}

TEST(FloatTIFFImage, AnAbortLeavesTheFloatImageEmpty) {
  ScratchDirectory dir;
  const std::string path = dir.File("in.tif");
  ASSERT_TRUE(float_tiff_test::WriteFloatTIFF(path, MakeFloatPlanes(8, 600, 1, 0, 1), {}));
  Image sixteen;
  FloatImage image;
  int calls = 0;
  const char* message = nullptr;
  int64_t total = 0;
  image.Monitor.Event = [&](ProgressMonitor& m) {
    message = m.Message;
    total = m.Total;
    // A nonzero result asks for the abort. It comes at the third call, when reading has already
    // reported progress.
    return ++calls >= 3 ? 1 : 0;
  };
  EXPECT_THROW(ReadTIFF(sixteen, image, path, nullptr, nullptr), Image::AbortProcessEvent);
  EXPECT_TRUE(image.Empty());
  // The wording is the same for this gray file, although its layout does not ask for separate
  // planes.
  EXPECT_STREQ(message, "Loading Planar TIFF file");
  // One count per row: 600 rows of a single channel.
  EXPECT_EQ(total, 600);
}

// The rendition of a float image: FractionOf(v) x 65535 rounded half up, clamped, NaN 0; 8 bits
// through the usual narrowing of the 16-bit samples.
TEST(FloatTIFFImage, IntegerOutputsHoldTheRendition) {
  ScratchDirectory dir;
  FloatImage image;
  image.Allocate(6, 1, 1);
  const float values[] = {-10, 0, 50, 100, 200, NaN};
  std::copy(values, values + 6, image.Data[0]);
  image.Scale = {0, 100};
  // On the scale 0 to 100, 50 becomes 32767.5 and rounds up to 32768. -10 and 200 fall outside and
  // are clamped to 0 and 65535.
  const unsigned short expected[] = {0, 0, 32768, 65535, 65535, 0};
  for (bool sixteenBits : {true, false}) {
    const std::string path = dir.File(sixteenBits ? "16.tif" : "8.tif");
    Image::TIFFOptions options;
    options.SixteenBitsPerChannel = sixteenBits;
    // Compression is switched together with the depth, so the two rounds cover plain 16-bit and
    // LZW 8-bit output.
    options.LZWCompression = !sixteenBits;
    WriteTIFF(image, path, &options, nullptr, false);
    // Tells the depth written, as after a FITS write.
    EXPECT_EQ(image.BitsPerSample, sixteenBits ? 16 : 8);
    Image read;
    ReadTIFF(read, path, nullptr, nullptr);
    // The 8-bit file has lost the low bits, so its expected samples take the same narrowing before
    // they are compared.
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(read.Data[0][x], sixteenBits ? expected[x] : tiff_test::Through8Bit(expected[x])) << x;
  }
}

}  // namespace
