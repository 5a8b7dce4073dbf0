#pragma once
// The parameters file: one complete ProcessingParameters record in 324 bytes.
//
// Layout, little-endian, IEEE single-precision floats: a 256-byte zero-filled signature
// holding "Kestrova ZELOR Parameters File.", the magic 0x5A5A9876, the version 109, then the
// fifteen fields in their declaration order, each flag as one byte followed by three zero
// padding bytes.

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "engine/ProcessingParameters.h"

/// A parameters file failure. Text() is one of the fixed messages "Unable to create
/// parameters file", "Error writing parameters file", "Unable to open parameters file",
/// "Error reading parameters file", "Not a valid ZELOR parameters file" and
/// "Invalid/Unsupported ZELOR parameters file version"; the caller adds the path.
class ParametersFileError : public std::runtime_error {
 public:
  explicit ParametersFileError(const char* text, bool incomplete = false)
      : std::runtime_error(text), incomplete_(incomplete) {}
  std::string Text() const { return what(); }
  /// True for a read that failed because the file ends before its 324th byte (an empty
  /// file, or one cut short by a full disk): it holds no record worth keeping.
  bool Incomplete() const { return incomplete_; }

 private:
  bool incomplete_;
};

inline constexpr size_t ParametersFileHeaderSize = 264;
inline constexpr size_t ParametersFileBodySize = 60;
inline constexpr size_t ParametersFileSize = ParametersFileHeaderSize + ParametersFileBodySize;

/// The 324 bytes of a parameters file holding `parameters` (flags as 0 or 1, padding zero).
std::array<unsigned char, ParametersFileSize> EncodeParametersFile(const ProcessingParameters& parameters);

/// The record held in the first `length` bytes of a parameters file; bytes after the 324th
/// are ignored and the signature text is not compared. Throws ParametersFileError with
/// "Error reading parameters file" when fewer than 264 bytes (or, once the header checks
/// passed, 324 bytes) are there, when a value is NaN or outside the accepted ranges, the
/// cutoff outside (0, 1) or radius, order and cutoff would give a kernel larger than
/// 253 x 253, the largest the ranges give at the default cutoff (ParametersWithinRanges of a
/// float image: edge thresholds from ParameterRanges::FloatThresholdLow),
/// "Not a valid ZELOR parameters file" when the magic is wrong and
/// "Invalid/Unsupported ZELOR parameters file version" when the version is not 109.
ProcessingParameters DecodeParametersFile(const unsigned char* bytes, size_t length);

/// Writes `parameters` to `path`, replacing an existing file. Throws ParametersFileError
/// with "Unable to create parameters file" or, when the data did not all reach the disk,
/// "Error writing parameters file"; a file whose writing failed is left as far as it got.
/// It writes in place: the front ends save through SaveParametersFile (document/), which
/// writes a temporary file with this and renames it into place.
void WriteParametersFile(const std::string& path, const ProcessingParameters& parameters);

/// The record in the parameters file at `path`. Throws ParametersFileError with "Unable to
/// open parameters file" when it cannot be opened (or is not a regular file), otherwise as
/// DecodeParametersFile. Nothing is returned unless the whole file was valid, so a caller
/// assigning the result never sees part of a damaged file.
ProcessingParameters ReadParametersFile(const std::string& path);
