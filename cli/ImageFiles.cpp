#include "cli/ImageFiles.h"

#include <cctype>

#include "cli/Failure.h"
#include "engine/AssignedEvent.h"
#include "files/BitmapImport.h"
#include "files/TIFFReader.h"
#include "shell/Version.h"

void ReadInputImage(const std::string& path, InputImage& input, const ProgressEvent& event) {
  input.Type = ClassifyInputFile(path);
  input.Options = {};
  input.IPTC.Clear();
  AssignedEvent assigned(input.Image, event);
  switch (input.Type) {
    case InputFileType::TIFF:
      ReadTIFF(input.Image, path, &input.Options, &input.IPTC);
      break;
    case InputFileType::Bitmap:
      ReadBitmap(input.Image, path);
      break;
    case InputFileType::JPEG:
      ReadJPEG(input.Image, path);
      break;
  }
}

void CheckOutputFileType(const std::string& path) {
  std::string extension = FileExtension(path);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension != ".tif" && extension != ".tiff")
    throw CommandFailure("Unsupported/unknown output file type:\n" + path);
}

RGBImage<unsigned short>::TIFFOptions OutputTIFFOptions(const InputImage& input, const OutputSettings& settings) {
  RGBImage<unsigned short>::TIFFOptions options = input.Options;
  const int bits = settings.Bits != 0 ? settings.Bits : input.Image.BitsPerSample;
  options.SixteenBitsPerChannel = bits == 16;
  if (settings.LZW) options.LZWCompression = *settings.LZW;
  if (settings.Planar) options.PlanarOrganization = *settings.Planar;
  options.SoftwareDescription = ApplicationTitle();
  return options;
}
