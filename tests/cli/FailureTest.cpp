// Failed runs of zelor-cli: every bad value, missing file, unsupported type, unwritable
// output and interrupt gives its exit code and message and leaves no output file behind.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "files/ParametersFile.h"
#include "tests/cli/CliTestSupport.h"

namespace cli_test {
namespace {

// Placeholders in the arguments and messages of a case: @IN@ is a valid 16-bit RGB TIFF,
// @OUT@ the output path, @DIR@ the scratch folder.
struct FailureCase {
  // GoogleTest appends this to the test name through the lambda at the instantiation, so it must
  // be unique within the table and hold just letters, digits and underscores.
  const char* Name;
  std::vector<std::string> Args;
  // A value of 2 also makes the test look for the hint about --help in stderr; a value of 1 does
  // not.
  int ExitCode;
  std::string Message;  // expected within stderr
};

// GoogleTest finds this operator through the parameter's namespace and prints the case name when a
// test fails, instead of a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.Name; }

// Replaces the placeholders one after another in a copy of the text. With the scratch folder
// /tmp/x, "@IN@/out.tif" becomes "/tmp/x/in.tif/out.tif", a path below a regular file. Text
// without a placeholder, the empty string included, comes back unchanged. The test applies it to
// arguments and messages alike, so both name the same paths.
std::string Substitute(std::string text, const ScratchDirectory& dir) {
  const std::pair<std::string, std::string> names[] = {
      {"@IN@", dir.File("in.tif")}, {"@OUT@", dir.File("out.tif")}, {"@DIR@", dir.Path().string()}};
  // The search goes on behind the inserted path, not at its start, so a path that happened to
  // contain its own placeholder could not make the loop run forever.
  for (const auto& [from, to] : names)
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  return text;
}

// Messages are searched for as substrings, so an entry may give just the part that matters, such
// as the file path in NotATIFF. A case that needs a new input file also needs a line in the test
// body that creates it. TwoInputsOneName shows how paths are chosen: @IN@ and @DIR@/sub/in.tif lie
// in different folders but share the file name in.tif, so --out-dir @DIR@ would give both the same
// output.
const FailureCase failureCases[] = {
    // Usage errors: the option and the entry parser's message, exit code 2.
    {"RadiusOutOfRange",
     {"denoise", "@IN@", "-o", "@OUT@", "--radius", "11"},
     2,
     "--radius 11: Floating-point value out of range."},
    {"RadiusWithComma",
     {"denoise", "@IN@", "-o", "@OUT@", "--radius", "1,5"},
     2,
     "--radius 1,5: Invalid character(s) in floating-point number."},
    {"UnknownBorder",
     {"denoise", "@IN@", "-o", "@OUT@", "--border", "wrap"},
     2,
     "--border: \"wrap\" is none of zero, mirror and missing"},
    {"AutoWithParameterOption",
     {"denoise", "@IN@", "-o", "@OUT@", "--auto", "--radius", "2"},
     2,
     "--auto chooses every parameter: leave out --params and the parameter options"},
    {"StrengthWithoutAuto",
     {"denoise", "@IN@", "-o", "@OUT@", "--strength", "2"},
     2,
     "--strength needs --auto"},
    {"StrengthOutOfRange",
     {"denoise", "@IN@", "-o", "@OUT@", "--auto", "--strength", "9"},
     2,
     "--strength 9: Floating-point value out of range."},
    {"OrderWithExponent",
     {"denoise", "@IN@", "-o", "@OUT@", "--order", "1e0"},
     2,
     "--order 1e0: Invalid character(s) in floating-point number."},
    {"EmptyAmount",
     {"denoise", "@IN@", "-o", "@OUT@", "--dark-amount", ""},
     2,
     "--dark-amount \"\": Digit(s) expected."},
    {"ThresholdWithBlank",
     {"denoise", "@IN@", "-o", "@OUT@", "--bright-threshold", "0. 2"},
     2,
     "--bright-threshold \"0. 2\": Misplaced whitespace."},
    {"MidtonesAtOne",
     {"denoise", "@IN@", "-o", "@OUT@", "--midtones", "1"},
     2,
     "--midtones 1: Floating-point value out of range."},
    {"ClipTwoPoints",
     {"denoise", "@IN@", "-o", "@OUT@", "--highlights-clip", "0.5.1"},
     2,
     "--highlights-clip 0.5.1: Too many decimal points."},
    {"UniformMaskBelowRange",
     {"denoise", "@IN@", "-o", "@OUT@", "--uniform-mask", "0.05"},
     2,
     "--uniform-mask 0.05: Floating-point value out of range."},
    {"IterationsAboveSix",
     {"denoise", "@IN@", "-o", "@OUT@", "--iterations", "7"},
     2,
     "--iterations 7: Floating-point value out of range."},
    {"IterationsFractional",
     {"denoise", "@IN@", "-o", "@OUT@", "--iterations", "1.5"},
     2,
     "--iterations 1.5: Integer value expected."},
    {"BitsTwelve",
     {"denoise", "@IN@", "-o", "@OUT@", "--bits", "12"},
     2,
     "--bits 12: Bits per sample must be 8 or 16."},
    {"NoThreads",
     {"denoise", "@IN@", "-o", "@OUT@", "--threads", "0"},
     2,
     "--threads 0: Floating-point value out of range."},
    {"NoOutputGiven", {"denoise", "@IN@"}, 2, "give either -o OUTPUT or --out-dir DIR"},
    {"OutputAndFolder",
     {"denoise", "@IN@", "-o", "@OUT@", "--out-dir", "@DIR@"},
     2,
     "give either -o OUTPUT or --out-dir DIR"},
    {"OneOutputForTwoInputs",
     {"denoise", "@IN@", "@IN@", "-o", "@OUT@"},
     2,
     "-o OUTPUT takes one input"},
    {"TwoInputsOneName",
     {"denoise", "@IN@", "@DIR@/sub/in.tif", "--out-dir", "@DIR@"},
     2,
     "two inputs would both be written to @DIR@/in.tif"},
    {"FormatUnknown",
     {"denoise", "@IN@", "--out-dir", "@DIR@/sub", "--format", "png"},
     2,
     "--format png: Output format must be tiff, fits, fits.gz, fz or xisf."},
    {"FormatEmpty",
     {"denoise", "@IN@", "--out-dir", "@DIR@/sub", "--format", ""},
     2,
     "--format \"\": Output format must be tiff, fits, fits.gz, fz or xisf."},
    {"FormatShortName",
     {"denoise", "@IN@", "--out-dir", "@DIR@/sub", "--format", "tif"},
     2,
     "--format tif: Output format must be tiff, fits, fits.gz, fz or xisf."},
    {"FormatWithOutput",
     {"denoise", "@IN@", "-o", "@OUT@", "--format", "fits"},
     2,
     "--format: only --out-dir DIR takes it; the extension of -o OUTPUT chooses its format"},
    {"FormatFITSWithTIFFOption",
     {"denoise", "@IN@", "--out-dir", "@DIR@/sub", "--format", "fits", "--lzw"},
     2,
     "--lzw: only TIFF outputs take it"},
    {"FormatTIFFWithFITSFloat",
     {"denoise", "@IN@", "--out-dir", "@DIR@/sub", "--format", "tiff", "--fits-float"},
     2,
     "--fits-float: only FITS outputs (.fit, .fits, .fts, also compressed) take it"},
    {"UnknownOption", {"denoise", "@IN@", "-o", "@OUT@", "--strength", "2"}, 2, "--strength"},
    {"NoCommand", {}, 2, "A subcommand is required"},
    {"KernelRadius",
     {"kernel", "--radius", "0.05"},
     2,
     "--radius 0.05: Floating-point value out of range."},
    {"ParamsValue",
     {"params", "--write", "@OUT@", "--order", "+-1"},
     2,
     "--order +-1: Misplaced sign."},
    // A bad value is a usage error even when the parameters file is missing too.
    {"ValueBeforeFile",
     {"denoise", "@IN@", "-o", "@OUT@", "--params", "@DIR@/none.ZELOR-p", "--radius", "x"},
     2,
     "--radius x: Invalid character(s) in floating-point number."},

    // Processing and file errors: the error text, exit code 1.
    {"MissingInput",
     {"denoise", "@DIR@/missing.tif", "-o", "@OUT@"},
     1,
     "Unable to open file: @DIR@/missing.tif"},
    {"MissingJPEG",
     {"denoise", "@DIR@/missing.JPG", "-o", "@OUT@"},
     1,
     "Unable to open file: @DIR@/missing.JPG"},
    {"UnsupportedInput",
     {"denoise", "@DIR@/image.tga", "-o", "@OUT@"},
     1,
     "Unsupported/unknown input file type:\n@DIR@/image.tga"},
    {"UnsupportedOutput",
     {"denoise", "@IN@", "-o", "@DIR@/out.png"},
     1,
     "Unsupported/unknown output file type:\n@DIR@/out.png"},
    {"OutputFolderMissing",
     {"denoise", "@IN@", "-o", "@DIR@/no/such/out.tif"},
     1,
     "Unable to create file: @DIR@/no/such/out.tif\nNo such file or directory"},
    {"OutputBelowAFile",
     {"denoise", "@IN@", "-o", "@IN@/out.tif"},
     1,
     "Unable to create file: @IN@/out.tif\nNot a directory"},
    {"OutputWithoutExtension",
     {"denoise", "@IN@", "-o", "@DIR@", "--overwrite"},
     1,
     "Unsupported/unknown output file type"},
    {"OutputIsAFolder",
     {"denoise", "@IN@", "-o", "@DIR@/folder.tif", "--overwrite"},
     1,
     "Output path is a folder:\n@DIR@/folder.tif"},
    {"OutDirIsAFile", {"denoise", "@IN@", "--out-dir", "@IN@"}, 1, "Output folder not found:\n@IN@"},
    {"OutDirBelowAFile",
     {"denoise", "@IN@", "--out-dir", "@IN@/sub/out"},
     1,
     "Unable to create output folder:\n@IN@/sub/out\nNot a directory"},
    {"CorruptTIFF",
     {"denoise", "@DIR@/corrupt.tif", "-o", "@OUT@"},
     1,
     "File read error: @DIR@/corrupt.tif"},
    {"NotATIFF", {"denoise", "@DIR@/text.tif", "-o", "@OUT@"}, 1, "@DIR@/text.tif"},
    {"DamagedBitmap", {"denoise", "@DIR@/damaged.bmp", "-o", "@OUT@"}, 1, "@DIR@/damaged.bmp"},
    // A JPEG file that ends early, within its tables or within its scan.
    {"JPEGCutInItsTables",
     {"denoise", "@DIR@/cut-tables.jpg", "-o", "@OUT@"},
     1,
     "File read error: @DIR@/cut-tables.jpg\nJPEG: Premature end of JPEG file"},
    {"JPEGCutInItsScan",
     {"convert", "@DIR@/cut-scan.jpg", "-o", "@OUT@"},
     1,
     "File read error: @DIR@/cut-scan.jpg\nJPEG: Premature end of JPEG file"},
    {"MissingParamsFile",
     {"denoise", "@IN@", "-o", "@OUT@", "--params", "@DIR@/none.ZELOR-p"},
     1,
     "Unable to open parameters file:\n@DIR@/none.ZELOR-p"},
    {"ShortParamsFile",
     {"denoise", "@IN@", "-o", "@OUT@", "--params", "@DIR@/short.ZELOR-p"},
     1,
     "Error reading parameters file:\n@DIR@/short.ZELOR-p"},
    {"ConvertMissing",
     {"convert", "@DIR@/missing.bmp", "-o", "@OUT@"},
     1,
     "Unable to open file: @DIR@/missing.bmp"},
    {"StatsMissing", {"stats", "@DIR@/missing.tif"}, 1, "Unable to open file: @DIR@/missing.tif"},
    {"InfoUnsupported",
     {"info", "@DIR@/image.tga"},
     1,
     "Unsupported/unknown input file type:\n@DIR@/image.tga"},
};

// Holds no state: the test body builds its own files for each case, so cases do not depend on each
// other or on their order.
class FailedRunTest : public ::testing::TestWithParam<FailureCase> {};

// Creates the input files of all cases in one scratch folder, whichever of them the case uses,
// then runs the substituted command line once and checks the exit code, both output streams and
// what is left in the folder. The checks on the run are EXPECT, so one failing run reports all its
// differences together.
TEST_P(FailedRunTest, GivesItsExitCodeAndMessageAndLeavesNoOutput) {
  const FailureCase& c = GetParam();
  ScratchDirectory dir;
  WriteStarField(dir.File("in.tif"), 24, 16, 3, 16);
  // This folder has to exist before the second in.tif is written into it below. It also serves the
  // --format cases as an existing --out-dir.
  std::filesystem::create_directory(dir.Path() / "sub");
  // A folder whose name ends in .tif has a supported output extension, so OutputIsAFolder gets the
  // message about the folder and not the one about the file type that OutputWithoutExtension
  // expects.
  std::filesystem::create_directory(dir.Path() / "folder.tif");
  WriteStarField(dir.File("sub/in.tif"), 24, 16, 3, 16);
  // The file exists, so the error expected for it can come from its type and not from a failed
  // open.
  WriteWholeFile(dir.File("image.tga"), {0, 0, 2, 0});
  // A TIFF file starts with "II" or "MM", so this content contradicts the extension from its first
  // byte.
  WriteWholeFile(dir.File("text.tif"), std::vector<unsigned char>(100, 'x'));
  // The signature "BM" is right, but the file ends after 5 bytes, inside the 14-byte BMP file
  // header.
  WriteWholeFile(dir.File("damaged.bmp"), {'B', 'M', 1, 2, 3});
  {
    // The sample has to be longer than 300 bytes, because the slices below take iterators at fixed
    // offsets without a check.
    const std::vector<unsigned char> jpeg =
        ReadWholeFile(std::string(ZELOR_SOURCE_DIR) + "/samples/hubble_deep_field.jpg");
    // The two cuts make different stages of the JPEG reader run dry: 300 bytes end within the
    // tables, half of the file within the compressed scan.
    WriteWholeFile(dir.File("cut-tables.jpg"), std::vector<unsigned char>(jpeg.begin(), jpeg.begin() + 300));
    WriteWholeFile(dir.File("cut-scan.jpg"),
                   std::vector<unsigned char>(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2)));
  }
  {
    // A parameters file cut off after its valid header.
    const auto encoded = EncodeParametersFile({});
    // The encoded form must be longer than 300 bytes, or the copy would be complete or the
    // iterator out of range. The file can be opened, so ShortParamsFile gets the read error and
    // MissingParamsFile the open error.
    WriteWholeFile(dir.File("short.ZELOR-p"), std::vector<unsigned char>(encoded.begin(), encoded.begin() + 300));
  }
  {
    // An LZW-compressed TIFF whose strip data is garbage past its first bytes.
    Image image;
    MakeNoisyStarField(image, 64, 64, 3);
    Options options;
    options.SixteenBitsPerChannel = true;
    options.LZWCompression = true;
    // A valid file is written first and damaged in memory afterwards, so that corrupt.tif differs
    // from a good TIFF just in the bytes overwritten below.
    WriteTIFF(image, dir.File("whole.tif"), &options, nullptr);
    std::vector<unsigned char> bytes = ReadWholeFile(dir.File("whole.tif"));
    // The first 64 bytes, which include the 8-byte TIFF header, and the second half of the file
    // stay as they were. The filler is the same in each run: byte 64 gets 8391 mod 256 = 199 and
    // byte 65 gets 74. As 131 is odd, the pattern passes through all 256 values before it repeats.
    for (size_t i = 64; i < bytes.size() / 2; ++i) bytes[i] = static_cast<unsigned char>(i * 131 + 7);
    WriteWholeFile(dir.File("corrupt.tif"), bytes);
  }

