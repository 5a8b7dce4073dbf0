// Opening and writing images as the document does: the reader and the output format chosen
// by the name, failures as DocumentError with the library's reason, and outputs that read
// back as they were written.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "document/DocumentError.h"
#include "document/InputImage.h"
#include "document/OutputImage.h"
#include "shell/core/Version.h"
#include "tests/support/ScratchFiles.h"

namespace {

using Image = RGBImage<unsigned short>;

// The values wrap at 65536: sample 67 of the first channel is 65459 and sample 68 is 66436 - 65536
// = 900. As 977 is odd, no value repeats within the first 65536 samples of a plane, and the offset
// of 13 per channel keeps the planes apart, so shifted samples or swapped channels show up in a
// comparison.
void Fill(Image& image, int width, int height, int channels) {
  image.Allocate(width, height, channels);
  for (int c = 0; c < channels; ++c)
    for (size_t i = 0; i < image.PlaneSize(); ++i) image.Data[c][i] = static_cast<unsigned short>(i * 977 + c * 13);
}

// A copy as a vector lets one EXPECT_EQ compare a whole plane.
std::vector<unsigned short> Plane(const Image& image, int c) {
  return std::vector<unsigned short>(image.Data[c], image.Data[c] + image.PlaneSize());
}

// Runs `work` and hands back the DocumentError it throws, so that a test can check its parts.
// Exceptions of other types pass through and fail the test.
template <class Work>
DocumentError ErrorOf(Work work) {
  try {
    work();
  } catch (const DocumentError& error) {
    return error;
  }
  // Work that succeeds gives this text, which matches none of the messages or paths the tests look
  // for.
  return DocumentError("no error");
}

// Type counts for supported names; for the refused ones it is a filler that the test does not look
// at.
struct OutputNameCase {
  const char* Name;
  const char* Path;
  bool Supported;
  OutputFileType Type;
};

// GoogleTest prints a parameter through this operator when a case fails; without it the struct
// would appear as raw bytes.
std::ostream& operator<<(std::ostream& out, const OutputNameCase& c) { return out << c.Name; }

class OutputNameTest : public ::testing::TestWithParam<OutputNameCase> {};

TEST_P(OutputNameTest, ChoosesTheFormatByTheExtensionInAnyCase) {
  const OutputNameCase& c = GetParam();
  if (c.Supported) {
    EXPECT_EQ(ClassifyOutputFile(c.Path), c.Type);
    EXPECT_EQ(IsFITSOutput(c.Path), c.Type == OutputFileType::FITS);
  } else {
    // Classifying an unsupported name throws, with the path repeated as it was given, while
    // IsFITSOutput just answers false for the same name.
    EXPECT_EQ(ErrorOf([&] { ClassifyOutputFile(c.Path); }).Message(),
              std::string("Unsupported/unknown output file type:\n") + c.Path);
    EXPECT_FALSE(IsFITSOutput(c.Path));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, OutputNameTest,
    ::testing::Values(OutputNameCase{"Tif", "dir/IMG.TIF", true, OutputFileType::TIFF},
                      OutputNameCase{"Tiff", "img.Tiff", true, OutputFileType::TIFF},
                      OutputNameCase{"Fits", "m31.FITS", true, OutputFileType::FITS},
                      OutputNameCase{"Fit", "m31.fit", true, OutputFileType::FITS},
                      OutputNameCase{"Fts", "m31.Fts", true, OutputFileType::FITS},
                      OutputNameCase{"FitsGz", "m31.fits.gz", true, OutputFileType::FITS},
                      OutputNameCase{"FitGz", "M31.FIT.GZ", true, OutputFileType::FITS},
                      OutputNameCase{"FtsGz", "m31.fts.Gz", true, OutputFileType::FITS},
                      OutputNameCase{"Fz", "dir/m31.FZ", true, OutputFileType::FITS},
                      OutputNameCase{"FitsFz", "m31.fits.fz", true, OutputFileType::FITS},
                      OutputNameCase{"GzOfTIFF", "out.tif.gz", false, OutputFileType::TIFF},
                      OutputNameCase{"GzAlone", "out.gz", false, OutputFileType::TIFF},
                      OutputNameCase{"Png", "out.png", false, OutputFileType::TIFF},
                      OutputNameCase{"Jpeg", "out.jpg", false, OutputFileType::TIFF},
                      OutputNameCase{"NoExtension", "out", false, OutputFileType::TIFF}),
    [](const auto& info) { return std::string(info.param.Name); });

// No such file is created: the extension alone decides, and the message speaks of the type and not
// of a file that is absent.
TEST(ReadInputImage, RefusesUnknownExtensionsWithTheInputTypeMessage) {
  EXPECT_EQ(ErrorOf([] {
              InputImage input;
              ReadInputImage("x.tga", input, nullptr);
            }).Message(),
            "Unsupported/unknown input file type:\nx.tga");
}

TEST(ReadInputImage, AFileThatCannotBeReadGivesTheReadersTextCaptionAndLibtiffsReason) {
  ScratchDirectory dir;
  const std::string path = dir.File("broken.tif");
  // A TIFF file starts with the byte order mark II or MM, so 64 bytes of x are refused at the
  // header.
  WriteWholeFile(path, std::vector<unsigned char>(64, 'x'));
  InputImage input;
  const DocumentError error = ErrorOf([&] { ReadInputImage(path, input, nullptr); });
  EXPECT_NE(error.Text().find(path), std::string::npos) << error.Text();
  EXPECT_EQ(error.Caption(), "File I/O Error");
  EXPECT_FALSE(error.Detail().empty());
  // The full message is the text, a line break and the library's reason, in that order.
  EXPECT_EQ(error.Message(), error.Text() + "\n" + error.Detail());

  // A missing bitmap: the reader's text, no library detail.
  const std::string missing = dir.File("missing.bmp");
  const DocumentError bitmap = ErrorOf([&] { ReadInputImage(missing, input, nullptr); });
  EXPECT_NE(bitmap.Text().find(missing), std::string::npos) << bitmap.Text();
  EXPECT_EQ(bitmap.Caption(), "File I/O Error");
  EXPECT_EQ(bitmap.Detail(), "");
}

// The file has to be complete and committed first, or the read would fail for lack of a file
// before the event had its say. The event's 1 then ends the read with AbortProcessEvent, a type of
// its own, so a caller can tell a cancelled read from a failed one.
TEST(ReadInputImage, AnAbortIsNoError) {
  ScratchDirectory dir;
  Image image;
  Fill(image, 16, 8, 3);
  OutputFile output(dir.File("a.tif"), false);
  WriteOutputImage(image, OutputFileType::TIFF, output, {});
  output.Commit();
  InputImage input;
  EXPECT_THROW(ReadInputImage(dir.File("a.tif"), input, [](ProgressMonitor&) { return 1; }), Image::AbortProcessEvent);
}

// Written through the temporary file and committed, each format reads back the same pixels
// and what the file says about itself.
TEST(WriteOutputImage, OutputsReadBackAsWritten) {
  ScratchDirectory dir;
  InputImage source;
  // Unequal sides and three different planes make a swap of width and height or of channels
  // visible.
  Fill(source.Image, 23, 11, 3);
  // The output must replace this description with the application's own title, while the
  // resolution of 300 is carried over from the source.
  source.Options.SoftwareDescription = "another program";
  source.Options.XResolution = 300;
  OutputSettings settings;
  settings.Bits = 16;
  settings.LZW = true;
  // The same options serve all the outputs of the loop through a pointer, so they are declared
  // outside it.
  const Image::TIFFOptions options = OutputTIFFOptions(source, settings);
  EXPECT_EQ(options.SoftwareDescription, ApplicationTitle());
  EXPECT_TRUE(options.SixteenBitsPerChannel);
  EXPECT_TRUE(options.LZWCompression);

  for (const char* name : {"out.tif", "out.fits", "out.fits.gz", "out.fz"}) {
    const std::string path = dir.File(name);
    const OutputFileType type = ClassifyOutputFile(path);
    OutputFile output(path, false);
    OutputContent content;
    content.TIFFOptions = &options;
    content.History = "test run";
    WriteOutputImage(source.Image, type, output, content);
    output.Commit();

    InputImage back;
    ReadInputImage(path, back, nullptr);
    if (type == OutputFileType::FITS) {
      // A FITS file is read into float planes: the samples themselves, as physical values.
      ASSERT_TRUE(back.IsFloat()) << path;
      ASSERT_EQ(back.Floats.Width, 23);
      ASSERT_EQ(back.Floats.Height, 11);
      ASSERT_EQ(back.Floats.NumberOfChannels, 3);
      // A float holds every integer up to 16777216 exactly, so 16-bit samples can be compared for
      // equality. They must come back unscaled: 977 as 977.0.
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(std::vector<float>(back.Floats.Data[c], back.Floats.Data[c] + back.Floats.PlaneSize()),
                  std::vector<float>(source.Image.Data[c], source.Image.Data[c] + source.Image.PlaneSize()))
            << path;
      // The checks below look at the 16-bit image and the TIFF options, which do not apply to a
      // file held as float planes.
      continue;
    }
    ASSERT_EQ(back.Image.Width, 23);
    ASSERT_EQ(back.Image.Height, 11);
    ASSERT_EQ(back.Image.NumberOfChannels, 3);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(Plane(back.Image, c), Plane(source.Image, c)) << path;
    if (type == OutputFileType::TIFF) {
      EXPECT_EQ(back.Options.SoftwareDescription, ApplicationTitle());
      EXPECT_TRUE(back.Options.LZWCompression);
      EXPECT_FLOAT_EQ(back.Options.XResolution, 300.0f);
    }
  }
}

// A write that fails names the target, never the temporary file, keeps the library's reason
// and leaves nothing behind.
TEST(WriteOutputImage, AFailedWriteNamesTheTargetAndLeavesNoFile) {
  // Each format gets a fresh directory, so the check for emptiness at the end speaks for that
  // format alone.
  for (const char* name : {"full.tif", "full.fits", "full.fits.gz", "full.fz"}) {
    ScratchDirectory dir;
    const std::string target = dir.File(name);
    Image image;
    // These 60000 samples are far more than the limit below lets into a file. The varied values
    // matter for the compressed formats, where a flat image could shrink enough to fit.
    Fill(image, 200, 100, 3);
    OutputFile output(target, false);
    DocumentError error("none");
    {
      // The limit is confined to this block so that it is lifted before the checks run; the error
      // is declared outside to outlast it.
      FileSizeLimit limit(5000);
      error = ErrorOf([&] { WriteOutputImage(image, ClassifyOutputFile(target), output, {}); });
    }
    EXPECT_NE(error.Message(), "none");
    // This also catches a write that wrongly succeeds, since the text that ErrorOf returns then
    // contains no path.
    EXPECT_NE(error.Message().find(target), std::string::npos) << error.Message();
    // The message includes the library's reason, so the temporary name must not slip in through
    // that part either.
    EXPECT_EQ(error.Message().find(".zelor-"), std::string::npos) << error.Message();
    EXPECT_EQ(error.Caption(), "File I/O Error");
    EXPECT_FALSE(error.Detail().empty()) << name;
    // The output was not committed and still exists at this point, so the failed write itself has
    // to have removed its temporary file.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << name;
  }
}

}  // namespace
