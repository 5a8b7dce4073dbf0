#include "platform/system/ScratchLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

// Opens the lock file, creating it when missing. A lock file left read-only (or owned by
// someone else) can still be locked through a read-only descriptor.
int OpenLockFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd;
}

// True when `fd` still is the file that `path` names: an owner that ends deletes the name
// before it lets go of the lock, so a lock won on a deleted file guards nothing.
bool IsNamedFile(int fd, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

ScratchLock::ScratchLock(std::string path) : path_(std::move(path)) {
  // A few rounds cover owners that end while we open: each round either wins the lock on
  // the file the name points to now, or sees it held.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = OpenLockFile(path_);
    if (fd < 0) {
      systemError_ = errno;
      return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      heldByAnother_ = errno == EWOULDBLOCK;
      if (!heldByAnother_) systemError_ = errno;
      ::close(fd);
      return;
    }
    if (IsNamedFile(fd, path_)) {
      fd_ = fd;
      return;
    }
    ::close(fd);
  }
}

ScratchLock::ScratchLock(ScratchLock&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)),
      heldByAnother_(other.heldByAnother_), systemError_(other.systemError_) {}

ScratchLock& ScratchLock::operator=(ScratchLock&& other) noexcept {
  if (this != &other) {
    ScratchLock released(std::move(*this));
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    heldByAnother_ = other.heldByAnother_;
    systemError_ = other.systemError_;
  }
  return *this;
}

ScratchLock::~ScratchLock() {
  if (fd_ < 0) return;
  // The name goes while the lock is still held, so nobody can win a lock on it in between.
  ::unlink(path_.c_str());
  ::close(fd_);
}
