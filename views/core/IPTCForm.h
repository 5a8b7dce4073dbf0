#pragma once
// The IPTC dialog's controls and the record items they edit, and the conversions between an
// IPTCPhotoInfo and the controls' texts. Qt-free: the dialog only moves these texts in and out
// of its widgets.

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "files/IPTCPhotoInfo.h"

enum class IPTCFieldKind {
  Text,     ///< one edit or memo; line breaks are CR in the record
  List,     ///< a memo with one line per occurrence of a repeatable item
  Date,     ///< year, month and day edits; 8 digits CCYYMMDD in the record
  Urgency,  ///< the urgency box; one digit 1 .. 8 in the record
};

/// One control (or date group) of the dialog and its item.
struct IPTCField {
  const char* Page;     ///< caption of the page the control is on
  const char* Control;  ///< object name; for a date the group's prefix ("CreationDate")
  const char* Caption;  ///< text of its label
  const char* Item;     ///< the item's Name in the description table
  IPTCFieldKind Kind;
  int MaxLength;        ///< characters the control takes; 0 for any number (lists, urgency, dates)
};

/// The controls in the order their items are written back on OK.
const std::vector<IPTCField>& IPTCFields();

/// The six page captions, left to right.
const std::array<const char*, 6>& IPTCPages();

/// The object names of a date group's year, month and day edits ("CreationDateYear_Edit", ...)
/// and of its "System Date" button.
std::array<std::string, 3> DateEditNames(const IPTCField& field);
std::string SystemDateButtonName(const IPTCField& field);

/// Range of a date part: 0 year 1 .. 9999, 1 month 1 .. 12, 2 day 1 .. 31.
struct DateRange {
  float Low;
  float High;
};
DateRange DatePartRange(int part);
/// Days of `month` (1 .. 12) in `year` of the Gregorian calendar; 0 for a month out of range.
int DaysInMonth(int year, int month);
/// True when year 1 .. 9999, month 1 .. 12 and the day exists in that month.
bool IsPossibleDate(int year, int month, int day);

/// The texts of the dialog: every edit and memo by object name (date parts by their edits'
/// names), lists as lines separated by '\n', and the urgency box's item index.
struct IPTCFormValues {
  std::map<std::string, std::string> Texts;
  int Urgency = 0;  ///< 0 "None", 1 .. 8

  /// The text of `control`; empty when it has none.
  const std::string& Text(const std::string& control) const;
};

/// The controls' contents for `info`: absent items leave their controls empty; texts with
/// their line breaks for the control; lists split at ";" (empty pieces between separators
/// become empty lines, a trailing separator adds none); dates cut into characters 0-3, 4-5 and
/// 6-7 as stored; urgency from the first character's digit, 8 for anything larger and 0 for
/// anything below "0" or an empty value.
IPTCFormValues LoadIPTCForm(const IPTCPhotoInfo& info);

/// Replaces every item of `info` by what the controls hold, in the order of IPTCFields():
/// non-empty texts; every line of a non-empty list (empty lines included; a final line break
/// adds no line); a date when all three parts are whole numbers of a possible date, as eight
/// digits; the urgency digit for item 1 .. 8. Items the controls do not cover are dropped.
void StoreIPTCForm(const IPTCFormValues& values, IPTCPhotoInfo& info);

/// The lines of a list value split at ";".
std::vector<std::string> SplitListValue(std::string_view value);
/// The lines of a memo's text; a final line break adds no empty line.
std::vector<std::string> ControlLines(std::string_view text);
/// Year, month and day as eight digits with leading zeros (999, 12, 1 gives "09991201").
std::string DateValue(int year, int month, int day);
