#pragma once
// Which reader opens a file, chosen by the extension of its name.

#include <optional>
#include <stdexcept>
#include <string>

/// The readers of the open command.
enum class InputFileType {
  TIFF,    ///< ".tif", ".tiff": ReadTIFF
  Bitmap,  ///< ".bmp": ReadBitmap
  JPEG,    ///< ".jpg", ".jpeg": ReadJPEG
  FITS,    ///< ".fit", ".fits", ".fts", those with ".gz" after them, ".fz": ReadFITS
  XISF,    ///< ".xisf": ReadXISF
};

/// A command-level failure: a file name whose extension no reader takes. Text() is the whole
/// message, "Unsupported/unknown input file type:\n" followed by the name.
class UnsupportedInputFileType : public std::runtime_error {
 public:
  explicit UnsupportedInputFileType(const std::string& fileName);
  std::string Text() const { return what(); }
};

/// How a FITS file stores its image, as its name says.
enum class FITSStorage {
  Plain,  ///< ".fit", ".fits", ".fts": the HDUs as they are
  Gzip,   ///< ".fit.gz", ".fits.gz", ".fts.gz": the whole file gzip-compressed
  Tiles,  ///< ".fz": the image tile-compressed in a binary table extension
};

/// The storage a FITS name says (extensions compared without regard to letter case), or
/// nullopt for a name that is not a FITS name.
std::optional<FITSStorage> FITSNameStorage(const std::string& fileName);

/// The extension of `fileName` including its dot: from the last dot of the last path
/// component on; empty when that component has no dot.
std::string FileExtension(const std::string& fileName);

/// The reader for `fileName`, by its extension compared without regard to letter case
/// (for gzip-compressed FITS, the last two extensions: ".fits.gz", ".fit.gz", ".fts.gz";
/// ".fz" is the usual name of a tile-compressed FITS file).
/// Throws UnsupportedInputFileType for any other extension, or none.
InputFileType ClassifyInputFile(const std::string& fileName);

/// The last path component of `fileName` without its extension, and without both extensions
/// of a compressed FITS name ("m42.fits.gz" and "m42.fits.fz" give "m42"); the whole component when
/// it has no extension or is all extension (".tif"). For naming outputs after their inputs.
std::string FileStem(const std::string& fileName);
