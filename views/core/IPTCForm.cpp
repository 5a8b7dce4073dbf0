/*
 * Moves photo record items into dialog texts and back, driven by one table that pairs each control
 * with an item and a kind. Loading walks the table and converts each value found by its kind;
 * storing clears the record and walks the same table, so table order is also the order of writing.
 * Lists and dates pass through small helpers that split, join and check them. A control left
 * empty, or a date that does not exist, adds no item.
 */
#include "views/core/IPTCForm.h"

#include <charconv>
#include <cstdio>

#include "views/core/ControlText.h"

namespace {

using K = IPTCFieldKind;

// The table and the page list share these captions, so a field's page always matches one of the
// pages.
const char* const kCaption = "Caption";
const char* const kInstructions = "Instructions";
const char* const kCategories = "Categories/Keywords";
const char* const kIdentifiers = "Identifiers";
const char* const kOrigin = "Origin";
const char* const kCredits = "Credits/Copyright";

// A date part as the dialog leaves it: a whole number, nothing around it but blanks.
bool ReadWholeNumber(std::string_view text, int& value) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  // Blanks alone count as no number, and value is left unset, as it is after any failed parse.
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing characters: "12a" parses as 12 but stops before the "a". A
  // number too large for int fails through the error code.
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

const std::vector<IPTCField>& IPTCFields() {
  // Built once on the first call and handed out by reference. Both loading and storing loop over
  // this table, so a row added here takes part in both, and moving a row changes the order in
  // which items are written.
  static const std::vector<IPTCField> fields = {
      {kCaption, "Caption_Memo", "Caption/Abstract", "Caption", K::Text, 2000},
      {kCaption, "CaptionWriter_Edit", "Caption Writer", "CaptionWriter", K::Text, 32},
      {kCaption, "HeadLine_Memo", "Headline", "Headline", K::Text, 256},
      {kInstructions, "SpecialInstructions_Memo", "Special Instructions", "SpecialInstructions", K::Text, 256},
      {kInstructions, "EditStatus_Edit", "Edit Status", "EditStatus", K::Text, 64},
      {kInstructions, "Urgency_ComboBox", "Urgency", "Urgency", K::Urgency, 0},
      {kCategories, "Category_Edit", "Category", "Category", K::Text, 3},
      {kCategories, "SupplementalCategories_Memo", "Supplemental Categories", "SupplementalCategories", K::List, 0},
      {kCategories, "Keywords_Memo", "Keywords", "Keywords", K::List, 0},
      {kIdentifiers, "ObjectName_Edit", "Object Name", "ObjectName", K::Text, 64},
      {kIdentifiers, "FixtureIdentifier_Edit", "Fixture Identifier", "FixtureIdentifier", K::Text, 64},
      {kIdentifiers, "ContentLocations_Memo", "Content Locations", "ContentLocationNames", K::List, 0},
      {kIdentifiers, "OriginatingProgram_Edit", "Originating Program", "OriginatingProgram", K::Text, 32},
      {kIdentifiers, "ProgramVersion_Edit", "Program Version", "ProgramVersion", K::Text, 10},
      {kOrigin, "CreationDate", "Creation Date", "DateCreated", K::Date, 0},
      {kOrigin, "DigitalCreationDate", "Digital Creation Date", "DigitalCreationDate", K::Date, 0},
      {kOrigin, "Country_Edit", "Country", "CountryName", K::Text, 64},
      {kOrigin, "StateProvince_Edit", "State/Province", "StateProvince", K::Text, 64},
      {kOrigin, "City_Edit", "City", "City", K::Text, 64},
      {kOrigin, "Sublocation_Edit", "Sublocation", "SubLocation", K::Text, 64},
      {kOrigin, "OriginalTransmissionReference_Edit", "Original Transmission Reference",
       "OriginalTransmissionReference", K::Text, 64},
      {kCredits, "CopyrightNotice_Memo", "Copyright Notice", "CopyrightNotice", K::Text, 128},
      {kCredits, "BylineNames_Memo", "Byline Names", "BylineNames", K::List, 0},
      {kCredits, "BylineTitles_Memo", "Byline Titles", "BylineTitles", K::List, 0},
      {kCredits, "Credit_Edit", "Credit", "Credit", K::Text, 32},
      {kCredits, "Source_Edit", "Source", "Source", K::Text, 32},
      {kCredits, "Contacts_Memo", "Contacts", "Contacts", K::List, 0},
  };
  return fields;
}

const std::array<const char*, 6>& IPTCPages() {
  static const std::array<const char*, 6> pages = {kCaption, kInstructions, kCategories,
                                                   kIdentifiers, kOrigin, kCredits};
  return pages;
}

std::array<std::string, 3> DateEditNames(const IPTCField& field) {
  const std::string prefix = field.Control;
  return {prefix + "Year_Edit", prefix + "Month_Edit", prefix + "Day_Edit"};
}

std::string SystemDateButtonName(const IPTCField& field) {
  return std::string(field.Control) + "SystemDate_Button";
}

DateRange DatePartRange(int part) {
  switch (part) {
    case 0: return {1, 9999};
    case 1: return {1, 12};
    // Any part other than 0 and 1 gets the day range. The upper limit of 31 ignores the month, so
    // IsPossibleDate still has to check the whole date.
    default: return {1, 31};
  }
}

int DaysInMonth(int year, int month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  // Century years are leap only when divisible by 400: February has 28 days in 1900 and 29 in
  // 2000.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

bool IsPossibleDate(int year, int month, int day) {
  // A month out of range needs no test of its own: DaysInMonth then returns 0, and no day can be
  // both at least 1 and at most 0.
  return year >= 1 && year <= 9999 && day >= 1 && day <= DaysInMonth(year, month);
}

const std::string& IPTCFormValues::Text(const std::string& control) const {
  // Static, because the function returns a reference that must stay valid after the call.
  static const std::string empty;
  const auto found = Texts.find(control);
  return found == Texts.end() ? empty : found->second;
}

std::vector<std::string> SplitListValue(std::string_view value) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != ';') continue;
    lines.emplace_back(value.substr(start, i - start));
    start = i + 1;
  }
  // Only a non-empty rest becomes a line. "a;;b;" gives "a", an empty line and "b", and nothing
  // for the final separator.
  if (start < value.size()) lines.emplace_back(value.substr(start));
  return lines;
}

