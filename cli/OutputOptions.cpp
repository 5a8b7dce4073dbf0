/*
 * Turns the command-line switches for output format into an OutputSettings value and refuses
 * combinations that cannot work. Register hands CLI11 the addresses of this object's members,
 * parsing fills them, and Settings and CheckApplies read them afterwards, so the object must stay
 * in place from Register on. Settings looks only at the options themselves, while CheckApplies
 * weighs them against the names of the outputs. Both report a bad command line by throwing
 * UsageError.
 */
#include "cli/OutputOptions.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#include "cli/Failure.h"
#include "cli/OptionValues.h"

void OutputOptions::Register(CLI::App& command) {
  command_ = &command;
  // The value is kept as text so that Settings can read it with IntegerOptionValue; the Option
  // pointer tells whether it was given at all.
  bitsGiven_ = command.add_option("--bits", bits_, "Bits per sample written: 8 or 16 (default: the input's); a float image is written as its "
                                          "rendition, its full scale on 0 to 65535, missing (NaN) samples as 0")
                   ->take_last()
                   ->type_name("8|16");
  // The paired flags bind no variable. Their counts could not tell which of the two came last, so
  // Settings goes through the parse order instead.
  lzw_ = command.add_flag("--lzw")->description("LZW compression with horizontal differencing (default: as a TIFF input)");
  noLzw_ = command.add_flag("--no-lzw")->description("No compression (default for BMP and JPEG inputs)");
  planar_ = command.add_flag("--planar")->description("RGB as separate planes (default: as a TIFF input)");
  interleaved_ = command.add_flag("--interleaved")->description("RGB interleaved (default for BMP and JPEG inputs)");
  tiffFloat_ = command.add_flag("--tiff-float")
                   ->description(
                       "TIFF outputs as 32-bit floats (the input's values, as --fits-float; values / 65535 for an "
                       "8- or 16-bit TIFF, BMP or JPEG input) instead of 8 or 16 bits; samples that were NaN or "
                       "infinite in the input are NaN again (default for a float image: a FITS, 32-bit float or "
                       "signed TIFF input; --bits asks for integers)");
  fitsFloat_ = command.add_flag("--fits-float")
                   ->description(
                       "FITS outputs (.fit, .fits, .fts, .fits.gz, .fit.gz, .fts.gz, .fz) as 32-bit floats (BITPIX -32) "
                       "holding the input's values (a FITS input's physical values, BSCALE and BZERO applied; values "
                       "/ 65535 for an 8- or 16-bit TIFF, BMP or JPEG input) instead of unsigned 16-bit; samples "
                       "that were NaN, infinite or undefined in a FITS input are NaN again; tile-compressed (.fz) "
                       "floats are not quantised but kept exactly (default for a float image: a FITS, 32-bit "
                       "float or signed TIFF input)");
  fits16_ = command.add_flag("--fits-16")
                ->description(
                    "FITS outputs as 16-bit integers even for a float image (a FITS, 32-bit float or signed TIFF "
                    "input), with BSCALE and BZERO that keep its physical values within one 16-bit step of their "
                    "range, and BLANK for its missing (NaN) samples");
  command.add_flag("--overwrite", overwrite_, "Replace an existing output file");
}

OutputSettings OutputOptions::Settings() const {
  OutputSettings settings;
  if (bitsGiven_->count() > 0) {
    // The range check refuses 4 or 24 with the parser's message. A value such as 12 lies within 8
    // to 16 and gets past it, so the test below refuses 9 to 15.
    settings.Bits = IntegerOptionValue("--bits", bits_, 8, 16);
    if (settings.Bits != 8 && settings.Bits != 16)
      throw UsageError("--bits " + QuotedValue(bits_) + ": Bits per sample must be 8 or 16.");
  }
  // Each match overwrites the one before: "--lzw --no-lzw" ends with LZW false. A pair that was
  // not given leaves its setting at the default of OutputSettings.
  for (const CLI::Option* given : command_->parse_order()) {
    if (given == lzw_) settings.LZW = true;
    if (given == noLzw_) settings.LZW = false;
    if (given == planar_) settings.Planar = true;
    if (given == interleaved_) settings.Planar = false;
  }
  if (tiffFloat_->count() > 0 && bitsGiven_->count() > 0)
    throw UsageError("--bits: --tiff-float writes 32-bit floats; give one of them");
  if (fitsFloat_->count() > 0 && fits16_->count() > 0)
    throw UsageError("--fits-16: --fits-float writes 32-bit floats; give one of them");
  // An explicit --bits also answers the float question with no, so a float image is then written
  // as integers. With neither option TIFFFloat stays unset.
  if (tiffFloat_->count() > 0) settings.TIFFFloat = true;
  else if (bitsGiven_->count() > 0) settings.TIFFFloat = false;
  if (fitsFloat_->count() > 0) settings.FITSFloat = true;
  else if (fits16_->count() > 0) settings.FITSFloat = false;
  return settings;
}

void OutputOptions::CheckApplies(const std::vector<std::string>& outputs) const {
  // For an empty list any_of gives false and all_of gives true, hence the separate test for empty
  // outputs before the TIFF options are refused.
  const bool anyFITS = std::any_of(outputs.begin(), outputs.end(), IsFITSOutput);
  const bool allFITS = std::all_of(outputs.begin(), outputs.end(), IsFITSOutput);
  for (const CLI::Option* option : {fitsFloat_, fits16_})
    if (option->count() > 0 && !anyFITS)
      throw UsageError(option->get_name() + ": only FITS outputs (.fit, .fits, .fts, also compressed) take it");
  // One output that is not FITS is enough to give the TIFF options a use: with a.tif and b.fits
  // both groups of options are accepted.
  if (!allFITS || outputs.empty()) return;
  for (const CLI::Option* option : {bitsGiven_, lzw_, noLzw_, planar_, interleaved_, tiffFloat_})
    if (option->count() > 0)
      throw UsageError(option->get_name() + ": only TIFF outputs take it; FITS outputs are 16-bit, or "
                                            "32-bit float with --fits-float");
}
