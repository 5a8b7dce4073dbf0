/*
 * Recognises shortages of memory or threads by rethrowing the exception being handled and sorting
 * it by type. It needs a current exception: a bare throw without one ends the program through
 * std::terminate. The one-line form only reshapes the same text.
 */
#include "document/OutOfMemory.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>

#include "image/ResourceShortage.h"

namespace {

// 480.0 MB, 1.2 GB, 36.0 KB (units of 1024).
std::string SizeText(uint64_t bytes) {
  const double value = static_cast<double>(bytes);
  char text[64];
  // 503316480 bytes is under 1024^3 but over 1024^2, so it prints as 480.0 MB; 512 bytes prints as
  // 0.5 KB.
  if (value >= 1024.0 * 1024.0 * 1024.0)
    std::snprintf(text, sizeof text, "%.1f GB", value / (1024.0 * 1024.0 * 1024.0));
  else if (value >= 1024.0 * 1024.0)
    std::snprintf(text, sizeof text, "%.1f MB", value / (1024.0 * 1024.0));
  else
    std::snprintf(text, sizeof text, "%.1f KB", value / 1024.0);
  return text;
}

}  // namespace

std::optional<std::string> OutOfMemoryMessage() {
  try {
    try {
      throw;
    } catch (const MemoryShortage& e) {
      return std::string(OutOfMemoryText) + "\nIt needed " + SizeText(e.Bytes()) + ".";
    } catch (const std::bad_alloc&) {
      return std::string(OutOfMemoryText);
    } catch (const std::system_error& e) {
      // std::system_error derives from std::runtime_error, so this handler must stay ahead of that
      // one.
      if (e.code() == std::errc::resource_unavailable_try_again ||
          e.code() == std::errc::not_enough_memory)
        return std::string(OutOfMemoryText);
      return std::nullopt;
    } catch (const std::runtime_error& e) {
      // Only the beginning is compared, so text following the known phrase does not matter.
      if (std::strncmp(e.what(), ThreadStartFailureText, std::strlen(ThreadStartFailureText)) == 0)
        return std::string(OutOfMemoryText);
      return std::nullopt;
    } catch (...) {
      return std::nullopt;
    }
  } catch (...) {
    // Building the message allocates and can fail in turn; the handlers beside it would not catch
    // that, only this outer one does.
    return std::nullopt;
  }
}

std::optional<std::string> OutOfMemoryLine() {
  std::optional<std::string> text = OutOfMemoryMessage();
  if (text) {
    const size_t lineBreak = text->find('\n');
    if (lineBreak != std::string::npos) (*text)[lineBreak] = ' ';
  }
  return text;
}
