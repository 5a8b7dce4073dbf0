// Reading input images into float planes (FITS, float and signed TIFF) or 16-bit ones
// (everything else), and writing float images through the output choices.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "document/DocumentError.h"
#include "document/InputImage.h"
#include "document/OutputImage.h"
#include "files/FITSReader.h"
#include "files/TIFFReader.h"
#include "files/TIFFWriter.h"
#include "tests/files/FITSTestSupport.h"
#include "tests/files/FloatTIFFTestSupport.h"
#include "tests/support/ScratchFiles.h"

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Geometry is compared first because the sample loop indexes both images with the counts of `a`.
bool SameFloats(const FloatImage& a, const FloatImage& b) {
  if (a.Width != b.Width || a.Height != b.Height || a.NumberOfChannels != b.NumberOfChannels) return false;
  for (int c = 0; c < a.NumberOfChannels; ++c)
    for (size_t i = 0; i < a.PlaneSize(); ++i) {
      const float x = a.Data[c][i], y = b.Data[c][i];
      // NaN compares unequal to itself, so without the second clause a faithful copy of a frame
      // with a missing sample would count as different. Zeros of either sign match, and so do NaNs
      // of any bit pattern.
      if (!(x == y || (std::isnan(x) && std::isnan(y)))) return false;
    }
  return true;
}

// A FITS file of signed 16-bit integers with BSCALE, BZERO and a BLANK pixel.
void WriteScaledFITS(const std::string& path) {
  fits_test::Fixture f;
  f.BitPix = 16;
  f.Axes = {4, 3};
  // The physical value is BZERO + BSCALE * raw, so a raw 200 stands for 1000 + 0.5 * 200 = 1100.
  f.Cards = {"BSCALE  =                  0.5", "BZERO   =                 1000", "BLANK   =                -32768",
             "SATURATE=                 9000"};
  // The raw samples run from -300 to 800 in steps of 100, in file order, which makes the physical
  // values 850 to 1400.
  for (int i = 0; i < 12; ++i) f.Raw.push_back(i * 100 - 300);
  // This sample would have been 100, physically 1050. With the BLANK value it has to come back as
  // NaN, the one missing sample that the tests count.
  f.Raw[4] = -32768;
  fits_test::WriteFixture(path, f);
}

TEST(FloatInputImage, FITSAndFloatOrSignedTIFFGoIntoFloatPlanesAndTheRestIntoSixteenBits) {
  ScratchDirectory dir;
  const std::string fits = dir.File("scaled.fits");
  WriteScaledFITS(fits);
  const std::string floatTIFF = dir.File("float.tif");
  ASSERT_TRUE(float_tiff_test::WriteFloatTIFF(floatTIFF, float_tiff_test::MakeFloatPlanes(5, 4, 3, -1, 2, 6), {}));
  const std::string plainTIFF = dir.File("plain.tif");
  {
    RGBImage<unsigned short> source;
    fits_test::FillDistinct(source, 5, 4, 1);
    WriteTIFF(source, plainTIFF, nullptr, nullptr);
  }

  // One InputImage takes all three files in turn, so the checks after the second and third read
  // also show that nothing of the file before is left in it.
  InputImage input;
  int calls = 0;
  // The comma expression counts the call and returns 0, which lets the reading go on; a nonzero
  // result aborts it.
  const ProgressEvent event = [&](ProgressMonitor&) { return ++calls, 0; };
  ReadInputImage(fits, input, event);
  EXPECT_TRUE(input.IsFloat());
  EXPECT_TRUE(input.Image.Empty());
  EXPECT_EQ(input.Type, InputFileType::FITS);
  EXPECT_EQ(input.FITS.Rule, FITSInfo::Physical);
  EXPECT_EQ(input.FITS.NonFinite, 1);
  ASSERT_EQ(input.Floats.Width, 4);
  // FITS row 1 is the bottom row: its samples -300, -200, -100 and 0 are 850 ... 1000.
  EXPECT_EQ(input.Floats.Data[0][8], 850.0f);
  // Three rows of four are held top row first, so file row 1 lands at indices 8 to 11 and its
  // fourth sample, raw 0, at 11.
  EXPECT_EQ(input.Floats.Data[0][11], 1000.0f);
  EXPECT_TRUE(std::isnan(input.Floats.Data[0][4 + 0]));  // raw sample 4: row 2, first column
  EXPECT_EQ(input.Floats.Scale, FullScaleOf(input.Floats));
  EXPECT_GT(calls, 0);
  // The event captures the local counter by reference, so an image that kept it after the read
  // could call into a variable that is gone.
  EXPECT_FALSE(input.Floats.Monitor.Assigned());

  ReadInputImage(floatTIFF, input, event);
  EXPECT_TRUE(input.IsFloat());
  EXPECT_EQ(input.Floats.NumberOfChannels, 3);
  EXPECT_EQ(input.Float.Rule, FloatSampleMapping::Physical);
  // In the TIFF standard, SampleFormat 3 means IEEE floating point.
  EXPECT_EQ(input.Float.SampleFormat, 3);
  // The FITS description of the first read must be back at its defaults.
  EXPECT_EQ(input.FITS, FITSInfo{});

  ReadInputImage(plainTIFF, input, event);
  EXPECT_FALSE(input.IsFloat());
  EXPECT_TRUE(input.Floats.Empty());
  ASSERT_FALSE(input.Image.Empty());
  EXPECT_EQ(input.Image.BitsPerSample, 8);
  EXPECT_EQ(input.Float.Rule, FloatSampleMapping::NotFloat);
  EXPECT_FALSE(input.Image.Monitor.Assigned());
}

