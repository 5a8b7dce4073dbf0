// The IPTC dialog's field mapping: items to control texts and back, lists, dates, urgency.

#include <gtest/gtest.h>

#include <ostream>

#include "views/core/ControlText.h"
#include "views/core/IPTCForm.h"

namespace {

// Looks the kind up by its name, so a test spells an item just as the field table's Item does.
void Add(IPTCPhotoInfo& info, const char* name, std::string_view value) {
  info.AddValue(IPTCPhotoInfo::DescriptionByName(name), value);
}

// The order counts because storing writes the items in it, which FullRecordRoundTrips needs for
// equal bytes. Only the two ends are pinned here, after an ASSERT on the size, since front() and
// back() need a vector that is not empty.
TEST(IPTCForm, TableCoversTheNamedKindsButFourInWriteBackOrder) {
  const std::vector<IPTCField>& fields = IPTCFields();
  ASSERT_EQ(fields.size(), 27u);
  EXPECT_STREQ(fields.front().Control, "Caption_Memo");
  EXPECT_STREQ(fields.back().Control, "Contacts_Memo");
  for (const IPTCField& field : fields) {
    const IPTCPhotoInfo::ItemDescription* description = IPTCPhotoInfo::DescriptionByName(field.Item);
    EXPECT_GT(description->DataSet, 0) << field.Item << " is not a known kind";
    // The list controls are exactly the repeatable kinds.
    EXPECT_EQ(field.Kind == IPTCFieldKind::List, description->Repeatable) << field.Item;
  }
  // These kinds have no control, so a load followed by a store loses them;
  // ItemsWithoutControlAreDroppedOnStore shows it for CountryCode.
  for (const char* absent : {"ContentLocationCodes", "TimeCreated", "DigitalCreationTime", "CountryCode"})
    for (const IPTCField& field : fields) EXPECT_STRNE(field.Item, absent);
}

// Lines is expected twice, from splitting Value directly and from the memo's text. A null
// StoredAgain means that no item may be left after storing.
struct ListCase {
  const char* Value;
  std::vector<std::string> Lines;
  const char* StoredAgain;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ListCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ListCase& c, std::ostream* os) { *os << '"' << c.Value << '"'; }

class IPTCListTest : public testing::TestWithParam<ListCase> {};

// Splits the value on its own first, then takes it through load, memo text and store, so that a
// wrong split can be told from a wrong join.
TEST_P(IPTCListTest, SplitsAtSemicolonsAndStoresLineByLine) {
  const ListCase c = GetParam();
  EXPECT_EQ(SplitListValue(c.Value), c.Lines);
  IPTCPhotoInfo info;
  Add(info, "Keywords", c.Value);
  const IPTCFormValues values = LoadIPTCForm(info);
  EXPECT_EQ(ControlLines(values.Text("Keywords_Memo")), c.Lines);
  // Storing goes into the record the values came from, so the old item must be replaced and not
  // added to: "a;b;" has to come back as "a;b", not as "a;b;a;b".
  StoreIPTCForm(values, info);
  const std::optional<std::string> stored = info.FindValue("Keywords");
  if (c.StoredAgain == nullptr) {
    EXPECT_FALSE(stored);
  } else {
    // Has to be an ASSERT: the next line dereferences the optional.
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, c.StoredAgain);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, IPTCListTest,
    testing::Values(ListCase{"moon;sun;;stars", {"moon", "sun", "", "stars"}, "moon;sun;;stars"},
                    ListCase{"a;b;", {"a", "b"}, "a;b"},
                    ListCase{"single", {"single"}, "single"},
                    // An empty first line leaves no trace: the record adds ";" only after text.
                    ListCase{";x", {"", "x"}, "x"},
                    ListCase{"", {}, nullptr}));

// A line break ends a line and does not begin another, as with the last semicolon of "a;b;". An
// empty line between two others is kept.
TEST(IPTCForm, MemoTextEndingInALineBreakAddsNoLine) {
  EXPECT_EQ(ControlLines("a\nb\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ControlLines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
}

// A carriage return with a line feed counts as one break; taken as two it would put an empty line
// before "third".
TEST(IPTCForm, TextLineBreaksAreCarriageReturnsInTheRecord) {
  IPTCPhotoInfo info;
  Add(info, "Caption", "first\rsecond\r\nthird");
  IPTCFormValues values = LoadIPTCForm(info);
  EXPECT_EQ(values.Text("Caption_Memo"), "first\nsecond\nthird");
  values.Texts["Caption_Memo"] = "line one\nline two";
  StoreIPTCForm(values, info);
  EXPECT_EQ(info.FindValue("Caption"), "line one\rline two");
}

// 0xE9 at the end of the text starts a sequence that never continues, so the text is read as
// Latin-1 and the byte becomes C3 A9. Text that is UTF-8 already passes unchanged and is not
// encoded a second time.
TEST(IPTCForm, BytesThatAreNotUtf8AreReadAsLatin1) {
  EXPECT_EQ(RecordTextToControl("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(RecordTextToControl("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(RecordTextToControl("\xC3"), "\xC3\x83");  // a cut sequence is not UTF-8
  EXPECT_EQ(ControlTextToRecord("a\r\nb\nc"), "a\rb\rc");
}

struct DateCase {
  const char* Year;
  const char* Month;
  const char* Day;
  const char* Stored;  // nullptr: no item
};

void PrintTo(const DateCase& c, std::ostream* os) { *os << c.Year << "-" << c.Month << "-" << c.Day; }

class IPTCDateTest : public testing::TestWithParam<DateCase> {};

// The values are built by hand and not loaded, so storing also has to cope with the texts of the
// other controls being absent.
TEST_P(IPTCDateTest, StoresEightDigitsOnlyForACompletePossibleDate) {
  const DateCase c = GetParam();
  IPTCFormValues values;
  values.Texts["CreationDateYear_Edit"] = c.Year;
  values.Texts["CreationDateMonth_Edit"] = c.Month;
  values.Texts["CreationDateDay_Edit"] = c.Day;
  IPTCPhotoInfo info;
  StoreIPTCForm(values, info);
  const std::optional<std::string> stored = info.FindValue("DateCreated");
  if (c.Stored == nullptr) {
    // The message is evaluated only when the expectation fails, which is just when there is a
    // value to dereference.
    EXPECT_FALSE(stored) << *stored;
  } else {
    // An empty optional compares unequal to any string, so this needs no check for a value first.
    EXPECT_EQ(stored, c.Stored);
  }
}

// The year is padded to four digits and month and day to two: 999, 12, 1 gives "09991201". 1900
// divides by 100 but not by 400 and has no 29 February, while 2000 has one. An incomplete date
// stores nothing, not even its year.
INSTANTIATE_TEST_SUITE_P(Dates, IPTCDateTest,
                         testing::Values(DateCase{"2002", "5", "7", "20020507"},
                                         DateCase{"999", "12", "1", "09991201"},
                                         DateCase{"2002", "5", "", nullptr},
                                         DateCase{"2024", "2", "29", "20240229"},
                                         DateCase{"2023", "2", "29", nullptr},
                                         DateCase{"1900", "2", "29", nullptr},
                                         DateCase{"2000", "2", "29", "20000229"},
                                         DateCase{"2002", "4", "31", nullptr},
                                         DateCase{"2002", "13", "1", nullptr},
                                         DateCase{"ab", "1", "1", nullptr}));

// Loading cuts by position, four characters, two and two, without converting or checking: "05"
// keeps its zero, and "19991" leaves "1" for the month and nothing for the day.
TEST(IPTCForm, DateIsCutAsStored) {
  IPTCPhotoInfo info;
  Add(info, "DateCreated", "20020507");
  Add(info, "DigitalCreationDate", "19991");
  const IPTCFormValues values = LoadIPTCForm(info);
  EXPECT_EQ(values.Text("CreationDateYear_Edit"), "2002");
  EXPECT_EQ(values.Text("CreationDateMonth_Edit"), "05");
  EXPECT_EQ(values.Text("CreationDateDay_Edit"), "07");
  EXPECT_EQ(values.Text("DigitalCreationDateYear_Edit"), "1999");
  EXPECT_EQ(values.Text("DigitalCreationDateMonth_Edit"), "1");
  EXPECT_EQ(values.Text("DigitalCreationDateDay_Edit"), "");
}

struct UrgencyCase {
  const char* Value;
  int Index;
  const char* Stored;
};

void PrintTo(const UrgencyCase& c, std::ostream* os) { *os << '"' << c.Value << '"'; }

class IPTCUrgencyTest : public testing::TestWithParam<UrgencyCase> {};

// Index 0 means no urgency, and storing it must remove the item that was loaded.
TEST_P(IPTCUrgencyTest, FirstDigitSelectsTheItem) {
  const UrgencyCase c = GetParam();
  IPTCPhotoInfo info;
  Add(info, "Urgency", c.Value);
  const IPTCFormValues values = LoadIPTCForm(info);
  EXPECT_EQ(values.Urgency, c.Index);
  StoreIPTCForm(values, info);
  const std::optional<std::string> stored = info.FindValue("Urgency");
  if (c.Stored == nullptr) {
    EXPECT_FALSE(stored);
  } else {
    EXPECT_EQ(stored, c.Stored);
  }
}

// The results fit the first character minus '0', held within 0 to 8: "1x" gives 1, "Z" gives 42
// and so 8, a space gives -16 and so 0.
INSTANTIATE_TEST_SUITE_P(Urgencies, IPTCUrgencyTest,
                         testing::Values(UrgencyCase{"5", 5, "5"}, UrgencyCase{"1x", 1, "1"},
                                         UrgencyCase{"9", 8, "8"}, UrgencyCase{"Z", 8, "8"},
                                         UrgencyCase{"0", 0, nullptr}, UrgencyCase{" ", 0, nullptr},
                                         UrgencyCase{"", 0, nullptr}));

TEST(IPTCForm, ItemsWithoutControlAreDroppedOnStore) {
  IPTCPhotoInfo info;
  Add(info, "CountryCode", "DEU");
  Add(info, "ObjectName", "M 31");
  // The length is given because the value begins with a zero byte; the literal alone would make an
  // empty string.
  info.AddValue(IPTCPhotoInfo::DescriptionByDataSet(0), std::string("\x00\x04", 2));
  StoreIPTCForm(LoadIPTCForm(info), info);
  EXPECT_EQ(info.ItemCount, 1);
  EXPECT_EQ(info.FindValue("ObjectName"), "M 31");
  EXPECT_FALSE(info.FindValue("CountryCode"));
}

// Each value is already in the form storing would give it: a possible date, a list without a last
// semicolon, an urgency from 1 to 8. Anything else would be changed or dropped, and the bytes
// would differ.
TEST(IPTCForm, FullRecordRoundTrips) {
  IPTCPhotoInfo info;
  for (const IPTCField& field : IPTCFields()) {
    switch (field.Kind) {
      case IPTCFieldKind::Text: Add(info, field.Item, std::string("text of ") + field.Item); break;
      case IPTCFieldKind::List: Add(info, field.Item, "one;two"); break;
      case IPTCFieldKind::Date: Add(info, field.Item, "20240229"); break;
      case IPTCFieldKind::Urgency: Add(info, field.Item, "3"); break;
    }
  }
  // Encoded now, because the next line changes the record in place.
  const std::vector<unsigned char> before = info.Encode();
  StoreIPTCForm(LoadIPTCForm(info), info);
  EXPECT_EQ(info.ItemCount, 27);
  // The items come back in the table's order, which was also the order they were added in.
  EXPECT_EQ(info.Encode(), before);
}

// 2100 and 2000 tell the century rule from the 400-year rule. Month 0 has 0 days, so no day can
// fall in it. Year 0 is refused, and 9999 is the last year that fits the four stored digits.
TEST(IPTCForm, DaysOfMonths) {
  EXPECT_EQ(DaysInMonth(2023, 1), 31);
  EXPECT_EQ(DaysInMonth(2023, 4), 30);
  EXPECT_EQ(DaysInMonth(2023, 2), 28);
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2100, 2), 28);
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(2000, 0), 0);
  EXPECT_FALSE(IsPossibleDate(0, 1, 1));
  EXPECT_TRUE(IsPossibleDate(9999, 12, 31));
}

}  // namespace
