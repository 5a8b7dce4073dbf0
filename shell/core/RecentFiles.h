#pragma once
// The files of File > Open Recent: the last files opened or saved, most recent first, each
// once. The main window keeps the list in its settings and rebuilds the submenu from it.

#include <cstddef>
#include <string>
#include <vector>

class RecentFiles {
 public:
  /// The longest list; older files drop off the end.
  static constexpr std::size_t Capacity = 8;

  RecentFiles() = default;
  /// A list read back from the settings: each path normalised, empty ones and repeats
  /// dropped (the first one stays), at most Capacity.
  explicit RecentFiles(const std::vector<std::string>& paths);

  /// Puts `path` (normalised) at the front, removing an earlier entry of the same file and
  /// the oldest entry beyond Capacity. An empty path changes nothing.
  void Push(const std::string& path);
  /// Removes the entry of `path` (normalised); false when it was not in the list.
  bool Remove(const std::string& path);

  const std::vector<std::string>& Paths() const { return paths_; }
  bool Empty() const { return paths_.empty(); }

  /// The absolute, lexically normal form of `path` ("." and ".." resolved, repeated and
  /// trailing slashes dropped), relative to the current directory; links are not followed,
  /// so the entry keeps the name the user opened. Empty for an empty path.
  static std::string Normalise(const std::string& path);

 private:
  std::vector<std::string> paths_;
};

/// The caption of the entry `index` (from 0) of the submenu: "&1 name  (folder)", the number
/// as its accelerator, every '&' of the path doubled so that it shows, and
/// a folder longer than `folderLength` characters shortened in the middle with "...".
std::string RecentFileCaption(std::size_t index, const std::string& path,
                              std::size_t folderLength = 60);
