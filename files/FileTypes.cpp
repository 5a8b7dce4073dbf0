/*
 * Chooses a reader, and derives an output stem, from the text of a file name alone; the file
 * itself is not touched. FileExtension cuts off the last extension, which is lowered in case
 * before it is compared. ClassifyInputFile tests the other formats first and leaves the rest to
 * FITSNameStorage, whose nullopt ends in the exception.
 */
#include "files/FileTypes.h"

#include <algorithm>
#include <cctype>

namespace {

// Changes only A to Z, whatever the locale, so the bytes of UTF-8 characters pass through
// unaltered.
std::string LowerASCII(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return text;
}

bool IsFITSExtension(const std::string& extension) {
  return extension == ".fit" || extension == ".fits" || extension == ".fts";
}

}  // namespace

UnsupportedInputFileType::UnsupportedInputFileType(const std::string& fileName)
    : std::runtime_error("Unsupported/unknown input file type:\n" + fileName) {}

std::string FileExtension(const std::string& fileName) {
  // Searching for either character keeps a dot in a directory name out: "a.d/m42" stops at the
  // slash and has no extension.
  const size_t dot = fileName.find_last_of("./");
  if (dot == std::string::npos || fileName[dot] != '.') return {};
  return fileName.substr(dot);
}

InputFileType ClassifyInputFile(const std::string& fileName) {
  const std::string extension = LowerASCII(FileExtension(fileName));
  if (extension == ".tif" || extension == ".tiff") return InputFileType::TIFF;
  if (extension == ".bmp") return InputFileType::Bitmap;
  if (extension == ".jpg" || extension == ".jpeg") return InputFileType::JPEG;
  if (extension == ".xisf") return InputFileType::XISF;
  // cfitsio decompresses a gzip-wrapped FITS file itself.
  if (FITSNameStorage(fileName)) return InputFileType::FITS;
  throw UnsupportedInputFileType(fileName);
}

std::optional<FITSStorage> FITSNameStorage(const std::string& fileName) {
  const std::string extension = LowerASCII(FileExtension(fileName));
  if (IsFITSExtension(extension)) return FITSStorage::Plain;
  if (extension == ".fz") return FITSStorage::Tiles;
  // The ".gz" test must come first, as it guarantees the three characters cut here; "notes.txt.gz"
  // leaves ".txt" and is refused.
  if (extension == ".gz" &&
      IsFITSExtension(LowerASCII(FileExtension(fileName.substr(0, fileName.size() - 3)))))
    return FITSStorage::Gzip;
  return std::nullopt;
}

std::string FileStem(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  // A compressed FITS name loses both extensions: "m42.fits.gz" and "m42.fits.fz" give "m42".
  const std::string last = LowerASCII(FileExtension(name));
  // Only the outer suffix goes here, and the FITS extension below; "m42.fz" skips this step and
  // loses ".fz" there.
  if ((last == ".gz" || last == ".fz") && last.size() < name.size() &&
      IsFITSExtension(LowerASCII(FileExtension(name.substr(0, name.size() - 3)))))
    name.resize(name.size() - 3);
  const std::string extension = FileExtension(name);
  // A name that is all extension (".tif") keeps it as its stem.
  if (extension.size() < name.size()) name.resize(name.size() - extension.size());
  return name;
}
