// Scratch slots: one per running instance in a folder, leftovers told from files in use.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "document/ScratchFiles.h"
#include "tests/support/ScratchFiles.h"

namespace {

namespace fs = std::filesystem;

class ScratchFilesTest : public testing::Test {
 protected:
  // Slot files are named relative to the current directory, so each test runs inside its own empty
  // folder and its first claim gets slot 1.
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(folder_.Path());
  }
  // Runs before folder_ is destroyed, so the process is no longer inside that folder when it goes.
  void TearDown() override { fs::current_path(previous_); }

  static void Touch(const std::string& name) { std::ofstream(name) << "x"; }

  ScratchDirectory folder_;
  fs::path previous_;
};

TEST_F(ScratchFilesTest, EachInstanceTakesTheFirstFreeSlot) {
  ScratchFiles first, second, third;
  first.Claim();
  second.Claim();
  EXPECT_EQ(first.Slot(), 1);
  EXPECT_EQ(first.SwapPath(), "~zelor.swp");
  EXPECT_EQ(first.TemporaryPath(), "~zelor.tmp");
  EXPECT_EQ(second.Slot(), 2);
  EXPECT_EQ(second.SwapPath(), "~zelor-2.swp");
  EXPECT_EQ(second.TemporaryPath(), "~zelor-2.tmp");
  // A slot given up is free again.
  first.Release();
  third.Claim();
  // The second instance still holds slot 2, so getting 1 shows that the search starts again from
  // the lowest number.
  EXPECT_EQ(third.Slot(), 1);
  EXPECT_TRUE(third.Claimed());
}

TEST_F(ScratchFilesTest, DeleteAllRemovesReadOnlyFilesOfItsSlotOnly) {
  ScratchFiles mine;
  mine.Claim();
  Touch("~zelor.swp");
  ::chmod("~zelor.swp", 0444);
  Touch("~zelor.tmp");
  // This belongs to slot 2, which nobody has claimed here; even so, slot 1's DeleteAll must leave
  // it.
  Touch("~zelor-2.swp");
  EXPECT_TRUE(mine.AnyExists());
  mine.DeleteAll();
  EXPECT_FALSE(mine.AnyExists());
  EXPECT_FALSE(fs::exists("~zelor.swp"));
  EXPECT_TRUE(fs::exists("~zelor-2.swp"));
  mine.DeleteAll();  // nothing left: no failure
}

}  // namespace
