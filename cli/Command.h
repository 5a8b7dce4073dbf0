#pragma once
// A subcommand of zelor-cli: its CLI11 parser and what runs it once the line is parsed.

#include <functional>

#include "cli/Console.h"

namespace CLI {
class App;
}

/// The input files the commands read, as their help names them.
inline constexpr const char* InputFileNames =
    "(.tif, .tiff, .bmp, .jpg, .jpeg, .fit, .fits, .fts, also .fits.gz, .fit.gz, .fts.gz and .fz, .xisf)";
/// The compressed FITS inputs, where the help names FITS inputs in words.
inline constexpr const char* CompressedFITSNames = ".fits.gz, .fit.gz, .fts.gz or .fz";
/// The output files of the commands that write images, as their help names them.
inline constexpr const char* OutputFileNames =
    "TIFF (.tif, .tiff), FITS (.fit, .fits, .fts; gzip-compressed .fits.gz, .fit.gz, .fts.gz; "
    "tile-compressed .fz, losslessly) or XISF (.xisf, stored as an XISF input was)";
/// The rule of the full scale, which the parameters' fractions and the noise figures refer to,
/// in the words of the help.
inline constexpr const char* FullScaleRule =
    "the full scale of a float image runs from the lower of 0 and its lowest sample to its highest sample";

struct Command {
  CLI::App* App = nullptr;                ///< owned by the main parser
  std::function<int(Console&)> Run;       ///< returns the exit code; may throw UsageError
};
