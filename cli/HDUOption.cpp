/*
 * Offers the option that selects one HDU of a FITS input and checks the choice against the input
 * files before the command starts its work. Register must run before parsing and Check after it,
 * on the same object, because CLI11 writes into its value.
 */
#include "cli/HDUOption.h"

#include <CLI/CLI.hpp>

#include "cli/Failure.h"
#include "files/FITSReader.h"
#include "files/FileTypes.h"

void HDUOption::Register(CLI::App& command) {
  given_ = command
               .add_option("--hdu", value_,
                           "The HDU of a FITS input to read: its number (0 the primary, as info lists them) "
                           "or its EXTNAME (any letter case); default: the first that holds an image")
               ->take_last()
               ->type_name("N|EXTNAME");
}

FITSHDUChoice HDUOption::Check(const std::vector<std::string>& inputs) const {
  // Without the option no input is opened.
  if (given_ == nullptr || given_->count() == 0) return {};
  if (value_.empty()) throw UsageError("--hdu needs an HDU number or an EXTNAME");
  const FITSHDUChoice choice = ParseFITSHDUChoice(value_);
  for (const std::string& input : inputs) {
    InputFileType type = InputFileType::TIFF;
    try {
      type = ClassifyInputFile(input);
    } catch (const UnsupportedInputFileType&) {
      continue;  // refused by the reader with its own message
    }
    // One such input refuses the whole command: "--hdu 2 a.fits b.tif" fails although a.fits may
    // have that HDU.
    if (type != InputFileType::FITS) throw UsageError("--hdu " + value_ + ": " + input + " is not a FITS file");
    std::vector<FITSHDUSummary> hdus;
    // Stays negative as long as the listing meets no unreadable HDU.
    int unreadableFrom = -1;
    try {
      hdus = ListFITSHDUs(input, unreadableFrom);
    } catch (const RGBImage<unsigned short>::Exception&) {
      continue;
    }
    std::string fault;
    // Past an HDU that cannot be read, the reader gives the reason.
    if (FindChosenHDU(hdus, choice, fault) == nullptr && unreadableFrom < 0) throw UsageError("--hdu " + value_ + ": " + input + ": " + fault);
  }
  return choice;
}
