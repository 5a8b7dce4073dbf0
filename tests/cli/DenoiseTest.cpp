// zelor-cli denoise, run as a process: its result equals the engine's sample for sample,
// parameters come from files and options alike, and several inputs are worked one by one.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "engine/AutoParameters.h"
#include "files/ParametersFile.h"
#include "shell/core/Version.h"
#include "tests/cli/CliTestSupport.h"

namespace cli_test {
namespace {

// Runs the tool on generated star fields in a scratch folder that each test makes for itself, then
// judges the files it wrote. The usual reference is EngineResult, computed from the same input
// file with a ProcessingParameters record that spells out in code what the command-line options
// mean, so options and record must be changed together. Runs that should agree with each other are
// compared byte for byte, runs against the engine sample by sample. The table of cases drives the
// single-file test; the tests after it cover parameter files, automatic parameters, batches and
// output folders. The last one leaves the engine aside and checks the TIFF options and IPTC data
// carried to the output.
struct DenoiseCase {
  const char* Name;
  int Channels;
  int Bits;                        // of the input file
  std::vector<std::string> Args;   // parameter and output options
  ProcessingParameters Expected;   // what the options stand for
  int OutputBits;                  // depth the output must have
  const char* Warning = nullptr;   // expected on stderr
  BorderMode Border = BorderMode::Zero;
};

// GoogleTest finds this operator when it prints a parameter; without it a failing case would be
// shown as the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const DenoiseCase& c) { return out << c.Name; }

// Starts from a default record, so a field the change does not touch keeps the default the tool is
// expected to use. The argument is a plain function pointer, so only lambdas without captures can
// be passed.
ProcessingParameters With(void (*change)(ProcessingParameters&)) {
  ProcessingParameters p;
  change(p);
  return p;
}

// An empty Expected stands for the default parameters. Rows that stop after OutputBits expect no
// warning and zero borders, from the member initializers of DenoiseCase.
const DenoiseCase denoiseCases[] = {
    {"DefaultsRgb16", 3, 16, {}, {}, 16},
    {"DefaultsGray8", 1, 8, {}, {}, 8},
    {"Gray16ToEightBits", 1, 16, {"--bits", "8"}, {}, 8},
    {"Rgb8ToSixteenBits", 3, 8, {"--bits", "16"}, {}, 16},
    {"FilterAndEdgeOptions",
     3,
     16,
     {"--radius", "2.5", "--order", "2", "--iterations", "2", "--no-dark", "--dark-threshold",
      "0.1", "--bright-amount", "0.8", "--uniform-mask", "0.5"},
     With([](ProcessingParameters& p) {
       p.FilterRadius = 2.5f;
       p.FilterOrder = 2.0f;
       p.Iterations = 2;
       p.EnableEdgesProtectionDark = false;
       // The threshold is expected in the record even though --no-dark switches the dark
       // protection off: one option does not cancel the other.
       p.EdgesProtectionDarkThreshold = 0.1f;
       p.EdgesProtectionBrightAmount = 0.8f;
       p.UniformMask = 0.5f;
     }),
     16},
    {"ImageMasks",
     3,
     16,
     {"--image-masks", "--shadows-clip", "0.01", "--highlights-clip", "0.9", "--midtones", "0.3",
      "--no-bright"},
     With([](ProcessingParameters& p) {
       p.EnableImageMasks = true;
       p.ShadowsClip = 0.01f;
       p.HighlightsClip = 0.9f;
       p.MidtonesBalance = 0.3f;
       p.EnableEdgesProtectionBright = false;
     }),
     16},
    // Clips the levels check refuses: a warning, and the file is filtered with shadows clip 0.
    {"BadClippingFallsBackToZeroShadows",
     1,
     16,
     {"--image-masks", "--shadows-clip", "0.6", "--highlights-clip", "0.9"},
     With([](ProcessingParameters& p) {
       p.EnableImageMasks = true;
       // The record keeps the refused 0.6 rather than the fallback 0, so the engine is handed the
       // same clips as the tool and has to arrive at the same result from them.
       p.ShadowsClip = 0.6f;
       p.HighlightsClip = 0.9f;
     }),
     16,
     "warning: "},
    {"OneThread", 3, 16, {"--threads", "1"}, {}, 16},
    {"ZeroBorderIsTheDefault", 1, 16, {"--border", "zero"}, {}, 16},
    {"MirrorBorder",
     3,
     16,
     {"--border", "mirror", "--radius", "2"},
     With([](ProcessingParameters& p) { p.FilterRadius = 2; }),
     16,
     nullptr,
     BorderMode::Mirror},
};

class DenoiseResultTest : public ::testing::TestWithParam<DenoiseCase> {};

// Runs one row of the table: the row's options are appended after the input and output names, and
// the output file, stdout, stderr and the folder are then checked in turn. The sample count in the
// result line is width times height times channels, so 61 x 47 gives 2867 for a gray case and 8601
// for an RGB one.
TEST_P(DenoiseResultTest, EqualsTheEngineSampleForSample) {
  const DenoiseCase& c = GetParam();
  ScratchDirectory dir;
  const std::string input = dir.File("in.tif"), output = dir.File("out.tif");
  WriteStarField(input, 61, 47, c.Channels, c.Bits);

  std::vector<std::string> args = {"denoise", input, "-o", output};
  args.insert(args.end(), c.Args.begin(), c.Args.end());
  const CliResult run = RunCli(args);
  // Stops the test on failure, since the steps below read an output file that a failed run need
  // not have written.
  ASSERT_EQ(run.ExitCode, 0) << run.Err;

  const auto expected = EngineResult(input, c.Expected, c.Border);
  const auto written = ReadBack(output);
  EXPECT_EQ(written->Pixels.BitsPerSample, c.OutputBits);
  // The last argument follows the depth of the output, not of the input: it is true for
  // Gray16ToEightBits and false for Rgb8ToSixteenBits.
  EXPECT_TRUE(SameSamples(*expected, written->Pixels, c.OutputBits == 8));
  // The one result line: the Processed text of the run.
  EXPECT_EQ(run.Out.rfind("Processed " + std::to_string(61 * 47 * c.Channels) + " samples in 00h00m", 0), 0u)
      << run.Out;
  // The check above anchors its text at position 0; a single newline in the whole output makes
  // that line the only one.
  EXPECT_EQ(std::count(run.Out.begin(), run.Out.end(), '\n'), 1) << run.Out;
  if (c.Warning) {
    EXPECT_NE(run.Err.find(c.Warning), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("Bad auto levels clipping values"), std::string::npos) << run.Err;
  } else {
    // Without an expected warning stderr must be completely empty, so a new message printed in
    // ordinary runs would fail these cases.
    EXPECT_EQ(run.Err, "");
  }
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
}

// The case name becomes part of the test name, so each must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DenoiseResultTest, ::testing::ValuesIn(denoiseCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The options of one record, and the record itself in a parameters file.
const std::vector<std::string> recordOptions = {"--radius", "3",   "--order",           "1.5",  "--iterations", "2",
                                                "--no-dark", "--bright-threshold", "0.4", "--image-masks", "--highlights-clip",
                                                "0.8",       "--midtones",         "0.6"};
// Must state the same settings as recordOptions, value for value. A field with no option there,
// such as ShadowsClip, stays at its default in both.
ProcessingParameters Record() {
  return With([](ProcessingParameters& p) {
    p.FilterRadius = 3.0f;
    p.FilterOrder = 1.5f;
    p.Iterations = 2;
    p.EnableEdgesProtectionDark = false;
    p.EdgesProtectionBrightThreshold = 0.4f;
    p.EnableImageMasks = true;
    p.HighlightsClip = 0.8f;
    p.MidtonesBalance = 0.6f;
  });
}

// Links three routes to one result: the parameters file written by the tool against the encoder's
// bytes, a run by options against a run by --params, and finally the engine.
TEST(DenoiseParametersTest, FileAndOptionsAgree) {
  ScratchDirectory dir;
  const std::string input = dir.File("in.tif"), params = dir.File("record.ZELOR-p");
  WriteStarField(input, 40, 30, 3, 16);

  // The tool writes exactly the bytes of the record's parameters file.
  std::vector<std::string> write = {"params", "--write", params};
  write.insert(write.end(), recordOptions.begin(), recordOptions.end());
  const CliResult written = RunCli(write);
  ASSERT_EQ(written.ExitCode, 0) << written.Err;
  const auto encoded = EncodeParametersFile(Record());
  EXPECT_EQ(ReadWholeFile(params), std::vector<unsigned char>(encoded.begin(), encoded.end()));

  std::vector<std::string> byOptions = {"denoise", input, "-o", dir.File("options.tif")};
  byOptions.insert(byOptions.end(), recordOptions.begin(), recordOptions.end());
  ASSERT_EQ(RunCli(byOptions).ExitCode, 0);
  ASSERT_EQ(RunCli({"denoise", input, "-o", dir.File("file.tif"), "--params", params}).ExitCode, 0);
  const auto fromOptions = ReadWholeFile(dir.File("options.tif"));
  // Two empty files would compare equal, so this keeps the next check from passing on nothing.
  EXPECT_FALSE(fromOptions.empty());
  // Whole files are compared, tags included, so nothing in an output may depend on its own name or
  // on how the parameters were given.
  EXPECT_EQ(ReadWholeFile(dir.File("file.tif")), fromOptions);
  // One output is enough here, as the other has just been compared with it byte for byte.
  EXPECT_TRUE(SameSamples(*EngineResult(input, Record()), ReadBack(dir.File("file.tif"))->Pixels));
}

TEST(DenoiseParametersTest, OptionsOverrideTheFileAndTheLaterOptionWins) {
  ScratchDirectory dir;
  const std::string input = dir.File("in.tif"), params = dir.File("record.ZELOR-p");
  WriteStarField(input, 40, 30, 1, 16);
  WriteParametersFile(params, Record());

  // Begins with the file's record and changes just what the options override, so order 1.5, two
  // iterations and the other saved values must still come from the file.
  ProcessingParameters expected = Record();
  // Three radii compete: 2 before --params, 3 in the file and 1.25 at the end. The last one must
  // win.
  expected.FilterRadius = 1.25f;
  // The file has this off and --no-dark repeats it, but the later --dark turns it on. The image
  // masks go the opposite way, on in the file and off by the last option.
  expected.EnableEdgesProtectionDark = true;
  expected.EnableImageMasks = false;
  const CliResult run = RunCli({"denoise", input, "-o", dir.File("out.tif"), "--radius", "2", "--params", params,
                                "--radius", "1.25", "--no-dark", "--dark", "--image-masks", "--no-image-masks"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_TRUE(SameSamples(*EngineResult(input, expected), ReadBack(dir.File("out.tif"))->Pixels));
}

// --auto picks ordinary parameters and mirrored borders: --verbose prints them as options,
// which give the very same output without --auto, and those options saved by params (the
// border mode is no parameter) give it through --params and --border mirror.
TEST(DenoiseAutoTest, PrintsOptionsThatReproduceTheRun) {
  ScratchDirectory dir;
  const std::string input = dir.File("in.tif"), params = dir.File("auto.ZELOR-p");
  WriteStarField(input, 64, 48, 3, 16);
  const CliResult run = RunCli(
      {"--verbose", "denoise", input, "-o", dir.File("auto.tif"), "--auto", "--strength", "2.5"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const std::string marker = "; auto: ";
  // If the marker is missing, from is npos and a search starting there finds nothing either, so
  // the asserts below stop the test before the positions are used.
  const size_t from = run.Err.find(marker), to = run.Err.find("; Matrix size", from);
  ASSERT_NE(from, std::string::npos) << run.Err;
  ASSERT_NE(to, std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find(input + ": noise sigma "), std::string::npos) << run.Err;
  const std::string printed = run.Err.substr(from + marker.size(), to - from - marker.size());
  // The suffix is 16 characters long with its leading space, and the same 16 are cut off below
  // before the options are split.
  EXPECT_EQ(printed.substr(printed.size() - 16), " --border mirror") << printed;
  std::vector<std::string> write = {"params", "--write", params};
  // Carries neither --auto nor --strength: the printed options must already contain the effect of
  // both.
  std::vector<std::string> again = {"denoise", input, "-o", dir.File("options.tif")};
  // Splitting on white space works as long as no printed option needs quoting. The border option
  // is left out because params would have to store it, and it is put back for denoise alone.
  std::istringstream options(printed.substr(0, printed.size() - 16));
  for (std::string word; options >> word;) {
    write.push_back(word);
    again.push_back(word);
  }
  again.insert(again.end(), {"--border", "mirror"});
  ASSERT_EQ(RunCli(write).ExitCode, 0);
  // Recovers the automatic choice from the saved file, so the values checked below have passed
  // through the printed text and the file format.
  const ProcessingParameters chosen = ReadParametersFile(params);
  EXPECT_EQ(chosen.FilterOrder, AutoFilterOrder);
  EXPECT_EQ(chosen.UniformMask, 1.0f);
  EXPECT_EQ(chosen.EdgesProtectionDarkAmount, 0.0f);
  ASSERT_EQ(RunCli(again).ExitCode, 0);
  ASSERT_EQ(RunCli({"denoise", input, "-o", dir.File("file.tif"), "--params", params, "--border",
                    "mirror"})
                .ExitCode,
            0);
  const auto autoBytes = ReadWholeFile(dir.File("auto.tif"));
  // The chosen values went through decimal text on the way, so a value printed with too few digits
  // could show up here as a difference.
  EXPECT_EQ(ReadWholeFile(dir.File("options.tif")), autoBytes);
  EXPECT_EQ(ReadWholeFile(dir.File("file.tif")), autoBytes);
  // The three files could agree with each other and still all be wrong; this ties them to the
  // engine.
  EXPECT_TRUE(SameSamples(*EngineResult(input, chosen, BorderMode::Mirror),
                          ReadBack(dir.File("auto.tif"))->Pixels));
}

// A --border given with --auto wins over the mirrored default, in either order, and then
// --verbose prints no border option for zeros.
TEST(DenoiseAutoTest, AGivenBorderModeWins) {
  ScratchDirectory dir;
  const std::string input = dir.File("in.tif");
  WriteStarField(input, 64, 48, 1, 16);
  const CliResult zero = RunCli({"--verbose", "denoise", input, "-o", dir.File("zero.tif"),
                                 "--border", "zero", "--auto"});
  ASSERT_EQ(zero.ExitCode, 0) << zero.Err;
  // Zero borders are what denoise uses without --auto, so the printed options repeat the run
  // without naming them.
  EXPECT_EQ(zero.Err.find("--border"), std::string::npos) << zero.Err;
  ASSERT_EQ(RunCli({"denoise", input, "-o", dir.File("mirror.tif"), "--auto", "--border", "mirror"})
                .ExitCode,
            0);
  ASSERT_EQ(RunCli({"denoise", input, "-o", dir.File("auto.tif"), "--auto"}).ExitCode, 0);
  // Works out the automatic choice independently of the tool's printout, from the noise of the
  // input as read back. The default strength matches the runs here, which give no --strength.
  const std::vector<NoiseSigma> noise = EstimateNoiseOfChannels(ReadBack(input)->Pixels);
  const ProcessingParameters chosen = AutoParameters(noise, AutoStrength::Default);
  EXPECT_TRUE(SameSamples(*EngineResult(input, chosen, BorderMode::Zero),
                          ReadBack(dir.File("zero.tif"))->Pixels));
  EXPECT_TRUE(SameSamples(*EngineResult(input, chosen, BorderMode::Mirror),
                          ReadBack(dir.File("mirror.tif"))->Pixels));
  EXPECT_EQ(ReadWholeFile(dir.File("mirror.tif")), ReadWholeFile(dir.File("auto.tif")));
  // Shows that the two border modes really differ on this image; otherwise the checks above could
  // not tell which one was used.
  EXPECT_FALSE(SameSamples(*EngineResult(input, chosen, BorderMode::Zero),
                           ReadBack(dir.File("auto.tif"))->Pixels));
}

// The missing file stands between two good ones, so the second output proves that work went on
// after the failure. One failed input is enough to make the exit code 1.
TEST(DenoiseBatchTest, AFailedFileIsReportedAndTheOthersStillRun) {
  ScratchDirectory dir;
  std::filesystem::create_directory(dir.Path() / "out");
  const std::string first = dir.File("first.tif"), second = dir.File("second.TIFF"), missing = dir.File("missing.tif");
  WriteStarField(first, 30, 20, 3, 16, 1);
  WriteStarField(second, 25, 35, 1, 8, 2);

  const CliResult run = RunCli({"denoise", first, missing, second, "--out-dir", dir.File("out")});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("Unable to open file: " + missing), std::string::npos) << run.Err;
  // One Processed line per written file, each named after its input.
  EXPECT_NE(run.Out.find(first + ": Processed 1800 samples in "), std::string::npos) << run.Out;
  // The counts are 30 x 20 x 3 = 1800 for the first file and 25 x 35 x 1 = 875 for the second.
  EXPECT_NE(run.Out.find(second + ": Processed 875 samples in "), std::string::npos) << run.Out;
  EXPECT_EQ(run.Out.find(missing), std::string::npos);
  const ProcessingParameters defaults;
  EXPECT_TRUE(SameSamples(*EngineResult(first, defaults), ReadBack(dir.File("out/first.tif"))->Pixels));
  // The input is second.TIFF but the output is second.tif: the extension is replaced, not kept.
  // The 8-bit input gives an 8-bit output, hence the last argument.
  EXPECT_TRUE(SameSamples(*EngineResult(second, defaults), ReadBack(dir.File("out/second.tif"))->Pixels, true));
  EXPECT_EQ(LeftOver(dir.Path() / "out", "missing.tif"), std::vector<std::string>{});
  EXPECT_TRUE(TemporaryFiles(dir.Path() / "out").empty());
}

// A missing --out-dir folder is made with its missing parents, as the umask allows; a usage
// error found before any work makes none.
TEST(DenoiseBatchTest, MakesAMissingOutputFolderWithItsParents) {
  ScratchDirectory dir;
  const std::string input = dir.File("in.tif"), folder = dir.File("new/deeper/out");
  WriteStarField(input, 30, 20, 3, 16, 1);
  // LZW applies to TIFF outputs only, so combining it with FITS is a usage error, exit code 2, as
  // opposed to the 1 of a file that failed.
  const CliResult refused = RunCli({"denoise", input, "--out-dir", folder, "--lzw", "--format", "fits"});
  EXPECT_EQ(refused.ExitCode, 2) << refused.Err;
  // Checking the topmost new folder is enough, since the deeper ones cannot exist without it.
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "new"));

  const CliResult run = RunCli({"denoise", input, "--out-dir", folder});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_TRUE(SameSamples(*EngineResult(input, ProcessingParameters{}),
                          ReadBack(folder + "/in.tif")->Pixels));
  // The umask can only be read by setting it, so it is put back at once. It belongs to the whole
  // process: a file created by another thread in between would get the wrong permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a umask of 022, for example, each of the three folders must have 0777 & ~022 = 0755, the
  // parents as well as the last one.
  for (const char* made : {"new", "new/deeper", "new/deeper/out"})
    EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(dir.Path() / made).permissions()),
              0777u & ~static_cast<unsigned>(mask))
        << made;
}

// Writes a TIFF whose options are set explicitly, converts it twice, and compares the complete
// Options record each time, so a field lost on the way fails the test even if it is not named
// here.
TEST(DenoiseOutputTest, KeepsTheOptionsAndIPTCOfATIFFInput) {
  ScratchDirectory dir;
  const std::string input = dir.File("in.tif"), output = dir.File("out.tif");
  Image image;
  MakeNoisyStarField(image, 33, 21, 3);
  Options options;
  options.SixteenBitsPerChannel = true;
  options.LZWCompression = true;
  options.PlanarOrganization = true;
  options.MetricResolution = true;
  options.XResolution = 118.5f;
  options.YResolution = 120.0f;
  options.SoftwareDescription = "Some other program";
  // The carriage return between the two lines has to come back unchanged.
  options.ImageDescription = "M 42\rOrion nebula";
  options.ImageCopyright = "(c) an astronomer";
  IPTCPhotoInfo iptc;
  iptc.AddValue(IPTCPhotoInfo::DescriptionByName("Caption"), "Great Orion Nebula");
  iptc.AddValue(IPTCPhotoInfo::DescriptionByName("Keywords"), "nebula");
  // Keywords is added twice on purpose: both values must survive, and FindValue gives them back
  // joined as "nebula;Orion".
  iptc.AddValue(IPTCPhotoInfo::DescriptionByName("Keywords"), "Orion");
  WriteTIFF(image, input, &options, &iptc);

  ASSERT_EQ(RunCli({"denoise", input, "-o", output}).ExitCode, 0);
  const auto kept = ReadBack(output);
  Options expected = options;
  // The one option not inherited: the output names the program that wrote it, not the one that
  // wrote the input.
  expected.SoftwareDescription = ApplicationTitle();
  EXPECT_EQ(kept->TIFF, expected);
  EXPECT_EQ(kept->IPTC.FindValue("Caption"), "Great Orion Nebula");
  EXPECT_EQ(kept->IPTC.FindValue("Keywords"), "nebula;Orion");

  // The output options override what the input had.
  ASSERT_EQ(RunCli({"denoise", input, "-o", output, "--overwrite", "--bits", "8", "--no-lzw", "--interleaved"}).ExitCode, 0);
  const auto changed = ReadBack(output);
  expected.SixteenBitsPerChannel = false;
  expected.LZWCompression = false;
  expected.PlanarOrganization = false;
  EXPECT_EQ(changed->TIFF, expected);
  EXPECT_EQ(changed->Pixels.BitsPerSample, 8);
}

}  // namespace
}  // namespace cli_test
