#pragma once
// The TIFF output options of "denoise" and "convert": depth, compression, organisation and
// whether an existing file may be replaced.

#include <string>

#include "cli/ImageFiles.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

class OutputOptions {
 public:
  /// Adds --bits, --lzw/--no-lzw, --planar/--interleaved (the later of a pair wins) and
  /// --overwrite to `command`. The object and `command` must outlive Settings.
  void Register(CLI::App& command);
  /// The settings given; throws UsageError for a depth other than 8 or 16.
  OutputSettings Settings() const;
  bool Overwrite() const { return overwrite_; }

 private:
  CLI::App* command_ = nullptr;
  std::string bits_;
  CLI::Option* bitsGiven_ = nullptr;
  CLI::Option* lzw_ = nullptr;
  CLI::Option* noLzw_ = nullptr;
  CLI::Option* planar_ = nullptr;
  CLI::Option* interleaved_ = nullptr;
  bool overwrite_ = false;
};
