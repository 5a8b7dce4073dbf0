#include "files/XISFKeywords.h"

#include <algorithm>

namespace xisf_keywords {
namespace {

constexpr size_t CardLength = 80;

// `text` with each character outside printable ASCII as one space (a UTF-8 character's
// continuation bytes give none).
std::string Ascii(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x20 && byte < 0x7F) out += ch;
    else if ((byte & 0xC0) != 0x80) out += ' ';
  }
  return out;
}

bool IsPrintableAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char ch) {
    const auto byte = static_cast<unsigned char>(ch);
    return byte >= 0x20 && byte < 0x7F;
  });
}

std::string TrimRight(std::string text) {
  text.resize(text.find_last_not_of(' ') + 1);
  return text;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return TrimRight(text.substr(first));
}

std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// `card` with " / comment" added as far as it fits, padded to 80 columns.
std::string WithComment(std::string card, const std::string& comment) {
  if (!comment.empty() && card.size() + 3 < CardLength) card += " / " + comment;
  card.resize(CardLength, ' ');
  return card;
}

bool IsCommentary(const std::string& name) {
  return name.empty() || name == "COMMENT" || name == "HISTORY";
}

// The pieces of the inside of a quoted string (quotes doubled) that fit `room` columns each,
// never splitting a doubled quote.
std::vector<std::string> StringPieces(const std::string& inside, size_t room) {
  std::vector<std::string> pieces;
  size_t at = 0;
  while (at < inside.size()) {
    size_t n = std::min(room, inside.size() - at);
    // A piece must not end on the first quote of a pair: count the quotes before its end.
    size_t quotes = 0;
    for (size_t i = at + n; i > at && inside[i - 1] == '\''; --i) ++quotes;
    if (quotes % 2 == 1 && at + n < inside.size()) --n;
    if (n == 0) break;  // no room for even one character
    pieces.push_back(inside.substr(at, n));
    at += n;
  }
  return pieces;
}

// Splits "value / comment" (from the value's first column on) into the two.
void SplitValue(const std::string& text, XISFKeyword& keyword) {
  const size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return;
  size_t end = start;  // one past the value's last character
  if (text[start] == '\'') {
    end = start + 1;
    while (end < text.size()) {
      if (text[end] == '\'') {
        if (end + 1 < text.size() && text[end + 1] == '\'') {
          end += 2;
          continue;
        }
        ++end;
        break;
      }
      ++end;
    }
    keyword.Value = TrimRight(text.substr(start, end - start));
  } else {
    end = std::min(text.find('/', start), text.size());
    keyword.Value = Trim(text.substr(start, end - start));
  }
  if (const size_t slash = text.find('/', end); slash != std::string::npos)
    keyword.Comment = Trim(text.substr(slash + 1));
}

}  // namespace

std::vector<std::string> CardsOf(const XISFKeyword& keyword) {
  const std::string name = TrimRight(keyword.Name);
  if (!IsPrintableAscii(name)) return {};
  const std::string value = Trim(Ascii(keyword.Value));
  const std::string comment = TrimRight(Ascii(keyword.Comment));

  if (IsCommentary(name)) {
    std::string text = comment;
    if (!value.empty()) text = comment.empty() ? value : value + " " + Trim(comment);
    std::string card = Padded(name, 8) + text;
    card.resize(CardLength, ' ');
    return {card};
  }
  const std::string trimmedComment = Trim(comment);
  if (name == "CONTINUE") return {WithComment("CONTINUE  " + value, trimmedComment).substr(0, CardLength)};

  const std::string head = name.size() <= 8 ? Padded(name, 8) + "= " : "HIERARCH " + name + " = ";
  if (value.empty()) {
    if (head.size() > CardLength) return {};
    return {WithComment(head, trimmedComment)};
  }
  if (value.front() != '\'') {
    // Numbers and logical values right-aligned to column 30, as FITS writers put them.
    const std::string field = name.size() <= 8 && value.size() < 20 ? std::string(20 - value.size(), ' ') + value : value;
    if (head.size() + field.size() > CardLength) return {};
    return {WithComment(head + field, trimmedComment)};
  }
  if (head.size() + value.size() <= CardLength) return {WithComment(head + value, trimmedComment)};

  // A long string: its inside in pieces, each but the last ending in '&', the later ones on
  // CONTINUE cards.
  std::string inside = value.substr(1);
  if (inside.size() >= 1 && inside.back() == '\'') inside.pop_back();
  constexpr size_t ContinueHead = 10;  // "CONTINUE  "
  if (head.size() + 4 > CardLength) return {};
  std::vector<std::string> cards;
  size_t at = 0;
  bool first = true;
  while (at < inside.size()) {
    const size_t room = CardLength - (first ? head.size() : ContinueHead) - 3;  // quotes and '&'
    const std::vector<std::string> piece = StringPieces(inside.substr(at), room);
    if (piece.empty()) return {};
    at += piece.front().size();
    const bool last = at >= inside.size();
    std::string card = (first ? head : std::string("CONTINUE  ")) + "'" + piece.front() + (last ? "'" : "&'");
    cards.push_back(last ? WithComment(card, trimmedComment) : Padded(card, CardLength));
    first = false;
  }
  if (cards.empty()) cards.push_back(WithComment(head + "''", trimmedComment));
  return cards;
}

XISFKeyword KeywordOf(const std::string& card) {
  XISFKeyword keyword;
  if (card.compare(0, 9, "HIERARCH ") == 0) {
    const std::string rest = card.substr(9);
    const size_t equals = rest.find('=');
    if (equals != std::string::npos) {
      keyword.Name = Trim(rest.substr(0, equals));
      SplitValue(rest.substr(equals + 1), keyword);
      return keyword;
    }
  }
  keyword.Name = TrimRight(card.substr(0, std::min<size_t>(8, card.size())));
  const std::string rest = card.size() > 8 ? card.substr(8) : std::string();
  if (keyword.Name == "CONTINUE") {
    SplitValue(rest.size() > 2 ? rest.substr(2) : std::string(), keyword);
  } else if (!IsCommentary(keyword.Name) && rest.compare(0, 2, "= ") == 0) {
    SplitValue(rest.substr(2), keyword);
  } else {
    keyword.Comment = TrimRight(rest);
  }
  return keyword;
}

}  // namespace xisf_keywords
