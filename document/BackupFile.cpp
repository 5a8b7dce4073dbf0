#include "document/BackupFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "document/DocumentError.h"
#include "files/FileTypes.h"
#include "platform/system/FileAttributes.h"

namespace {

// The longest file name the folder of `path` takes.
size_t LongestName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return longest > 0 ? static_cast<size_t>(longest) : NAME_MAX;
}

// The first `length` bytes of `name`, less a UTF-8 character cut in two.
std::string CutAtCharacter(const std::string& name, size_t length) {
  if (length >= name.size()) return name;
  while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  return name.substr(0, length);
}

}  // namespace

std::string BackupFileName(const std::string& path) {
  const std::string extension = FileExtension(path);  // with its dot, or empty
  const std::string stem = path.substr(0, path.size() - extension.size());
  const std::string bare = extension.empty() ? std::string() : extension.substr(1);
  const size_t slash = path.find_last_of('/');
  const std::string folderPart = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string fileName = path.substr(folderPart.size());
  const size_t longest = LongestName(path);
  std::string tildes = "~";
  for (;;) {
    std::string name = stem + "." + tildes + bare;
    if (name.size() - folderPart.size() > longest) {
      // Too long for the folder: the short form, which ends in the tildes.
      name = folderPart + CutAtCharacter(fileName, longest - tildes.size()) + tildes;
    }
    if (!FileExists(name)) return name;
    tildes += '~';
  }
}

bool TargetBackup::Link(const std::string& name) {
  struct stat status {};
  if (::lstat(target_.c_str(), &status) != 0) {
    if (errno == ENOENT) return true;  // nothing left to keep
    Fail();
  }
  if (S_ISDIR(status.st_mode)) Fail();  // a folder that took the name is not ours to move
  if (::link(target_.c_str(), name.c_str()) == 0) {
    name_ = name;
    linked_ = true;
    return true;
  }
  const int error = errno;
  if (error == EEXIST) return false;  // taken meanwhile: the next name
  if (error == ENOENT && !FileExists(target_)) return true;  // nothing left to keep
  // No hard links here (FAT, some network file systems): the previous file is moved aside.
  if (error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == ENOSYS || error == EXDEV) {
    if (RenameFileNoReplace(target_, name)) {
      name_ = name;
      return true;
    }
    if (FileExists(name)) return false;
  }
  Fail();
}

void TargetBackup::Fail() const { throw DocumentError("Unable to rename file for backup:\n" + target_); }

void TargetBackup::Remove() {
  if (name_.empty()) return;
  DeleteFileNamed(name_);
  name_.clear();
  linked_ = false;
}

bool TargetBackup::Restore() {
  if (name_.empty()) return true;
  // The target still holds the previous file: its second name goes.
  if (linked_ && SameFileEntry(name_, target_)) {
    Remove();
    return true;
  }
  // Whatever took the target's name meanwhile is not ours to replace.
  if (!RenameFileNoReplace(name_, target_)) return false;
  name_.clear();
  return true;
}
