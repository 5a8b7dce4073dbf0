#include "files/TIFFLibrary.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>

namespace tiff_library {
namespace {

// A hostile file can make libtiff complain once per strip; the first few messages say
// what matters and the rest would only grow the text.
constexpr int MaxKeptMessages = 8;

struct Messages {
  std::string Text;
  int Count = 0;
};

thread_local Messages CallMessages;

void Keep(const std::string& message) {
  if (CallMessages.Count >= MaxKeptMessages) return;
  if (!CallMessages.Text.empty()) CallMessages.Text += "; ";
  CallMessages.Text += message;
  ++CallMessages.Count;
}

// Returning 1 tells libtiff the message is handled, so its global handler (which prints
// on the standard error stream) is not called as well. libtiff's C frames cannot be unwound
// through: a message that cannot be kept (no memory for the text) is dropped, and the
// failure libtiff reports next is still turned into our exception.
int KeepError(TIFF*, void*, const char* module, const char* format, va_list arguments) noexcept {
  try {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    Keep(module != nullptr && *module != '\0' ? std::string(module) + ": " + text : std::string(text));
  } catch (...) {
  }
  return 1;
}

int DropWarning(TIFF*, void*, const char*, const char*, va_list) noexcept { return 1; }

}  // namespace

CallContext::CallContext() : options_(TIFFOpenOptionsAlloc()) {
  CallMessages = Messages{};
  if (options_ != nullptr) {
    TIFFOpenOptionsSetErrorHandlerExtR(options_, KeepError, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options_, DropWarning, nullptr);
  }
}

CallContext::~CallContext() {
  if (options_ != nullptr) TIFFOpenOptionsFree(options_);
}

void CallContext::Note(const std::string& message) { Keep(message); }

void TIFFCloser::operator()(TIFF* tif) const {
  if (tif != nullptr) TIFFClose(tif);
}

}  // namespace tiff_library

std::string LastTIFFMessage() { return tiff_library::CallMessages.Text; }
