/*
 * Table-driven checks of two functions on FITS header cards: one carries a primary header's cards
 * into an extension's header, the other turns the header of a compressed-image table back into an
 * image header. Cases hold input and expected cards as plain strings. Keywords are compared before
 * card contents, so a failure shows first which card is absent, extra or out of place. The shared
 * card constants are built at start-up in the order they are written here, so they must stay above
 * the case arrays that copy them.
 */
#include "files/FITSCards.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/files/FITSTestSupport.h"

namespace {

using fits_test::Card;
using fits_test::ValueCard;
using Cards = std::vector<std::string>;

// The keywords of `cards` in order (blank for a card without one).
std::vector<std::string> Keywords(const Cards& cards) {
  std::vector<std::string> keywords;
  for (const std::string& card : cards) keywords.push_back(fits_cards::Keyword(card));
  return keywords;
}

// The structural cards of a 4 x 3 extension of 16-bit samples. They go in front of both the input
// and the expected header, so a change here affects the two alike.
Cards ExtensionStart() {
  return {ValueCard("XTENSION", "'IMAGE   '"),
          ValueCard("BITPIX", "16"),
          ValueCard("NAXIS", "2"),
          ValueCard("NAXIS1", "4"),
          ValueCard("NAXIS2", "3"),
          ValueCard("PCOUNT", "0"),
          ValueCard("GCOUNT", "1")};
}

// `first` is taken by value, so the append works on a copy and shared constants such as
// Observation can be passed.
Cards Joined(Cards first, const Cards& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// ---- The primary header's cards in an extension's image -------------------------------------

struct MergeCase {
  const char* Name;
  // Need not be a complete header: some cases give just the cards whose fate they test.
  Cards Primary;
  Cards Extension;  // after ExtensionStart()
  Cards Expected;   // after ExtensionStart()
};

// gtest prints a failing parameter through this operator, so the report shows the case's name.
std::ostream& operator<<(std::ostream& out, const MergeCase& c) { return out << c.Name; }

const std::string Object = ValueCard("OBJECT", "'NGC 4472'");
const std::string Telescope = ValueCard("TELESCOP", "'HST     '");
// Two cards with one keyword and different values, so the merged header shows by its value which
// of them was kept.
const std::string PrimaryExposure = ValueCard("EXPTIME", "1000.0");
const std::string Exposure = ValueCard("EXPTIME", "500.0");
const std::string History = Card("HISTORY calibrated");
// The & before the closing quote marks a string that goes on in the next card, so LongStart and
// LongEnd must stay or go together.
const std::string LongStart = ValueCard("PROPTTL1", "'A long proposal title that goes on&'");
const std::string LongEnd = Card("CONTINUE  'and on'");

// Carried cards come first, in the primary's order, followed by the extension's own. The first
// case takes OBJECT, TELESCOP and FILTER, leaves SIMPLE, BITPIX, NAXIS, EXTEND and NEXTEND behind,
// and ends with BUNIT. A keyword the extension also has is not carried, while HISTORY cards are
// dropped only when their text is the same.
const MergeCase mergeCases[] = {
    {"ObservationCardsAfterTheStructure",
     {ValueCard("SIMPLE", "T"), ValueCard("BITPIX", "8"), ValueCard("NAXIS", "0"),
      ValueCard("EXTEND", "T"), Object, Telescope, ValueCard("NEXTEND", "3"),
      ValueCard("FILTER", "'F606W   '")},
     {ValueCard("BUNIT", "'ELECTRONS'")},
     {Object, Telescope, ValueCard("FILTER", "'F606W   '"), ValueCard("BUNIT", "'ELECTRONS'")}},
    {"TheExtensionsCardWins", {Object, PrimaryExposure}, {Exposure}, {Object, Exposure}},
    {"StorageAndHDUNamesStayBehind",
     {ValueCard("BZERO", "32768"), ValueCard("BSCALE", "1"), ValueCard("DATAMIN", "0"),
      ValueCard("CHECKSUM", "'x'"), ValueCard("EXTNAME", "'PRIMARY'"), ValueCard("INHERIT", "T"),
      Telescope},
     {},
     {Telescope}},
    {"RepeatedCommentaryOnlyOnce",
     {History, Card("HISTORY flat fielded"), Card("COMMENT from the archive")},
     {History},
     {Card("HISTORY flat fielded"), Card("COMMENT from the archive"), History}},
    {"ALongStringKeepsItsContinuation",
     {LongStart, LongEnd, Object},
     {},
     {LongStart, LongEnd, Object}},
    {"AReplacedLongStringLeavesItsContinuation",
     {LongStart, LongEnd, Object},
     {ValueCard("PROPTTL1", "'short'")},
     {Object, ValueCard("PROPTTL1", "'short'")}},
    {"InheritFalseTakesNothing",
     {Object, Telescope},
     {ValueCard("INHERIT", "F")},
     {ValueCard("INHERIT", "F")}},
    {"AnEmptyPrimaryAddsNothing",
     {ValueCard("SIMPLE", "T"), ValueCard("NAXIS", "0")},
     {Exposure},
     {Exposure}},
};

class FITSCardsMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(FITSCardsMerge, AddsThePrimarysObservationCardsOnce) {
  const MergeCase& c = GetParam();
  const Cards merged =
      fits_cards::WithPrimaryCards(Joined(ExtensionStart(), c.Extension), c.Primary);
  // Had the primary's EXPTIME been kept in place of the extension's, the keywords would still
  // agree; the comparison of whole cards on the next line catches that.
  EXPECT_EQ(Keywords(merged), Keywords(Joined(ExtensionStart(), c.Expected)));
  EXPECT_EQ(merged, Joined(ExtensionStart(), c.Expected));
}

// gtest accepts just letters, digits and underscores in these names, and they must differ within
// the suite.
INSTANTIATE_TEST_SUITE_P(Cases, FITSCardsMerge, ::testing::ValuesIn(mergeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- The image header of a compressed table --------------------------------------------------

struct TableCase {
  const char* Name;
  Cards Table;
  Cards Expected;  // empty: cannot be rebuilt
};

std::ostream& operator<<(std::ostream& out, const TableCase& c) { return out << c.Name; }

// Three rows of 8 bytes, one row for each 4 x 1 tile of the 4 x 3 image in Compression(). None of
// this structure may survive: NAXIS1 has to change from 8 to 4 and BITPIX from 8 to 16.
Cards TableStart() {
  return {ValueCard("XTENSION", "'BINTABLE'"),
          ValueCard("BITPIX", "8"),
          ValueCard("NAXIS", "2"),
          ValueCard("NAXIS1", "8"),
          ValueCard("NAXIS2", "3"),
          ValueCard("PCOUNT", "120"),
          ValueCard("GCOUNT", "1"),
          ValueCard("TFIELDS", "1"),
          ValueCard("TTYPE1", "'COMPRESSED_DATA'"),
          ValueCard("TFORM1", "'1PB(40)'")};
}

Cards Compression() {
  return {ValueCard("ZIMAGE", "T"),           ValueCard("ZBITPIX", "16"),
          ValueCard("ZNAXIS", "2"),           ValueCard("ZNAXIS1", "4"),
          ValueCard("ZNAXIS2", "3"),          ValueCard("ZTILE1", "4"),
          ValueCard("ZTILE2", "1"),           ValueCard("ZCMPTYPE", "'RICE_1  '"),
          ValueCard("ZNAME1", "'BLOCKSIZE'"), ValueCard("ZVAL1", "32")};
}

const Cards Observation = {Object, Exposure, ValueCard("BUNIT", "'ELECTRONS'")};

// ZTENSION decides the form: with it the result starts with XTENSION and has PCOUNT and GCOUNT,
// without it the result starts with SIMPLE. The checksum cards go, and so does the EXTNAME
// 'COMPRESSED_IMAGE', while 'SCI' stays. The last three cases lack ZBITPIX, an axis length or a
// numeric ZNAXIS, so the result is empty.
const TableCase tableCases[] = {
    // As archives write them: the Z-keywords of an image extension after the observation.
    {"ExtensionWithZTensionLate",
     Joined(Joined(Joined(TableStart(), {ValueCard("EXTNAME", "'SCI     '")}), Observation),
            Joined(Compression(), {ValueCard("ZTENSION", "'IMAGE   '"), ValueCard("ZPCOUNT", "0"),
                                   ValueCard("ZGCOUNT", "1"), ValueCard("ZHECKSUM", "'x'"),
                                   ValueCard("ZDATASUM", "'1'"), ValueCard("CHECKSUM", "'y'"),
                                   ValueCard("DATASUM", "'2'")})),
     Joined(
         {ValueCard("XTENSION", "'IMAGE   '"), ValueCard("BITPIX", "16"), ValueCard("NAXIS", "2"),
          ValueCard("NAXIS1", "4"), ValueCard("NAXIS2", "3"), ValueCard("PCOUNT", "0"),
          ValueCard("GCOUNT", "1"), ValueCard("EXTNAME", "'SCI     '")},
         Observation)},
    {"PrimaryImageWithoutZTension",
     Joined(Joined(TableStart(), Compression()),
            Joined({ValueCard("EXTNAME", "'COMPRESSED_IMAGE'"), ValueCard("ZEXTEND", "T")},
                   Observation)),
     Joined({ValueCard("SIMPLE", "T"), ValueCard("BITPIX", "16"), ValueCard("NAXIS", "2"),
             ValueCard("NAXIS1", "4"), ValueCard("NAXIS2", "3"), ValueCard("EXTEND", "T")},
            Observation)},
    {"NoZBitPix",
     Joined(TableStart(),
            {ValueCard("ZIMAGE", "T"), ValueCard("ZNAXIS", "1"), ValueCard("ZNAXIS1", "4")}),
     {}},
    {"AMissingAxis",
     Joined(TableStart(),
            {ValueCard("ZBITPIX", "16"), ValueCard("ZNAXIS", "2"), ValueCard("ZNAXIS1", "4")}),
     {}},
    {"NoNumberOfAxes",
     Joined(TableStart(), {ValueCard("ZBITPIX", "16"), ValueCard("ZNAXIS", "'two'")}),
     {}},
};

class FITSCardsCompressedTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(FITSCardsCompressedTable, RebuildsTheImageHeaderWhereverTheZKeywordsStand) {
  const TableCase& c = GetParam();
  const Cards header = fits_cards::ImageHeaderOfCompressedTable(c.Table);
  EXPECT_EQ(Keywords(header), Keywords(c.Expected));
  // The translated cards keep the values of their Z cards: compare the value columns.
  ASSERT_EQ(header.size(), c.Expected.size());
  // Offset 8 with 22 characters covers the "= " and the fixed-format value up to column 30. The
  // size check above must come first, as both vectors are indexed with the same i.
  for (size_t i = 0; i < header.size(); ++i)
    EXPECT_EQ(header[i].substr(8, 22), c.Expected[i].substr(8, 22)) << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, FITSCardsCompressedTable, ::testing::ValuesIn(tableCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
