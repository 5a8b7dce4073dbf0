/*
 * Checks ReadJPEG from two sides: sound files must give the pixels djpeg decodes, and files it
 * must refuse must raise the expected exception and leave the target image alone. For sound files
 * a generated pixmap goes through a real encoder, and the JPEG is then read both by djpeg, for the
 * reference, and by ReadJPEG. Broken files are mostly made by cutting or patching a small cjpeg
 * file or the bundled photograph; a sentinel image filled in before the call shows whether the
 * failed read touched it. Tests that need an external tool skip when it is not installed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "files/BitmapImport.h"
#include "files/FileContentsError.h"
#include "files/JPEGDecoder.h"
#include "tests/files/ImportTestSupport.h"

namespace {

using Image = RGBImage<unsigned short>;
using Bytes = std::vector<std::uint8_t>;
using import_test::Pixmap;
using import_test::Quoted;

// The pixels djpeg decodes from `jpeg`, as PGM or PPM; the reference for our import.
Pixmap DecodeWithDjpeg(const ScratchDirectory& dir, const std::string& jpeg) {
  const std::string out = dir.File("djpeg.pnm");
  // A failed run gives an empty pixmap with zero channels and zero size. The callers assert on the
  // channel count or the dimensions before comparing samples, so the failure stops the test there
  // and is not taken for a reference.
  if (!import_test::Run("djpeg -pnm -outfile " + Quoted(out) + " " + Quoted(jpeg))) return {};
  return import_test::ReadPixmap(out);
}

// ---- Files written by real encoders load as djpeg decodes them ---------------------------

struct EncoderCase {
  const char* Name;
  const char* Tool;  // "cjpeg" or "convert"
  int Channels, Width, Height;
  // Goes into the shell command unquoted, so that "-sample 2x1" splits into two arguments, while
  // the paths beside it are quoted.
  const char* Options;
};
// GoogleTest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const EncoderCase& c, std::ostream* out) { *out << c.Name; }

class JPEGFromEncoder : public ::testing::TestWithParam<EncoderCase> {};

TEST_P(JPEGFromEncoder, LoadsTheSamePixelsAsDjpeg) {
  const EncoderCase& c = GetParam();
  // The macro skips by returning from the function it stands in, so it belongs in the test body
  // itself, ahead of the work that needs the tool.
  ZELOR_REQUIRE_TOOL(c.Tool);
  ZELOR_REQUIRE_TOOL("djpeg");
  ScratchDirectory dir;
  const std::string input = dir.File(c.Channels == 1 ? "source.pgm" : "source.ppm");
  const std::string jpeg = dir.File("made.jpg");
  // From 256 pixels on, each channel of the pattern holds all 8-bit values: 37 x 23 gives 851
  // pixels and 16 x 16 exactly 256, while 17 x 1 and 1 x 1 cover only a few.
  import_test::WritePixmap(input, import_test::Pattern(c.Width, c.Height, c.Channels, 5));
  // The two tools differ in argument order: cjpeg takes its switches before the input file,
  // convert applies its options to an image it has already read.
  const std::string command = std::string(c.Tool) == "cjpeg"
                                  ? "cjpeg " + std::string(c.Options) + " -outfile " + Quoted(jpeg) + " " + Quoted(input)
                                  : "convert " + Quoted(input) + " " + c.Options + " " + Quoted(jpeg);
  ASSERT_TRUE(import_test::Run(command)) << command;
  const Pixmap expected = DecodeWithDjpeg(dir, jpeg);
  ASSERT_EQ(expected.Channels, c.Channels) << "the encoder wrote another colour space";

  Image image;
  image.Allocate(2, 2, 4 - c.Channels);  // the other channel count: replaced
  ReadJPEG(image, jpeg);
  EXPECT_TRUE(import_test::SamplesMatch(image, expected));
  // The depth is that of the file, although the samples are stored widened: 255 becomes 255 * 257
  // = 65535.
  EXPECT_EQ(image.BitsPerSample, 8);
}

// 37 x 23 and 41 x 19 are no multiples of 8 or 16, so the blocks at the right and bottom edges are
// only partly used. With chroma halved both ways, 37 columns take three units of 16, and 11 of
// those 48 columns are padding to be dropped. That subsampling is cjpeg's default, so CjpegRgb420
// needs no option.
INSTANTIATE_TEST_SUITE_P(
    RealFiles, JPEGFromEncoder,
    ::testing::Values(
        EncoderCase{"CjpegGray", "cjpeg", 1, 37, 23, ""},
        EncoderCase{"CjpegGrayProgressive", "cjpeg", 1, 37, 23, "-progressive"},
        EncoderCase{"CjpegGrayOnePixel", "cjpeg", 1, 1, 1, ""},
        EncoderCase{"CjpegRgb420", "cjpeg", 3, 37, 23, ""},
        EncoderCase{"CjpegRgb444", "cjpeg", 3, 37, 23, "-sample 1x1"},
        EncoderCase{"CjpegRgb422", "cjpeg", 3, 37, 23, "-sample 2x1"},
        EncoderCase{"CjpegRgb440", "cjpeg", 3, 37, 23, "-sample 1x2"},
        EncoderCase{"CjpegRgbProgressive", "cjpeg", 3, 41, 19, "-progressive"},
        EncoderCase{"CjpegRgbArithmetic", "cjpeg", 3, 41, 19, "-arithmetic"},
        EncoderCase{"CjpegRgbRestartEveryRow", "cjpeg", 3, 41, 19, "-restart 1"},
        EncoderCase{"CjpegRgbOptimizedLowQuality", "cjpeg", 3, 41, 19, "-optimize -quality 20"},
        EncoderCase{"CjpegRgbOneRow", "cjpeg", 3, 17, 1, ""},
        EncoderCase{"CjpegRgbPlainRgbColourSpace", "cjpeg", 3, 16, 16, "-rgb"},
        EncoderCase{"ImageMagickRgb", "convert", 3, 37, 23, "-quality 85"},
        EncoderCase{"ImageMagickGray", "convert", 1, 37, 23, "-quality 85"},
        EncoderCase{"ImageMagickRgbProgressive422", "convert", 3, 37, 23, "-interlace Plane -sampling-factor 2x1"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(JPEGImport, RealPhotographLoadsAsDjpegDecodesIt) {
  ZELOR_REQUIRE_TOOL("djpeg");
  const std::string sample = (import_test::SourceRoot() / "samples/hubble_deep_field.jpg").string();
  ScratchDirectory dir;
  const Pixmap expected = DecodeWithDjpeg(dir, sample);
  ASSERT_EQ(expected.Width, 1000);
  ASSERT_EQ(expected.Height, 872);
  Image image;
  ReadJPEG(image, sample);
  EXPECT_TRUE(import_test::SamplesMatch(image, expected));
}

TEST(JPEGImport, CmykIsRefusedAsAColourMode) {
  ZELOR_REQUIRE_TOOL("convert");
  ScratchDirectory dir;
  const std::string input = dir.File("source.ppm");
  const std::string jpeg = dir.File("cmyk.jpg");
  import_test::WritePixmap(input, import_test::Pattern(8, 8, 3, 1));
  ASSERT_TRUE(import_test::Run("convert " + Quoted(input) + " -colorspace CMYK " + Quoted(jpeg)));
  Image image;
  import_test::FillSentinel(image);
  // The file is whole and only its colour mode is not taken, hence another exception than the
  // FileContentsError of damaged files.
  EXPECT_THROW(ReadJPEG(image, jpeg), Image::InvalidBitmapColorMode);
  EXPECT_TRUE(import_test::IsSentinel(image));
}

// ---- Broken files: a clear error with libjpeg-turbo's message, nothing else ------------

// A small real JPEG (cjpeg, so the test needs it) to break.
Bytes SmallJPEG(int channels, int width, int height, const std::string& options = "") {
  ScratchDirectory dir;
  const std::string input = dir.File(channels == 1 ? "s.pgm" : "s.ppm");
  const std::string jpeg = dir.File("s.jpg");
  import_test::WritePixmap(input, import_test::Pattern(width, height, channels, 9));
  // ASSERT and skip macros need a function returning void, so a failed run shows only as an empty
  // result.
  if (!import_test::Run("cjpeg " + options + " -outfile " + Quoted(jpeg) + " " + Quoted(input))) return {};
  return ReadWholeFile(jpeg);
}

// The offset of the first frame header (SOF0..SOF15 except DHT, JPG and DAC); 0 if none.
size_t FrameHeader(const Bytes& b) {
  // Starts at 2 to pass over the start marker, which also keeps 0 free to mean "none". The bound i
  // + 9 < size ensures that the header bytes up to offset 8, the last one ClaimSize writes, exist.
  for (size_t i = 2; i + 9 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] >= 0xC0 && b[i + 1] <= 0xCF && b[i + 1] != 0xC4 &&
        b[i + 1] != 0xC8 && b[i + 1] != 0xCC)
      return i;
  return 0;
}

// The frame header of `b` made to claim width x height.
void ClaimSize(Bytes& b, unsigned width, unsigned height) {
  // After the marker (2 bytes), the length (2) and the precision (1) come height, then width, high
  // byte first: 8000 = 0x1F40 is written as 1F, 40. The coded data stays as it was, so header and
  // data disagree.
  const size_t sof = FrameHeader(b);
  ASSERT_NE(sof, 0u);
  b[sof + 5] = static_cast<std::uint8_t>(height >> 8);
  b[sof + 6] = static_cast<std::uint8_t>(height);
  b[sof + 7] = static_cast<std::uint8_t>(width >> 8);
  b[sof + 8] = static_cast<std::uint8_t>(width);
}

// The offset just after the start-of-scan segment; 0 if none.
size_t ScanData(const Bytes& b) {
  // The segment length counts its own two bytes but not the marker, hence the extra 2: FF DA 00 0C
  // at i gives i + 14. In a progressive file this is the first of several scans.
  for (size_t i = 2; i + 3 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0xDA) return i + 2 + (b[i + 2] << 8 | b[i + 3]);
  return 0;
}

struct BrokenCase {
  const char* Name;
  std::function<Bytes()> File;
  const char* ReasonPart;  // what the reason must contain
};
void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.Name; }

class JPEGBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(JPEGBroken, IsRefusedWithTheLibraryMessage) {
  // Comes before c.File() is called, because SmallJPEG returns no bytes without cjpeg and the
  // cases cut and patch at offsets inside them.
  ZELOR_REQUIRE_TOOL("cjpeg");
  const BrokenCase& c = GetParam();
  ScratchDirectory dir;
  const std::string path = dir.File("broken.jpg");
  WriteWholeFile(path, c.File());

  Image image;
  import_test::FillSentinel(image);
  try {
    ReadJPEG(image, path);
    // Not fatal, so the sentinel is still checked below. An exception of another type is not
    // caught here and fails the test through GoogleTest.
    ADD_FAILURE() << "the file was accepted";
  } catch (const FileContentsError& e) {
    EXPECT_EQ(e.FileName, path);
    EXPECT_NE(e.Reason.find(c.ReasonPart), std::string::npos) << e.Reason;
    // With start position 0, rfind can match only at the very beginning, which makes this a prefix
    // test. Cases whose ReasonPart is just "JPEG" ask for no more than a refusal with this prefix.
    EXPECT_EQ(e.Reason.rfind("JPEG: ", 0), 0u) << e.Reason;
    EXPECT_EQ(e.ErrorCaption(), "File I/O Error");
  }
  EXPECT_TRUE(import_test::IsSentinel(image));
}

// The claimed sizes select who refuses: 65535 exceeds libjpeg's limit of 65500 per side, while
// 65000 and 8000 are within it, so there the bound on pixels per file size has to answer.
INSTANTIATE_TEST_SUITE_P(
    Files, JPEGBroken,
    ::testing::Values(
        BrokenCase{"Empty", [] { return Bytes{}; }, "empty"},
        BrokenCase{"NotJPEG", [] { return Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}; }, "Not a JPEG file"},
        BrokenCase{"StartMarkerOnly", [] { return Bytes{0xFF, 0xD8}; }, "JPEG"},
        BrokenCase{"CutInTheHeaders",
                   [] { Bytes b = SmallJPEG(3, 32, 32); b.resize(FrameHeader(b) + 6); return b; }, "JPEG"},
        BrokenCase{"CutInTheScan",
                   [] { Bytes b = SmallJPEG(3, 64, 64); b.resize(ScanData(b) + (b.size() - ScanData(b)) / 2); return b; },
                   "Premature end of JPEG file"},
        BrokenCase{"ProgressiveCutAfterTheFirstScan",
                   [] { Bytes b = SmallJPEG(1, 64, 64, "-progressive"); b.resize(ScanData(b) + 20); return b; },
                   "Premature end of JPEG file"},
        BrokenCase{"EndMarkerInsideTheScan",
                   [] {
                     // Coded data writes a literal FF as FF 00, so a bare FF D9 reads as the end
                     // marker and the decoder runs out of data with most blocks still to come.
                     Bytes b = SmallJPEG(3, 64, 64);
                     const size_t at = ScanData(b) + 40;
                     b[at] = 0xFF;
                     b[at + 1] = 0xD9;
                     return b;
                   },
                   "Corrupt JPEG data"},
        BrokenCase{"NoEndMarker",
                   [] { Bytes b = SmallJPEG(1, 16, 16); b.resize(b.size() - 2); return b; },
                   "Premature end of JPEG file"},
        BrokenCase{"UnsupportedPrecision",
                   [] { Bytes b = SmallJPEG(1, 16, 16); b[FrameHeader(b) + 4] = 12; return b; }, "JPEG"},
        BrokenCase{"ZeroWidth",
                   [] { Bytes b = SmallJPEG(1, 16, 16); ClaimSize(b, 0, 16); return b; }, "JPEG"},
        BrokenCase{"BeyondTheLibraryLimit",
                   [] { Bytes b = SmallJPEG(1, 16, 16); ClaimSize(b, 65535, 65535); return b; }, "JPEG"},
        // A header claiming gigapixels in a tiny file is refused before any allocation; under
        // the sanitizers an attempt to allocate them would fail the test.
        BrokenCase{"TinyFileClaimingGigapixels",
                   [] { Bytes b = SmallJPEG(3, 16, 16); ClaimSize(b, 65000, 65000); b.resize(ScanData(b) + 10); return b; },
                   "claims 65000 x 65000 pixels, more than a file of"},
        BrokenCase{"CompleteFileClaimingTooMuch",
                   [] { Bytes b = SmallJPEG(1, 16, 16); ClaimSize(b, 8000, 8000); return b; },
                   "can hold"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The bundled photograph cut at several points, from within its headers to just before its
// end marker: the library pads a short file and only warns, and that warning refuses the file.
class JPEGCutShort : public ::testing::TestWithParam<size_t> {};

TEST_P(JPEGCutShort, IsRefusedAsEndingEarly) {
  const Bytes whole = ReadWholeFile((import_test::SourceRoot() / "samples/hubble_deep_field.jpg").string());
  ASSERT_GT(whole.size(), 100000u);
  // Offsets past 1000 count back from the end.
  const size_t keep = GetParam() <= 1000 ? GetParam() : whole.size() - (GetParam() - 1000);
  ScratchDirectory dir;
  const std::string path = dir.File("cut.jpg");
  WriteWholeFile(path, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep)));
  Image image;
  import_test::FillSentinel(image);
  try {
    ReadJPEG(image, path);
    ADD_FAILURE() << "a file of " << keep << " bytes was accepted";
  } catch (const FileContentsError& e) {
    EXPECT_EQ(e.FileName, path);
    // Compared whole, not searched: the reason must be the same wherever the cut falls, in the
    // tables, in the scan or inside the end marker.
    EXPECT_EQ(e.Reason, "JPEG: Premature end of JPEG file");
  }
  EXPECT_TRUE(import_test::IsSentinel(image));
}

// 2: the start marker only; 20, 300: within the tables; 1002: without its end marker; 1001:
// one byte of the end marker; 1000 + n: n bytes cut from the end, into the scan.
INSTANTIATE_TEST_SUITE_P(Offsets, JPEGCutShort,
                         ::testing::Values(2, 20, 300, 1001, 1002, 1100, 1000 + 100000, 1000 + 400000));

TEST(JPEGImport, MissingFileCannotBeOpened) {
  ScratchDirectory dir;
  Image image;
  // A file that cannot be opened has its own exception, distinct from the one for bad contents.
  EXPECT_THROW(ReadJPEG(image, dir.File("missing.jpg")), Image::UnableToOpenFile);
  EXPECT_TRUE(image.Empty());
}

// The size bound must never refuse a complete file: flat images, the best case of Huffman
// coding, stay below it in every coding mode that reaches such ratios.
TEST(JPEGImport, FlatImagesAtTheBestHuffmanCompressionLoad) {
  ZELOR_REQUIRE_TOOL("cjpeg");
  for (const char* options : {"-optimize", "-progressive", "-progressive -optimize", "-progressive -arithmetic"})
    for (int channels : {1, 3}) {
      SCOPED_TRACE(std::string(options) + (channels == 1 ? " gray" : " colour"));
      ScratchDirectory dir;
      const std::string input = dir.File(channels == 1 ? "flat.pgm" : "flat.ppm");
      const std::string jpeg = dir.File("flat.jpg");
      Pixmap flat{1024, 1024, channels, {}};
      flat.Samples.assign(static_cast<size_t>(1024) * 1024 * channels, 77);
      import_test::WritePixmap(input, flat);
      ASSERT_TRUE(import_test::Run(std::string("cjpeg ") + options + " -outfile " + Quoted(jpeg) + " " + Quoted(input)));
      const Bytes file = ReadWholeFile(jpeg);
      // Asserted apart from the read, so that a bound set too low shows up with the file size that
      // broke it: it must allow at least 1,048,576 pixels.
      ASSERT_LE(1024u * 1024u, MostJPEGPixels(file.size())) << file.size() << " bytes";
      Image image;
      ReadJPEG(image, jpeg);
      // A flat image survives the lossy coding exactly, so one sample is enough: 77 * 257 = 19789,
      // in the gray channel or in red.
      EXPECT_EQ(image.Data[0][12345], 77 * 257);
    }
}

// ---- Inputs the fuzzer found or started from ---------------------------------------------

TEST(JPEGImport, FuzzInputsGiveAnImageOrAnImageException) {
  const auto root = import_test::SourceRoot();
  std::vector<std::filesystem::path> inputs = import_test::FilesIn(root / "fuzz/corpus/JPEGFuzz");
  for (const auto& p : import_test::FilesIn(root / "tests/files/import-regressions/JPEGFuzz")) inputs.push_back(p);
  // FilesIn gives an empty list for a missing directory, and without this check the loop would
  // pass having read nothing.
  ASSERT_FALSE(inputs.empty()) << "no seeds under " << root;
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.string());
    // Made anew for each input, so that Empty() below speaks of this read alone: pixels after
    // success, none after an exception.
    Image image;
    try {
      ReadJPEG(image, input.string());
      EXPECT_FALSE(image.Empty());
    } catch (const PixelData<unsigned short>::Exception&) {
      EXPECT_TRUE(image.Empty());
    }
  }
}

}  // namespace
