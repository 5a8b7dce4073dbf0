#pragma once
// Exclusive ownership of a scratch name in a folder, so that a second instance of the program
// started in the same folder recognises the first one's swap and temporary files as in use
// instead of taking them for leftovers of a crashed run. An advisory lock (flock) on a lock
// file: it ends with the process, however the process ends.

#include <string>

class ScratchLock {
 public:
  /// Tries to take the lock file `path` (created if missing). Owned() tells whether it worked.
  explicit ScratchLock(std::string path);
  ScratchLock(ScratchLock&& other) noexcept;
  ScratchLock& operator=(ScratchLock&& other) noexcept;
  ScratchLock(const ScratchLock&) = delete;
  ScratchLock& operator=(const ScratchLock&) = delete;
  /// Releases the lock and deletes the lock file if this object owned it.
  ~ScratchLock();

  bool Owned() const { return fd_ >= 0; }
  /// True when the lock was not had because another open of the lock file (another
  /// process, or another ScratchLock in this one) holds it; false when this object owns it
  /// or when the lock file could not be opened at all (a read-only folder, for instance).
  bool HeldByAnother() const { return heldByAnother_; }
  const std::string& Path() const { return path_; }
  /// The system's error number when the lock could not be had for another reason than its
  /// holder: the lock file could not be opened or created (no free inode, a read-only
  /// folder, a folder of that name ...) or the file system takes no locks; 0 otherwise.
  int SystemError() const { return systemError_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool heldByAnother_ = false;
  int systemError_ = 0;
};
