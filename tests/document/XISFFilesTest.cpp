// XISF files opened and saved as the open and save commands do: UInt8 and UInt16 images into
// 16-bit planes, Float32 ones into float planes, and outputs that keep the input's storage and
// FITS keywords.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "document/DocumentError.h"
#include "document/InputImage.h"
#include "document/OutputImage.h"
#include "files/XISFWriter.h"
#include "tests/files/FITSTestSupport.h"
#include "tests/support/ScratchFiles.h"

namespace {

// NaN compares unequal even to itself, so the round trip below has to test for it with isnan.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Fills the planes with tiny values that differ by channel: sample i of channel c is (i + 7c) *
// 1e-17, so sample 2 of channel 1 is 9e-17. At 6 x 5 and three channels the largest is 4.3e-16,
// inside the bounds of 0 to 1e-15 set at the end. Plane 0 needs at least four samples, as its
// fourth becomes NaN.
void FillFloats(FloatImage& image, int width, int height, int channels) {
  image.Allocate(width, height, channels);
  for (int c = 0; c < channels; ++c)
    for (size_t i = 0; i < image.PlaneSize(); ++i) image.Data[c][i] = 1e-17f * static_cast<float>(i + 7 * c);
  image.Data[0][3] = NaN;
  image.Scale = SampleScale{0, 1e-15};
}

// Saves whichever planes the input holds, with the format taken from the path's name. The image
// type picks the WriteOutputImage overload.
void Write(const std::string& path, InputImage& input, const OutputContent& content) {
  OutputFile output(path, true);
  if (input.IsFloat())
    WriteOutputImage(input.Floats, ClassifyOutputFile(path), output, content);
  else
    WriteOutputImage(input.Image, ClassifyOutputFile(path), output, content);
  // Commit comes last, so an exception from the writer skips it.
  output.Commit();
}

}  // namespace

