/*
 * Converts option texts to numbers through the shared entry parser and turns each refusal into a
 * UsageError naming the option.
 */
#include "cli/OptionValues.h"

#include <cmath>

#include "cli/Failure.h"
#include "shell/core/NumericEntry.h"

std::string QuotedValue(const std::string& text) {
  bool plain = !text.empty();
  for (const char c : text)
    if (static_cast<unsigned char>(c) <= 32 || c == '"') plain = false;
  if (plain) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

float FloatOptionValue(const std::string& option, const std::string& text, float low, float high) {
  const FloatEntry entry = ParseFloatEntry(text, low, high);
  if (!entry.HasValue()) throw UsageError(option + " " + QuotedValue(text) + ": " + entry.Message);
  return entry.Value;
}

int IntegerOptionValue(const std::string& option, const std::string& text, int low, int high) {
  const float value = FloatOptionValue(option, text, static_cast<float>(low), static_cast<float>(high));
  // The text is searched as well because "3.0" has a whole value and would pass the second test.
  if (text.find('.') != std::string::npos || value != std::trunc(value))
    throw UsageError(option + " " + QuotedValue(text) + ": Integer value expected.");
  return static_cast<int>(value);
}
