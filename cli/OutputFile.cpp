#include "cli/OutputFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "cli/Failure.h"
#include "cli/Interrupt.h"

namespace {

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

}  // namespace

OutputFile::OutputFile(std::string target, bool overwrite) : target_(std::move(target)), overwrite_(overwrite) {
  NewFileMode();
  struct stat status {};
  if (::stat(target_.c_str(), &status) != 0) return;  // a new file
  if (S_ISDIR(status.st_mode)) throw CommandFailure("Output path is a folder:\n" + target_);
  if (!overwrite_)
    throw CommandFailure("Output file exists (use --overwrite to replace it):\n" + target_);
  // Read-only: no write permission for anyone (which also stops root), or none for us.
  if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(target_.c_str(), W_OK) != 0)
    throw CommandFailure(FailureMessage("File is read-only: cannot overwrite.", target_));
}

OutputFile::~OutputFile() { Discard(); }

const std::string& OutputFile::CreateTemporary() {
  Discard();
  const std::filesystem::path target(target_);
  std::filesystem::path folder = target.parent_path();
  std::string name(1, '.');
  name.append(target.filename().string()).append(".zelor-XXXXXX");
  std::string pattern = (folder.empty() ? std::filesystem::path(name) : folder / name).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    throw CommandFailure("Unable to create file: " + target_ + "\n" + SystemReason(error));
  }
  ::fchmod(fd, NewFileMode());
  ::close(fd);
  temporary_ = buffer.data();
  SetPendingFile(temporary_.c_str());
  return temporary_;
}

void OutputFile::Commit() {
  if (temporary_.empty()) throw CommandFailure("Unable to create file: " + target_);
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
      throw CommandFailure("Output file exists (use --overwrite to replace it):\n" + target_);
    throw CommandFailure("Unable to create file: " + target_ + "\n" + SystemReason(error));
  }
  SetPendingFile(nullptr);
  temporary_.clear();
}

void OutputFile::Discard() {
  if (temporary_.empty()) return;
  SetPendingFile(nullptr);
  ::unlink(temporary_.c_str());
  temporary_.clear();
}
