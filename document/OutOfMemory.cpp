#include "document/OutOfMemory.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>

#include "image/ResourceShortage.h"

std::optional<std::string> OutOfMemoryMessage() {
  try {
    try {
      throw;
    } catch (const MemoryShortage& e) {
      char needed[64];
      std::snprintf(needed, sizeof needed, "\nIt needed %.1f MB.",
                    static_cast<double>(e.Bytes()) / (1024.0 * 1024.0));
      return std::string(OutOfMemoryText) + needed;
    } catch (const std::bad_alloc&) {
      return std::string(OutOfMemoryText);
    } catch (const std::system_error& e) {
      if (e.code() == std::errc::resource_unavailable_try_again ||
          e.code() == std::errc::not_enough_memory)
        return std::string(OutOfMemoryText);
      return std::nullopt;
    } catch (const std::runtime_error& e) {
      if (std::strncmp(e.what(), ThreadStartFailureText, std::strlen(ThreadStartFailureText)) == 0)
        return std::string(OutOfMemoryText);
      return std::nullopt;
    } catch (...) {
      return std::nullopt;
    }
  } catch (...) {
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
