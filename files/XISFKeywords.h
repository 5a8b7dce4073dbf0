#pragma once
// The FITSKeyword elements of an XISF header as 80-character FITS header cards, and back.

#include <string>
#include <vector>

/// One <FITSKeyword name="..." value="..." comment="..."/> element. A string value keeps its
/// quotes ('M 31'), as in a FITS card; COMMENT, HISTORY and blank keywords have their text in
/// the comment and no value.
struct XISFKeyword {
  std::string Name;
  std::string Value;
  std::string Comment;

  bool operator==(const XISFKeyword&) const = default;
};

namespace xisf_keywords {

/// The cards of `keyword`, in the layout FITS writers use: the name padded to 8 columns;
/// "= " and the value (a string from column 11, anything else right-aligned to column 30),
/// then " / " and the comment; for COMMENT, HISTORY, blank and CONTINUE keywords the text
/// from column 9 (CONTINUE: two spaces and the value first). A name longer than 8 characters
/// becomes a HIERARCH card. Characters outside printable ASCII become spaces (one for each
/// UTF-8 character). What does not fit in 80 columns: a comment is cut; a string value goes on
/// in CONTINUE cards ('...&'), the comment after its last part; a commentary text is cut.
/// No card (empty) for a keyword whose name holds characters outside printable ASCII or
/// whose value cannot fit at all.
std::vector<std::string> CardsOf(const XISFKeyword& keyword);

/// The keyword of one card: the name from columns 1 to 8 (or a HIERARCH name); with "= " in
/// columns 9 and 10 the value (a quoted string up to its closing quote, otherwise up to a
/// '/') and the comment after the '/', both without surrounding spaces; otherwise (COMMENT,
/// HISTORY, CONTINUE, blank) the rest of the card from column 9 without trailing spaces as
/// the comment (CONTINUE: its value in Value, as for "= ").
XISFKeyword KeywordOf(const std::string& card);

}  // namespace xisf_keywords
