#include "engine/PosixFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {
// Linux moves at most this much in one call; larger planes go in several.
constexpr size_t MaxTransfer = 0x7ffff000;

// What kind of file `mode` describes, for a refusal.
const char* NotRegularReason(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory, not a regular file";
  if (S_ISFIFO(mode)) return "a named pipe (FIFO), not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a regular file";
  if (S_ISSOCK(mode)) return "a socket, not a regular file";
  return "not a regular file";
}

}  // namespace

PosixFile PosixFile::OpenForReading(const std::string& path, std::string* whyNot) {
  // O_NONBLOCK keeps a named pipe or a device from blocking the open (and a signal meant to
  // stop the program from being swallowed there); such files are refused just below anyway.
  PosixFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.IsOpen()) {
    if (whyNot != nullptr) *whyNot = std::strerror(errno);
    return file;
  }
  struct stat info;
  if (::fstat(file.fd_, &info) != 0) {
    if (whyNot != nullptr) *whyNot = std::strerror(errno);
    return PosixFile();
  }
  if (!S_ISREG(info.st_mode)) {
    if (whyNot != nullptr) *whyNot = NotRegularReason(info.st_mode);
    return PosixFile();
  }
  const int flags = ::fcntl(file.fd_, F_GETFL);
  if (flags != -1) ::fcntl(file.fd_, F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

PosixFile PosixFile::CreateForWriting(const std::string& path) {
  return PosixFile(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
}

PosixFile& PosixFile::operator=(PosixFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

PosixFile::~PosixFile() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t PosixFile::Size() const {
  struct stat info;
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

size_t PosixFile::Read(void* buffer, size_t n) {
  auto* p = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::read(fd_, p + done, std::min(n - done, MaxTransfer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

bool PosixFile::Write(const void* buffer, size_t n) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  size_t done = 0;
  while (done < n) {
    const ssize_t put = ::write(fd_, p + done, std::min(n - done, MaxTransfer));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

bool PosixFile::Commit() {
  if (fd_ < 0) return false;
  // EINVAL: the file does not support syncing (a special file); nothing is lost by that.
  bool ok = ::fdatasync(fd_) == 0 || errno == EINVAL;
  if (::close(fd_) != 0 && errno != EINTR) ok = false;
  fd_ = -1;
  return ok;
}
