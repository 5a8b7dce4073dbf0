// zelor-cli under a memory limit (`ulimit -v`): an image that does not fit is a clear failure
// of its command with exit code 1, never a crash, and leaves no file behind. Not under the
// sanitizers, whose shadow memory does not fit under any such limit.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <tiffio.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ScratchFiles.h"
#include "tests/support/ShellCommand.h"

namespace {

namespace fs = std::filesystem;

// A 16384 x 8192 gray 16-bit image (256 MB in memory) in a file of about a megabyte: one
// deflated strip of zeros.
void WriteLargeBlankTIFF(const std::string& path) {
  constexpr int width = 16384, height = 8192;
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, 1);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
  std::vector<unsigned short> row(width, 0);
  for (int y = 0; y < height; ++y) ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
  TIFFClose(tiff);
}

struct LimitedRun {
  int ExitCode = -1;  // -1: ended by a signal
  std::string Output;  // stdout and stderr
};

// Runs zelor-cli with `arguments` under `ulimit -v` of `kilobytes`.
LimitedRun RunUnderMemoryLimit(const std::string& arguments, int kilobytes) {
  const std::string command = "ulimit -v " + std::to_string(kilobytes) + "; exec " +
                              Quoted(ZELOR_CLI_PATH) + " " + arguments + " 2>&1";
  LimitedRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.Output.append(buffer, n);
  const int status = ::pclose(pipe);
  // The shell execs the tool: its status is the tool's (a signal shows as 128 + it).
  if (WIFEXITED(status) && WEXITSTATUS(status) < 128) run.ExitCode = WEXITSTATUS(status);
  return run;
}

struct MemoryCase {
  const char* Name;
  std::string Arguments;  // @IN@ the large image, @OUT@ an output in the folder
};

std::ostream& operator<<(std::ostream& out, const MemoryCase& c) { return out << c.Name; }

class MemoryLimitTest : public testing::TestWithParam<MemoryCase> {};

TEST_P(MemoryLimitTest, IsAClearFailureOfTheCommand) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit under a memory limit";
#endif
  ScratchDirectory folder;
  const std::string input = folder.File("large.tif");
  WriteLargeBlankTIFF(input);
  if (HasFatalFailure()) return;
  std::string arguments = GetParam().Arguments;
  for (const auto& [name, value] : {std::pair<std::string, std::string>{"@IN@", Quoted(input)},
                                    {"@OUT@", Quoted(folder.File("out.tif"))}})
    for (size_t at; (at = arguments.find(name)) != std::string::npos;)
      arguments.replace(at, name.size(), value);

  const LimitedRun run = RunUnderMemoryLimit(arguments, 150 * 1024);
  EXPECT_EQ(run.ExitCode, 1) << run.Output;
  EXPECT_NE(run.Output.find(input + ": Not enough memory for this operation. It needed 256.0 MB."),
            std::string::npos)
      << run.Output;
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder.Path()))
    files.push_back(entry.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"large.tif"});
}

INSTANTIATE_TEST_SUITE_P(Commands, MemoryLimitTest,
                         testing::Values(MemoryCase{"Stats", "stats @IN@"},
                                         MemoryCase{"Denoise", "denoise @IN@ -o @OUT@"},
                                         MemoryCase{"Convert", "convert @IN@ -o @OUT@"}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
