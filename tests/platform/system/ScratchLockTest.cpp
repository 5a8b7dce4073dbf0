/*
 * Checks that a ScratchLock gives one holder at a time ownership of a lock file, and that
 * ownership ends with the object or its process. Most tests let two objects in this process
 * compete for the fixture's path; the last two fork a child to compete across processes. Owned and
 * HeldByAnother are checked separately, since a lock can fail without any other holder.
 */
#include "platform/system/ScratchLock.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/system/FileAttributes.h"
#include "tests/support/ScratchFiles.h"

namespace {

class ScratchLockTest : public ::testing::Test {
 protected:
  ScratchDirectory dir;
  // Built from dir, so it must stay declared after it: members are initialised in declaration
  // order.
  std::string path = dir.File("~zelor.lock");
};

// flock locks belong to the open file description, so a second ScratchLock in this process
// contends exactly as a second instance of the program would.
TEST_F(ScratchLockTest, ASecondLockOnTheSameFileIsRefusedWhileTheFirstLives) {
  ScratchLock first(path);
  ASSERT_TRUE(first.Owned());
  EXPECT_FALSE(first.HeldByAnother());
  EXPECT_TRUE(FileExists(path));

  ScratchLock second(path);
  EXPECT_FALSE(second.Owned());
  EXPECT_TRUE(second.HeldByAnother());
  EXPECT_TRUE(FileExists(path)) << "a refused lock leaves the owner's file alone";
}

TEST_F(ScratchLockTest, TheOwnerDeletesTheLockFileAndFreesTheNameForTheNext) {
  {
    ScratchLock first(path);
    ASSERT_TRUE(first.Owned());
  }
  EXPECT_FALSE(FileExists(path));
  ScratchLock next(path);
  EXPECT_TRUE(next.Owned());
}

TEST_F(ScratchLockTest, ALeftoverLockFileOfACrashedRunDoesNotBlock) {
  // Only a held flock blocks, not the mere presence of the file.
  WriteWholeFile(path, {});
  ScratchLock lock(path);
  EXPECT_TRUE(lock.Owned());
}

TEST_F(ScratchLockTest, AReadOnlyLeftoverLockFileCanStillBeLocked) {
  WriteWholeFile(path, {});
  // Mode 0444 refuses ordinary users an open for writing, but flock also works on a descriptor
  // opened for reading.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  ScratchLock lock(path);
  EXPECT_TRUE(lock.Owned());
  ScratchLock second(path);
  EXPECT_TRUE(second.HeldByAnother());
}

TEST_F(ScratchLockTest, AFolderWhereNoLockFileCanBeMadeIsNotMistakenForAnotherInstance) {
  ScratchLock lock(dir.File("no-such-folder/~zelor.lock"));
  EXPECT_FALSE(lock.Owned());
  EXPECT_FALSE(lock.HeldByAnother());
}

TEST_F(ScratchLockTest, MovingKeepsTheOneOwnership) {
  ScratchLock first(path);
  ScratchLock moved(std::move(first));
  EXPECT_TRUE(moved.Owned());
  EXPECT_FALSE(first.Owned());  // NOLINT(bugprone-use-after-move): the moved-from state
  // The temporary is refused and destroyed within this statement, and must leave the lock with its
  // owner.
  EXPECT_TRUE(ScratchLock(path).HeldByAnother());

  ScratchLock other(dir.File("~other.lock"));
  ASSERT_TRUE(other.Owned());
  other = std::move(moved);  // releases ~other.lock, takes over ~zelor.lock
  EXPECT_FALSE(FileExists(dir.File("~other.lock")));
  EXPECT_TRUE(other.Owned());
  EXPECT_EQ(other.Path(), path);
  EXPECT_TRUE(ScratchLock(path).HeldByAnother());
}

// Runs `probe` in a child process and returns its exit status.
template <typename Probe>
int InChildProcess(Probe probe) {
  const pid_t child = ::fork();
  // _exit ends the child without unwinding the stack it copied from the parent. Otherwise the
  // child's copy of the parent's lock would be destroyed too and could delete the lock file.
  if (child == 0) ::_exit(probe());
  int status = 0;
  ::waitpid(child, &status, 0);
  // -1 marks a child ended by a signal, which no exit status can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ScratchLockTest, AnotherProcessIsRefusedWhileThisOneHoldsTheLock) {
  ScratchLock lock(path);
  ASSERT_TRUE(lock.Owned());
  // The child inherits our descriptor too; its own open is what must be refused.
  EXPECT_EQ(InChildProcess([&] {
              ScratchLock theirs(path);
              return theirs.HeldByAnother() && !theirs.Owned() ? 0 : 1;
            }),
            0);
  EXPECT_TRUE(FileExists(path));
}

TEST_F(ScratchLockTest, TheLockEndsWithAKilledProcess) {
  // The child reports through this pipe once it has tried the lock, so the parent's read waits for
  // that moment without sleeping.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ScratchLock theirs(path);
    const char owned = theirs.Owned() ? 'y' : 'n';
    (void)!::write(ready[1], &owned, 1);
    // Never returns, so the destructor of theirs cannot run and only the kill ends the lock.
    for (;;) ::pause();
  }
  char owned = 0;
  const bool reported = ::read(ready[0], &owned, 1) == 1;
  const bool heldWhileAlive = ScratchLock(path).HeldByAnother();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // The assertions wait until the child is killed and reaped, because a failing ASSERT returns at
  // once and would leave it paused forever.
  ASSERT_TRUE(reported);
  EXPECT_EQ(owned, 'y');
  EXPECT_TRUE(heldWhileAlive);
  EXPECT_TRUE(FileExists(path)) << "a killed process cannot delete its lock file";
  EXPECT_TRUE(ScratchLock(path).Owned());
}

}  // namespace
