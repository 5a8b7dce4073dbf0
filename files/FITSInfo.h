#pragma once
// What a FITS file said about the image read from it, kept with the document so that a FITS
// output can carry the header on and put float samples back on their physical scale.

#include <cstdint>
#include <string>
#include <vector>

/// Filled by ReadFITS from the image HDU it read; the default values mean "not from FITS".
struct FITSInfo {
  /// How the physical sample values v became 16-bit samples (NaN and +-Inf always give 0):
  enum MappingRule : int {
    NotRead = 0,
    Bytes = 1,            ///< BITPIX 8 holding integers 0 ... 255: v x 257
    Unchanged = 2,        ///< integer data holding integers 0 ... 65535: v
    UnitRange = 3,        ///< finite values all within [0, 1]: round(v x 65535)
    MinimumToMaximum = 4, ///< otherwise: round((v - Lo) / (Hi - Lo) x 65535); all 0 when Hi = Lo
    /// Not mapped at all: read into float planes that hold the physical values themselves,
    /// NaN where a sample is missing (ReadFITS into a FloatImage)
    Physical = 5
  };

  int BitPix = 0;  ///< BITPIX of the image (for a tile-compressed image, that of the image)
  int HDU = -1;    ///< index of the HDU read: 0 the primary, 1 the first extension, ...
  int Rule = NotRead;
  double Lo = 0;   ///< smallest finite physical value (0 when there is none), whatever the rule
  double Hi = 0;   ///< largest finite physical value (0 when there is none), whatever the rule
  /// samples that were NaN, +-Inf or undefined (BLANK), all made 0 (NaN in a float image)
  int64_t NonFinite = 0;
  /// Where those samples were: one flag per sample of the image read, channel after channel,
  /// each plane row by row from the top row of the image (as PixelData holds them); empty
  /// when NonFinite is 0. A float output writes NaN at these places again. Always empty for
  /// a float image, whose NaN samples mark the places themselves.
  std::vector<bool> NonFiniteSamples;
  /// The 80-character cards of the image HDU's header in file order, without END. For a
  /// tile-compressed image, the header of the image it holds, as cfitsio reconstructs it (or
  /// as the reader rebuilds it from the table's header where cfitsio cannot). For an image
  /// from an extension, the primary header's observation cards as well, after the
  /// extension's structural cards (fits_cards::WithPrimaryCards).
  std::vector<std::string> HeaderCards;

  bool operator==(const FITSInfo&) const = default;
};

/// One HDU of a FITS file as ListFITSHDUs describes it.
struct FITSHDUSummary {
  int Index = 0;          ///< 0 the primary HDU, 1 the first extension, ...
  std::string Type;       ///< "primary", "IMAGE", "compressed IMAGE", "TABLE" or "BINTABLE"
  int BitPix = 0;         ///< of an image (for a compressed one, that of the image); 0 for tables
  std::vector<long long> Axes;  ///< NAXISn of an image; columns and rows of a table
  double BScale = 1, BZero = 0;  ///< of an image: its BSCALE and BZERO cards (1 and 0 without)
  std::string ExtName;    ///< EXTNAME, empty without one
};
