#include "files/FITSLibrary.h"

// cfitsio's conversion routines, declared without C linkage there.
extern "C" {
#include <fitsio2.h>
}

namespace fits_library {
namespace {

thread_local std::string CallMessage;

// Held by every call context; recursive, so that a call made within another does not wait
// for itself.
std::recursive_mutex& MessageStackLock() {
  static std::recursive_mutex lock;
  return lock;
}

// A message of cfitsio is at most 80 characters; a long one is continued in the next, which
// then starts with the rest (often the file name) after a line that ends in ':'.
std::string StackedMessages() {
  std::string text;
  char message[FLEN_ERRMSG];
  while (fits_read_errmsg(message) > 0) {
    std::string line(message);
    // Messages quote the file's own bytes; a report must not carry control characters.
    for (char& ch : line)
      if (static_cast<unsigned char>(ch) < 32 || static_cast<unsigned char>(ch) > 126) ch = '?';
    while (!line.empty() && line.back() == ' ') line.pop_back();
    size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    line.erase(0, start);
    if (!text.empty()) text += text.back() == ':' ? " " : "; ";
    text += line;
  }
  return text;
}

}  // namespace

namespace {
locale_t CNumbers() {
  static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

// cfitsio's number conversions keep the decimal point of the locale they first meet; they
// meet the C locale first, here at start-up, before anything else of the program can call
// them under the user's locale (a test's fixture writer, say), and every call of ours works
// in the C locale too (CallContext).
const bool DecimalPointsSet = [] {
  const locale_t caller = ::uselocale(CNumbers() != static_cast<locale_t>(0)
                                          ? CNumbers()
                                          : static_cast<locale_t>(0));
  double d = 0;
  float f = 0;
  int status = 0;
  ffc2dd("0.5", &d, &status);
  ffc2rr("0.5", &f, &status);
  ::uselocale(caller);
  return true;
}();
}  // namespace

// Nested calls (a reader that calls a helper with a context of its own) restore in turn.
CallContext::CallContext()
    : lock_(MessageStackLock()), callerLocale_(CNumbers() != static_cast<locale_t>(0)
                                                   ? ::uselocale(CNumbers())
                                                   : ::uselocale(static_cast<locale_t>(0))) {
  CallMessage.clear();
  fits_clear_errmsg();
}

CallContext::~CallContext() { ::uselocale(callerLocale_); }

std::string CallContext::Failure(const std::string& what, int status) {
  char description[FLEN_STATUS] = "";
  fits_get_errstatus(status, description);
  std::string text = what + ": " + description + " (cfitsio status " + std::to_string(status) + ")";
  const std::string stacked = StackedMessages();
  if (!stacked.empty()) text += " -- " + stacked;
  return Note(text);
}

std::string CallContext::Note(const std::string& reason) {
  if (!CallMessage.empty()) CallMessage += "; ";
  CallMessage += reason;
  return reason;
}

void FITSCloser::operator()(fitsfile* file) const {
  if (file == nullptr) return;
  int status = 0;
  fits_close_file(file, &status);
}

}  // namespace fits_library

std::string LastFITSMessage() { return fits_library::CallMessage; }
