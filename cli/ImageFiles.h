#pragma once
// Reading an input image the way the open command does and choosing the TIFF options it is
// written with.

#include <optional>
#include <string>

#include "files/FileTypes.h"
#include "files/IPTCPhotoInfo.h"
#include "image/RGBImage.h"

/// An image with what its file said about itself.
struct InputImage {
  RGBImage<unsigned short> Image;
  RGBImage<unsigned short>::TIFFOptions Options;  ///< the file's own; the reset state for bitmaps and JPEG
  IPTCPhotoInfo IPTC;                             ///< empty for bitmaps and JPEG
  InputFileType Type = InputFileType::TIFF;
};

/// Reads `path` into `input`, the reader chosen by the extension without regard to letter
/// case (ClassifyInputFile): TIFF files with their options and IPTC record, Windows bitmaps
/// and JPEG files with the reset options and no IPTC. `event` reports progress and may
/// abort. Throws UnsupportedInputFileType and the readers' image exceptions.
void ReadInputImage(const std::string& path, InputImage& input, const ProgressEvent& event);

/// Throws CommandFailure "Unsupported/unknown output file type:\n<path>" unless the extension
/// of `path` is ".tif" or ".tiff" (any letter case).
void CheckOutputFileType(const std::string& path);

/// The output choices of the command line; an unset choice keeps what the input file had.
struct OutputSettings {
  int Bits = 0;                 ///< 8 or 16; 0 keeps the input's depth
  std::optional<bool> LZW;      ///< LZW with horizontal differencing
  std::optional<bool> Planar;   ///< RGB as separate planes
};

/// The TIFF options to write `input` with: the input file's options (resolution, texts,
/// compression, organisation), the depth and choices of `settings`, and the Software text
/// replaced by the application title, as after opening a file in the application.
RGBImage<unsigned short>::TIFFOptions OutputTIFFOptions(const InputImage& input, const OutputSettings& settings);
