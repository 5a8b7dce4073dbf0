#include "shell/core/NumericEntry.h"

#include <algorithm>
#include <cstdio>

namespace {

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

FloatEntry Failure(const char* message) {
  FloatEntry entry;
  entry.Message = message;
  return entry;
}

}  // namespace

FloatEntry ParseFloatEntry(std::string_view text, float low, float high) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);

  // The syntax check: the first offending character decides the message.
  int digits = 0, points = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' || c == '-') {
      if (i != 0) return Failure("Misplaced sign.");
    } else if (c == '.') {
      if (++points > 1) return Failure("Too many decimal points.");
    } else if (c >= '0' && c <= '9') {
      ++digits;
    } else if (IsWhiteSpace(c)) {
      return Failure("Misplaced whitespace.");
    } else {
      return Failure("Invalid character(s) in floating-point number.");
    }
  }
  if (digits == 0) return Failure("Digit(s) expected.");

  // The text is now a plain decimal number; the C library converts it (the program never
  // changes the locale, so the decimal point is ".").
  const std::string terminated(text);
  float value = NoValue;
  if (std::sscanf(terminated.c_str(), "%f", &value) != 1 || value == NoValue)
    return Failure("Error parsing floating-point number.");
  if (!(value >= low && value <= high)) return Failure("Floating-point value out of range.");

  FloatEntry entry;
  entry.Value = value;
  return entry;
}

std::string FloatText(float value, int decimals) {
  char text[512];  // 1e38 with 60 decimals fits
  std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 60), static_cast<double>(value));
  return text;
}

std::string IntegerText(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return text;
}
