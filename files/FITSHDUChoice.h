#pragma once
// Which HDU of a FITS file to read: the reader's own choice, an HDU number (0 the primary, as
// `zelor-cli info` numbers them) or an EXTNAME; and how the HDUs of a file offer themselves.

#include <string>
#include <vector>

#include "files/FITSInfo.h"

struct FITSHDUChoice {
  int Number = -1;      ///< the HDU's index; -1 to choose by ExtName or not at all
  std::string ExtName;  ///< compared without regard to letter case and trailing blanks

  /// Nothing chosen: the reader takes the first HDU that holds an image.
  bool Default() const { return Number < 0 && ExtName.empty(); }
  /// Whether the HDU `index` with the EXTNAME `extName` (empty without one) is the one chosen.
  bool Selects(int index, const std::string& extName) const;
  /// "HDU 2", or "EXTNAME SCI".
  std::string Text() const;
};

/// The choice a command-line value names: a decimal number is an HDU number, anything else
/// an EXTNAME. Empty: the default.
FITSHDUChoice ParseFITSHDUChoice(const std::string& value);

/// Whether `hdu` holds an image the reader can take: an image HDU with NAXIS 2 or more and no
/// axis of length 0.
bool HoldsImageData(const FITSHDUSummary& hdu);

/// The HDUs of `hdus` that hold images, in file order.
std::vector<FITSHDUSummary> ImageHDUs(const std::vector<FITSHDUSummary>& hdus);

/// The image HDU of `hdus` that `choice` names (the first image HDU for the default), or
/// null with the reason in `fault` ("the file has no HDU 5", "HDU 3 (BINTABLE) holds no image",
/// "no HDU has EXTNAME SCI").
const FITSHDUSummary* FindChosenHDU(const std::vector<FITSHDUSummary>& hdus, const FITSHDUChoice& choice,
                                    std::string& fault);

/// How the image HDU `hdu` is named to the user: its EXTNAME, or "HDU n" without one.
std::string HDULabel(const FITSHDUSummary& hdu);

/// One line for the image HDU `hdu` in a list to choose from: "HDU 1 (SCI): 64 x 48, BITPIX 16".
std::string HDUDescription(const FITSHDUSummary& hdu);
