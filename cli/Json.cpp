/*
 * Turns strings and numbers into JSON tokens, byte by byte for strings and independent of the
 * locale for numbers.
 */
#include "cli/Json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "cli/Utf8.h"

std::string JsonString(std::string_view bytes) {
  std::string out = "\"";
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    char escape[8];
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\b': out += "\\b"; ++i; continue;
      case '\f': out += "\\f"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      default: break;
    }
    // DEL is escaped as well, although JSON would allow it raw. The longest escape has six
    // characters plus the terminating zero, which fits the buffer.
    if (c < 0x20 || c == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
      ++i;
      continue;
    }
    const size_t length = Utf8SequenceLength(bytes, i);
    if (length == 0) {
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
      ++i;
    } else {
      out.append(bytes.substr(i, length));
      i += length;
    }
  }
  return out + "\"";
}

namespace {

// "%.*g" as printf writes it in the "C" locale, whatever the process's locale: JSON numbers
// always have a "." as the decimal point.
std::string General(double value, int digits) {
  char text[40];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits).ptr;
  return std::string(text, end);
}

}  // namespace

std::string JsonNumber(float value) {
  if (!std::isfinite(value)) return "null";
  // For example 0.1f is written as 0.100000001.
  return General(static_cast<double>(value), 9);
}

std::string JsonDouble(double value) {
  if (!std::isfinite(value)) return "null";
  return General(value, 17);
}