std::vector<std::string> ControlLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    start = i + 1;
  }
  // Text after the last line break is kept even without a break of its own, so "a\nb" and "a\nb\n"
  // both give two lines.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string DateValue(int year, int month, int day) {
  char text[32];
  // The zero padding gives the fixed positions that loading cuts at: 2024, 3, 5 becomes
  // "20240305".
  std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
  return text;
}

IPTCFormValues LoadIPTCForm(const IPTCPhotoInfo& info) {
  IPTCFormValues values;
  for (const IPTCField& field : IPTCFields()) {
    const std::optional<std::string> value = info.FindValue(field.Item);
    // Absent items get no entry in Texts, and Text() then reports them as empty.
    if (!value) continue;
    switch (field.Kind) {
      case K::Text:
        values.Texts[field.Control] = RecordTextToControl(*value);
        break;
      case K::List: {
        std::string text;
        const std::vector<std::string> lines = SplitListValue(*value);
        for (size_t i = 0; i < lines.size(); ++i) {
          // The break goes before every line but the first, so "a;b" becomes "a\nb" without a
          // break at the end.
          if (i > 0) text += '\n';
          text += RecordTextToControl(lines[i]);
        }
        values.Texts[field.Control] = text;
        break;
      }
      case K::Date: {
        const std::array<std::string, 3> edits = DateEditNames(field);
        const size_t starts[3] = {0, 4, 6}, lengths[3] = {4, 2, 2};
        // Short values fill only the parts they reach: "202403" sets year and month and leaves the
        // day without an entry. The test also keeps substr from starting past the end, which would
        // throw.
        for (int part = 0; part < 3; ++part)
          if (starts[part] < value->size())
            values.Texts[edits[part]] = RecordTextToControl(value->substr(starts[part], lengths[part]));
        break;
      }
      case K::Urgency: {
        // The unsigned cast makes bytes above 127 large instead of negative, so they end at 8
        // rather than 0. "5" gives 5, and "A" gives 65 - 48 = 17, limited to 8.
        const int digit = value->empty() ? -1 : static_cast<unsigned char>((*value)[0]) - '0';
        values.Urgency = digit < 0 ? 0 : digit > 8 ? 8 : digit;
        break;
      }
    }
  }
  return values;
}

void StoreIPTCForm(const IPTCFormValues& values, IPTCPhotoInfo& info) {
  // Cleared first, so a control the user emptied removes its item simply by adding nothing below.
  info.Clear();
  for (const IPTCField& field : IPTCFields()) {
    const IPTCPhotoInfo::ItemDescription* description = IPTCPhotoInfo::DescriptionByName(field.Item);
    switch (field.Kind) {
      case K::Text: {
        const std::string& text = values.Text(field.Control);
        if (!text.empty()) info.AddValue(description, ControlTextToRecord(text));
        break;
      }
      case K::List: {
        const std::string& text = values.Text(field.Control);
        if (text.empty()) break;
        // Each line becomes a separate occurrence of the item, in the order shown in the memo.
        for (const std::string& line : ControlLines(text)) info.AddValue(description, line);
        break;
      }
      case K::Date: {
        const std::array<std::string, 3> edits = DateEditNames(field);
        int parts[3];
        bool whole = true;
        // Stops reading at the first part that fails, which leaves the later parts unset; they may
        // be used only after whole has been tested, as the next condition does.
        for (int part = 0; part < 3; ++part) whole = whole && ReadWholeNumber(values.Text(edits[part]), parts[part]);
        // "2024", " 2 " and "29" are stored as "20240229"; the same day in 2023 does not exist, so
        // no item is added.
        if (whole && IsPossibleDate(parts[0], parts[1], parts[2]))
          info.AddValue(description, DateValue(parts[0], parts[1], parts[2]));
        break;
      }
      case K::Urgency:
        // Index 0 means no urgency and writes nothing. The range check also guarantees that the
        // value fits the single digit built from it.
        if (values.Urgency >= 1 && values.Urgency <= 8)
          info.AddValue(description, std::string(1, static_cast<char>('0' + values.Urgency)));
        break;
    }
  }
}
