#pragma once
// Saving an image as a monolithic XISF file: the XML header and one attached data block,
// uncompressed or compressed (zlib, LZ4, LZ4-HC, Zstandard), with or without byte shuffling.

#include <string>
#include <vector>

#include "files/XISFBlocks.h"
#include "image/RGBImage.h"

/// How WriteXISF stores the image. The default values give an uncompressed planar block.
struct XISFWriteOptions {
  XISFCodec Codec = XISFCodec::None;  ///< compression of the block
  bool Shuffle = true;                ///< with a codec: bytes shuffled by sample size first (not for UInt8)
  bool Planar = true;                 ///< pixelStorage Planar (channel after channel); else Normal
  bool EightBit = false;              ///< a 16-bit image as UInt8 samples (through Table16To8)
  /// FITS header cards to carry as FITSKeyword elements, in their order (for instance
  /// FITSInfo::HeaderCards or XISFInfo::HeaderCards). Cards that describe how FITS data are
  /// stored (fits_cards::DescribesStorage: BITPIX, NAXISn, BZERO, BSCALE, ...), END and blank
  /// cards are left out: the XISF header describes its own data.
  std::vector<std::string> HeaderCards;
};

/// Writes `image` (1 or 3 channels) to `fileName`, replacing an existing file: gray as
/// colorSpace Gray, RGB as RGB, rows from the top, little-endian samples of UInt16 (UInt8 with
/// options.EightBit), and on success sets BitsPerSample to 16 (8). The header is XML of
/// version 1.0 with one Image element whose block follows the header at once
/// (location="attachment:position:size"), the FITS keywords of `options` as its FITSKeyword
/// children and the metadata properties XISF:CreationTime and XISF:CreatorApplication.
/// A codec gives compression="codec:size" or, shuffled, "codec+sh:size:item-size"; a block
/// beyond 1 GiB is compressed in independent subblocks of at most 1 GiB (subblocks
/// attribute), as LZ4 takes no more than 2 GiB at once.
///
/// Progress: "Writing XISF file", one tick per stored row (rows x channels for Planar
/// storage, rows for Normal); the result of the event is not acted upon.
///
/// Throws FileWriteError for an image that is empty or has neither 1 nor 3 channels, before
/// the file is touched; UnableToCreateFile when the file cannot be created; FileWriteError
/// when the data do not reach the file (disk full, quota, file size limit), the close
/// included, with the file left as far as it got. The caller that must not lose the old file
/// writes to a temporary name and renames it afterwards.
void WriteXISF(RGBImage<unsigned short>& image, const std::string& fileName, const XISFWriteOptions& options = {});

/// The same into the open, empty, writable file `descriptor` (left open; the writer uses a
/// duplicate of it), with `fileName` only naming it in errors.
void WriteXISF(RGBImage<unsigned short>& image, int descriptor, const std::string& fileName,
               const XISFWriteOptions& options = {});

/// Writes the float image `image` as Float32 samples, the values as held (NaN kept), with
/// bounds="Lo:Hi" from its full scale (image.Scale, when it is a finite range Lo < Hi: what a
/// reader takes as the image's range); BitsPerSample becomes 32. options.EightBit changes
/// nothing. Otherwise as the 16-bit WriteXISF.
void WriteXISF(FloatImage& image, const std::string& fileName, const XISFWriteOptions& options = {});

/// The float image into the open file `descriptor`, as the 16-bit one.
void WriteXISF(FloatImage& image, int descriptor, const std::string& fileName,
               const XISFWriteOptions& options = {});
