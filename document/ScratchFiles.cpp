/*
 * Names the swap, temporary and save record files by slot number and holds the lock that reserves
 * a slot. Claim either settles on a slot or leaves the object without names, and AnyExists and
 * DeleteAll consult that outcome before they touch a path.
 */
#include "document/ScratchFiles.h"

#include <cstring>

#include "platform/system/FileAttributes.h"

namespace {
std::string SlotBase(int slot) { return slot == 1 ? "~zelor" : "~zelor-" + std::to_string(slot); }
}  // namespace

ScratchFiles::ScratchFiles() { UseSlot(1); }

void ScratchFiles::UseSlot(int slot) {
  slot_ = slot;
  swapPath_ = SlotBase(slot) + ".swp";
  temporaryPath_ = SlotBase(slot) + ".tmp";
  saveRecordPath_ = SaveRecordPathOf(slot);
}

std::string ScratchFiles::LockPathOf(int slot) { return SlotBase(slot) + ".lock"; }

std::string ScratchFiles::SaveRecordPathOf(int slot) { return SlotBase(slot) + ".save"; }

void ScratchFiles::Claim() {
  // A lock already held goes first, so a repeated Claim searches from slot 1 again without it.
  Release();
  usable_ = true;
  unusableReason_.clear();
  int systemError = 0;
  for (int slot = 1; slot <= MaxSlots; ++slot) {
    ScratchLock lock(LockPathOf(slot));
    if (lock.Owned()) {
      UseSlot(slot);
      // Moved into the member so that the lock outlives this pass of the loop.
      lock_.emplace(std::move(lock));
      return;
    }
    // The first system error is kept; if it is still 0 after the last slot, the reason given is
    // that other instances hold them.
    if (systemError == 0) systemError = lock.SystemError();
  }
  // Without a lock nothing tells this instance's files from a running one's: it has none.
  usable_ = false;
  unusableReason_ = systemError != 0 ? std::string(std::strerror(systemError))
                                     : "all " + std::to_string(MaxSlots) +
                                           " scratch slots are held by other instances";
  slot_ = 0;
  swapPath_.clear();
  temporaryPath_.clear();
  // Slot 1's save record may be a running instance's too: a save here keeps none.
  saveRecordPath_.clear();
}

void ScratchFiles::Release() { lock_.reset(); }

bool ScratchFiles::AnyExists() const {
  return usable_ && (FileExists(swapPath_) || FileExists(temporaryPath_));
}

void ScratchFiles::DeleteAll() const {
  if (!usable_) return;
  for (const std::string* path : {&swapPath_, &temporaryPath_}) {
    if (!FileExists(*path)) continue;
    SetArchiveOnly(*path);
    DeleteFileFreeingLater(*path);
  }
}
