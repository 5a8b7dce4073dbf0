/*
 * Copies text while replacing control characters with visible escapes. One pass sorts each
 * position into ASCII, an invalid byte or a valid UTF-8 sequence, and each branch advances i by
 * what it consumed.
 */
#include "cli/TerminalText.h"

#include <cstdio>

#include "cli/Utf8.h"

std::string TerminalText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  char escape[8];
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) {
        std::snprintf(escape, sizeof escape, "\\x%02x", c);
        out += escape;
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const size_t length = Utf8SequenceLength(bytes, i);
    if (length == 0) {
      // Not UTF-8 (Latin-1 text, say): only the bytes in the C1 range are a danger.
      if (c <= 0x9F) {
        std::snprintf(escape, sizeof escape, "\\x%02x", c);
        out += escape;
      } else {
        out += static_cast<char>(c);
      }
      ++i;
    } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) <= 0x9F) {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(bytes[i + 1]));
      out += escape;
      i += 2;
    } else {
      // Copied whole, so that continuation bytes from 0x80 to 0x9F are not taken for controls.
      out.append(bytes.substr(i, length));
      i += length;
    }
  }
  return out;
}
