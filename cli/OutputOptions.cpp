#include "cli/OutputOptions.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#include "cli/Failure.h"
#include "cli/OptionValues.h"

void OutputOptions::Register(CLI::App& command) {
  command_ = &command;
  bitsGiven_ = command.add_option("--bits", bits_, "Bits per sample written: 8 or 16 (default: the input's)")
                   ->take_last()
                   ->type_name("8|16");
  lzw_ = command.add_flag("--lzw")->description("LZW compression with horizontal differencing (default: as a TIFF input)");
  noLzw_ = command.add_flag("--no-lzw")->description("No compression (default for BMP and JPEG inputs)");
  planar_ = command.add_flag("--planar")->description("RGB as separate planes (default: as a TIFF input)");
  interleaved_ = command.add_flag("--interleaved")->description("RGB interleaved (default for BMP and JPEG inputs)");
  tiffFloat_ = command.add_flag("--tiff-float")
                   ->description(
                       "TIFF outputs as 32-bit floats (values / 65535, or back on the physical "
                       "scale of a stretched FITS or float TIFF input, as --fits-float) instead of "
                       "8 or 16 bits; samples that were NaN or infinite in the input are NaN again");
  command.add_flag("--fits-float", fitsFloat_,
                   "FITS outputs (.fit, .fits, .fts, also compressed) as 32-bit floats (BITPIX -32, values / 65535, "
                   "or back on the physical scale of a stretched FITS input) instead of unsigned 16-bit; samples "
                   "that were NaN, infinite or undefined in a FITS input are NaN again; tile-compressed (.fz) floats "
                   "are not quantised but kept exactly");
  command.add_flag("--overwrite", overwrite_, "Replace an existing output file");
}

OutputSettings OutputOptions::Settings() const {
  OutputSettings settings;
  if (bitsGiven_->count() > 0) {
    settings.Bits = IntegerOptionValue("--bits", bits_, 8, 16);
    if (settings.Bits != 8 && settings.Bits != 16)
      throw UsageError("--bits " + QuotedValue(bits_) + ": Bits per sample must be 8 or 16.");
  }
  for (const CLI::Option* given : command_->parse_order()) {
    if (given == lzw_) settings.LZW = true;
    if (given == noLzw_) settings.LZW = false;
    if (given == planar_) settings.Planar = true;
    if (given == interleaved_) settings.Planar = false;
  }
  settings.FITSFloat = fitsFloat_;
  settings.TIFFFloat = tiffFloat_->count() > 0;
  if (settings.TIFFFloat && bitsGiven_->count() > 0)
    throw UsageError("--bits: --tiff-float writes 32-bit floats; give one of them");
  return settings;
}

void OutputOptions::CheckApplies(const std::vector<std::string>& outputs) const {
  const bool anyFITS = std::any_of(outputs.begin(), outputs.end(), IsFITSOutput);
  const bool allFITS = std::all_of(outputs.begin(), outputs.end(), IsFITSOutput);
  if (fitsFloat_ && !anyFITS) throw UsageError("--fits-float: only FITS outputs (.fit, .fits, .fts, also compressed) take it");
  if (!allFITS || outputs.empty()) return;
  for (const CLI::Option* option : {bitsGiven_, lzw_, noLzw_, planar_, interleaved_, tiffFloat_})
    if (option->count() > 0)
      throw UsageError(option->get_name() + ": only TIFF outputs take it; FITS outputs are 16-bit, or "
                                            "32-bit float with --fits-float");
}
