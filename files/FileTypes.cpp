#include "files/FileTypes.h"

#include <algorithm>
#include <cctype>

namespace {

std::string LowerASCII(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return text;
}

}  // namespace

UnsupportedInputFileType::UnsupportedInputFileType(const std::string& fileName)
    : std::runtime_error("Unsupported/unknown input file type:\n" + fileName) {}

std::string FileExtension(const std::string& fileName) {
  const size_t dot = fileName.find_last_of("./");
  if (dot == std::string::npos || fileName[dot] != '.') return {};
  return fileName.substr(dot);
}

InputFileType ClassifyInputFile(const std::string& fileName) {
  const std::string extension = LowerASCII(FileExtension(fileName));
  if (extension == ".tif" || extension == ".tiff") return InputFileType::TIFF;
  if (extension == ".bmp") return InputFileType::Bitmap;
  if (extension == ".jpg" || extension == ".jpeg") return InputFileType::JPEG;
  if (extension == ".fit" || extension == ".fits" || extension == ".fts") return InputFileType::FITS;
  // cfitsio decompresses a gzip-wrapped FITS file itself.
  if (extension == ".gz" && LowerASCII(FileExtension(fileName.substr(0, fileName.size() - 3))) == ".fits")
    return InputFileType::FITS;
  throw UnsupportedInputFileType(fileName);
}
