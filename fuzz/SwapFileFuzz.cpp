// Swap-file reader on arbitrary files: the input is written to a temporary file and read.
// A file that loads must write back to the very same bytes.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/SwapFile.h"

namespace {

std::string TempPath(const char* tag) {
  // Built once per process; the process id keeps parallel runs off each other's files, and an
  // unset or empty TMPDIR falls back to /tmp.
  static const std::string base = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/zelor-swapfuzz-" + std::to_string(::getpid());
  }();
  return base + tag;
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  // fclose runs first so the file is closed even after a short write, and its result counts
  // because buffered bytes may fail only when flushed.
  return std::fclose(f) == 0 && ok;
}

// An unopenable file gives an empty vector, which the caller's size comparison rejects unless the
// input was empty too.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  unsigned char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = TempPath(".swp");
  const std::string output = TempPath(".out");
  if (!WriteFile(input, data, size)) return 0;
  PixelData<unsigned short> image;
  try {
    ReadSwapFile(image, input);
    WriteSwapFile(image, output);
    const std::vector<uint8_t> again = ReadFile(output);
    // Sizes are compared first, so memcmp stays inside both buffers.
    if (again.size() != size || (size != 0 && std::memcmp(again.data(), data, size) != 0)) std::abort();
  } catch (const PixelData<unsigned short>::Exception&) {
  }
  // Also reached after a refusal, when the output may not exist and remove simply fails.
  std::remove(input.c_str());
  std::remove(output.c_str());
  return 0;
}
