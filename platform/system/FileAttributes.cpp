#include "platform/system/FileAttributes.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

namespace {

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

}  // namespace

bool FileExists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

bool IsReadOnlyFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && (status.st_mode & kWriteBits) == 0;
}

bool SetReadOnlyFile(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  return ::chmod(path.c_str(), (status.st_mode & 07777) & ~kWriteBits) == 0;
}

bool SetArchiveOnly(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  return ::chmod(path.c_str(), (status.st_mode & 07777) | S_IWUSR) == 0;
}

bool DeleteFileNamed(const std::string& path) { return ::unlink(path.c_str()) == 0; }

namespace {

// A descriptor of `path` when it names a regular file large enough that freeing its blocks
// takes noticeable time (a scratch file of tens of megabytes takes milliseconds), else -1.
// Smaller files are freed at once: nothing to gain, and the space is back on return.
int HoldLargeFile(const std::string& path) {
  constexpr off_t LargeFileBytes = off_t{1} << 20;
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (descriptor < 0) return -1;  // unreadable, a link, or not there
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size < LargeFileBytes) {
    ::close(descriptor);
    return -1;
  }
  return descriptor;
}

// Closes a held descriptor on a background thread: when its file has no name left, the last
// close frees the blocks there.
void CloseLater(int descriptor) {
  if (descriptor < 0) return;
  try {
    std::thread([descriptor] { ::close(descriptor); }).detach();
  } catch (...) {
    ::close(descriptor);  // no thread to be had: free it here
  }
}

// Runs `step` (which takes the name `path` away, or fails) with the large file held, so that
// its blocks are freed by CloseLater rather than within the step.
template <class Step>
bool WithBlocksFreedLater(const std::string& path, Step step) {
  const int held = HoldLargeFile(path);
  const bool done = step();
  const int error = errno;
  if (done) CloseLater(held);
  else if (held >= 0) ::close(held);
  errno = error;
  return done;
}

}  // namespace

bool DeleteFileFreeingLater(const std::string& path) {
  return WithBlocksFreedLater(path, [&] { return DeleteFileNamed(path); });
}

bool ReplaceFileFreeingLater(const std::string& to, const std::string& from) {
  return WithBlocksFreedLater(to, [&] { return ::rename(from.c_str(), to.c_str()) == 0; });
}

bool RenameFileNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // File systems without the flag: a hard link never replaces an existing name; then drop
  // the old one.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

bool SameFileEntry(const std::string& a, const std::string& b) {
  struct stat first {}, second {};
  return ::lstat(a.c_str(), &first) == 0 && ::lstat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string CurrentDirectory() {
  // getcwd wants a buffer large enough for the whole path; deep folders need more than
  // PATH_MAX on some file systems, so grow until it fits.
  std::vector<char> buffer(256);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
}
