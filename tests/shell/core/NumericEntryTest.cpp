// The strict numeric entry parser: accepted syntax, the order of its checks, its messages and
// the NoValue result; and the two number formats.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shell/core/NumericEntry.h"
#include "tests/support/GermanLocale.h"

namespace {

struct EntryCase {
  const char* Name;
  std::string Text;
  float Low;
  float High;
  const char* Message;  // null: accepted
  float Value;          // when accepted
};

std::ostream& operator<<(std::ostream& out, const EntryCase& c) { return out << c.Name; }

constexpr const char* Sign = "Misplaced sign.";
constexpr const char* Points = "Too many decimal points.";
constexpr const char* Blank = "Misplaced whitespace.";
constexpr const char* Invalid = "Invalid character(s) in floating-point number.";
constexpr const char* Digits = "Digit(s) expected.";
constexpr const char* Parsing = "Error parsing floating-point number.";
constexpr const char* Range = "Floating-point value out of range.";

const EntryCase entryCases[] = {
    // Accepted forms; blanks and control characters around the number are ignored.
    {"SurroundingBlanksAndTab", "  1.5\t", 0.1f, 10.0f, nullptr, 1.5f},
    {"SurroundingControlCharacters", std::string("\x01 2 \x1f"), 0.1f, 10.0f, nullptr, 2.0f},
    {"LeadingPlusAndPoint", "+.5", 0.0f, 1.0f, nullptr, 0.5f},
    {"TrailingPoint", "5.", 0.1f, 10.0f, nullptr, 5.0f},
    {"NegativeZeroMeetsRange", "-0", 0.0f, 0.999f, nullptr, 0.0f},
    {"NegativeValue", "-0.25", -1.0f, 1.0f, nullptr, -0.25f},
    {"UpperBoundIncluded", "10", 0.1f, 10.0f, nullptr, 10.0f},
    {"LowerBoundIncluded", "0.1", 0.1f, 10.0f, nullptr, 0.1f},
    // Compared in single precision: this text rounds to the float 0.75 itself.
    {"RoundsOntoBound", "0.750000001", 0.001f, 0.75f, nullptr, 0.75f},
    {"LeadingZeros", "007.250", 0.0f, 10.0f, nullptr, 7.25f},

    // Syntax, the first offending character deciding.
    {"SecondPoint", "1.2.3", 0.0f, 10.0f, Points, 0},
    {"InnerBlank", "1 2", 0.0f, 100.0f, Blank, 0},
    {"InnerTab", "1\t2", 0.0f, 100.0f, Blank, 0},
    {"InnerLineFeed", "1\n2", 0.0f, 100.0f, Blank, 0},
    {"Comma", "1,5", 0.0f, 10.0f, Invalid, 0},
    {"Exponent", "1e3", 0.0f, 10000.0f, Invalid, 0},
    {"InnerControlCharacter", std::string("1\x01" "2"), 0.0f, 100.0f, Invalid, 0},
    {"InnerNul", std::string("1\0" "2", 3), 0.0f, 100.0f, Invalid, 0},
    {"DoubleSign", "--1", -10.0f, 10.0f, Sign, 0},
    {"TrailingSign", "1-", -10.0f, 10.0f, Sign, 0},
    {"SignBeforeBlank", "1-2 3", 0.0f, 100.0f, Sign, 0},
    {"BlankBeforeSign", "1 -2", 0.0f, 100.0f, Blank, 0},
    {"LetterBeforePoints", "a..", 0.0f, 100.0f, Invalid, 0},
    {"PointsBeforeLetter", "1..a", 0.0f, 100.0f, Points, 0},
    {"SignAfterPoint", ".-", 0.0f, 100.0f, Sign, 0},

    // No digits at all.
    {"Empty", "", 0.0f, 1.0f, Digits, 0},
    {"OnlyBlanks", "   ", 0.0f, 1.0f, Digits, 0},
    {"LoneMinus", "-", 0.0f, 1.0f, Digits, 0},
    {"LonePoint", ".", 0.0f, 1.0f, Digits, 0},
    {"SignAndPoint", "+.", 0.0f, 1.0f, Digits, 0},

    // A text that reads exactly as NoValue is refused, so NoValue always means "none".
    {"ExactlyNoValue", "0.0000000000000000000000000000000000000117549435082228750796873653722224568",
     0.0f, 1.0f, Parsing, 0},

    // The range check.
    {"AboveUpperBound", "10.001", 0.1f, 10.0f, Range, 0},
    {"BelowLowerBound", "0.0999", 0.1f, 10.0f, Range, 0},
    {"NegativeZeroBelowPositiveRange", "-0", 0.1f, 10.0f, Range, 0},
    {"ClipUpperBoundIsNotOne", "1", 0.0f, 0.999f, Range, 0},
    {"TooLargeForFloat", "1" + std::string(40, '0'), 0.0f, 3.0e38f, Range, 0},
};

class ParseFloatEntryTest : public ::testing::TestWithParam<EntryCase> {};

void ExpectEntry(const EntryCase& c) {
  const FloatEntry entry = ParseFloatEntry(c.Text, c.Low, c.High);
  if (c.Message == nullptr) {
    EXPECT_TRUE(entry.HasValue()) << entry.Message;
    EXPECT_EQ(entry.Value, c.Value);
  } else {
    EXPECT_FALSE(entry.HasValue());
    EXPECT_EQ(entry.Message, c.Message);
    // After an error the result is exactly NoValue, the smallest normalised float.
    uint32_t bits;
    std::memcpy(&bits, &entry.Value, sizeof bits);
    EXPECT_EQ(bits, 0x00800000u);
  }
}

TEST_P(ParseFloatEntryTest, GivesTheValueOrTheMessage) { ExpectEntry(GetParam()); }

// The application runs under the user's locale: a German one must neither read "0.25" as 0
// nor "1.5" as 1, and the messages stay the same.
TEST_P(ParseFloatEntryTest, GivesTheSameUnderAGermanLocale) {
  ZELOR_UNDER_GERMAN_LOCALE(locale);
  ExpectEntry(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseFloatEntryTest, ::testing::ValuesIn(entryCases),
                         [](const auto& info) { return std::string(info.param.Name); });

void ExpectFloatTexts() {
  EXPECT_EQ(FloatText(0.25f, 3), "0.250");
  EXPECT_EQ(FloatText(1.0f, 2), "1.00");
  EXPECT_EQ(FloatText(1.5f, 2), "1.50");
  EXPECT_EQ(FloatText(1.234f, 2), "1.23");
  EXPECT_EQ(FloatText(0.001f, 3), "0.001");
  EXPECT_EQ(FloatText(-2.5f, 0), "-2");  // "%.0f" rounds halves to even
  // The float is widened, not re-rounded from its decimal text: 0.1f is 0.100000001490116...
  EXPECT_EQ(FloatText(0.1f, 10), "0.1000000015");
  EXPECT_EQ(FloatText(1e38f, 1), "99999996802856924650656260769173209088.0");
  EXPECT_EQ(FloatText(0.5f, 70), "0." + std::string(60, '0').replace(0, 1, "5"));  // clamped to 60
  EXPECT_EQ(FloatText(3.0f, -1), "3");
  EXPECT_EQ(DecimalText(1234.5678, 3), "1234.568");
}

TEST(FloatTextTest, FormatsWithTheGivenDecimals) { ExpectFloatTexts(); }

TEST(FloatTextTest, WritesAPointUnderAGermanLocale) {
  ZELOR_UNDER_GERMAN_LOCALE(locale);
  ExpectFloatTexts();
  EXPECT_EQ(IntegerText(1234567), "1234567");  // no grouping
}

TEST(IntegerTextTest, FormatsAsDecimal) {
  EXPECT_EQ(IntegerText(0), "0");
  EXPECT_EQ(IntegerText(65535), "65535");
  EXPECT_EQ(IntegerText(-7), "-7");
}

}  // namespace
