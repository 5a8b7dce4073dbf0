/*
 * Opens the file through PosixFile and turns failure into UnableToOpenInputFile, with fallback
 * text for an empty reason.
 */
#include "files/InputFile.h"

PosixFile OpenInputFile(const std::string& fileName, const PixelData<unsigned short>* image) {
  std::string whyNot;
  PosixFile file = PosixFile::OpenForReading(fileName, &whyNot);
  if (!file.IsOpen()) throw UnableToOpenInputFile(image, fileName, whyNot.empty() ? "cannot be opened" : whyNot);
  return file;
}
