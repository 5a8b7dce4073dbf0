#pragma once
// Reading an input image the way the open command does, choosing the format of an output by
// its name, and the TIFF options an output is written with.

#include <optional>
#include <string>

#include "files/FITSInfo.h"
#include "files/FileTypes.h"
#include "files/FloatSampleMapping.h"
#include "files/IPTCPhotoInfo.h"
#include "image/RGBImage.h"

/// An image with what its file said about itself.
struct InputImage {
  RGBImage<unsigned short> Image;
  RGBImage<unsigned short>::TIFFOptions Options;  ///< the file's own; the reset state for bitmaps and JPEG
  IPTCPhotoInfo IPTC;                             ///< empty for bitmaps, JPEG and FITS
  FITSInfo FITS;                ///< what a FITS file said (HeaderCards, mapping); the defaults otherwise
  FloatSampleMapping Float;     ///< how the samples of a 32-bit float TIFF were mapped; NotFloat otherwise
  InputFileType Type = InputFileType::TIFF;
};

/// Reads `path` into `input`, the reader chosen by the extension without regard to letter
/// case (ClassifyInputFile): TIFF files with their options, IPTC record and float mapping,
/// FITS files with their FITSInfo, Windows bitmaps and JPEG files with the reset options and
/// no IPTC. `event` reports progress and may abort. Throws UnsupportedInputFileType and the
/// readers' image exceptions.
void ReadInputImage(const std::string& path, InputImage& input, const ProgressEvent& event);

/// The formats the tool writes.
enum class OutputFileType {
  TIFF,  ///< ".tif", ".tiff"
  FITS,  ///< ".fit", ".fits", ".fts"
};

/// The format of the output `path` by its extension (any letter case). Throws CommandFailure
/// "Unsupported/unknown output file type:\n<path>" for any other extension, or none.
OutputFileType ClassifyOutputFile(const std::string& path);

/// Whether `path` names a FITS output; false for every other name, also unsupported ones.
bool IsFITSOutput(const std::string& path);

/// The output choices of the command line; an unset choice keeps what the input file had.
struct OutputSettings {
  int Bits = 0;                 ///< 8 or 16; 0 keeps the input's depth (TIFF outputs)
  std::optional<bool> LZW;      ///< LZW with horizontal differencing (TIFF outputs)
  std::optional<bool> Planar;   ///< RGB as separate planes (TIFF outputs)
  bool FITSFloat = false;       ///< FITS outputs as BITPIX -32 instead of unsigned 16-bit
};

/// The TIFF options to write `input` with: the input file's options (resolution, texts,
/// compression, organisation), the depth and choices of `settings`, and the Software text
/// replaced by the application title, as after opening a file in the application.
RGBImage<unsigned short>::TIFFOptions OutputTIFFOptions(const InputImage& input, const OutputSettings& settings);
