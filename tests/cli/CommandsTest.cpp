// The commands beside denoise, run as a process: convert, info, stats, params, kernel,
// --version and --help, and the progress bar.

#include <gtest/gtest.h>

#include <sstream>

#include "engine/Statistics.h"
#include "files/BitmapImport.h"
#include "files/ParametersFile.h"
#include "shell/core/Version.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/support/SyntheticSky.h"

namespace cli_test {
namespace {

// The tests start the built tool as a child process and hold its exit code, stdout, stderr and
// written files against either literal text or a result computed in the test process with the file
// and engine code. The second kind shows that the tool agrees with that code; the literal texts
// and the hand-computed statistics pin the values themselves. Several literals are compared as
// whole outputs, so a change of spacing, order or digits in the tool needs the same change here.
// Files are kept in a scratch directory that a test makes for itself, and only the sample JPEG is
// taken from the source tree.
const std::string sampleJPEG = std::string(ZELOR_SOURCE_DIR) + "/samples/hubble_deep_field.jpg";

// A 24-bit Windows bitmap of 3 x 2 pixels, bottom-up, rows padded to 4 bytes.
std::vector<unsigned char> SmallBitmap() {
  // The sizes depend on each other: 54, where the pixels start, is 14 bytes of file header plus 40
  // of info header, and the file size 78 adds the 24 bytes of pixels, two rows of 12. Another
  // width, height or depth has to be carried into all of them by hand.
  std::vector<unsigned char> bmp = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                                    40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,
                                    24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int row = 0; row < 2; ++row) {
    for (int x = 0; x < 3; ++x) {  // blue, green, red
      // The channels keep to separate ranges, blue 0 to 21, green 100 to 102 and red 245 to 250,
      // so exchanged channels would change the samples. For x = 2 in row 1, the upper row of the
      // picture, the three bytes are 21, 102 and 245.
      bmp.push_back(static_cast<unsigned char>(10 * x + row));
      bmp.push_back(static_cast<unsigned char>(100 + x));
      bmp.push_back(static_cast<unsigned char>(250 - x - 3 * row));
    }
    // Three pixels take 9 bytes, so 3 zero bytes bring the row to 12, a multiple of 4.
    bmp.insert(bmp.end(), 3, 0);
  }
  return bmp;
}

TEST(ConvertTest, WritesTheSamplesReadWithoutFiltering) {
  ScratchDirectory dir;
  // A JPEG becomes a 16-bit TIFF holding exactly the samples the open command reads.
  const std::string jpegOut = dir.File("hubble.tif");
  CliResult run = RunCli({"convert", sampleJPEG, "-o", jpegOut, "--bits", "16"});
  // ASSERT rather than EXPECT, because the rest of the test reads the file this run should have
  // written; the tool's stderr becomes the failure message.
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, "");
  Image jpeg;
  ReadJPEG(jpeg, sampleJPEG);
  auto converted = ReadBack(jpegOut);
  EXPECT_EQ(converted->Pixels.BitsPerSample, 16);
  EXPECT_TRUE(SameSamples(jpeg, converted->Pixels));
  EXPECT_EQ(converted->TIFF.SoftwareDescription, ApplicationTitle());
  EXPECT_FALSE(converted->TIFF.LZWCompression);

