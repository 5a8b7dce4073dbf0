#pragma once
// Loading the image of a monolithic XISF file (an XML header followed by attached data
// blocks) into 16-bit planes or into float planes, whichever its samples call for.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/XISFBlocks.h"
#include "image/PixelData.h"
#include "image/RGBImage.h"

/// The refusal of a well-formed XISF file whose image the reader does not take: complex,
/// 32/64-bit integer or 64-bit float samples, a colour space other than gray or RGB, a
/// channel count that does not match it (alpha channels), images of other than two
/// dimensions, several images, data not in an attached block (inline, embedded or external)
/// or compressed by an unknown codec. ErrorText is "Unsupported XISF image -- must be one gray
/// or RGB image of UInt8, UInt16 or Float32 samples", ": " and the file name when one was
/// given, and what was found ("sampleFormat Complex32") on a line of its own.
class UnsupportedXISFImage : public PixelData<unsigned short>::FileException {
 public:
  UnsupportedXISFImage(const PixelData<unsigned short>* image, std::optional<std::string> fileName,
                       std::string found)
      : FileException(image, std::move(fileName)), Found(std::move(found)) {}
  std::string ErrorText() const override {
    return WithFileName("Unsupported XISF image -- must be one gray or RGB image of UInt8, UInt16 or "
                        "Float32 samples") +
           "\n" + Found;
  }

  std::string Found;  ///< what the file holds, e.g. "sampleFormat Complex32"; never empty
};

/// What an XISF file said about its image and how it was stored.
struct XISFInfo {
  std::string SampleFormat;  ///< "UInt8", "UInt16" or "Float32"
  int Width = 0, Height = 0, Channels = 0;
  bool Planar = true;                  ///< pixelStorage Planar; false for Normal (interleaved)
  XISFCodec Codec = XISFCodec::None;   ///< compression of the image's block
  bool Shuffled = false;               ///< bytes shuffled before compression
  bool BigEndian = false;              ///< byteOrder "big"
  bool HasBounds = false;              ///< the image has a bounds attribute
  double BoundsLo = 0, BoundsHi = 1;   ///< its two values (0 and 1 without one)
  /// The image's FITSKeyword elements as 80-character FITS header cards, in file order
  /// (xisf_keywords::CardsOf; keywords that make no card are left out).
  std::vector<std::string> HeaderCards;

  bool operator==(const XISFInfo&) const = default;
};

/// Which of the two images ReadXISF filled.
enum class XISFImageKind { Sixteen, Float };

/// Reads the XISF file `fileName` and says which image it filled: `image` for UInt8 and UInt16
/// samples (8-bit v as v x 257 with BitsPerSample 8, 16-bit v as v with BitsPerSample 16, as
/// the other 8- and 16-bit readers give them), `floats` for Float32 samples (BitsPerSample 32;
/// the values as stored, +-Inf as NaN like NaN a missing sample). The other image is left
/// untouched. The full scale of a float image (floats.Scale) is the image's bounds attribute,
/// else 0 ... 1, the range XISF defines for floating-point samples without bounds. Bounds of
/// integer images change nothing (their samples stay as stored). `info` describes the file.
///
/// The file must be a monolithic XISF 1.0 file: the signature "XISF0100", the length of the
/// XML header (32 bits, little-endian), 4 reserved bytes, the header (UTF-8 XML, root element
/// xisf of version 1.0; no document type declaration, so no entities beyond XML's own) and
/// the attached blocks it points at. The one Image element directly under the root gives
/// the geometry "width:height:channels" (1 channel with colorSpace Gray, the default, or 3
/// with RGB), sampleFormat, pixelStorage (Planar, the default: channel after channel; Normal:
/// the channels of each pixel together), byteOrder (little, the default, or big), bounds
/// ("lo:hi", finite with lo < hi) and location="attachment:position:size". Rows run from the
/// top of the image. A compression attribute "codec:uncompressed-size" or
/// "codec+sh:uncompressed-size:item-size" (codecs zlib, lz4, lz4hc, zstd; "+sh" for bytes
/// shuffled in items of item-size bytes) and a subblocks attribute ("c1,u1:c2,u2:...",
/// independent streams laid end to end) are decoded. The image's FITSKeyword children become
/// info.HeaderCards. Other elements and attributes (properties, metadata, thumbnails,
/// orientation, checksum) are passed over: the checksum is not verified.
///
/// Progress: "Loading XISF file", one unit per stored row (rows x channels for Planar
/// storage, rows for Normal), through the Monitor of the image that receives the pixels; an
/// abort throws PixelData<unsigned short>::AbortProcessEvent. Every exception is one of the
/// 16-bit image's hierarchy, whichever image was to be filled.
///
/// Throws, each with `image` and the file name: UnableToOpenInputFile when the file cannot be
/// opened or is no regular file (found out without blocking on a named pipe);
/// UnsupportedXISFImage for an image of a kind the reader does not take (see there);
/// FileContentsError, with the reason on a line of its own, for anything malformed: no
/// signature, a header running past the end of the file, XML that is not well-formed, a
/// root other than xisf 1.0, no image, a missing, unknown or malformed attribute value, a
/// geometry with a zero or absurd dimension (width or height beyond 2^31 - 1), a block that
/// lies in the header or past the end of the file, a block size or uncompressed size other
/// than the geometry needs, subblocks that do not add up, compressed data claiming more than
/// their codec can give, and data that do not decode to exactly that size;
/// PixelData::FileReadError when the file cannot be read to the end of a block it holds (it
/// shrank while it was read). Every failure and the abort leave `image`, `floats` and `info`
/// as they were: the pixels are read into new planes that replace the image's only at the
/// end. The file is closed and every buffer freed on every path.
XISFImageKind ReadXISF(const std::string& fileName, RGBImage<unsigned short>& image, FloatImage& floats,
                       XISFInfo& info);

/// What ReadXISF would put in `info`, from the header alone (no block is read or decoded).
/// Throws as ReadXISF does for everything found in the header.
XISFInfo ReadXISFInfo(const std::string& fileName);