// Each case is written with explicit options, opened, saved and opened again. The second save gets
// no options, only the XISFSource pointer, so a matching codec and layout in the copy must have
// come from what the reader noted in input.XISF.
TEST(XISFFiles, OpenIntoTheImageTheirSamplesCallForAndSaveBackTheSame) {
  struct Case {
    const char* name;
    int channels;
    bool floats;
    bool eightBit;
    XISFCodec codec;
    bool planar;
  } cases[] = {
      {"gray UInt16", 1, false, false, XISFCodec::None, true},
      {"RGB UInt8, zlib", 3, false, true, XISFCodec::Zlib, false},
      {"RGB UInt16, zstd, normal", 3, false, false, XISFCodec::Zstd, false},
      {"gray Float32, LZ4", 1, true, false, XISFCodec::LZ4, true},
      {"RGB Float32", 3, true, false, XISFCodec::None, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    const std::string source = dir.File("in.xisf"), copy = dir.File("copy.xisf");
    XISFWriteOptions options;
    options.Codec = c.codec;
    options.Planar = c.planar;
    options.EightBit = c.eightBit;
    options.HeaderCards = {"OBJECT  = 'M 42    '           / target"};
    RGBImage<unsigned short> sixteen;
    FloatImage floats;
    if (c.floats) {
      FillFloats(floats, 6, 5, c.channels);
      WriteXISF(floats, source, options);
    } else {
      fits_test::FillDistinct(sixteen, 6, 5, c.channels);
      // Eight-bit samples v stand in 16-bit planes as v * 257, so 0 stays 0 and 255 becomes 65535.
      // Reducing the pattern to such values, as 300 to 44 * 257 = 11308, lets the later comparison
      // be exact.
      if (c.eightBit)
        for (int ch = 0; ch < c.channels; ++ch)
          for (size_t i = 0; i < sixteen.PlaneSize(); ++i) sixteen.Data[ch][i] = (sixteen.Data[ch][i] % 256) * 257;
      WriteXISF(sixteen, source, options);
    }

    InputImage input;
    ReadInputImage(source, input, nullptr);
    EXPECT_EQ(input.Type, InputFileType::XISF);
    // An assertion rather than an expectation, since the rest of the case reads Floats or Image by
    // this answer.
    ASSERT_EQ(input.IsFloat(), c.floats);
    EXPECT_EQ(input.XISF.Codec, c.codec);
    ASSERT_EQ(input.XISF.HeaderCards.size(), 1u);

    OutputContent content;
    content.XISFSource = &input.XISF;
    Write(copy, input, content);
    InputImage back;
    ReadInputImage(copy, back, nullptr);
    EXPECT_EQ(back.XISF.Codec, c.codec) << "the storage of the input is kept";
    EXPECT_EQ(back.XISF.Planar, c.planar);
    EXPECT_EQ(back.XISF.HeaderCards, input.XISF.HeaderCards);
    if (c.floats) {
      ASSERT_TRUE(back.IsFloat());
      for (int ch = 0; ch < c.channels; ++ch)
        for (size_t i = 0; i < floats.PlaneSize(); ++i) {
          const float expected = floats.Data[ch][i], got = back.Floats.Data[ch][i];
          EXPECT_TRUE(expected == got || (std::isnan(expected) && std::isnan(got))) << ch << " " << i;
        }
      EXPECT_EQ(back.Floats.Scale, floats.Scale) << "the bounds travel with the image";
    } else {
      EXPECT_EQ(back.Image.BitsPerSample, c.eightBit ? 8 : 16);
      for (int ch = 0; ch < c.channels; ++ch)
        for (size_t i = 0; i < sixteen.PlaneSize(); ++i) ASSERT_EQ(back.Image.Data[ch][i], sixteen.Data[ch][i]);
    }
  }
}

TEST(XISFFiles, TheOutputNameChoosesXISFInAnyLetterCase) {
  EXPECT_EQ(ClassifyOutputFile("/data/m42.xisf"), OutputFileType::XISF);
  EXPECT_EQ(ClassifyOutputFile("/data/M42.XISF"), OutputFileType::XISF);
  EXPECT_EQ(ClassifyInputFile("/data/M42.Xisf"), InputFileType::XISF);
}

// A FITS source instead of an XISF one: SIMPLE and BITPIX must be dropped and EXPTIME kept.
TEST(XISFFiles, AFITSInputsHeaderCardsBecomeTheKeywordsOfAnXISFOutput) {
  ScratchDirectory dir;
  InputImage input;
  fits_test::FillDistinct(input.Image, 4, 3, 1);
  input.Image.BitsPerSample = 16;
  FITSInfo fits;
  fits.HeaderCards = {"SIMPLE  =                    T", "BITPIX  =                   16",
                      "EXPTIME =                300.0 / seconds"};
  OutputContent content;
  content.FITSSource = &fits;
  Write(dir.File("out.xisf"), input, content);
  InputImage back;
  ReadInputImage(dir.File("out.xisf"), back, nullptr);
  ASSERT_EQ(back.XISF.HeaderCards.size(), 1u) << "the storage cards describe FITS data only";
  // A card's keyword fills its first eight characters, so the seven letters of EXPTIME are
  // followed by a blank.
  EXPECT_EQ(back.XISF.HeaderCards[0].substr(0, 8), "EXPTIME ");
}

TEST(XISFFiles, AnUnreadableXISFFileIsADocumentErrorWithTheReadersText) {
  ScratchDirectory dir;
  const std::string path = dir.File("broken.xisf");
  FILE* file = std::fopen(path.c_str(), "wb");
  // The signature is right but the file ends after 15 bytes, so the failure comes from the
  // contents and not from an unknown file type.
  std::fputs("XISF0100garbage", file);
  std::fclose(file);
  InputImage input;
  try {
    ReadInputImage(path, input, nullptr);
    FAIL() << "read a broken file";
  } catch (const DocumentError& error) {
    // The message must name the file. An exception of another type would pass this handler and
    // fail the test.
    EXPECT_NE(error.Message().find(path), std::string::npos) << error.Message();
  }
}
