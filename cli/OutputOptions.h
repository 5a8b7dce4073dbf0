#pragma once
// The output options of "denoise" and "convert": TIFF depth, compression and organisation,
// FITS float samples, and whether an existing file may be replaced.

#include <string>
#include <vector>

#include "document/OutputImage.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

class OutputOptions {
 public:
  /// Adds --bits, --lzw/--no-lzw, --planar/--interleaved (the later of a pair wins),
  /// --tiff-float, --fits-float, --fits-16 and --overwrite to `command`. The object and `command` must outlive
  /// Settings.
  void Register(CLI::App& command);
  /// The settings given (FITSFloat and TIFFFloat unset where no option chose them); throws
  /// UsageError for a depth other than 8 or 16, for --bits together with --tiff-float and for
  /// --fits-16 together with --fits-float.
  OutputSettings Settings() const;
  /// Throws UsageError, naming the option, when an option was given that none of `outputs`
  /// can use: --fits-float or --fits-16 without a FITS output, or a TIFF option (--tiff-float too) when
  /// every output is FITS.
  void CheckApplies(const std::vector<std::string>& outputs) const;
  bool Overwrite() const { return overwrite_; }

 private:
  CLI::App* command_ = nullptr;
  std::string bits_;
  CLI::Option* bitsGiven_ = nullptr;
  CLI::Option* lzw_ = nullptr;
  CLI::Option* noLzw_ = nullptr;
  CLI::Option* planar_ = nullptr;
  CLI::Option* interleaved_ = nullptr;
  CLI::Option* tiffFloat_ = nullptr;
  CLI::Option* fitsFloat_ = nullptr;
  CLI::Option* fits16_ = nullptr;
  bool overwrite_ = false;
};
