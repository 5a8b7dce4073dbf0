#include "files/FileBytes.h"

#include "files/InputFile.h"

std::vector<std::uint8_t> ReadFileBytes(const std::string& fileName, const PixelData<unsigned short>* image) {
  PosixFile file = OpenInputFile(fileName, image);
  const int64_t size = file.Size();
  if (size < 0) throw PixelData<unsigned short>::FileReadError(image, fileName);
  // The buffer is as large as the file, never larger than what the disk holds.
  std::vector<std::uint8_t> bytes(static_cast<size_t>(size));
  // A file that shrank since it was opened ends early; that is a failed read as well.
  if (file.Read(bytes.data(), bytes.size()) != bytes.size())
    throw PixelData<unsigned short>::FileReadError(image, fileName);
  return bytes;
}