TEST(FloatInputImage, AFileThatCannotBeReadIsADocumentError) {
  ScratchDirectory dir;
  const std::string path = dir.File("bad.fits");
  // The cards announce 50 x 50 floats, 10000 bytes of data, but no samples are handed over with
  // them.
  WriteWholeFile(path, fits_test::RawFITS(fits_test::ImageCards(-32, {50, 50})));
  InputImage input;
  try {
    ReadInputImage(path, input, nullptr);
    // Reaching this line means that no exception came, which has to fail the test explicitly.
    ADD_FAILURE() << "read";
  } catch (const DocumentError& e) {
    EXPECT_NE(std::string(e.what()).find("bad.fits"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(input.IsFloat());
}

TEST(FloatInputImage, FloatInputsAreWrittenAsFloatsByDefaultAndAtSixteenBitsOtherwise) {
  InputImage input;
  input.Type = InputFileType::FITS;
  input.FITS.Rule = FITSInfo::Physical;
  // No file is read here: the type, the rule and a single allocated sample are enough for the
  // choice of options.
  input.Floats.Allocate(1, 1, 1);
  EXPECT_TRUE(StretchedSamples(input));
  EXPECT_TRUE(OutputTIFFOptions(input, {}).SixteenBitsPerChannel);
  OutputSettings eight;
  eight.Bits = 8;
  EXPECT_FALSE(OutputTIFFOptions(input, eight).SixteenBitsPerChannel);
}

// Each output of a float image read back: floats exactly, 16-bit FITS within one step with
// BLANK for NaN, the TIFF rendition.
struct OutputCase {
  const char* Name;
  const char* File;
  bool FITSFloat;
  bool TIFFFloat;
};

class FloatOutputImage : public ::testing::TestWithParam<OutputCase> {};

TEST_P(FloatOutputImage, WritesTheFloatImageThroughTheOutputFile) {
  const OutputCase& c = GetParam();
  ScratchDirectory dir;
  const std::string in = dir.File("scaled.fits");
  WriteScaledFITS(in);
  InputImage input;
  ReadInputImage(in, input, nullptr);
  const std::string target = dir.File(c.File);

  OutputFile output(target, false);
  OutputContent content;
  // The source's header description goes along so that its own cards, such as SATURATE, can reach
  // the new file.
  content.FITSSource = &input.FITS;
  content.FITSFloat = c.FITSFloat;
  content.TIFFFloat = c.TIFFFloat;
  // The content holds a pointer to these options, so they have to live until the write is done.
  const RGBImage<unsigned short>::TIFFOptions options = OutputTIFFOptions(input, {});
  content.TIFFOptions = &options;
  content.History = "denoised";
  WriteOutputImage(input.Floats, ClassifyOutputFile(target), output, content);
  // The target can be read back after the commit, as the writing itself goes to a temporary file.
  output.Commit();

  InputImage back;
  ReadInputImage(target, back, nullptr);
  if (c.FITSFloat || c.TIFFFloat) {
    EXPECT_TRUE(SameFloats(back.Floats, input.Floats));
    return;
  }
  if (ClassifyOutputFile(target) == OutputFileType::FITS) {
    ASSERT_TRUE(back.IsFloat());
    EXPECT_EQ(back.FITS.BitPix, 16);
    EXPECT_EQ(back.FITS.NonFinite, 1);
    // One of the 65536 codes is taken by BLANK; the remaining 65535 levels have 65534 steps
    // between them. A span of 655.34 would give a step of 0.01 and allow a rounding error of
    // 0.005.
    const double step = input.Floats.Scale.Span() / 65534;
    for (size_t i = 0; i < input.Floats.PlaneSize(); ++i) {
      const float v = input.Floats.Data[0][i];
      if (std::isnan(v)) EXPECT_TRUE(std::isnan(back.Floats.Data[0][i]));
      else EXPECT_NEAR(back.Floats.Data[0][i], v, step / 2 + std::fabs(v) * 1e-7) << i;  // and float rounding
    }
    bool saturate = false;
    for (const std::string& card : back.FITS.HeaderCards)
      saturate = saturate || (card.compare(0, 8, "SATURATE") == 0 && card.find("9000") != std::string::npos);
    EXPECT_TRUE(saturate);
    return;
  }
  ASSERT_FALSE(back.IsFloat());
  EXPECT_EQ(back.Image.BitsPerSample, 16);
  for (size_t i = 0; i < input.Floats.PlaneSize(); ++i) {
    const float v = input.Floats.Data[0][i];
    // A missing sample is expected as black. The others are scaled to 0 ... 65535 and rounded half
    // up: a fraction of 0.5 gives 32767.5 and is stored as 32768.
    const double scaled = std::isnan(v) ? 0 : input.Floats.Scale.FractionOf(v) * 65535;
    EXPECT_EQ(back.Image.Data[0][i], static_cast<unsigned short>(std::floor(scaled + 0.5))) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, FloatOutputImage,
                         ::testing::Values(OutputCase{"FloatFITS", "out.fits", true, false},
                                           OutputCase{"FloatFITSGzip", "out.fits.gz", true, false},
                                           OutputCase{"FloatFITSTiles", "out.fz", true, false},
                                           OutputCase{"SixteenBitFITS", "out.fits", false, false},
                                           OutputCase{"SixteenBitFITSTiles", "out.fz", false, false},
                                           OutputCase{"FloatTIFF", "out.tif", false, true},
                                           OutputCase{"SixteenBitTIFF", "out.tif", false, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(FloatOutputImage, AFailedWriteIsADocumentErrorNamingTheTargetAndLeavesNoFile) {
  ScratchDirectory dir;
  const std::string target = dir.File("out.fits");
  // An image that was never allocated has no samples to write, which is what makes the write fail.
  FloatImage empty;
  OutputFile output(target, false);
  OutputContent content;
  content.FITSFloat = true;
  try {
    WriteOutputImage(empty, OutputFileType::FITS, output, content);
    ADD_FAILURE() << "written";
  } catch (const DocumentError& e) {
    EXPECT_NE(std::string(e.what()).find(target), std::string::npos) << e.what();
  }
  // The output object is still alive here, so the temporary file must have been removed by the
  // failure itself and not by the destructor. An empty path means there is no file to look for.
  EXPECT_TRUE(output.TemporaryPath().empty() || !std::filesystem::exists(output.TemporaryPath()));
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
