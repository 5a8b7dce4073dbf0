/*
 * Finds the help document by trying the current directory, then two places relative to the running
 * executable.
 */
#include "platform/system/HelpDocument.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace {

constexpr const char* kRelativeHelp = "help/en.html";

bool IsRegularFile(const std::string& path) {
  struct stat status {};
  // stat follows symbolic links, so a link to a regular file counts.
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string ExecutableFolder() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  // readlink writes no terminating zero, so the length comes from n.
  std::string path(buffer, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string HelpDocumentPath(const std::string& executableFolder) {
  if (IsRegularFile(kRelativeHelp)) return kRelativeHelp;
  if (!executableFolder.empty()) {
    const std::string beside = executableFolder + "/" + kRelativeHelp;
    if (IsRegularFile(beside)) return beside;
    // For a program in /usr/bin this gives /usr/bin/../share/zelor/help/en.html, which the system
    // resolves below /usr/share.
    const std::string installed = executableFolder + "/../share/zelor/help/en.html";
    if (IsRegularFile(installed)) return installed;
  }
  return kRelativeHelp;
}

std::string HelpDocumentPath() { return HelpDocumentPath(ExecutableFolder()); }
