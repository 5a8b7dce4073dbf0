// The FITS reader on arbitrary bytes: every input must load or end in an exception of the
// image hierarchy, with no out-of-bounds access, leak or giant allocation on the way, also
// when cfitsio meets a gzip-wrapped or tile-compressed image. The reader takes a file name,
// so the input goes into an in-memory file first.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/FITSReader.h"

namespace {

// One anonymous in-memory file for the whole run, rewritten for each input; cfitsio opens it
// by its /proc name like any other file.
int InputDescriptor() {
  static const int fd = [] {
    const int created = memfd_create("fits-reader-fuzz", 0);
    if (created < 0) std::abort();
    return created;
  }();
  return fd;
}

const std::string& InputPath() {
  static const std::string path = "/proc/self/fd/" + std::to_string(InputDescriptor());
  return path;
}

}  // namespace

// cfitsio 4.2's HCOMPRESS decoder loses 16 bytes on some corrupt tiles; that leak is the
// library's, not the reader's, and would stop every run that meets such a tile. cfitsio is
// built without frame pointers, so the leak's stack ends inside the library and only the
// library as a whole can be named. The reader's own allocations stay checked here, and the
// tests (without this suppression) check that every cfitsio handle is closed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcfitsio.so\n"; }

// cfitsio sizes some buffers by header values before it checks them; a size no allocator can
// give must fail as it does outside the sanitizer (calloc returns null and cfitsio reports
// "malloc failed"), not end the run.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = InputDescriptor();
  if (ftruncate(fd, 0) != 0) std::abort();
  size_t written = 0;
  while (written < size) {
    const ssize_t n = pwrite(fd, data + written, size - written, static_cast<off_t>(written));
    if (n <= 0) std::abort();
    written += static_cast<size_t>(n);
  }

  RGBImage<unsigned short> image;
  FITSInfo info;
  // Some inputs also take the abort path, after a number of progress calls that the input
  // decides, so that a half-read image is released from any state.
  int callsLeft = static_cast<int>(size / 5 % 17);
  if (size % 5 == 0) image.Monitor.Event = [&callsLeft](ProgressMonitor&) { return --callsLeft < 0 ? 1 : 0; };
  try {
    ReadFITS(image, InputPath(), info);
  } catch (const PixelData<unsigned short>::Exception&) {
    // a clear refusal is a correct answer
  }
  // The float reader, which the program uses, on the same input with the same abort.
  FloatImage floats;
  callsLeft = static_cast<int>(size / 5 % 17);
  if (size % 5 == 0) floats.Monitor.Event = [&callsLeft](ProgressMonitor&) { return --callsLeft < 0 ? 1 : 0; };
  try {
    ReadFITS(floats, InputPath(), info);
  } catch (const PixelData<unsigned short>::Exception&) {
  }
  return 0;
}
