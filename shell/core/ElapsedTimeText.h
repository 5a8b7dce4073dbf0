#pragma once
// The status text of a finished noise-reduction run.

#include <cstdint>
#include <string>

/// "Processed %d samples in %02.0lfh%02.0lfm%04.1lfs" for the samples of the run and the
/// time between two readings of a clock in 100-nanosecond units (SystemTime100ns); seconds
/// are rounded to tenths, and 59.96 s reads 00h01m00.0s. The count is printed in full at any size; the decimal point is "."
/// whatever the locale.
std::string ProcessedSamplesText(int64_t samples, int64_t startTicks, int64_t endTicks);
