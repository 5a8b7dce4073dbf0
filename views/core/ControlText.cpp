/*
 * Converts text between record bytes and the UTF-8 that edit controls hold, changing both encoding
 * and line ends. The two directions are not exact inverses: Latin-1 bytes above 0x7F come back as
 * UTF-8, and line feeds come back as carriage returns.
 */
#include "views/core/ControlText.h"

#include <cstdint>

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    int follow = 0;
    uint32_t code = 0;
    if (c < 0x80) { ++i; continue; }
    // Lead bytes 0xC0 and 0xC1 could only start overlong forms, and those above 0xF4 only codes
    // past U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) { follow = 1; code = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { follow = 2; code = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { follow = 3; code = c & 0x07; }
    else return false;
    if (i + follow >= text.size()) return false;  // cut off by the end
    for (int k = 1; k <= follow; ++k) {
      const uint8_t f = static_cast<uint8_t>(text[i + k]);
      if ((f & 0xC0) != 0x80) return false;
      // Each following byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
      code = (code << 6) | (f & 0x3F);
    }
    if ((follow == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (follow == 3 && (code < 0x10000 || code > 0x10FFFF)))
      return false;
    i += follow + 1;
  }
  return true;
}

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char ch : text) {
    const uint8_t c = static_cast<uint8_t>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      // Two bytes are enough for any Latin-1 code: 0xE9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

std::string RecordTextToControl(std::string_view bytes) {
  const std::string text = IsValidUtf8(bytes) ? std::string(bytes) : Latin1ToUtf8(bytes);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // Skipping the line feed of a pair keeps it from becoming a second line break.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string ControlTextToRecord(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A carriage return without a line feed falls through to the last branch and is kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += '\r';
      ++i;
    } else if (text[i] == '\n') {
      out += '\r';
    } else {
      out += text[i];
    }
  }
  return out;
}
