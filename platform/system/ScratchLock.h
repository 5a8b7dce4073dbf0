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
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};
