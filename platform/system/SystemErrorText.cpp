#include "platform/system/SystemErrorText.h"

#include <cerrno>
#include <cstring>

namespace {

// strerror_r comes in two shapes: GNU's returns the text (maybe not in the buffer), the
// POSIX one fills the buffer and returns a status. Overloads take whichever this C library has.
[[maybe_unused]] const char* ErrorText(const char* gnuResult, const char*) { return gnuResult; }
[[maybe_unused]] const char* ErrorText(int posixResult, const char* buffer) {
  return posixResult == 0 ? buffer : "Unknown error";
}

}  // namespace

std::string LastSystemErrorText() {
  const int error = errno;
  char buffer[256] = {};
  std::string text = ErrorText(::strerror_r(error, buffer, sizeof buffer), buffer);
  errno = error;  // reading the text must not change the error it describes
  return text;
}
