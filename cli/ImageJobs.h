#pragma once
// The work of "denoise" and "convert": each input read, optionally filtered, and written as
// TIFF or FITS, one file after another.

#include <optional>
#include <string>
#include <vector>

#include "cli/Console.h"
#include "document/OutputImage.h"
#include "engine/BorderedConvolve.h"
#include "engine/ProcessingParameters.h"
#include "files/FITSHDUChoice.h"

/// One input and the TIFF or FITS file it becomes.
struct ImageJob {
  std::string Input;
  std::string Output;
};

/// The noise reduction of "denoise": the filter, or the patch method (PatchJob.h).
enum class DenoiseMethod { Filter, Patch };

struct JobSettings {
  OutputSettings Output;
  bool Overwrite = false;                       ///< replace existing outputs
  std::optional<ProcessingParameters> Filter;  ///< the noise reduction; none to convert only
  /// What the filter reads beyond the edges; unset with AutoStrength: the automatic border of
  /// each image's kind (AutoBorderFor).
  std::optional<BorderMode> Border = BorderMode::Zero;
  /// With a filter: replace its parameters for each file by AutoParameters of the file's
  /// estimated noise at this strength.
  std::optional<float> AutoStrength;
  /// The usage message for an 8- or 16-bit image when Filter has values only float images take
  /// (thresholds below 0.001); empty when it has none.
  std::string SixteenBitRefusal;
  FITSHDUChoice HDU;  ///< the HDU of FITS inputs to read (--hdu)
  /// With a filter set: Patch runs the patch method instead, at AutoStrength.
  DenoiseMethod Method = DenoiseMethod::Filter;
};

/// Runs the jobs in order. For each: the output is checked (TIFF or FITS extension, existing file),
/// the input read as the open command reads it (a float image as float planes, which are
/// measured, filtered and written as they are, against their full scale and never through 16
/// bits), with a filter the auto levels of image masks
/// computed from the image (clips the levels check refuses give the warning "Bad auto levels
/// clipping values" and a shadows clip of 0 for that file) and the noise reduction run; the
/// result is written through a temporary file renamed into place: as TIFF with the options of
/// OutputTIFFOptions and the input's IPTC record (32-bit floats with TIFFFloat), or, for a
/// FITS name (.fit, .fits or .fts, gzip-compressed with .gz after them, tile-compressed for
/// .fz: FITSNameStorage), as FITS (unsigned 16-bit, or BITPIX -32 with
/// FITSFloat; a float image's float outputs hold its values, its 16-bit FITS output carries
/// BSCALE, BZERO and BLANK, its 8- and 16-bit TIFF its rendition; both float outputs are the
/// default for a float image) carrying the
/// header of a FITS input and a HISTORY card of the run (DenoiseHistory, ConvertHistory). A
/// filtered file ends with the "Processed ..." line of its run on stdout (prefixed with the input
/// name when there are several inputs); with --verbose the read, filter and write times go to
/// stderr. With AutoStrength each file gets its own parameters, chosen after reading from its
/// noise and printed with --verbose as the options that reproduce them (the FITS HISTORY card
/// names them too). A failed file is reported on stderr (the error text, prefixed with the file
/// name where it has none) and the others still run. An interrupt aborts the running operation and
/// stops the batch. Returns ExitSuccess, ExitFailure when any file failed (ExitUsage, see below), or
/// InterruptExitCode() after an interrupt; no output is left behind for a failed or
/// interrupted file. An 8- or 16-bit input with SixteenBitRefusal fails with that message
/// before it is filtered, and the run then ends with ExitUsage, as the same command line did
/// before float images took such values. Throws CommandFailure when the parameters give no kernel.
int RunImageJobs(const std::vector<ImageJob>& jobs, const JobSettings& settings, Console& console);
