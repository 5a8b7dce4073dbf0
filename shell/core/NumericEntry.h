#pragma once
// Strict reading of the numbers a user types (edit boxes, command-line values) and the two
// formats in which numbers are written back into controls. No user interface here: text in,
// value or message out, so every front end reports the very same messages.

#include <limits>
#include <string>
#include <string_view>

/// The value of a failed entry: the smallest positive normalised float (bit pattern
/// 0x00800000, about 1.17549435e-38). A text that parses to exactly this value is refused as
/// unparsable, so callers may take NoValue as "no value".
inline constexpr float NoValue = std::numeric_limits<float>::min();

/// The outcome of reading one entry.
struct FloatEntry {
  float Value = NoValue;  ///< the number read; NoValue after an error
  std::string Message;    ///< empty on success, else the reason (one of the fixed messages)

  bool HasValue() const { return Message.empty(); }
};

/// Reads `text` as a plain decimal number within [low, high] (single-precision comparisons,
/// both bounds valid). Characters with codes up to 32 around the number are ignored. Accepted:
/// an optional leading sign, digits and at most one decimal point ("+.5", "5.", "-0"); no
/// exponents, commas or inner blanks. The first rule a text breaks gives the message:
/// "Misplaced sign.", "Too many decimal points.", "Misplaced whitespace." or "Invalid
/// character(s) in floating-point number." while scanning left to right, then "Digit(s)
/// expected.", "Error parsing floating-point number." and "Floating-point value out of
/// range." (also for a number too large for a float). Never throws except std::bad_alloc.
FloatEntry ParseFloatEntry(std::string_view text, float low, float high);

/// `value` formatted as "%.*f" with `decimals` digits after the point does in the "C" locale,
/// whatever the process's locale ("." as the decimal point, no grouping). Decimals are clamped
/// into 0 .. 60.
std::string DecimalText(double value, int decimals);

/// The value widened to double and formatted with "%.*f" and `decimals` digits after the
/// point (0.25 with 3 gives "0.250"), as DecimalText: locale-independent. Decimals are
/// clamped into 0 .. 60.
std::string FloatText(float value, int decimals);

/// "%d".
std::string IntegerText(int value);
