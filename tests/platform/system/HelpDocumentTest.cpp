// The help document is found below the current directory first, then beside the program (its
// build folder), then where it is installed with the program.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/system/HelpDocument.h"
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Creates the missing parent folders first, because std::ofstream makes no directories and would
// fail here without a sign.
void Touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "<html></html>";
}

class HelpDocumentTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart; remove_all then clears
    // what an earlier process with the same id may have left.
    root_ = fs::temp_directory_path() / ("zelor-help-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "work");
    previous_ = fs::current_path();
    fs::current_path(root_ / "work");
  }
  void TearDown() override {
    // Steps out of the tree before deleting it, or the process would be left in a removed current
    // directory.
    fs::current_path(previous_);
    fs::remove_all(root_);
  }
  fs::path root_;
  fs::path previous_;
};

TEST_F(HelpDocumentTest, CurrentFolderComesFirst) {
  Touch(root_ / "work/help/en.html");
  Touch(root_ / "prefix/share/zelor/help/en.html");
  EXPECT_EQ(HelpDocumentPath((root_ / "prefix/bin").string()), "help/en.html");
}

TEST_F(HelpDocumentTest, InstalledCopyBesideTheProgram) {
  Touch(root_ / "prefix/share/zelor/help/en.html");
  fs::create_directories(root_ / "prefix/bin");
  const std::string found = HelpDocumentPath((root_ / "prefix/bin").string());
  // Compares the files rather than the spelling, so a path that reaches the copy through ".." also
  // passes.
  EXPECT_TRUE(fs::equivalent(found, root_ / "prefix/share/zelor/help/en.html")) << found;
}

TEST_F(HelpDocumentTest, BesideTheProgramBeforeTheInstalledCopy) {
  Touch(root_ / "prefix/bin/help/en.html");
  Touch(root_ / "prefix/share/zelor/help/en.html");
  const std::string found = HelpDocumentPath((root_ / "prefix/bin").string());
  EXPECT_TRUE(fs::equivalent(found, root_ / "prefix/bin/help/en.html")) << found;
  // The current folder still comes first.
  Touch(root_ / "work/help/en.html");
  EXPECT_EQ(HelpDocumentPath((root_ / "prefix/bin").string()), "help/en.html");
}

TEST_F(HelpDocumentTest, NeitherGivesTheRelativeName) {
  // No document was created, so this string equals the one for a hit in the current folder: the
  // result alone does not prove the file exists.
  EXPECT_EQ(HelpDocumentPath((root_ / "prefix/bin").string()), "help/en.html");
  EXPECT_EQ(HelpDocumentPath(std::string()), "help/en.html");
}

}  // namespace
