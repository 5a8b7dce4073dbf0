// Parameters-file decoder on arbitrary bytes: either a clear ParametersFileError or a record
// within the accepted ranges (thresholds as fine as a float image takes) that encodes to the
// same header and fields.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/ParametersFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that any read past the given length is caught.
  const std::vector<uint8_t> bytes(data, data + size);
  try {
    const ProcessingParameters p = DecodeParametersFile(bytes.data(), bytes.size());
    if (!ParametersWithinRanges(p, /*floatImage*/ true)) std::abort();
    const auto encoded = EncodeParametersFile(p);
    const ProcessingParameters again = DecodeParametersFile(encoded.data(), encoded.size());
    if (std::memcmp(encoded.data(), EncodeParametersFile(again).data(), encoded.size()) != 0) std::abort();
  } catch (const ParametersFileError&) {
  }
  return 0;
}
