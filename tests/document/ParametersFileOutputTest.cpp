// Saving a parameters file: the new file appears complete or not at all, whatever stops the
// write, and a file it would have replaced stays as it was.

#include "document/ParametersFileOutput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "document/DocumentError.h"
#include "files/ParametersFile.h"
#include "tests/support/ScratchFiles.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

ProcessingParameters Saved() {
  ProcessingParameters p;
  p.FilterRadius = 2.75f;
  p.Iterations = 4;
  return p;
}

std::vector<unsigned char> Encoded(const ProcessingParameters& p) {
  const auto bytes = EncodeParametersFile(p);
  return {bytes.begin(), bytes.end()};
}

TEST(SaveParametersFileTest, WritesTheEncodingAndReplacesAnExistingFile) {
  ScratchDirectory dir;
  const std::string path = dir.File("p.ZELOR-p");
  SaveParametersFile(path, {}, false);
  EXPECT_EQ(ReadWholeFile(path), Encoded({}));
  SaveParametersFile(path, Saved(), true);
  EXPECT_EQ(ReadWholeFile(path), Encoded(Saved()));
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"p.ZELOR-p"});
  // Without overwrite the existing file stays.
  EXPECT_THROW(SaveParametersFile(path, {}, false), DocumentError);
  EXPECT_EQ(ReadWholeFile(path), Encoded(Saved()));
}

// A full disk (a file-size limit here) anywhere in the 324 bytes: "Error writing parameters
// file", no file where there was none, the old one byte for byte where there was one, and
// no temporary file left in either case.
struct FullDiskCase {
  uint64_t Limit;
  bool Existing;
};

class SaveParametersFileFullDiskTest : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(SaveParametersFileFullDiskTest, LeavesWhatWasThere) {
  ScratchDirectory dir;
  const std::string path = dir.File("default.ZELOR-p");
  if (GetParam().Existing) SaveParametersFile(path, Saved(), false);
  std::string failure;
  {
    FileSizeLimit limit(GetParam().Limit);
    try {
      SaveParametersFile(path, {}, true);
    } catch (const ParametersFileError& error) {
      failure = error.Text();
    }
  }
  EXPECT_EQ(failure, "Error writing parameters file");
  if (GetParam().Existing) {
    EXPECT_EQ(ReadWholeFile(path), Encoded(Saved()));
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"default.ZELOR-p"});
  } else {
    EXPECT_TRUE(Entries(dir.Path()).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, SaveParametersFileFullDiskTest,
                         ::testing::Values(FullDiskCase{0, false}, FullDiskCase{100, false},
                                           FullDiskCase{323, false}, FullDiskCase{0, true},
                                           FullDiskCase{264, true}, FullDiskCase{323, true}),
                         [](const auto& info) {
                           return (info.param.Existing ? "Replacing" : "New") + std::to_string(info.param.Limit);
                         });

TEST(SaveParametersFileTest, AFolderThatTakesNoFileIsRefusedBeforeAnythingIsWritten) {
  ScratchDirectory dir;
  EXPECT_THROW(SaveParametersFile(dir.File("missing/p.ZELOR-p"), {}, true), DocumentError);
  fs::create_directory(dir.Path() / "p.ZELOR-p");
  EXPECT_THROW(SaveParametersFile(dir.File("p.ZELOR-p"), {}, true), DocumentError);
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"p.ZELOR-p"});
  EXPECT_TRUE(fs::is_directory(dir.Path() / "p.ZELOR-p"));
}

}  // namespace
