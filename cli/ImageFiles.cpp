/*
 * Reads an input with the reader for its type, and settles the file type and TIFF options of an
 * output. What a TIFF input brought along in its options carries over to the output unless the
 * settings override it.
 */
#include "cli/ImageFiles.h"

#include <cctype>

#include "cli/Failure.h"
#include "engine/AssignedEvent.h"
#include "files/BitmapImport.h"
#include "files/FITSReader.h"
#include "files/TIFFReader.h"
#include "shell/core/Version.h"

void ReadInputImage(const std::string& path, InputImage& input, const ProgressEvent& event) {
  input.Type = ClassifyInputFile(path);
  // Clears what an earlier file may have left in a reused InputImage, since each reader fills only
  // its own part: a JPEG, for instance, sets none of these.
  input.Options = {};
  input.IPTC.Clear();
  input.FITS = {};
  input.Float = {};
  AssignedEvent assigned(input.Image, event);
  switch (input.Type) {
    case InputFileType::TIFF:
      ReadTIFF(input.Image, path, &input.Options, &input.IPTC, &input.Float);
      break;
    case InputFileType::FITS:
      ReadFITS(input.Image, path, input.FITS);
      break;
    case InputFileType::Bitmap:
      ReadBitmap(input.Image, path);
      break;
    case InputFileType::JPEG:
      ReadJPEG(input.Image, path);
      break;
  }
}

namespace {

std::string LowerCaseExtension(const std::string& path) {
  std::string extension = FileExtension(path);
  // The cast to unsigned char matters: tolower is undefined for negative values, which bytes above
  // 127 can be as plain char.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

}  // namespace

bool IsFITSOutput(const std::string& path) {
  const std::string extension = LowerCaseExtension(path);
  return extension == ".fit" || extension == ".fits" || extension == ".fts";
}

OutputFileType ClassifyOutputFile(const std::string& path) {
  if (IsFITSOutput(path)) return OutputFileType::FITS;
  const std::string extension = LowerCaseExtension(path);
  if (extension != ".tif" && extension != ".tiff")
    throw CommandFailure("Unsupported/unknown output file type:\n" + path);
  return OutputFileType::TIFF;
}

RGBImage<unsigned short>::TIFFOptions OutputTIFFOptions(const InputImage& input, const OutputSettings& settings) {
  RGBImage<unsigned short>::TIFFOptions options = input.Options;
  // A Bits setting of 0 keeps the input's depth; 16 turns an 8-bit input into 16-bit output.
  const int bits = settings.Bits != 0 ? settings.Bits : input.Image.BitsPerSample;
  options.SixteenBitsPerChannel = bits == 16;
  // Tests whether a value is present, not whether it's true, so an explicit false also overrides
  // the input.
  if (settings.LZW) options.LZWCompression = *settings.LZW;
  if (settings.Planar) options.PlanarOrganization = *settings.Planar;
  options.SoftwareDescription = ApplicationTitle();
  return options;
}
