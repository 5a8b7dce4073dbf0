#pragma once
// Option values read with the numeric entry parser, so the command line accepts exactly what
// the edit boxes accept and refuses the rest with the same messages.

#include <string>

/// The value `text` of option `option` (such as "--radius") within [low, high]. Throws
/// UsageError "<option> <text>: <parser's message>" (the text quoted when it is empty or
/// holds blanks), for instance "--radius 11: Floating-point value out of range.".
float FloatOptionValue(const std::string& option, const std::string& text, float low, float high);

/// A whole number within [low, high], read by the same parser; a decimal point is refused
/// with "Integer value expected.".
int IntegerOptionValue(const std::string& option, const std::string& text, int low, int high);

/// `text` as it appears in a message: quoted when it is empty or holds characters up to 32.
std::string QuotedValue(const std::string& text);
