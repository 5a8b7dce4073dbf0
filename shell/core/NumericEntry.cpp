#include "shell/core/NumericEntry.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>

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

  // The text is now a plain decimal number; the C library converts it in the "C" locale, so
  // that the decimal point is "." whatever locale the application runs in (Qt sets the
  // user's at start-up, and a German one would read "0.25" as 0).
  static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const std::string terminated(text);
  char* end = nullptr;
  const float value = ::strtof_l(terminated.c_str(), &end, cLocale);
  if (end == terminated.c_str() || value == NoValue) return Failure("Error parsing floating-point number.");
  if (!(value >= low && value <= high)) return Failure("Floating-point value out of range.");

  FloatEntry entry;
  entry.Value = value;
  return entry;
}

std::string DecimalText(double value, int decimals) {
  // std::to_chars with a precision prints as printf does in the "C" locale.
  char text[512];  // 1e308 with 60 decimals fits
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, std::clamp(decimals, 0, 60)).ptr;
  return std::string(text, end);
}

std::string FloatText(float value, int decimals) { return DecimalText(static_cast<double>(value), decimals); }

std::string IntegerText(int value) { return std::to_string(value); }
