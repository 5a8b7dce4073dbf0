#pragma once
// The swap and temporary files of undo and Apply, in the current directory, and the lock that
// tells a running instance's files from leftovers of a crashed run.
//
// Every running instance holds the lock of one scratch slot: slot 1 is "~zelor.swp",
// "~zelor.tmp" with the lock "~zelor.lock"; a second instance started in the same folder
// finds that lock taken and uses slot 2 ("~zelor-2.swp", ...), and so on. Scratch files of a
// slot whose lock nobody holds are leftovers.

#include <optional>
#include <string>

#include "platform/system/ScratchLock.h"

class ScratchFiles {
 public:
  /// Slot 1's names, not claimed.
  ScratchFiles();

  /// Takes the lock of the first free slot of the current directory (up to MaxSlots) and uses
  /// its names. When no lock can be taken at all (a folder where no lock file can be
  /// created, or every slot held by another instance), the files there may all belong to
  /// running instances: this one then has no scratch files (Usable() false, no names) and
  /// never touches any.
  void Claim();
  /// Gives the lock up without deleting anything.
  void Release();

  static constexpr int MaxSlots = 64;

  bool Claimed() const { return lock_.has_value(); }
  /// False after a Claim that took no lock: there is no swap file, so no undo, and the
  /// scratch files of the folder are left alone. True otherwise (unclaimed names are slot 1's).
  bool Usable() const { return usable_; }
  /// Why a Claim took no lock, for the user: the system's reason for the lock file, or that
  /// every slot is held by other instances. Empty while Usable().
  const std::string& UnusableReason() const { return unusableReason_; }
  int Slot() const { return slot_; }
  const std::string& SwapPath() const { return swapPath_; }
  const std::string& TemporaryPath() const { return temporaryPath_; }
  /// The record of a save in progress ("~zelor.save" in slot 1), see SaveRecord.
  const std::string& SaveRecordPath() const { return saveRecordPath_; }
  /// The names of slot `slot`'s lock and save record.
  static std::string LockPathOf(int slot);
  static std::string SaveRecordPathOf(int slot);

  /// True when the swap or the temporary file exists (never while not Usable()).
  bool AnyExists() const;
  /// Deletes the swap and the temporary file where they exist, each first made writable again
  /// (the swap file is read-only while it holds an undo state). Failures are ignored. Does
  /// nothing while not Usable().
  void DeleteAll() const;

 private:
  void UseSlot(int slot);

  int slot_ = 1;
  bool usable_ = true;
  std::string unusableReason_;
  std::string swapPath_;
  std::string temporaryPath_;
  std::string saveRecordPath_;
  std::optional<ScratchLock> lock_;
};
