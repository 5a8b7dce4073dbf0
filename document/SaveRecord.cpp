#include "document/SaveRecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace {

// A first line that names the record, then the three paths, each ended by a NUL byte (the
// one byte no path holds). The record only grows during a save, so a record cut short by a
// crash in the middle of a write still holds the paths noted before.
constexpr const char Magic[] = "ZELOR save record 1\n";

std::string Absolute(const std::string& path) {
  if (path.empty()) return path;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

}  // namespace

SaveRecord::SaveRecord(std::string path, const std::string& target) : path_(std::move(path)) {
  contents_.Target = Absolute(target);
  descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  Write();
}

SaveRecord::~SaveRecord() {
  if (descriptor_ < 0) return;
  ::close(descriptor_);
  ::unlink(path_.c_str());
}

void SaveRecord::NoteTemporary(const std::string& path) {
  contents_.Temporary = Absolute(path);
  Write();
}

void SaveRecord::NoteBackup(const std::string& path) {
  contents_.Backup = Absolute(path);
  Write();
}

void SaveRecord::Write() {
  if (descriptor_ < 0) return;
  std::string text = Magic;
  for (const std::string* field : {&contents_.Target, &contents_.Temporary, &contents_.Backup}) {
    text += *field;
    text += '\0';
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(descriptor_, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the record is a courtesy: a full disk does not stop the save
    done += static_cast<size_t>(n);
  }
}

std::optional<SaveRecord::Contents> SaveRecord::Read(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || text.size() > 65536) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  const std::string magic = Magic;
  if (text.compare(0, magic.size(), magic) != 0) return std::nullopt;
  Contents contents;
  size_t at = magic.size();
  for (std::string* field : {&contents.Target, &contents.Temporary, &contents.Backup}) {
    const size_t end = text.find('\0', at);
    if (end == std::string::npos) break;  // cut short: the fields noted so far
    *field = text.substr(at, end - at);
    at = end + 1;
  }
  return contents;
}
