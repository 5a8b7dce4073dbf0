#pragma once
// Saving an image as a FITS file through cfitsio: plain, with one image in the primary HDU,
// gzip-compressed as a whole, or with the image tile-compressed in extension 1.

#include <string>

#include "files/FITSInfo.h"
#include "files/FileTypes.h"
#include "files/FloatOutputScale.h"
#include "image/RGBImage.h"

/// Writes `image` (1 or 3 channels) to `fileName` as FITS and on success sets its
/// BitsPerSample to 16 (the depth of the samples, whichever BITPIX holds them). The name is
/// taken literally (fits_create_diskfile); an existing file or link of that name is replaced.
/// The caller that must not lose the old file on a failure writes to a temporary name and
/// renames it afterwards.
///
/// Gray gives NAXIS 2, RGB NAXIS 3 with NAXIS3 = 3 (planes red, green, blue); the bottom row
/// of the image becomes FITS row 1, so a file read by ReadFITS is written back in its own row
/// order. Samples v are written as BITPIX 16 with BZERO 32768 (exact), or with `floatOutput`
/// as BITPIX -32 holding v / 65535; when `source` came by the min-to-max rule, the float
/// values are mapped back onto [Lo, Hi] instead (as BITPIX -64 when that range exceeds what
/// a float holds), so a float frame keeps its physical scale within one 16-bit step. A float
/// output holds NaN where `source` flags a sample that was not finite (NonFiniteSamples,
/// when it matches the image's geometry), as FITS marks undefined data. A given `floatScale`
/// replaces that inverse map (FloatOutputScale::OfFITS of `source`), for instance with the
/// one of a float TIFF input.
///
/// The cards of `source` (when given) follow the structural ones except those cfitsio writes
/// or that would describe the stored data wrongly: SIMPLE, XTENSION, BITPIX, NAXISn, EXTEND,
/// PCOUNT, GCOUNT and the other structural and table keywords, BZERO, BSCALE, BLANK,
/// DATAMIN, DATAMAX, the tile-compression keywords, CHECKSUM, DATASUM, INHERIT and cfitsio's
/// two COMMENT cards on the FITS standard. Cards cfitsio refuses as malformed are left out.
/// A non-empty `historyText` becomes HISTORY cards (characters outside printable ASCII as
/// spaces, long texts continued on further cards). CHECKSUM and DATASUM close the header.
///
/// Progress: "Writing FITS file", one tick after each row written, rows x channels; the
/// result of the event is not acted upon.
///
/// Throws FileWriteError for an image that is empty or has neither 1 nor 3 channels, before
/// the file is touched; UnableToCreateFile when the file cannot be created (or the existing
/// one removed); FileWriteError when any part does not reach the file (disk full, quota, file
/// size limit), caught at the latest when the file is closed, and the partial file is then
/// deleted. LastFITSMessage() says what cfitsio reported. The file is closed on every path.
void WriteFITS(RGBImage<unsigned short>& image, const std::string& fileName, const FITSInfo* source,
               bool floatOutput, const std::string& historyText,
               const FloatOutputScale* floatScale = nullptr);

/// The same image and header as WriteFITS, stored as `storage` says (Gzip or Tiles; Plain is
/// refused with FileWriteError), into the open, empty, writable file `descriptor` (left open;
/// the writer uses a duplicate of it), with `fileName` only naming it in errors: nothing is
/// opened by name, so what is written is the file the caller holds.
///
/// Gzip: the very file WriteFITS writes, gzip-compressed as a whole. Tiles: an empty primary
/// HDU (NAXIS 0, EXTEND T) and the image in extension 1 as a tile-compressed binary table
/// (ZIMAGE T), one tile per row; unsigned 16-bit samples Rice-compressed (RICE_1), float
/// samples not quantised but gzip-compressed byte plane by byte plane (GZIP_2, ZQUANTIZ
/// 'NONE'), so that every value, NaN included, is kept exactly. The cards of `source` and the
/// HISTORY go into the header of the compressed image (an EXTNAME of `source` names it);
/// CHECKSUM and DATASUM close both headers.
///
/// cfitsio builds the file in memory (for Gzip the whole uncompressed file) before it is
/// written out. Progress: "Writing FITS file", one tick after each row; for Gzip as many
/// again while the file is compressed. Throws as WriteFITS does; a file that cannot be
/// written completely (disk full, quota, file size limit) gives FileWriteError, and the
/// caller discards what reached the descriptor. BitsPerSample becomes 16 on success.
void WriteCompressedFITS(RGBImage<unsigned short>& image, int descriptor, const std::string& fileName,
                         FITSStorage storage, const FITSInfo* source, bool floatOutput,
                         const std::string& historyText, const FloatOutputScale* floatScale = nullptr);

/// Writes the float image `image` (1 or 3 channels) to `fileName` as FITS, the file, header
/// cards, HISTORY, checksums, progress and failures as the 16-bit WriteFITS above, and on
/// success sets its BitsPerSample to 32 (floats) or 16.
///
/// With `floatOutput` the samples are BITPIX -32 holding the values as they are, NaN
/// included. Otherwise they are unsigned 16-bit samples (BITPIX 16, stored less 32768) with
/// BSCALE and BZERO such that physical = BZERO + BSCALE x stored value: the full scale of the
/// image (image.Scale), widened to the lowest and highest finite sample where these lie
/// beyond it, runs over the 65535 steps of the samples, each value rounded half up to its
/// nearest step, so that every value is kept within half a step. When a sample is NaN the
/// range runs over the 65534 steps above the lowest stored value -32768 instead, which the
/// BLANK card (written only then) names for the NaN samples. SATURATE and the other cards of
/// `source` keep the physical units they were in; DATAMIN and DATAMAX, when `source` has
/// them, are written anew from the lowest and highest finite sample.
void WriteFITS(FloatImage& image, const std::string& fileName, const FITSInfo* source, bool floatOutput,
               const std::string& historyText);

/// The float image as the float WriteFITS writes it, stored as `storage` says, as the 16-bit
/// WriteCompressedFITS above: float samples losslessly (GZIP_2, not quantised, NaN kept),
/// 16-bit ones Rice-compressed with their BSCALE, BZERO and BLANK.
void WriteCompressedFITS(FloatImage& image, int descriptor, const std::string& fileName, FITSStorage storage,
                         const FITSInfo* source, bool floatOutput, const std::string& historyText);
