#include "document/ScratchFiles.h"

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
  Release();
  for (int slot = 1; slot <= MaxSlots; ++slot) {
    ScratchLock lock(LockPathOf(slot));
    if (lock.Owned()) {
      UseSlot(slot);
      lock_.emplace(std::move(lock));
      return;
    }
  }
  UseSlot(1);
}

void ScratchFiles::Release() { lock_.reset(); }

bool ScratchFiles::AnyExists() const { return FileExists(swapPath_) || FileExists(temporaryPath_); }

void ScratchFiles::DeleteAll() const {
  for (const std::string* path : {&swapPath_, &temporaryPath_}) {
    if (!FileExists(*path)) continue;
    SetArchiveOnly(*path);
    DeleteFileFreeingLater(*path);
  }
}
