#pragma once
// Texts between records and edit controls. Records (TIFF text tags, IPTC items) keep their
// bytes and end lines with a single carriage return; the controls hold UTF-8 text whose lines
// end with a line feed.

#include <string>
#include <string_view>

/// The bytes of a record text as control text: valid UTF-8 as it is, anything else read as
/// Latin-1 (older files), so no byte turns into a replacement character; then every carriage
/// return, with the line feed after it if there is one, becomes one line feed.
std::string RecordTextToControl(std::string_view bytes);

/// Control text as record bytes: every line break (a line feed, or a carriage return and line
/// feed pair) becomes a single carriage return.
std::string ControlTextToRecord(std::string_view text);
