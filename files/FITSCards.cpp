/*
 * Classifies, merges and translates FITS header cards held as plain strings. cfitsio's keyword
 * class makes the first decision, and lists of names settle the cases it leaves open.
 * WithPrimaryCards filters a primary header and inserts what remains into an extension's header,
 * while ImageHeaderOfCompressedTable renames Z cards and then copies the table's other cards. Both
 * build new vectors and keep no state between calls. Cards are expected to be 80 characters long.
 */
#include "files/FITSCards.h"

#include <fitsio.h>

#include <cstring>
#include <map>
#include <set>

namespace fits_cards {
namespace {

const char* const StandardComments[] = {
    "COMMENT   FITS (Flexible Image Transport System) format is defined in 'Astronomy",
    "COMMENT   and Astrophysics', volume 376, page 359; bibcode: 2001A&A...376..359H",
};

int KeyClass(const std::string& card) {
  // The zero-filled buffer has room for 80 characters and a terminator, which cfitsio needs and a
  // std::string copy does not add.
  char buffer[FLEN_CARD] = {};
  card.copy(buffer, 80);
  return fits_get_keyclass(buffer);
}

// An empty keyword is a blank card. These keywords may repeat within a header, so duplicates among
// them are judged by the whole card, not by the keyword.
bool IsCommentary(const std::string& keyword) {
  return keyword.empty() || keyword == "COMMENT" || keyword == "HISTORY";
}

// `keyword` is `stem` followed by digits only (at least one).
bool IsIndexed(const std::string& keyword, const char* stem) {
  const size_t n = std::strlen(stem);
  // TFORM12 matches the stem TFORM; TFORM alone and TFORMAT do not.
  return keyword.size() > n && keyword.compare(0, n, stem) == 0 &&
         keyword.find_first_not_of("0123456789", n) == std::string::npos;
}

// `card` with its keyword replaced by `keyword`; the value and comment stay.
std::string Renamed(const std::string& card, const std::string& keyword) {
  std::string renamed = keyword;
  // Padding to 8 keeps the "= " in columns 9 and 10, so "ZBITPIX =" becomes "BITPIX  =". The later
  // resize fills the short built-in cards up to 80.
  renamed.resize(8, ' ');
  renamed += card.substr(8);
  renamed.resize(80, ' ');
  return renamed;
}

// The value of a card as text: columns 11 on, up to a comment, without surrounding spaces
// (strings are not needed here with their quotes resolved: only integers and names).
std::string ValueText(const std::string& card) {
  std::string value = card.size() > 10 ? card.substr(10) : std::string();
  // A quote anywhere turns the cut off, because the slash may belong to the string. A quoted value
  // therefore comes back with its quotes and any comment, and callers can compare only its
  // beginning.
  if (const size_t slash = value.find('/');
      slash != std::string::npos && value.find('\'') == std::string::npos)
    value.resize(slash);
  const size_t first = value.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  value.erase(0, first);
  value.resize(value.find_last_not_of(' ') + 1);
  return value;
}

// Keywords of a table's columns and layout, which no image header has.
bool IsTableKeyword(const std::string& keyword) {
  for (const char* stem :
       {"TTYPE", "TFORM", "TUNIT", "TSCAL", "TZERO", "TNULL", "TDIM", "TDISP", "TBCOL"})
    if (IsIndexed(keyword, stem)) return true;
  return keyword == "TFIELDS" || keyword == "THEAP";
}

}  // namespace

std::string Keyword(const std::string& card) {
  std::string keyword = card.substr(0, 8);
  const size_t last = keyword.find_last_not_of(' ');
  // A card with eight leading blanks gives an empty keyword, which IsCommentary relies on.
  keyword.resize(last == std::string::npos ? 0 : last + 1);
  return keyword;
}

bool DescribesStorage(const std::string& card) {
  switch (KeyClass(card)) {
    case TYP_STRUC_KEY:
    case TYP_CMPRS_KEY:
    case TYP_SCAL_KEY:
    case TYP_NULL_KEY:
    case TYP_DIM_KEY:
    case TYP_RANG_KEY:
    case TYP_CKSUM_KEY: return true;
    default: break;
  }
  // INHERIT belongs to extensions only; the two comments are written by cfitsio itself.
  if (card.compare(0, 8, "INHERIT ") == 0) return true;
  // Only the length of each text is compared, so the blanks that pad a card to 80 do not matter.
  for (const char* comment : StandardComments)
    if (card.compare(0, std::strlen(comment), comment) == 0) return true;
  return false;
}

// The first pass records what the extension already has, the second picks the primary's cards that
// add something, and the last step splices them in.
std::vector<std::string> WithPrimaryCards(const std::vector<std::string>& extension,
                                          const std::vector<std::string>& primary) {
  std::set<std::string> keywords;
  std::set<std::string> commentary;
  for (const std::string& card : extension) {
    const std::string keyword = Keyword(card);
    if (keyword == "INHERIT" && ValueText(card) == "F") return extension;
    // CONTINUE is not recorded, since it has no meaning apart from the card before it.
    if (IsCommentary(keyword)) commentary.insert(card);
    else if (keyword != "CONTINUE") keywords.insert(keyword);
  }

  std::vector<std::string> inherited;
  bool keepContinuation = false;  // whether the CONTINUE cards that follow belong to a kept card
  for (const std::string& card : primary) {
    const std::string keyword = Keyword(card);
    if (keyword == "CONTINUE") {
      // A continuation shares the fate of its string: if OBJECT is dropped because the extension
      // has one, its CONTINUE cards go too.
      if (keepContinuation) inherited.push_back(card);
      continue;
    }
    bool keep = !DescribesStorage(card) && KeyClass(card) != TYP_HDUID_KEY && keyword != "NEXTEND";
    if (keep && IsCommentary(keyword)) keep = commentary.count(card) == 0;
    else if (keep) keep = keywords.count(keyword) == 0;
    keepContinuation = keep && !IsCommentary(keyword);
    if (keep) inherited.push_back(card);
  }

  // Counting stops at the first card that is not structural. With XTENSION, BITPIX, NAXIS, NAXIS1,
  // NAXIS2, PCOUNT, GCOUNT and then EXTNAME it gives 7, and the inherited cards go in before
  // EXTNAME. Structural cards must stay in front for the header to be valid.
  size_t leading = 0;
  while (leading < extension.size() && KeyClass(extension[leading]) == TYP_STRUC_KEY) ++leading;
  std::vector<std::string> merged(extension.begin(),
                                  extension.begin() + static_cast<long>(leading));
  merged.insert(merged.end(), inherited.begin(), inherited.end());
  merged.insert(merged.end(), extension.begin() + static_cast<long>(leading), extension.end());
  return merged;
}

// Z cards are collected first because they may stand in any order, whereas the mandatory cards of
// the result must follow the order FITS prescribes.
std::vector<std::string> ImageHeaderOfCompressedTable(const std::vector<std::string>& table) {
  std::map<std::string, std::string> z;  // the first card of each Z keyword
  for (const std::string& card : table) {
    const std::string keyword = Keyword(card);
    if (!keyword.empty() && keyword[0] == 'Z') z.emplace(keyword, card);
  }
  // The returned pointers refer into the map, which is not changed after this point.
  const auto find = [&](const std::string& keyword) -> const std::string* {
    const auto at = z.find(keyword);
    return at == z.end() ? nullptr : &at->second;
  };
  const std::string* bitPix = find("ZBITPIX");
  const std::string* naxis = find("ZNAXIS");
  if (bitPix == nullptr || naxis == nullptr) return {};
  const std::string axesText = ValueText(*naxis);
  // At most three digits and nothing else may reach std::stoi, so it can neither throw nor give a
  // negative count.
  if (axesText.empty() || axesText.size() > 3 ||
      axesText.find_first_not_of("0123456789") != std::string::npos)
    return {};
  const int axes = std::stoi(axesText);

  std::vector<std::string> header;
  const std::string* tension = find("ZTENSION");
  if (tension != nullptr) header.push_back(Renamed(*tension, "XTENSION"));
  else
    header.push_back(
        Renamed("SIMPLE  =                    T / file does conform to FITS standard", "SIMPLE"));
  header.push_back(Renamed(*bitPix, "BITPIX"));
  header.push_back(Renamed(*naxis, "NAXIS"));
  for (int axis = 1; axis <= axes; ++axis) {
    // A keyword has at most 8 characters, so ZNAXIS100 can never be found and a count above 99
    // ends in the empty result.
    const std::string* length = find("ZNAXIS" + std::to_string(axis));
    if (length == nullptr) return {};
    header.push_back(Renamed(*length, "NAXIS" + std::to_string(axis)));
  }
  if (tension != nullptr) {
    const std::string* pCount = find("ZPCOUNT");
    const std::string* gCount = find("ZGCOUNT");
    header.push_back(
        pCount != nullptr
            ? Renamed(*pCount, "PCOUNT")
            : Renamed("PCOUNT  =                    0 / number of parameters", "PCOUNT"));
    header.push_back(gCount != nullptr
                         ? Renamed(*gCount, "GCOUNT")
                         : Renamed("GCOUNT  =                    1 / number of groups", "GCOUNT"));
  } else if (const std::string* extend = find("ZEXTEND")) {
    header.push_back(Renamed(*extend, "EXTEND"));
  }

  for (const std::string& card : table) {
    const std::string keyword = Keyword(card);
    const int keyClass = KeyClass(card);
    // The table's own BITPIX and NAXIS would contradict the translated ones. Scaling cards such as
    // BZERO pass, which is why DescribesStorage is not used here.
    if (keyClass == TYP_STRUC_KEY || keyClass == TYP_CMPRS_KEY || keyClass == TYP_CKSUM_KEY)
      continue;
    // cfitsio files these three among the user's keywords, yet they describe the table.
    if (IsTableKeyword(keyword) || keyword == "ZHECKSUM" || keyword == "ZDATASUM" ||
        keyword == "ZMASKCMP")
      continue;
    // The test includes the opening quote and looks only at the start of the value; an EXTNAME
    // with another name is kept.
    if (keyword == "EXTNAME" && ValueText(card).rfind("'COMPRESSED_IMAGE", 0) == 0) continue;
    header.push_back(card);
  }
  return header;
}

}  // namespace fits_cards
