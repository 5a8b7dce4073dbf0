#include "document/OutputFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "document/DocumentError.h"

namespace {

TemporaryFileHook temporaryFileHook = nullptr;

void Announce(const char* path) {
  if (temporaryFileHook != nullptr) temporaryFileHook(path);
}

// The permissions a new file gets: 0666 less the umask. Read once, while the process is
// still single-threaded in this respect (nothing else creates files meanwhile).
mode_t NewFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

std::string SystemReason(int error) { return std::strerror(error); }

// rename() that fails with EEXIST instead of replacing an existing target.
int RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  // File systems without the flag: a hard link never replaces, then drop the old name.
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  ::unlink(from.c_str());
  return 0;
}

// The folder the target and its temporary file go to.
std::string FolderOf(const std::string& target) {
  const std::filesystem::path folder = std::filesystem::path(target).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

}  // namespace

OutputFile::OutputFile(std::string target, bool overwrite) : target_(std::move(target)), overwrite_(overwrite) {
  NewFileMode();
  // The folder must take a new file before any reading or filtering starts, so that a wrong
  // folder costs no work (a second check at the creation of the temporary file remains).
  const std::string folder = FolderOf(target_);
  struct stat folderStatus {};
  int folderError = 0;
  if (::stat(folder.c_str(), &folderStatus) != 0) folderError = errno;
  else if (!S_ISDIR(folderStatus.st_mode)) folderError = ENOTDIR;
  else if (::access(folder.c_str(), W_OK | X_OK) != 0) folderError = errno;
  if (folderError != 0) throw DocumentError("Unable to create file: " + target_, {}, SystemReason(folderError));

  struct stat status {};
  if (::stat(target_.c_str(), &status) != 0) {
    if (errno == ENOENT) return;  // a new file
    // A name the file system cannot take (too long, say) is refused now, not after the work.
    throw DocumentError("Unable to create file: " + target_, {}, SystemReason(errno));
  }
  if (S_ISDIR(status.st_mode)) throw DocumentError("Output path is a folder:\n" + target_);
  if (!overwrite_)
    throw DocumentError("Output file exists (use --overwrite to replace it):\n" + target_);
  // Read-only: no write permission for anyone (which also stops root), or none for us.
  if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(target_.c_str(), W_OK) != 0)
    throw DocumentError(FailureMessage("File is read-only: cannot overwrite.", target_));
}

OutputFile::~OutputFile() { Discard(); }

const std::string& OutputFile::CreateTemporary() {
  Discard();
  // A short name of its own, so that every target name the file system takes (up to 255
  // bytes) can be written.
  const std::string pattern = (std::filesystem::path(FolderOf(target_)) / ".zelor-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    throw DocumentError("Unable to create file: " + target_, {}, SystemReason(error));
  }
  ::fchmod(fd, NewFileMode());
  descriptor_ = fd;
  temporary_ = buffer.data();
  Announce(temporary_.c_str());
  return temporary_;
}

void OutputFile::AdoptWrittenFile() {
  if (temporary_.empty()) throw DocumentError("Unable to create file: " + target_);
  const int fd = ::open(temporary_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat status {};
  const bool ours = fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                    status.st_nlink == 1 && status.st_uid == ::geteuid();
  if (!ours) {
    if (fd >= 0) ::close(fd);
    // Whatever holds the name now is not ours to remove.
    Announce(nullptr);
    ::close(descriptor_);
    descriptor_ = -1;
    temporary_.clear();
    throw DocumentError("Unable to create file: " + target_, {}, TemporaryReplacedReason);
  }
  ::close(descriptor_);
  descriptor_ = fd;
}

bool OutputFile::TemporaryIsOurs() const {
  struct stat named {}, held {};
  return ::lstat(temporary_.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
         ::fstat(descriptor_, &held) == 0 && named.st_dev == held.st_dev &&
         named.st_ino == held.st_ino;
}

void OutputFile::Commit() {
  if (temporary_.empty()) throw DocumentError("Unable to create file: " + target_);
  if (!TemporaryIsOurs()) {
    // Our file may be anywhere now; the name holds something else, which stays.
    Announce(nullptr);
    ::close(descriptor_);
    descriptor_ = -1;
    temporary_.clear();
    throw DocumentError("Unable to create file: " + target_, {}, TemporaryReplacedReason);
  }
  int result;
  if (overwrite_) {
    result = ::rename(temporary_.c_str(), target_.c_str());
  } else {
    result = RenameNoReplace(temporary_, target_);
  }
  if (result != 0) {
    const int error = errno;
    Discard();
    if (error == EEXIST)
      throw DocumentError("Output file exists (use --overwrite to replace it):\n" + target_);
    throw DocumentError("Unable to create file: " + target_, {}, SystemReason(error));
  }
  Announce(nullptr);
  ::close(descriptor_);
  descriptor_ = -1;
  temporary_.clear();
}

void OutputFile::Discard() {
  if (temporary_.empty()) return;
  Announce(nullptr);
  // Only our own file goes: a name someone pointed elsewhere meanwhile stays as it is.
  if (TemporaryIsOurs()) ::unlink(temporary_.c_str());
  ::close(descriptor_);
  descriptor_ = -1;
  temporary_.clear();
}

void SetTemporaryFileHook(TemporaryFileHook hook) { temporaryFileHook = hook; }
