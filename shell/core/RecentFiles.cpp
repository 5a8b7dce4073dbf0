#include "shell/core/RecentFiles.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

RecentFiles::RecentFiles(const std::vector<std::string>& paths) {
  // Pushed oldest first, so that the front stays the front and a repeat keeps its first place.
  for (auto path = paths.rbegin(); path != paths.rend(); ++path) Push(*path);
}

void RecentFiles::Push(const std::string& path) {
  std::string normal = Normalise(path);
  if (normal.empty()) return;
  Remove(normal);
  paths_.insert(paths_.begin(), std::move(normal));
  if (paths_.size() > Capacity) paths_.resize(Capacity);
}

bool RecentFiles::Remove(const std::string& path) {
  const std::string normal = Normalise(path);
  const auto found = std::find(paths_.begin(), paths_.end(), normal);
  if (found == paths_.end()) return false;
  paths_.erase(found);
  return true;
}

std::string RecentFiles::Normalise(const std::string& path) {
  if (path.empty()) return {};
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path absolute = fs::absolute(fs::path(path), error);
  if (error) absolute = fs::path(path);
  std::string normal = absolute.lexically_normal().string();
  // "/a/b/" and "/a/b" are the same entry; the root keeps its slash.
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::string RecentFileCaption(std::size_t index, const std::string& path,
                              std::size_t folderLength) {
  const std::size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string folder = slash == std::string::npos ? std::string()
                       : slash == 0               ? std::string("/")
                                                  : path.substr(0, slash);
  if (folder.size() > folderLength && folderLength >= 5) {
    // Both ends stay: the top folders say where, the last ones which of several alike.
    const std::size_t kept = folderLength - 3;
    folder = folder.substr(0, kept / 2) + "..." + folder.substr(folder.size() - (kept - kept / 2));
  }
  std::string text(1, '&');
  text += std::to_string(index + 1);
  text += ' ';
  auto append = [&text](const std::string& part) {
    for (char c : part) {
      if (c == '&') text += '&';
      text += c;
    }
  };
  append(name);
  if (!folder.empty()) {
    text += "  (";
    append(folder);
    text += ')';
  }
  return text;
}
