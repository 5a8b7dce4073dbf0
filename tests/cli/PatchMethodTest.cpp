// zelor-cli denoise --method: the patch method's result equals the engine's for the
// parameters chosen from the file's noise, --verbose names them, the filter stays the
// default, and the options the patch method has no use for are refused.

#include <gtest/gtest.h>

#include "engine/AutoParameters.h"
#include "engine/NoiseCurveEstimate.h"
#include "engine/NoiseEstimate.h"
#include "engine/PatchAutoParameters.h"
#include "engine/PatchDenoise.h"
#include "tests/cli/CliTestSupport.h"

namespace cli_test {
namespace {

// Builds the expected image by calling the engine directly, without the command line. `chosen` is
// written through, so it must not be null; the caller needs it to check the parameters that
// --verbose prints.
std::unique_ptr<Image> PatchResult(const std::string& input, float strength, PatchParameters* chosen) {
  auto image = std::make_unique<Image>();
  ReadTIFF(*image, input, nullptr, nullptr);
  *chosen = AutoPatchParameters(EstimateNoiseOfChannels(*image), EstimateNoiseCurves(*image), strength);
  // Filters in place, so both noise estimates have to be taken before this call; afterwards they
  // would measure the smoothed samples.
  PatchDenoise(*image, *chosen);
  return image;
}

TEST(DenoiseMethodTest, PatchEqualsTheEngineAndVerboseNamesItsParameters) {
  for (int channels : {1, 3}) {
    ScratchDirectory dir;
    const std::string input = dir.File("in.tif");
    WriteStarField(input, 61, 47, channels, 16);
    // 2.5 has an exact binary representation, so the parsed option and the 2.5f given to
    // PatchResult below are the same strength, and the samples can be compared exactly.
    const CliResult run = RunCli({"--verbose", "denoise", input, "-o", dir.File("patch.tif"), "--method",
                                  "patch", "--strength", "2.5"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    PatchParameters chosen;
    const auto expected = PatchResult(input, 2.5f, &chosen);
    EXPECT_TRUE(SameSamples(*expected, ReadBack(dir.File("patch.tif"))->Pixels));
    const auto original = ReadBack(input);
    size_t changed = 0;
    // Each comparison adds 0 or 1, and only the first plane is counted. Without this check the
    // test would also pass if the engine and the tool both left the image as it was.
    for (size_t i = 0; i < expected->PlaneSize(); ++i) changed += expected->Data[0][i] != original->Pixels.Data[0][i];
    EXPECT_GT(changed, expected->PlaneSize() / 2);  // it did smooth
    // rfind from position 0 matches only at the start of the output, which leaves the varying
    // elapsed time after the minutes unchecked. The count covers all channels: 61 * 47 = 2867
    // samples for one, 8601 for three.
    EXPECT_EQ(run.Out.rfind("Processed " + std::to_string(61 * 47 * channels) + " samples in 00h00m", 0), 0u)
        << run.Out;
    EXPECT_NE(run.Err.find(input + ": noise sigma "), std::string::npos) << run.Err;
    // The closing newline makes the parameters the end of their line, so extra text after them
    // fails the test.
    EXPECT_NE(run.Err.find("; patch: " + PatchParametersText(chosen) + "\n"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find(input + ": background noise "), std::string::npos) << run.Err;

    // --auto changes nothing for the patch method; without --strength it runs at the default.
    ASSERT_EQ(RunCli({"denoise", input, "-o", dir.File("auto.tif"), "--auto", "--method", "patch",
                      "--strength", "2.5"})
                  .ExitCode,
              0);
    // Compares whole files, so a difference outside the samples would show too.
    EXPECT_EQ(ReadWholeFile(dir.File("auto.tif")), ReadWholeFile(dir.File("patch.tif")));
    const CliResult plain = RunCli({"denoise", input, "-o", dir.File("default.tif"), "--method", "patch"});
    ASSERT_EQ(plain.ExitCode, 0) << plain.Err;
    EXPECT_EQ(plain.Err, "");
    // `chosen` is only a required output here; its new value is not read again.
    EXPECT_TRUE(SameSamples(*PatchResult(input, AutoStrength::Default, &chosen),
                            ReadBack(dir.File("default.tif"))->Pixels));
  }
}

// --method filter is the default run, byte for byte, with options and with --auto.
TEST(DenoiseMethodTest, FilterIsTheDefault) {
  ScratchDirectory dir;
  const std::string input = dir.File("in.tif");
  WriteStarField(input, 64, 48, 3, 16);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"--radius", "2"}, {"--auto", "--strength", "2"}}) {
    // The folder outlives the loop, so the second and third rounds write to output names that
    // already exist.
    std::vector<std::string> plain = {"denoise", input, "-o", dir.File("plain.tif"), "--overwrite"};
    plain.insert(plain.end(), options.begin(), options.end());
    std::vector<std::string> filter = plain;
    // Index 3 is the path after "-o". The copy is taken once the options are in, so the two runs
    // differ only in output name and --method.
    filter[3] = dir.File("filter.tif");
    filter.insert(filter.end(), {"--method", "filter"});
    ASSERT_EQ(RunCli(plain).ExitCode, 0);
    ASSERT_EQ(RunCli(filter).ExitCode, 0);
    EXPECT_EQ(ReadWholeFile(dir.File("filter.tif")), ReadWholeFile(dir.File("plain.tif")));
  }
}

TEST(DenoiseMethodTest, RefusesWhatThePatchMethodHasNoUseFor) {
  struct Refused {
    std::vector<std::string> Options;
    // Looked for anywhere in the error output, so it need not be the whole text.
    const char* Message;
  };
  const Refused refused[] = {
      {{"--method", "wavelet"}, "--method: \"wavelet\" is neither filter nor patch"},
      {{"--method", "patch", "--radius", "2"},
       "--method patch chooses its parameters from the noise: leave out --params and the parameter "
       "options"},
      {{"--method", "patch", "--border", "mirror"},
       "--border: the patch method reads nothing beyond the image's edges"},
      {{"--method", "patch", "--strength", "9"}, "--strength 9: Floating-point value out of range."},
  };
  ScratchDirectory dir;
  const std::string input = dir.File("in.tif");
  WriteStarField(input, 20, 16, 1, 16);
  for (const Refused& r : refused) {
    std::vector<std::string> args = {"denoise", input, "-o", dir.File("out.tif")};
    args.insert(args.end(), r.Options.begin(), r.Options.end());
    const CliResult run = RunCli(args);
    // Refused options end with 2, unlike the 1 that MemoryLimitTest expects when a command fails
    // at its work.
    EXPECT_EQ(run.ExitCode, 2) << r.Message;
    EXPECT_NE(run.Err.find(r.Message), std::string::npos) << run.Err;
    // The cases share one output name, so a file left by one would fail the later ones as well.
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.tif"))) << r.Message;
  }
}

}  // namespace
}  // namespace cli_test
