#include "document/ScratchFiles.h"

#include <cstdio>

#include "platform/system/FileAttributes.h"

bool ScratchFilesExist() { return FileExists(SwapFileName) || FileExists(TemporaryFileName); }

bool DeleteScratchFile(const std::string& name) {
  if (!FileExists(name)) return false;
  SetArchiveOnly(name);
  return DeleteFileNamed(name);
}

void DeleteScratchFiles() {
  DeleteScratchFile(SwapFileName);
  DeleteScratchFile(TemporaryFileName);
}

bool ReplaceFileWith(const std::string& to, const std::string& from) {
  // rename(2) replaces the target atomically within one directory.
  return std::rename(from.c_str(), to.c_str()) == 0;
}

std::string ScratchFilePath(const std::string& name) {
  std::string folder = CurrentDirectory();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + name;
}
