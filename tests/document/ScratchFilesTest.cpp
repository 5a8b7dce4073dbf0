// Scratch slots: one per running instance in a folder, leftovers told from files in use.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "document/SaveRecord.h"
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

// Without any lock to take, nothing tells this instance's files from a running one's: it has
// no scratch files at all, and leaves every file of the folder as it was.
struct NoLockCase {
  const char* Name;
  bool FirstSlotRunning;  // slot 1 is held by a running instance (a lock of this test)
  bool OthersRunning;     // the other slots too, else their lock files cannot be created
  const char* Reason;
};

void PrintTo(const NoLockCase& c, std::ostream* out) { *out << c.Name; }

class ScratchFilesWithoutALock : public ScratchFilesTest, public testing::WithParamInterface<NoLockCase> {};

TEST_P(ScratchFilesWithoutALock, HaveNoNamesAndTouchNothing) {
  const NoLockCase& c = GetParam();
  std::vector<ScratchLock> running;
  if (c.FirstSlotRunning) running.emplace_back("~zelor.lock");
  if (c.OthersRunning) {
    for (int slot = 2; slot <= ScratchFiles::MaxSlots; ++slot)
      running.emplace_back("~zelor-" + std::to_string(slot) + ".lock");
  } else {
    BlockScratchLocks(c.FirstSlotRunning ? 2 : 1);
  }
  for (const ScratchLock& lock : running) ASSERT_TRUE(lock.Owned());
  // The running instance's undo state.
  Touch("~zelor.swp");
  ::chmod("~zelor.swp", 0444);
  Touch("~zelor.tmp");
  Touch("~zelor.save");  // and the record of a save it runs

  ScratchFiles mine;
  mine.Claim();
  EXPECT_FALSE(mine.Usable());
  EXPECT_FALSE(mine.Claimed());
  EXPECT_EQ(mine.UnusableReason(), c.Reason);
  EXPECT_EQ(mine.SwapPath(), "");
  EXPECT_EQ(mine.TemporaryPath(), "");
  EXPECT_EQ(mine.SaveRecordPath(), "");
  EXPECT_FALSE(mine.AnyExists());
  mine.DeleteAll();
  { SaveRecord save(mine.SaveRecordPath(), "a.tif"); }
  mine.Release();
  EXPECT_EQ(ReadWholeFile("~zelor.swp"), std::vector<unsigned char>{'x'});
  EXPECT_EQ(ReadWholeFile("~zelor.tmp"), std::vector<unsigned char>{'x'});
  EXPECT_EQ(ReadWholeFile("~zelor.save"), std::vector<unsigned char>{'x'});

  // Once a lock can be had again, a new claim takes it.
  running.clear();
  for (int slot = 1; slot <= ScratchFiles::MaxSlots; ++slot)
    fs::remove(slot == 1 ? std::string("~zelor.lock") : "~zelor-" + std::to_string(slot) + ".lock");
  mine.Claim();
  EXPECT_TRUE(mine.Usable());
  EXPECT_EQ(mine.UnusableReason(), "");
  EXPECT_EQ(mine.SwapPath(), "~zelor.swp");
}

INSTANTIATE_TEST_SUITE_P(
    Causes, ScratchFilesWithoutALock,
    testing::Values(NoLockCase{"NoLockFileAnywhere", false, false, "Is a directory"},
                    NoLockCase{"FirstSlotRunningNoOtherLockFile", true, false, "Is a directory"},
                    NoLockCase{"EverySlotRunning", true, true,
                               "all 64 scratch slots are held by other instances"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
