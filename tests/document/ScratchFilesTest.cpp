#include "document/ScratchFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/system/FileAttributes.h"
#include "tests/document/CommandTestSupport.h"

namespace {

void MakeReadOnlyFile(const std::string& name, const std::vector<unsigned char>& bytes) {
  WriteWholeFile(name, bytes);
  ASSERT_TRUE(SetReadOnlyFile(name));
}

TEST(ScratchFiles, ReadOnlyScratchFilesAreDeleted) {
  InScratchDirectory directory;
  EXPECT_FALSE(ScratchFilesExist());
  MakeReadOnlyFile(TemporaryFileName, {1});
  EXPECT_TRUE(ScratchFilesExist());
  MakeReadOnlyFile(SwapFileName, {2});
  DeleteScratchFiles();
  EXPECT_FALSE(ScratchFilesExist());
  EXPECT_FALSE(DeleteScratchFile(SwapFileName));
}

// The swap file is replaced in one step, read-only or not; a failed replace leaves it whole.
TEST(ScratchFiles, ReplaceKeepsOneWholeFile) {
  InScratchDirectory directory;
  MakeReadOnlyFile(SwapFileName, {1, 2, 3});
  WriteWholeFile(TemporaryFileName, {4, 5});
  EXPECT_TRUE(ReplaceFileWith(SwapFileName, TemporaryFileName));
  EXPECT_EQ(ReadWholeFile(SwapFileName), (std::vector<unsigned char>{4, 5}));
  EXPECT_FALSE(FileExists(TemporaryFileName));

  EXPECT_FALSE(ReplaceFileWith(SwapFileName, TemporaryFileName));
  EXPECT_EQ(ReadWholeFile(SwapFileName), (std::vector<unsigned char>{4, 5}));
}

TEST(ScratchFiles, PathNamesTheCurrentDirectory) {
  InScratchDirectory directory;
  EXPECT_EQ(ScratchFilePath(SwapFileName),
            (std::filesystem::canonical(directory.Path()) / SwapFileName).string());
}

}  // namespace
