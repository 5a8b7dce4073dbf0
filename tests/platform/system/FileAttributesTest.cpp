#include "platform/system/FileAttributes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/ScratchFiles.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

class FileAttributesTest : public ::testing::Test {
 protected:
  ScratchDirectory dir;
  std::string file = dir.File("~zelor.swp");
  void SetUp() override { WriteWholeFile(file, Bytes("swap")); }
};

TEST_F(FileAttributesTest, ExistenceSeesFilesFoldersAndDanglingLinksButNotMissingNames) {
  EXPECT_TRUE(FileExists(file));
  EXPECT_TRUE(FileExists(dir.Path().string()));
  const std::string link = dir.File("dangling");
  ASSERT_EQ(::symlink(dir.File("nowhere").c_str(), link.c_str()), 0);
  EXPECT_TRUE(FileExists(link));  // the name is taken, so a new file could not use it
  EXPECT_FALSE(FileExists(dir.File("nowhere")));
}

// Read-only clears every write bit and keeps the others; archive-only gives back only the
// owner's write bit, so the file can be deleted or rewritten by us and nobody else.
struct ModeCase {
  mode_t before;
  bool readOnlyBefore;
  mode_t afterReadOnly;
  mode_t afterArchive;
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << std::oct << c.before; }

class FileModeTest : public FileAttributesTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(FileModeTest, ReadOnlyAndArchiveOnlyChangeOnlyTheWriteBits) {
  const ModeCase& c = GetParam();
  ASSERT_EQ(::chmod(file.c_str(), c.before), 0);
  EXPECT_EQ(IsReadOnlyFile(file), c.readOnlyBefore);

  ASSERT_TRUE(SetReadOnlyFile(file));
  EXPECT_EQ(ModeOf(file), c.afterReadOnly);
  EXPECT_TRUE(IsReadOnlyFile(file));

  ASSERT_TRUE(SetArchiveOnly(file));
  EXPECT_EQ(ModeOf(file), c.afterArchive);
  EXPECT_FALSE(IsReadOnlyFile(file));
}

INSTANTIATE_TEST_SUITE_P(Modes, FileModeTest,
                         ::testing::Values(ModeCase{0644, false, 0444, 0644},
                                           ModeCase{0666, false, 0444, 0644},
                                           ModeCase{0444, true, 0444, 0644},
                                           ModeCase{0400, true, 0400, 0600},
                                           ModeCase{0020, false, 0000, 0200},  // group only
                                           ModeCase{0755, false, 0555, 0755}));

TEST_F(FileAttributesTest, AttributeCallsOnAMissingFileFail) {
  const std::string missing = dir.File("missing");
  EXPECT_FALSE(IsReadOnlyFile(missing));
  EXPECT_FALSE(SetReadOnlyFile(missing));
  EXPECT_FALSE(SetArchiveOnly(missing));
  EXPECT_FALSE(DeleteFileNamed(missing));
  EXPECT_FALSE(FileExists(missing));
}

TEST_F(FileAttributesTest, AReadOnlyFileCanBeDeleted) {
  ASSERT_TRUE(SetReadOnlyFile(file));
  EXPECT_TRUE(DeleteFileNamed(file));
  EXPECT_FALSE(FileExists(file));
  EXPECT_FALSE(DeleteFileNamed(file));
}

// Deleting with the blocks freed later: the name is gone on return for large and small files,
// unreadable ones, and a link (the link goes, its target stays); a missing name fails.
TEST_F(FileAttributesTest, DeletingWithTheBlocksFreedLaterTakesTheNameAtOnce) {
  const std::string large = dir.File("large.swp");
  WriteWholeFile(large, std::vector<unsigned char>(3 << 20, 7));
  ASSERT_TRUE(SetReadOnlyFile(large));
  EXPECT_TRUE(DeleteFileFreeingLater(large));
  EXPECT_FALSE(FileExists(large));
  ASSERT_TRUE(SetReadOnlyFile(file));
  EXPECT_TRUE(DeleteFileFreeingLater(file));
  EXPECT_FALSE(FileExists(file));

  const std::string unreadable = dir.File("unreadable.swp");
  WriteWholeFile(unreadable, std::vector<unsigned char>(2 << 20, 1));
  ASSERT_EQ(::chmod(unreadable.c_str(), 0), 0);
  EXPECT_TRUE(DeleteFileFreeingLater(unreadable));
  EXPECT_FALSE(FileExists(unreadable));

  const std::string target = dir.File("target"), link = dir.File("link");
  WriteWholeFile(target, std::vector<unsigned char>(2 << 20, 2));
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_TRUE(DeleteFileFreeingLater(link));
  EXPECT_FALSE(FileExists(link));
  EXPECT_TRUE(FileExists(target));
  EXPECT_FALSE(DeleteFileFreeingLater(dir.File("nowhere")));
}

// Replacing with the blocks freed later: the new contents under the name at once, a large or
// small file replaced; a missing source fails and leaves the target as it was.
TEST_F(FileAttributesTest, ReplacingWithTheBlocksFreedLaterRenamesAtOnce) {
  for (const size_t size : {size_t{3} << 20, size_t{10}}) {
    WriteWholeFile(file, std::vector<unsigned char>(size, 5));
    ASSERT_TRUE(SetReadOnlyFile(file));
    const std::string from = dir.File("~zelor.tmp");
    WriteWholeFile(from, Bytes("new"));
    EXPECT_TRUE(ReplaceFileFreeingLater(file, from)) << size;
    EXPECT_FALSE(FileExists(from));
    EXPECT_EQ(ReadWholeFile(file), Bytes("new"));
    EXPECT_FALSE(ReplaceFileFreeingLater(file, dir.File("nowhere")));
    EXPECT_EQ(ReadWholeFile(file), Bytes("new"));
  }
}

TEST_F(FileAttributesTest, RenameMovesTheFileToAFreeName) {
  const std::string moved = dir.File("~zelor.tmp");
  ASSERT_TRUE(RenameFileNoReplace(file, moved));
  EXPECT_FALSE(FileExists(file));
  EXPECT_EQ(ReadWholeFile(moved), Bytes("swap"));
}

TEST_F(FileAttributesTest, RenameNeverReplacesAnExistingFile) {
  const std::string other = dir.File("~zelor.tmp");
  WriteWholeFile(other, Bytes("other instance"));
  EXPECT_FALSE(RenameFileNoReplace(file, other));
  EXPECT_EQ(ReadWholeFile(file), Bytes("swap"));
  EXPECT_EQ(ReadWholeFile(other), Bytes("other instance"));
}

TEST_F(FileAttributesTest, RenameOfAMissingFileFails) {
  EXPECT_FALSE(RenameFileNoReplace(dir.File("missing"), dir.File("target")));
  EXPECT_FALSE(FileExists(dir.File("target")));
}

TEST_F(FileAttributesTest, CurrentDirectoryFollowsChdir) {
  const std::filesystem::path saved = std::filesystem::current_path();
  // A deep folder whose path is longer than the first buffer tried.
  std::filesystem::path deep = dir.Path();
  for (int i = 0; i < 12; ++i) deep /= "a-rather-long-folder-name-" + std::to_string(i);
  std::filesystem::create_directories(deep);
  std::filesystem::current_path(deep);
  const std::string current = CurrentDirectory();
  std::filesystem::current_path(saved);
  EXPECT_EQ(current, std::filesystem::canonical(deep).string());
  EXPECT_EQ(CurrentDirectory(), saved.string());
}

}  // namespace
