#pragma once
// The pieces of the JSON the tool prints: strings and numbers.

#include <string>
#include <string_view>

/// `bytes` as a JSON string literal with its quotes. Valid UTF-8 passes through; quotes,
/// backslashes and control characters are escaped (a carriage return as \r); a byte that
/// is not part of valid UTF-8 is taken as the Latin-1 character of that code (\u00XX), so
/// the result is always valid JSON.
std::string JsonString(std::string_view bytes);

/// A single-precision value with 9 significant digits ("%.9g"), which identifies the float
/// exactly; null for infinities and NaN, which JSON cannot write.
std::string JsonNumber(float value);

/// A double with 17 significant digits ("%.17g"), which identifies it exactly; null for
/// infinities and NaN.
std::string JsonDouble(double value);
