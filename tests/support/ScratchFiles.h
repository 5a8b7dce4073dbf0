#pragma once
// Test helpers for code that writes files: a fresh temporary directory removed afterwards,
// and a file-size limit that makes writes fail the way a full disk does.

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

/// A new empty directory under the system's temporary folder, deleted with its contents.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelor-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  /// The path of `name` inside the directory.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

/// While it lives, no file of this process can grow beyond `bytes` (RLIMIT_FSIZE) and the
/// SIGXFSZ that would end the process is ignored, so writes past the limit fail with EFBIG
/// as they do on a full disk. The previous limit and signal disposition come back after.
/// Without `ignoreSignal` the disposition is left to the test (the program's own setting,
/// say), and still comes back after.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes, bool ignoreSignal = true) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, ignoreSignal ? &ignore : nullptr, &savedAction_);
    struct rlimit limit = saved_;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::sigaction(SIGXFSZ, &savedAction_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit saved_ {};
  struct sigaction savedAction_ {};
};

/// Makes the scratch locks of slots `first` to `last` of the current folder impossible to
/// take, as a folder without a free inode does: the name of each lock file ("~zelor.lock",
/// "~zelor-2.lock" ... "~zelor-64.lock") is taken by a folder, which no open can create or
/// lock as a file (for root too, unlike a read-only folder).
inline void BlockScratchLocks(int first = 1, int last = 64) {
  for (int slot = first; slot <= last; ++slot)
    std::filesystem::create_directory(slot == 1 ? std::string("~zelor.lock")
                                                : "~zelor-" + std::to_string(slot) + ".lock");
}

/// The whole contents of a file (empty when it cannot be read).
inline std::vector<unsigned char> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Replaces a file's contents by `bytes`.
inline void WriteWholeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
