#include "document/InterruptedSaves.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "document/SaveRecord.h"
#include "platform/system/FileAttributes.h"
#include "platform/system/ScratchLock.h"

namespace {

bool RegularFile(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

InterruptedSave Clean(const SaveRecord::Contents& record) {
  InterruptedSave save;
  save.Target = record.Target;
  if (!record.Temporary.empty() && RegularFile(record.Temporary))
    save.TemporaryRemoved = DeleteFileNamed(record.Temporary);
  if (!record.Backup.empty() && FileExists(record.Backup)) {
    // Cut short between the backup link and the rename: both names hold the very same file.
    if (SameFileEntry(record.Backup, record.Target)) DeleteFileNamed(record.Backup);
    else save.KeptBackup = record.Backup;
  }
  save.TargetExists = FileExists(record.Target);
  // A temporary file that was made and is gone was renamed over the target.
  save.Completed = !record.Temporary.empty() && !save.TemporaryRemoved && !FileExists(record.Temporary);
  return save;
}

}  // namespace

std::vector<InterruptedSave> CleanInterruptedSaves(const ScratchFiles& own) {
  std::vector<InterruptedSave> saves;
  for (int slot = 1; slot <= ScratchFiles::MaxSlots; ++slot) {
    const std::string recordPath = ScratchFiles::SaveRecordPathOf(slot);
    if (!FileExists(recordPath)) continue;
    // Another slot's lock is held while its record is looked at, so that an instance
    // starting meanwhile takes yet another slot; a held one is a running instance's save.
    std::optional<ScratchLock> lock;
    if (!own.Claimed() || own.Slot() != slot) {
      lock.emplace(ScratchFiles::LockPathOf(slot));
      if (lock->HeldByAnother()) continue;
    }
    if (const std::optional<SaveRecord::Contents> record = SaveRecord::Read(recordPath))
      saves.push_back(Clean(*record));
    DeleteFileNamed(recordPath);
  }
  return saves;
}

std::string InterruptedSavesReport(const std::vector<InterruptedSave>& saves) {
  std::string text;
  for (const InterruptedSave& save : saves) {
    if (!text.empty()) text += "\n\n";
    text += "A save was cut short when the program ended:\n" + save.Target;
    if (save.TemporaryRemoved) text += "\nIts unfinished new file has been deleted.";
    if (!save.KeptBackup.empty()) {
      text += "\nThe previous version of this file is kept as:\n" + save.KeptBackup;
      text += save.TargetExists
                  ? "\nIf the file is damaged, rename the backup to its name; otherwise the backup "
                    "can be deleted."
                  : "\nThe file itself is missing: rename the backup to its name to have it back.";
    } else if (!save.TargetExists) {
      text += "\nThe file was not saved.";
    } else if (save.Completed) {
      text += "\nThe file holds the saved image.";
    } else {
      text += "\nThe file is as it was before the save.";
    }
  }
  return text;
}