  std::vector<std::string> args;
  // Each argument is substituted on its own and stays one list element, so blanks in a path do not
  // split it and the empty value of EmptyAmount is still passed.
  for (const std::string& a : c.Args) args.push_back(Substitute(a, dir));
  const CliResult run = RunCli(args);
  EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Err;
  EXPECT_NE(run.Err.find(Substitute(c.Message, dir)), std::string::npos) << run.Err;
  // Errors belong on stderr; a script that reads stdout must get nothing from a failed run.
  EXPECT_EQ(run.Out, "");
  // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
  // names that were found.
  EXPECT_EQ(LeftOver(dir.Path(), "out.tif"), std::vector<std::string>{});
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
  // The folder outputs would be "in.tif" or "in.fits" in sub/, beside its own input only.
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "sub" / "in.fits"));
  // The hint is required after usage errors; for exit code 1 its absence is not checked.
  if (c.ExitCode == 2) {
    EXPECT_NE(run.Err.find("Run with --help for more information."), std::string::npos);
  }
}

// The name generator has to return a std::string, hence the conversion from the const char* of the
// case.
INSTANTIATE_TEST_SUITE_P(Cases, FailedRunTest, ::testing::ValuesIn(failureCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// An existing output is replaced only with --overwrite, and never when it is read-only.
TEST(ExistingOutputTest, IsKeptUnlessOverwriteIsGiven) {
  // Runs the same command three times against one output file: without --overwrite, with it on a
  // read-only file, and with it on a writable one. The order matters, since the last run replaces
  // the old content that the first two must preserve.
  ScratchDirectory dir;
  const std::string input = dir.File("in.tif"), output = dir.File("out.tif");
  WriteStarField(input, 24, 16, 3, 16);
  const std::vector<unsigned char> old = {'o', 'l', 'd'};
  WriteWholeFile(output, old);

  CliResult run = RunCli({"denoise", input, "-o", output});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("Output file exists (use --overwrite to replace it):\n" + output), std::string::npos) << run.Err;
  EXPECT_EQ(ReadWholeFile(output), old);

  ::chmod(output.c_str(), 0444);
  // The refusal has to come from a check of the file itself: on POSIX systems, renaming another
  // file over a read-only one needs write permission for the folder, not for the file.
  run = RunCli({"denoise", input, "-o", output, "--overwrite"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find(output + ": File is read-only: cannot overwrite."), std::string::npos) << run.Err;
  EXPECT_EQ(ReadWholeFile(output), old);

  ::chmod(output.c_str(), 0644);
  // The arguments are those of the refused run, so the changed file mode alone accounts for the
  // success.
  run = RunCli({"denoise", input, "-o", output, "--overwrite"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  // Exit code 0 would not show that the old three bytes are gone, so the samples read back are
  // compared with the engine's result for the same input.
  EXPECT_TRUE(SameSamples(*EngineResult(input, {}), ReadBack(output)->Pixels));
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
}

TEST(ExistingOutputTest, ANewFileGetsTheUsualPermissions) {
  ScratchDirectory dir;
  const std::string input = dir.File("in.tif"), output = dir.File("out.tif");
  WriteStarField(input, 8, 8, 1, 8);
  // The mask belongs to the whole process and is inherited by the child. It is fixed so that the
  // result does not depend on the user's shell: 0666 without the bits of 022 gives 0644. The old
  // mask is put back before the first ASSERT, which could otherwise leave the test early with the
  // mask still changed.
  const mode_t mask = ::umask(022);
  const CliResult run = RunCli({"denoise", input, "-o", output});
  ::umask(mask);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  // The keyword struct is needed because the function stat hides the type of the same name.
  struct stat status {};
  ASSERT_EQ(::stat(output.c_str(), &status), 0);
  // The mask 0777 drops the file type bits: a regular file with these permissions has the mode
  // 0100644.
  EXPECT_EQ(status.st_mode & 0777, 0644u);  // not the 0600 of a temporary file
}

// A disk that fills up while the TIFF is written: the error, and neither the partial file
// nor its temporary remains.
TEST(FullDiskTest, AWriteThatFailsLeavesNothing) {
  ScratchDirectory dir;
  const std::string input = dir.File("in.tif"), output = dir.File("out.tif");
  WriteStarField(input, 200, 150, 3, 16);
  // Declared outside the block so that the result outlives the limit, which ends with the block,
  // before the checks.
  CliResult run;
  {
    // The child inherits the limit; the input (180 kB) is written before it applies.
    FileSizeLimit limit(64 * 1024);
    // The uncompressed samples, 200 x 150 x 3, take 180,000 bytes at 16 bits and would still take
    // 90,000 at 8, both above the limit of 65,536, so the write fails partway.
    run = RunCli({"denoise", input, "-o", output});
  }
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("File write error: " + output), std::string::npos) << run.Err;
  EXPECT_EQ(run.Err.find(".zelor-"), std::string::npos) << "the message names the temporary file: " << run.Err;
  EXPECT_EQ(LeftOver(dir.Path(), "out.tif"), std::vector<std::string>{});
}

// Ctrl-C (or a termination request) while the filter runs aborts it through the progress
// events: the exit code is 128 + the signal, and no output or temporary file remains; an
// output that existed before is left as it was. The same holds for a float image (a FITS input).
struct InterruptCase {
  const char* Name;
  // Sent to the running process and also used to work out the expected exit code: SIGINT (2) gives
  // 130, SIGTERM (15) gives 143.
  int Signal;
  // Puts a file at the output path beforehand and adds --overwrite, without which the run would be
  // refused before it could be interrupted.
  bool ExistingOutput;
  bool FloatImage = false;
};

class InterruptTest : public ::testing::TestWithParam<InterruptCase> {};

// Starts the process without waiting for its end, waits for a line on stderr that shows the input
// has been read, sends the signal and then collects the result.
TEST_P(InterruptTest, AbortsAndLeavesNoOutput) {
  const InterruptCase& c = GetParam();
  ScratchDirectory dir;
  const std::string input = dir.File(c.FloatImage ? "big.fits" : "big.tif"), output = dir.File("out.tif");
  // Six passes of the widest kernel (253 x 253) take seconds even on many cores, which
  // outlasts the delivery of a signal many times over; the abort comes within one
  // progress step.
  WriteStarField(dir.File("big.tif"), 1024, 1024, 3, 16);
  // The FITS input is made from big.tif by a separate run, which must succeed before the
  // interrupted one starts.
  if (c.FloatImage) {
    ASSERT_EQ(RunCli({"convert", dir.File("big.tif"), "-o", input}).ExitCode, 0);
  }
  const std::vector<unsigned char> old = {'o', 'l', 'd'};
  if (c.ExistingOutput) WriteWholeFile(output, old);

  std::vector<std::string> args = {"denoise", input, "-o", output, "--verbose", "--radius", "10", "--order", "0.37",
                                   "--iterations", "6"};
  if (c.ExistingOutput) args.push_back("--overwrite");
  CliProcess process(args);
  // Waiting for this line places the signal after the reading of the input, not in the start of
  // the program. The streamed Finish() is evaluated just when the assertion fails, so on the
  // normal path the process is finished once, below.
  ASSERT_TRUE(process.WaitForStderr(input + ": read ")) << process.Finish().Err;
  process.Signal(c.Signal);
  const CliResult run = process.Finish();
  EXPECT_EQ(run.ExitCode, 128 + c.Signal) << run.Err;
  // The message names the input being processed, not the output.
  EXPECT_NE(run.Err.find(input + ": Process aborted"), std::string::npos) << run.Err;
  EXPECT_EQ(run.Out, "");
  if (c.ExistingOutput)
    EXPECT_EQ(ReadWholeFile(output), old);
  else
    EXPECT_EQ(LeftOver(dir.Path(), "out.tif"), std::vector<std::string>{});
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
}

// The first three cases leave FloatImage at its default of false; the last one sets it and so
// takes the FITS path.
INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest,
                         ::testing::Values(InterruptCase{"CtrlC", SIGINT, false},
                                           InterruptCase{"CtrlCOverExistingOutput", SIGINT, true},
                                           InterruptCase{"Terminate", SIGTERM, false},
                                           InterruptCase{"CtrlCOnAFloatImage", SIGINT, false, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// With several inputs an interrupt stops the batch: the files not yet begun are not done.
TEST(InterruptBatchTest, StopsAtTheInterruptedFile) {
  ScratchDirectory dir;
  // The outputs get a folder apart from the inputs, so the final check can simply ask whether it
  // is empty, which covers finished, partial and temporary files under any name.
  std::filesystem::create_directory(dir.Path() / "out");
  WriteStarField(dir.File("big.tif"), 1024, 1024, 3, 16);
  // This image is tiny and comes second: had the batch gone on after the interrupt, its output
  // would soon appear in the folder.
  WriteStarField(dir.File("small.tif"), 16, 16, 1, 16);
  CliProcess process({"denoise", dir.File("big.tif"), dir.File("small.tif"), "--out-dir", dir.File("out"), "--verbose",
                      "--radius", "10", "--order", "0.37", "--iterations", "6"});
  ASSERT_TRUE(process.WaitForStderr(dir.File("big.tif") + ": read ")) << process.Finish().Err;
  process.Signal(SIGINT);
  const CliResult run = process.Finish();
  // 128 + SIGINT (2), the same code as for a single interrupted file.
  EXPECT_EQ(run.ExitCode, 130) << run.Err;
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "out"));
}

}  // namespace
}  // namespace cli_test
