#pragma once
// The --hdu option of the commands that read images: which HDU of a FITS input to read.

#include <string>
#include <vector>

#include "files/FITSHDUChoice.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

class HDUOption {
 public:
  /// Adds --hdu N|EXTNAME to `command`. The object and `command` must outlive Check.
  void Register(CLI::App& command);
  /// The HDU chosen (the default without --hdu). Throws UsageError, naming the option, for an
  /// empty value, an input that is not a FITS file, and an HDU that an input does not have or
  /// that holds no image. A file that cannot be opened is left to the reader to report.
  FITSHDUChoice Check(const std::vector<std::string>& inputs) const;

 private:
  std::string value_;
  CLI::Option* given_ = nullptr;
};
