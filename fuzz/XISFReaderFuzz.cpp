// The XISF reader on arbitrary bytes: the preamble, the XML header (expat), the Image
// element's attributes, the FITS keywords and the compressed, shuffled blocks. Every input
// must load or end in an exception of the image hierarchy, with no out-of-bounds access,
// leak or giant allocation on the way. The reader takes a file name, so the input goes into
// an in-memory file first; the cards of a file that loads are taken apart again as the
// writer takes them.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/XISFKeywords.h"
#include "files/XISFReader.h"

namespace {

const std::string& InputPath() {
  static const std::string path = [] {
    const int fd = memfd_create("xisf-reader-fuzz", 0);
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
  FloatImage floats;
  XISFInfo info;
  // Some inputs also take the abort path, after a number of progress calls that the input
  // decides, so that half-read planes are released from any state.
  int callsLeft = static_cast<int>(size / 5 % 17);
  auto abortLater = [&callsLeft](ProgressMonitor&) { return --callsLeft < 0 ? 1 : 0; };
  if (size % 5 == 0) {
    image.Monitor.Event = abortLater;
    floats.Monitor.Event = abortLater;
  }
  try {
    ReadXISF(InputPath(), image, floats, info);
    for (const std::string& card : info.HeaderCards) xisf_keywords::CardsOf(xisf_keywords::KeywordOf(card));
  } catch (const PixelData<unsigned short>::Exception&) {
    // a clear refusal is a correct answer
  }
  return 0;
}
