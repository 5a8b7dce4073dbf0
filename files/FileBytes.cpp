#include "files/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

using Image = PixelData<unsigned short>;

// Owns a POSIX descriptor so that every path closes it.
class Descriptor {
 public:
  explicit Descriptor(int fd) : Fd(fd) {}
  ~Descriptor() {
    if (Fd >= 0) ::close(Fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Fd;
};

}  // namespace

std::vector<std::uint8_t> ReadFileBytes(const std::string& fileName, const Image* image) {
  Descriptor file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Fd < 0) throw Image::UnableToOpenFile(image, fileName);
  struct stat status {};
  if (::fstat(file.Fd, &status) != 0) throw Image::FileReadError(image, fileName);
  // A directory, FIFO or device is not an image file; a FIFO would also block the read.
  if (!S_ISREG(status.st_mode)) throw Image::UnableToOpenFile(image, fileName);

  // The buffer is as large as the file, never larger than what the disk holds.
  std::vector<std::uint8_t> bytes(static_cast<size_t>(status.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(file.Fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    // A file that shrank since fstat ends early; that is a failed read as well.
    if (got <= 0) throw Image::FileReadError(image, fileName);
    done += static_cast<size_t>(got);
  }
  return bytes;
}