  // A bitmap, its extension in capitals, with LZW and planar RGB.
  WriteWholeFile(dir.File("small.BMP"), SmallBitmap());
  run = RunCli({"convert", dir.File("small.BMP"), "-o", dir.File("small.tiff"), "--lzw", "--planar"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  Image bitmap;
  ReadBitmap(bitmap, dir.File("small.BMP"));
  converted = ReadBack(dir.File("small.tiff"));
  // The bitmap is held in 16-bit samples here, but the run without --bits stored 8. The last
  // argument therefore takes each expected sample through the 16-to-8 and 8-to-16 tables before
  // comparing.
  EXPECT_TRUE(SameSamples(bitmap, converted->Pixels, true));
  EXPECT_EQ(converted->Pixels.BitsPerSample, 8);
  EXPECT_TRUE(converted->TIFF.LZWCompression);
  EXPECT_TRUE(converted->TIFF.PlanarOrganization);
}

// A 4 x 3 RGB 16-bit TIFF with every text and an IPTC record holding a list, a line break,
// bytes that are not UTF-8 and a dataset without a name.
void WriteDescribedTIFF(const std::string& path) {
  Image image;
  MakeNoisyStarField(image, 4, 3, 3);
  Options options;
  options.SixteenBitsPerChannel = true;
  options.MetricResolution = true;
  options.XResolution = 118.5f;
  // 118.5 is exact in single precision and 0.1 is not, so the pair shows how many digits the JSON
  // gives: 0.1f comes out as 0.100000001.
  options.YResolution = 0.1f;
  options.SoftwareDescription = "Writer \"quoted\"";
  options.ImageDescription = "Line one\rLine two";
  options.ImageCopyright = "\xC2\xA9 2024";
  IPTCPhotoInfo iptc;
  iptc.AddValue(IPTCPhotoInfo::DescriptionByName("Caption"), "M 42\rOrion");
  iptc.AddValue(IPTCPhotoInfo::DescriptionByName("Keywords"), "nebula");
  iptc.AddValue(IPTCPhotoInfo::DescriptionByName("Keywords"), "Orion");
  // The literal is split because "a" is a hexadecimal digit: written in one piece, the escape
  // would run on into it and no longer be the single byte E9.
  iptc.AddValue(IPTCPhotoInfo::DescriptionByName("City"), "Montr\xE9" "al");
  iptc.AddValue(IPTCPhotoInfo::DescriptionByDataSet(200), "x");
  WriteTIFF(image, path, &options, &iptc);
}

TEST(InfoTest, JsonNamesEveryFieldAndItem) {
  ScratchDirectory dir;
  const std::string file = dir.File("described.tif");
  WriteDescribedTIFF(file);
  const CliResult run = RunCli({"info", file, "--json"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, R"({
  "width": 4,
  "height": 3,
  "channels": 3,
  "bitsPerSample": 16,
  "tiff": {
    "SixteenBitsPerChannel": true,
    "LZWCompression": false,
    "PlanarOrganization": false,
    "MetricResolution": true,
    "XResolution": 118.5,
    "YResolution": 0.100000001,
    "SoftwareDescription": "Writer \"quoted\"",
    "ImageDescription": "Line one\rLine two",
    "ImageCopyright": "© 2024"
  },
  "iptc": {
    "dataset:0": "\u0000\u0004",
    "Keywords": "nebula;Orion",
    "City": "Montr\u00e9al",
    "Caption": "M 42\rOrion",
    "dataset:200": "x"
  }
}
)");
  EXPECT_EQ(run.Err, "");
}

TEST(InfoTest, TableOfABitmap) {
  ScratchDirectory dir;
  WriteWholeFile(dir.File("small.bmp"), SmallBitmap());
  const CliResult run = RunCli({"info", dir.File("small.bmp")});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  // One search string for four lines, so they must follow each other directly and in this order.
  EXPECT_NE(run.Out.find("Width: 3\nHeight: 2\nChannels: 3\nBits per sample: 8\n"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("  LZWCompression: false\n"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("IPTC: none\n"), std::string::npos) << run.Out;
}

// Two channels of four samples with known statistics: all 32768, and 0, 0, 65535, 65535.
void WriteKnownStatistics(const std::string& path, int channels) {
  Image image;
  image.Allocate(2, 2, channels);
  // A file of one channel holds only the constant 32768. With three channels the second and third
  // are alike, which is why the JSON test expects the same figures twice.
  for (int c = 0; c < channels; ++c)
    for (int i = 0; i < 4; ++i)
      image.Data[c][i] = c == 0 ? 32768 : (i < 2 ? 0 : 65535);
  Options options;
  options.SixteenBitsPerChannel = true;
  WriteTIFF(image, path, &options, nullptr);
}

TEST(StatsTest, JsonHoldsTheStoredFractions) {
  ScratchDirectory dir;
  WriteKnownStatistics(dir.File("known.tif"), 3);
  const CliResult run = RunCli({"stats", dir.File("known.tif"), "--json"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  // 32767.5 / 65536 and sqrt(4 x 32767.5^2 / 3) / 65536 in single precision, 9 digits.
  const std::string extremes =
      R"({"Mean": 0.499992371, "Median": 0, "StdDev": 0.577341437, "AvgDev": 0.499992371, "ShadowsLimit": 0, "HighlightsLimit": 1})";
  // The fractions are taken of 65536, so the constant channel has 32768 / 65536 = 0.5. The
  // highlights limit lies one above the largest sample: 32769 / 65536 = 0.500015259, and 65536 /
  // 65536 = 1 for the other channels. Their median is 0, the lower of the two middle samples, not
  // the average of both.
  EXPECT_EQ(
      run.Out,
      "{\"channels\": [\n"
      R"(  {"Mean": 0.5, "Median": 0.5, "StdDev": 0, "AvgDev": 0, "ShadowsLimit": 0.5, "HighlightsLimit": 0.500015259},)"
      "\n  " +
          extremes + ",\n  " + extremes + "\n], \"noise\": [0, 0, 0]}\n");
}

TEST(StatsTest, NoiseIsTheEstimatedBackgroundDeviationOfEachChannel) {
  ScratchDirectory dir;
  SkyOptions sky;
  sky.Width = 300;
  sky.Height = 200;
  sky.Channels = 3;
  sky.ReadNoise = 400;
  sky.StarsPerClass = 10;
  SkyTruth truth;
  MakeSkyTruth(sky, truth);
  Image image;
  MakeNoisySky(truth, image);
  Options options;
  options.SixteenBitsPerChannel = true;
  WriteTIFF(image, dir.File("noisy.tif"), &options, nullptr);
  const CliResult run = RunCli({"stats", dir.File("noisy.tif"), "--json"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const size_t at = run.Out.find("\"noise\": [");
  ASSERT_NE(at, std::string::npos) << run.Out;
  // The search text is 10 characters long, so the stream starts at the first figure. Each pass of
  // the loop reads a number and the comma or bracket after it; a missing number leaves 0, which
  // fails the comparison.
  std::istringstream values(run.Out.substr(at + 10));
  for (int c = 0; c < 3; ++c) {
    double noise = 0;
    char separator = 0;
    values >> noise >> separator;
    // The JSON figure is a fraction of 65536, so a read noise of 400 should appear as about
    // 0.0061. The tolerance of 16 is 4 percent of it.
    EXPECT_NEAR(noise * 65536, 400, 16) << run.Out;
  }
  const CliResult table = RunCli({"stats", dir.File("noisy.tif")});
  EXPECT_NE(table.Out.find("\nNoise (sigma)"), std::string::npos) << table.Out;
}

// The first figure of the "noise" array of `stats --json`.
double JsonNoise(const std::string& out) {
  const size_t at = out.find("\"noise\": [");
  // std::stod stops at the comma or bracket after the figure. A missing array gives -1, which no
  // deviation can be.
  return at == std::string::npos ? -1.0 : std::stod(out.substr(at + 10));
}

// After smoothing, the noise that stats and --verbose report falls as the true background
// noise does (the deviation from the noiseless sky), not as its pixel-to-pixel part.
TEST(StatsTest, NoiseFallsAfterSmoothingAsTheTrueBackgroundNoiseDoes) {
  ScratchDirectory dir;
  SkyOptions sky;
  sky.Width = 320;
  sky.Height = 256;
  sky.ReadNoise = 30;
  sky.Gradient = 2000;
  sky.StarsPerClass = 10;
  SkyTruth truth;
  MakeSkyTruth(sky, truth);
  Image image;
  MakeNoisySky(truth, image);
  Options options;
  options.SixteenBitsPerChannel = true;
  const std::string input = dir.File("sky.tif"), output = dir.File("smooth.tif");
  WriteTIFF(image, input, &options, nullptr);
  // Both strengths write the same output file, so the second run depends on --overwrite; the input
  // is written once and stays as it was.
  for (const char* strength : {"3", "8"}) {
    const CliResult run =
        RunCli({"--verbose", "denoise", input, "-o", output, "--auto", "--strength", strength,
                "--overwrite"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::vector<uint8_t> background = SkyBackground(truth, 16, 10);
    // How many times smaller the deviation from the noiseless sky has become, measured over the
    // background pixels of channel 0 only. A deviation of 30 that drops to 10 is a fall of 3.
    const double trueFall = DeviationFromTruth(image, truth, background, 0) /
                            DeviationFromTruth(ReadBack(output)->Pixels, truth, background, 0);
    const CliResult before = RunCli({"stats", input, "--json"});
    const CliResult after = RunCli({"stats", output, "--json"});
    ASSERT_EQ(before.ExitCode, 0) << before.Err;
    ASSERT_EQ(after.ExitCode, 0) << after.Err;
    // Compares two falls, not two noise levels, so a constant factor in the estimate would cancel
    // out. A reported fall of 3 passes against a true fall of 2.8 (1.07) and fails against 2.7
    // (1.11).
    EXPECT_NEAR(JsonNoise(before.Out) / JsonNoise(after.Out) / trueFall, 1.0, 0.10)
        << "strength " << strength << ": true fall " << trueFall << "\n" << before.Out << after.Out;
    // --verbose: "<input>: background noise 30.12 -> 10.05 (16-bit samples)".
    const std::string marker = input + ": background noise ";
    const size_t at = run.Err.find(marker);
    ASSERT_NE(at, std::string::npos) << run.Err;
    std::istringstream line(run.Err.substr(at + marker.size()));
    double from = 0, to = 0;
    std::string arrow;
    // Extraction splits at blanks, so the arrow arrives as a word of its own, and the text after
    // the second number is left unread.
    line >> from >> arrow >> to;
    EXPECT_EQ(arrow, "->") << run.Err;
    EXPECT_NEAR(from / to / trueFall, 1.0, 0.10) << run.Err;
    // The message is in 16-bit samples and the JSON in fractions, hence the factor. With two
    // decimals printed, rounding moves the figure by at most 0.005, within the tolerance.
    EXPECT_NEAR(from, JsonNoise(before.Out) * 65536, 0.01) << run.Err;
  }
}

TEST(StatsTest, TableShowsTheThreeScales) {
  ScratchDirectory dir;
  WriteKnownStatistics(dir.File("gray.tif"), 1);
  const CliResult run = RunCli({"stats", dir.File("gray.tif")});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  // The means are scaled by the largest sample value, not by the 65536 behind the fraction: 0.5 x
  // 255 = 127.5 and 0.5 x 65535 = 32767.5, although each stored sample is 32768. The limits are
  // printed as whole numbers.
  EXPECT_EQ(run.Out,
            "Normalized                   Gray\n"
            "Mean                      0.50000\n"
            "Median                    0.50000\n"
            "Standard Deviation        0.00000\n"
            "Average Deviation         0.00000\n"
            "Shadows limit             0.50000\n"
            "Highlights limit          0.50002\n"
            "Noise (sigma)             0.00000\n"
            "\n"
            "8 bits                       Gray\n"
            "Mean                      127.500\n"
            "Median                    127.500\n"
            "Standard Deviation          0.000\n"
            "Average Deviation           0.000\n"
            "Shadows limit                 128\n"
            "Highlights limit              128\n"
            "Noise (sigma)               0.000\n"
            "\n"
            "16 bits                      Gray\n"
            "Mean                     32767.50\n"
            "Median                   32767.50\n"
            "Standard Deviation           0.00\n"
            "Average Deviation            0.00\n"
            "Shadows limit               32768\n"
            "Highlights limit            32769\n"
            "Noise (sigma)                0.00\n");
}

TEST(ParamsTest, PrintsTheDefaultsAFileAndTheOptionsApplied) {
  ScratchDirectory dir;
  CliResult run = RunCli({"params"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out,
            "FilterRadius                    1.5\n"
            "FilterOrder                     1\n"
            "KernelCutoff                    0.001\n"
            "Iterations                      1\n"
            "EnableEdgesProtectionDark       true\n"
            "EdgesProtectionDarkThreshold    0.25\n"
            "EdgesProtectionDarkAmount       0.5\n"
            "EnableEdgesProtectionBright     true\n"
            "EdgesProtectionBrightThreshold  0.25\n"
            "EdgesProtectionBrightAmount     0.5\n"
            "UniformMask                     0.8\n"
            "EnableImageMasks                false\n"
            "ShadowsClip                     0\n"
            "HighlightsClip                  0.75\n"
            "MidtonesBalance                 0.5\n");

  ProcessingParameters stored;
  stored.FilterRadius = 0.1f;
  stored.EnableImageMasks = true;
  WriteParametersFile(dir.File("stored.ZELOR-p"), stored);
  run = RunCli({"params", dir.File("stored.ZELOR-p"), "--iterations", "4", "--no-image-masks"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(run.Out.find("FilterRadius                    0.1\n"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("Iterations                      4\n"), std::string::npos) << run.Out;
  // False is also the default, so this shows the option winning over the stored true only together
  // with the FilterRadius of 0.1 above, which proves that the file was read.
  EXPECT_NE(run.Out.find("EnableImageMasks                false\n"), std::string::npos) << run.Out;
}

TEST(ParamsTest, WritesAFileTheApplicationReads) {
  ScratchDirectory dir;
  const std::string file = dir.File("new.ZELOR-p");
  ASSERT_EQ(RunCli({"params", "--write", file, "--midtones", "0.999"}).ExitCode, 0);
  const std::vector<unsigned char> bytes = ReadWholeFile(file);
  ASSERT_EQ(bytes.size(), 324u);
  ProcessingParameters expected;
  expected.MidtonesBalance = 0.999f;
  const auto encoded = EncodeParametersFile(expected);
  // Compares the whole file byte for byte with the encoding made in this process, so a change in
  // any field or in the padding shows, not just in the midtones.
  EXPECT_EQ(bytes, std::vector<unsigned char>(encoded.begin(), encoded.end()));

  // An existing file is replaced only with --overwrite.
  CliResult run = RunCli({"params", "--write", file, "--midtones", "0.25"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("Output file exists"), std::string::npos) << run.Err;
  EXPECT_EQ(ReadWholeFile(file), bytes);
  // The same file is input and output, so it has to be read before it is replaced. The midtones of
  // 0.999, not given again on this command line, survive only in that case.
  run = RunCli({"params", file, "--write", file, "--overwrite", "--order", "2"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  expected.FilterOrder = 2.0f;
  EXPECT_EQ(ReadParametersFile(file).FilterOrder, 2.0f);
  EXPECT_EQ(ReadParametersFile(file).MidtonesBalance, 0.999f);
  // The search for ".zelor-" is case-sensitive, so new.ZELOR-p itself is not counted as a
  // temporary file.
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
}

// The strings go to the command line and the floats to FilterKernel::Build, so both must state the
// same values. A null string leaves its option out, and the float must then be the tool's own
// default: 1.5 for the radius, 1 for the order.
struct KernelCase {
  const char* Radius;
  const char* Order;
  float R, K;
};

class KernelTest : public ::testing::TestWithParam<KernelCase> {};

TEST_P(KernelTest, PrintsTheSizeAndTheCentreRow) {
  const KernelCase& c = GetParam();
  std::vector<std::string> args = {"kernel"};
  if (c.Radius) args.insert(args.end(), {"--radius", c.Radius});
  if (c.Order) args.insert(args.end(), {"--order", c.Order});
  const CliResult run = RunCli(args);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  FilterKernel kernel;
  // No case passes a cutoff to the tool, so this value has to equal the default KernelCutoff that
  // params prints.
  kernel.Build(c.R, c.K, 0.001f);
  std::string row;
  // std::to_string gives six decimals, and the tool must print its row in the same form, with
  // single blanks between the figures and none at the end.
  for (int x = 0; x < kernel.Size; ++x) row += (x ? " " : "") + std::to_string(kernel.At(kernel.Half(), x));
  const std::string n = std::to_string(kernel.Size);
  EXPECT_EQ(run.Out, "Matrix size: " + n + ", " + std::to_string(kernel.Size * kernel.Size) + " elements\n" + row + "\n");
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelTest,
                         ::testing::Values(KernelCase{nullptr, nullptr, 1.5f, 1.0f}, KernelCase{"0.1", "0.15", 0.1f, 0.15f},
                                           KernelCase{"10", "3", 10.0f, 3.0f}, KernelCase{"2.5", nullptr, 2.5f, 1.0f}));

TEST(VersionTest, PrintsTheApplicationTitle) {
  const CliResult run = RunCli({"--version"});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Out, ApplicationTitle() + "\n");
  // rfind with position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(ApplicationTitle().rfind("Kestrova ZELOR ", 0), 0u);
}

class HelpTest : public ::testing::TestWithParam<const char*> {};

TEST_P(HelpTest, EveryCommandHasHelp) {
  std::vector<std::string> args;
  // A parameter without characters adds no command, so --help is then asked of the program itself.
  if (*GetParam()) args.push_back(GetParam());
  args.push_back("--help");
  const CliResult run = RunCli(args);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_NE(run.Out.find("Usage: "), std::string::npos) << run.Out;
}

INSTANTIATE_TEST_SUITE_P(Commands, HelpTest,
                         ::testing::Values("", "denoise", "convert", "stats", "info", "params", "kernel"));

// Wherever the help names FITS inputs it names the compressed forms too: in the commands'
// summaries (the main help lists them) and in their input arguments.
TEST(HelpTextTest, NamesTheCompressedFITSInputs) {
  // Works on a single line, so a help entry wrapped over two lines would fail even if it named
  // every form.
  auto namesThemAll = [](const std::string& line) {
    for (const char* name : {".fits.gz", ".fit.gz", ".fts.gz", ".fz"})
      if (line.find(name) == std::string::npos) return false;
    return true;
  };
  std::istringstream main(RunCli({"--help"}).Out);
  int summaries = 0;
  for (std::string line; std::getline(main, line);)
    if (line.find("FITS") != std::string::npos) {
      ++summaries;
      EXPECT_TRUE(namesThemAll(line)) << line;
    }
  // Without the count the loop would also pass if no line mentioned FITS. A further command whose
  // summary names FITS has to raise it.
  EXPECT_EQ(summaries, 3);  // denoise, convert, info
  for (const char* command : {"denoise", "convert", "stats", "info"}) {
    const CliResult run = RunCli({command, "--help"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    std::istringstream help(run.Out);
    bool input = false;
    for (std::string line; std::getline(help, line);)
      if (line.rfind("  INPUT ", 0) == 0 || line.rfind("  FILE ", 0) == 0) {
        input = true;
        EXPECT_TRUE(namesThemAll(line)) << command << ": " << line;
      }
    EXPECT_TRUE(input) << run.Out;
  }
}

// The outputs' help names the compressed FITS names too, and --format its compressed forms.
TEST(HelpTextTest, NamesTheCompressedFITSOutputs) {
  for (const char* command : {"denoise", "convert"}) {
    const CliResult run = RunCli({command, "--help"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    std::istringstream help(run.Out);
    int outputs = 0;
    for (std::string line; std::getline(help, line);) {
      if (line.rfind("  -o,--output ", 0) != 0 && line.rfind("  --format ", 0) != 0) continue;
      ++outputs;
      const bool format = line.rfind("  --format ", 0) == 0;
      // Both branches spell out the vector type because the conditional operator needs a common
      // type, which bare braces lack. The --format values are matched without the leading dot of
      // the file extensions.
      for (const char* name : format ? std::vector<const char*>{"fits.gz", "fz"}
                                     : std::vector<const char*>{".fits.gz", ".fit.gz", ".fts.gz", ".fz"})
        EXPECT_NE(line.find(name), std::string::npos) << command << ": " << line;
    }
    EXPECT_EQ(outputs, std::string(command) == "denoise" ? 2 : 1) << run.Out;
  }
}

// The progress bar goes to stderr only when it is a terminal, and --quiet silences it.
TEST(ProgressBarTest, IsDrawnOnATerminalUnlessQuiet) {
  ScratchDirectory dir;
  const std::string input = dir.File("in.tif");
  WriteStarField(input, 64, 64, 3, 16);
  // Uses CliProcess directly for its flag that makes stderr a pseudo-terminal. Each of the three
  // runs has its own output name, since none passes --overwrite.
  CliResult run = CliProcess({"denoise", input, "-o", dir.File("a.tif")}, true).Finish();
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(run.Err.find("Loading Chunky TIFF file ["), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("Performing convolution ["), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("100%"), std::string::npos) << run.Err;
  // 64 x 64 pixels x 3 channels = 12288. This summary goes to stdout, apart from the bar.
  EXPECT_NE(run.Out.find("Processed 12288 samples"), std::string::npos);

  run = CliProcess({"denoise", input, "-o", dir.File("b.tif"), "--quiet"}, true).Finish();
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
  run = RunCli({"denoise", input, "-o", dir.File("c.tif")});  // stderr a pipe
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
}

}  // namespace
}  // namespace cli_test
