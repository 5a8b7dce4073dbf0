/*
 * Builds a sibling name that no file holds at the moment of the check; nothing is created, so the
 * name is not reserved.
 */
#include "document/BackupFile.h"

#include "files/FileTypes.h"
#include "platform/system/FileAttributes.h"

std::string BackupFileName(const std::string& path) {
  const std::string extension = FileExtension(path);  // with its dot, or empty
  const std::string stem = path.substr(0, path.size() - extension.size());
  // On an empty extension substr(1) would throw std::out_of_range, hence the test.
  const std::string bare = extension.empty() ? std::string() : extension.substr(1);
  std::string tildes = "~";
  std::string name = stem + "." + tildes + bare;
  while (FileExists(name)) {
    tildes += '~';
    name = stem + "." + tildes + bare;
  }
  return name;
}
