#pragma once
// Writing an image as a TIFF or FITS output: the format chosen by the name, the TIFF options
// an opened file is saved with, and the write itself through an OutputFile.

#include <optional>
#include <string>

#include "document/InputImage.h"
#include "document/OutputFile.h"

/// The formats images are written in.
enum class OutputFileType {
  TIFF,  ///< ".tif", ".tiff"
  FITS,  ///< ".fit", ".fits", ".fts"; gzip-compressed with ".gz" after them; ".fz" tile-compressed
};

/// The format of the output `path` by its extension (any letter case). Throws DocumentError
/// "Unsupported/unknown output file type:\n<path>" for any other extension, or none.
OutputFileType ClassifyOutputFile(const std::string& path);

/// Whether `path` names a FITS output; false for every other name, also unsupported ones.
bool IsFITSOutput(const std::string& path);

/// The output choices; an unset choice keeps what the input file had.
struct OutputSettings {
  int Bits = 0;                 ///< 8 or 16; 0 keeps the input's depth (TIFF outputs)
  std::optional<bool> LZW;      ///< LZW with horizontal differencing (TIFF outputs)
  std::optional<bool> Planar;   ///< RGB as separate planes (TIFF outputs)
  /// FITS outputs as BITPIX -32 (true) or unsigned 16-bit (false); unset: BITPIX -32 for an
  /// input with StretchedSamples, else 16-bit
  std::optional<bool> FITSFloat;
  /// TIFF outputs as 32-bit floats (true, the inverse map of FITSFloat) or integers of the
  /// depth (false); unset: floats for an input with StretchedSamples, else integers
  std::optional<bool> TIFFFloat;
};

/// Whether the 16-bit samples of `input` are a stretch of its values rather than the values
/// themselves: a float FITS or TIFF, or integers scaled or beyond 0 ... 65535 (mapped by the
/// unit-range or min-to-max rule). Its float outputs hold the values themselves. True as well
/// for an input read into float planes (rule Physical), whose float outputs hold its values.
bool StretchedSamples(InputFileType type, const FITSInfo& fits, const FloatSampleMapping& floats);
inline bool StretchedSamples(const InputImage& input) { return StretchedSamples(input.Type, input.FITS, input.Float); }

/// The TIFF options to write `input` with: the input file's options (resolution, texts,
/// compression, organisation), the depth and choices of `settings`, and the Software text
/// replaced by the application title, as after opening a file in the application. A float
/// input without a depth in `settings` gets 16 bits.
RGBImage<unsigned short>::TIFFOptions OutputTIFFOptions(const InputImage& input, const OutputSettings& settings);

/// What an output carries besides the image.
struct OutputContent {
  const RGBImage<unsigned short>::TIFFOptions* TIFFOptions = nullptr;  ///< TIFF: the options (null: the defaults)
  const IPTCPhotoInfo* IPTC = nullptr;                                 ///< TIFF: the IPTC record (null: none)
  const FITSInfo* FITSSource = nullptr;  ///< FITS: the header of a FITS input to carry on (null: none)
  bool FITSFloat = false;                ///< FITS: BITPIX -32 instead of unsigned 16-bit
  bool TIFFFloat = false;  ///< TIFF: 32-bit float samples instead of the options' depth
  /// Float outputs: how the samples of a float or signed TIFF input were mapped (null: not
  /// such an input), so that they go back onto its range and its NaN come back. A FITSSource
  /// takes precedence.
  const FloatSampleMapping* FloatSource = nullptr;
  std::string History;                   ///< FITS: the HISTORY text (empty: none)
};

/// Writes `image` as `type` into the temporary file of `output` (created here unless it
/// exists); the caller commits it. TIFF and compressed FITS (stored as the target's name
/// says, FITSNameStorage) go through the temporary file's descriptor; plain FITS is written
/// by name and the file found there adopted. Float samples (FITSFloat for FITS, TIFFFloat for TIFF) are mapped by the same
/// inverse map, FloatOutputScale of the FITS source or else of the float TIFF source. The writers
/// run to the end whatever the image's event says. Throws the DocumentError of
/// OutputFile::CreateTemporary, and DocumentError with the writer's ErrorText and ErrorCaption and
/// libtiff's or cfitsio's reason as the detail, both with the temporary name replaced by the
/// target's; the temporary file is then removed.
void WriteOutputImage(RGBImage<unsigned short>& image, OutputFileType type, OutputFile& output,
                      const OutputContent& content);

/// Writes the float image `image` as WriteOutputImage above writes a 16-bit one, through the
/// float writers: FITS as BITPIX -32 with the values as held (FITSFloat) or as 16-bit samples
/// with BSCALE, BZERO and BLANK that keep the physical values within one step; TIFF as 32-bit
/// floats (TIFFFloat) or as the image's 16-bit rendition at the options' depth. FloatSource is
/// not used: the floats are the values themselves.
void WriteOutputImage(FloatImage& image, OutputFileType type, OutputFile& output, const OutputContent& content);
