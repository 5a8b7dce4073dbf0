#pragma once
// Reading an image file the way the open command does: the reader chosen by the extension,
// the file's options and records kept beside the image, failures as DocumentError.

#include <string>

#include "files/FITSHDUChoice.h"
#include "files/FITSInfo.h"
#include "files/FileTypes.h"
#include "files/FloatSampleMapping.h"
#include "files/IPTCPhotoInfo.h"
#include "image/RGBImage.h"

class RowValueCounter;

/// An image with what its file said about itself.
struct InputImage {
  /// The samples of a TIFF of unsigned integers, a bitmap or a JPEG file; empty for a float image
  RGBImage<unsigned short> Image;
  /// The physical values of a FITS file, or the values of a TIFF of floats or signed integers,
  /// NaN where a sample is missing, with the full scale chosen for them; empty otherwise
  FloatImage Floats;
  RGBImage<unsigned short>::TIFFOptions Options;  ///< the file's own; the reset state for bitmaps and JPEG
  IPTCPhotoInfo IPTC;                             ///< empty for bitmaps, JPEG and FITS
  FITSInfo FITS;                ///< what a FITS file said (HeaderCards, mapping); the defaults otherwise
  FloatSampleMapping Float;     ///< how the samples of a 32-bit float TIFF were mapped; NotFloat otherwise
  InputFileType Type = InputFileType::TIFF;

  /// Whether the image is held as float planes (Floats) rather than 16-bit ones (Image).
  bool IsFloat() const { return !Floats.Empty(); }
};

/// Reads `path` into `input`, the reader chosen by the extension without regard to letter
/// case (ClassifyInputFile): TIFF files with their options, IPTC record and float mapping,
/// FITS files with their FITSInfo, Windows bitmaps and JPEG files with the reset options and
/// no IPTC. FITS files (ReadFITS of a FloatImage) and TIFF files of floats or signed integers
/// (ReadTIFF with a FloatImage) go into input.Floats, every other file into input.Image;
/// once the file is read the other one is emptied. `event` reports progress and may abort (AbortProcessEvent passes through).
/// Throws DocumentError "Unsupported/unknown input file type:\n<path>" for another
/// extension, and DocumentError with the reader's ErrorText and ErrorCaption for a file that
/// cannot be read, carrying libtiff's reason as the detail for TIFF files (the FITS reader's
/// texts hold cfitsio's already). Throws std::bad_alloc. `rowCounter`, when given, counts
/// the rows the reader hands it (RowValueCounter) while the file is read; the readers of float
/// images hand it none. `hdu` chooses the
/// HDU of a FITS file (ReadFITS); other files ignore it.
void ReadInputImage(const std::string& path, InputImage& input, const ProgressEvent& event,
                    RowValueCounter* rowCounter = nullptr, const FITSHDUChoice& hdu = {});
