// The TIFF reader on arbitrary bytes: every input must load or end in an exception of the
// image hierarchy, with no out-of-bounds access, leak or giant allocation on the way.
// The reader takes a file name, so the input goes into an in-memory file first.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/IPTCPhotoInfo.h"
#include "files/TIFFReader.h"

namespace {

// One anonymous in-memory file for the whole run, rewritten for each input; libtiff opens it
// by its /proc name like any other file.
const std::string& InputPath() {
  static const std::string path = [] {
    const int fd = memfd_create("tiff-reader-fuzz", 0);
    if (fd < 0) std::abort();
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

int InputDescriptor() {
  static const int fd = std::stoi(InputPath().substr(std::string("/proc/self/fd/").size()));
  return fd;
}

}  // namespace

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
  RGBImage<unsigned short>::TIFFOptions options;
  IPTCPhotoInfo iptc;
  // Some inputs also take the abort path, after a number of progress calls that the input
  // decides, so that a half-read image is released from any state.
  int callsLeft = static_cast<int>(size / 5 % 17);
  if (size % 5 == 0) image.Monitor.Event = [&callsLeft](ProgressMonitor&) { return --callsLeft < 0 ? 1 : 0; };
  try {
    ReadTIFF(image, InputPath(), &options, &iptc);
  } catch (const PixelData<unsigned short>::Exception&) {
    // a clear refusal is a correct answer
  }
  // The reader the program uses, which takes float and signed samples into float planes, on
  // the same input with the same abort.
  FloatImage floats;
  callsLeft = static_cast<int>(size / 5 % 17);
  if (size % 5 == 0) floats.Monitor.Event = [&callsLeft](ProgressMonitor&) { return --callsLeft < 0 ? 1 : 0; };
  try {
    ReadTIFF(image, floats, InputPath(), &options, &iptc);
  } catch (const PixelData<unsigned short>::Exception&) {
  }
  return 0;
}
