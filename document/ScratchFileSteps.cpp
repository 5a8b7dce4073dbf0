/*
 * Deletes and replaces scratch files through the platform's file helpers, and completes relative
 * paths for messages.
 */
#include "document/ScratchFileSteps.h"

#include "platform/system/FileAttributes.h"

bool DeleteScratchFile(const std::string& path) {
  if (!FileExists(path)) return false;
  SetArchiveOnly(path);
  return DeleteFileFreeingLater(path);
}

bool ReplaceFileWith(const std::string& to, const std::string& from) {
  // rename(2) replaces the target atomically within one directory.
  return ReplaceFileFreeingLater(to, from);
}

std::string FullScratchPath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::string folder = CurrentDirectory();
  // Avoids a doubled slash in the root folder: "/" and "a" give "/a".
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + path;
}
