// Saves killed at each of their steps, as kill -9 would stop them: a child process runs the
// save and kills itself there. The target name holds exactly the previous or the new bytes,
// and the next start removes the unfinished file and names the backup it keeps.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "document/FileCommands.h"
#include "document/InterruptedSaves.h"
#include "document/SaveRecord.h"
#include "platform/system/ScratchLock.h"
#include "tests/document/FileCommandsFixture.h"
#include "tests/support/ScratchFiles.h"

namespace {

using namespace file_commands_test;

SaveStep killAt = SaveStep::TemporaryWritten;
void KillAtStep(SaveStep step) {
  if (step == killAt) ::raise(SIGKILL);
}

enum class Moment { Writing, TemporaryWritten, BackupMade, Renamed, BackupRemoved };

struct KilledSaveCase {
  const char* Name;
  Moment At;
  bool Existing;        // a previous file under the target's name
  bool NewBytesAfter;   // the target holds the new file afterwards (else the previous one, or none)
  bool BackupKept;      // the next start keeps a backup and names it
};
std::ostream& operator<<(std::ostream& out, const KilledSaveCase& c) { return out << c.Name; }

class KilledSaveTest : public FileCommandsTest, public ::testing::WithParamInterface<KilledSaveCase> {};

TEST_P(KilledSaveTest, TheTargetHoldsTheOldOrTheNewFileAndTheNextStartCleansUp) {
  const KilledSaveCase& c = GetParam();
  const std::string path = dir.File("a.tif");
  // A few hundred rows, so that the kill during the write finds a partial file.
  document.OpenImage = std::make_unique<Image>();
  FillPattern(*document.OpenImage, 200, 300, 3, 9);
  document.ImagePath = path;
  std::vector<unsigned char> fresh;
  {
    ScratchDirectory other;
    RecordingHost quiet(document);
    ASSERT_TRUE(SaveImageFile(document, quiet, other.File("a.tif")));
    fresh = ReadWholeFile(other.File("a.tif"));
  }
  std::vector<unsigned char> old;
  if (c.Existing) {
    WritePatternTIFF(path, 1);
    old = ReadWholeFile(path);
  }
  WriteWholeFile(dir.File("a.~tif"), {4, 5, 6});  // an older backup, never touched

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (c.At == Moment::Writing) {
      host.OnProgress = [&] {
        if (host.Calls == 100) ::raise(SIGKILL);
      };
    } else {
      killAt = static_cast<SaveStep>(static_cast<int>(c.At) - 1);
      SetSaveStepHook(KillAtStep);
    }
    SaveImageFile(document, host, path);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

  if (c.NewBytesAfter) {
    EXPECT_EQ(ReadWholeFile(path), fresh);
  } else if (c.Existing) {
    EXPECT_EQ(ReadWholeFile(path), old);
  } else {
    EXPECT_FALSE(fs::exists(path));
  }
  EXPECT_TRUE(fs::exists(document.Scratch.SaveRecordPath()));

  // The next start.
  ScratchFiles scratch;
  scratch.Claim();
  const std::vector<InterruptedSave> saves = CleanInterruptedSaves(scratch);
  ASSERT_EQ(saves.size(), 1u);
  const std::string report = InterruptedSavesReport(saves);
  EXPECT_EQ(report.rfind("A save was cut short when the program ended:\n" + path, 0), 0u) << report;
  std::set<std::string> expected = {"a.tif", "a.~tif", "~zelor.lock"};
  if (!c.Existing && !c.NewBytesAfter) expected.erase("a.tif");
  if (c.BackupKept) {
    expected.insert("a.~~tif");
    EXPECT_EQ(ReadWholeFile(dir.File("a.~~tif")), old);
    EXPECT_NE(report.find("The previous version of this file is kept as:\n" + dir.File("a.~~tif") +
                          "\nIf the file is damaged, rename the backup to its name"),
              std::string::npos)
        << report;
  } else {
    EXPECT_EQ(report.find("kept as"), std::string::npos) << report;
  }
  EXPECT_EQ(Entries(dir.Path()), expected);
  EXPECT_EQ(ReadWholeFile(dir.File("a.~tif")), (std::vector<unsigned char>{4, 5, 6}));
  if (c.At == Moment::Writing || c.At == Moment::TemporaryWritten || c.At == Moment::BackupMade) {
    EXPECT_NE(report.find("Its unfinished new file has been deleted."), std::string::npos) << report;
  }
  if (!c.NewBytesAfter) {
    const char* state = c.Existing ? "The file is as it was before the save." : "The file was not saved.";
    EXPECT_NE(report.find(state), std::string::npos) << report;
  }
  if (c.NewBytesAfter && !c.BackupKept) {
    EXPECT_NE(report.find("The file holds the saved image."), std::string::npos) << report;
  }
  // Nothing is left for a later start.
  EXPECT_TRUE(CleanInterruptedSaves(scratch).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Moments, KilledSaveTest,
    ::testing::Values(
        KilledSaveCase{"WhileWritingOverAFile", Moment::Writing, true, false, false},
        KilledSaveCase{"WhileWritingANewFile", Moment::Writing, false, false, false},
        KilledSaveCase{"OnceWrittenOverAFile", Moment::TemporaryWritten, true, false, false},
        KilledSaveCase{"OnceWrittenANewFile", Moment::TemporaryWritten, false, false, false},
        KilledSaveCase{"AfterTheBackupLink", Moment::BackupMade, true, false, false},
        KilledSaveCase{"AfterTheRenameOverAFile", Moment::Renamed, true, true, true},
        KilledSaveCase{"AfterTheRenameOfANewFile", Moment::Renamed, false, true, false},
        KilledSaveCase{"BeforeTheRecordWentAfterTheBackup", Moment::BackupRemoved, true, true, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// The record of a running instance (its slot's lock held) is not a leftover; one cut short in
// the middle of its write keeps what it had noted; one whose backup lost the target's name
// says how to have the file back.
TEST_F(FileCommandsTest, OnlyRecordsOfSlotsNobodyHoldsAreCleanedUp) {
  ScratchLock running(ScratchFiles::LockPathOf(2));
  ASSERT_TRUE(running.Owned());
  { SaveRecord live(ScratchFiles::SaveRecordPathOf(2), dir.File("live.tif")); }
  // The destructor removed it; a live one stays while its save runs.
  SaveRecord live(ScratchFiles::SaveRecordPathOf(2), dir.File("live.tif"));
  live.NoteTemporary(dir.File(".zelor-live00"));
  WriteWholeFile(dir.File(".zelor-live00"), {1});

  WriteWholeFile(dir.File("b.~tif"), {2});
  const std::string cut = std::string("ZELOR save record 1\n") + dir.File("b.tif") + '\0' + dir.File(".zelor-gone00") +
                          '\0' + dir.File("b.~tif");  // the last NUL never written
  std::vector<unsigned char> bytes(cut.begin(), cut.end());
  WriteWholeFile(ScratchFiles::SaveRecordPathOf(3), bytes);

  const std::string full = std::string("ZELOR save record 1\n") + dir.File("c.tif") + '\0' + '\0' +
                           dir.File("c.~tif") + '\0';
  WriteWholeFile(ScratchFiles::SaveRecordPathOf(5), std::vector<unsigned char>(full.begin(), full.end()));
  WriteWholeFile(dir.File("c.~tif"), {3});

  ScratchFiles scratch;
  scratch.Claim();
  EXPECT_EQ(scratch.Slot(), 1);
  const std::vector<InterruptedSave> saves = CleanInterruptedSaves(scratch);
  ASSERT_EQ(saves.size(), 2u);
  // The cut record lost its backup field: the backup is not named, and stays.
  EXPECT_EQ(saves[0].Target, dir.File("b.tif"));
  EXPECT_TRUE(saves[0].KeptBackup.empty());
  EXPECT_EQ(saves[1].Target, dir.File("c.tif"));
  EXPECT_EQ(saves[1].KeptBackup, dir.File("c.~tif"));
  EXPECT_NE(InterruptedSavesReport(saves).find(
                "The previous version of this file is kept as:\n" + dir.File("c.~tif") +
                "\nThe file itself is missing: rename the backup to its name to have it back."),
            std::string::npos);
  EXPECT_TRUE(fs::exists(dir.File(".zelor-live00")));
  EXPECT_TRUE(fs::exists(ScratchFiles::SaveRecordPathOf(2)));
  EXPECT_FALSE(fs::exists(ScratchFiles::SaveRecordPathOf(3)));
  EXPECT_FALSE(fs::exists(ScratchFiles::SaveRecordPathOf(5)));
  EXPECT_TRUE(fs::exists(dir.File("b.~tif")));
  EXPECT_TRUE(InterruptedSavesReport({}).empty());
}

}  // namespace
