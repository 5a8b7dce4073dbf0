/*
 * Checks the IPTC record: its process-wide table of item kinds, the joining of values, and the
 * conversion to and from the binary block. Small helpers build expected blocks byte by byte, so
 * Encode and Decode are each held against literal bytes before the round trips feed one into the
 * other. The last tests exchange blocks with exiftool in both directions and are skipped where it
 * is not installed. Lookups of unknown kinds add to the shared table and outlast a test, so checks
 * on that table must allow for kinds added elsewhere.
 */
#include "files/IPTCPhotoInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/ScratchFiles.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Description = IPTCPhotoInfo::ItemDescription;

// Takes ints so that hex numbers, characters and computed lengths mix without casts; only the low
// 8 bits of each are kept.
Bytes B(std::initializer_list<int> values) {
  Bytes bytes;
  for (int v : values) bytes.push_back(static_cast<unsigned char>(v));
  return bytes;
}

// Copies by length, so zero bytes inside the string survive and no terminator is added.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// One dataset 2:<number> with its data.
Bytes DataSet(int number, const std::string& data, int record = 2) {
  // The header is five bytes: marker 0x1C, record, number, then the length with its high byte
  // first. DataSet(25, "sky") gives 1C 02 19 00 03 and the three letters. Data must stay within
  // 65535 bytes, or the high byte of the length is cut.
  return Cat({B({0x1C, record, number, static_cast<int>(data.size() >> 8), static_cast<int>(data.size() & 0xFF)}),
              Text(data)});
}

// Dataset 2:0 with the two-byte value 00 04. Encode puts these 7 bytes at the start of each block
// it writes, which is the 7 in the size sums below.
const Bytes RecordVersion = B({0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x04});

// A misspelt name does not fail here: the lookup adds a new kind with dataset number -1, and the
// value goes into that.
void Add(IPTCPhotoInfo& info, const char* name, const std::string& value) {
  info.AddValue(IPTCPhotoInfo::DescriptionByName(name), value);
}

// Decodes from an exact-size heap copy, so that a sanitizer build catches any read past it.
void DecodeExact(IPTCPhotoInfo& info, const Bytes& block) {
  // The copy is freed on return, so a record that still pointed into the block would be caught by
  // the checks that follow in such a build. An empty block arrives as a non-null pointer with
  // length 0, unlike in NullBlockClears.
  const std::unique_ptr<unsigned char[]> copy(new unsigned char[block.size()]);
  std::copy(block.begin(), block.end(), copy.get());
  info.Decode(copy.get(), block.size());
}

// The items of a record as dataset number -> value, and the list order of the numbers.
std::map<int, std::string> ItemsOf(const IPTCPhotoInfo& info) {
  // Two items with the same number would collapse into one entry here, which is why tests compare
  // ItemCount as well.
  std::map<int, std::string> items;
  for (const IPTCPhotoInfo::Item* item = info.Items; item; item = item->Next)
    items[item->Description->DataSet] = item->Value;
  return items;
}

std::vector<int> OrderOf(const IPTCPhotoInfo& info) {
  std::vector<int> order;
  for (const IPTCPhotoInfo::Item* item = info.Items; item; item = item->Next)
    order.push_back(item->Description->DataSet);
  return order;
}

// ---- Description table --------------------------------------------------------------------

struct Row {
  // One expected row of the table. Kind is 1 in the rows for dates, 2 in those for times and 0 in
  // the others.
  const char* Name;
  int DataSet;
  bool Repeatable;
  int MaxLength;
  int Kind;
};

// The order matters as much as the contents, because the test below walks these rows backwards
// against the list.
const Row KnownRows[] = {
    {"ObjectName", 5, false, 64, 0},          {"EditStatus", 7, false, 64, 0},
    {"Urgency", 10, false, 1, 0},             {"Category", 15, false, 3, 0},
    {"SupplementalCategories", 20, true, 32, 0}, {"FixtureIdentifier", 22, false, 32, 0},
    {"Keywords", 25, true, 64, 0},            {"ContentLocationCodes", 26, true, 3, 0},
    {"ContentLocationNames", 27, true, 64, 0}, {"SpecialInstructions", 40, false, 256, 0},
    {"DateCreated", 55, false, 8, 1},         {"TimeCreated", 60, false, 11, 2},
    {"DigitalCreationDate", 62, false, 8, 1}, {"DigitalCreationTime", 63, false, 11, 2},
    {"OriginatingProgram", 65, false, 32, 0}, {"ProgramVersion", 70, false, 10, 0},
    {"BylineNames", 80, true, 32, 0},         {"BylineTitles", 85, true, 32, 0},
    {"City", 90, false, 32, 0},               {"SubLocation", 92, false, 32, 0},
    {"StateProvince", 95, false, 32, 0},      {"CountryCode", 100, false, 3, 0},
    {"CountryName", 101, false, 64, 0},       {"OriginalTransmissionReference", 103, false, 32, 0},
    {"Headline", 105, false, 256, 0},         {"Credit", 110, false, 32, 0},
    {"Source", 115, false, 32, 0},            {"CopyrightNotice", 116, false, 128, 0},
    {"Contacts", 118, true, 128, 0},          {"Caption", 120, false, 2000, 0},
    {"CaptionWriter", 122, false, 32, 0},
};

TEST(IPTCDescriptionTable, HoldsTheKnownKindsLastRowFirst) {
  IPTCPhotoInfo info;  // creates the table
  // The 31 known kinds sit at the tail of the list, newest (the table's last row) first;
  // kinds created by lookups in other tests may precede them.
  std::vector<const Description*> list;
  for (const Description* d = IPTCPhotoInfo::Descriptions(); d; d = d->Next) list.push_back(d);
  const size_t known = std::size(KnownRows);
  // Must stop the test here: with a shorter list the unsigned subtraction below would wrap and
  // index far outside it.
  ASSERT_GE(list.size(), known);
  // Pairs the last row with the first of the known kinds in the list. With 33 kinds in the list,
  // two were added by lookups, so list[2] is compared with KnownRows[30].
  for (size_t i = 0; i < known; ++i) {
    const Row& row = KnownRows[known - 1 - i];
    const Description* d = list[list.size() - known + i];
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(d->Name, row.Name);
    EXPECT_EQ(d->DataSet, row.DataSet);
    EXPECT_EQ(d->Repeatable, row.Repeatable);
    EXPECT_EQ(d->MaxLength, row.MaxLength);
    EXPECT_EQ(d->Kind, row.Kind);
    // Compares pointers, not contents: both lookups must find the existing kind instead of adding
    // a second one like it.
    EXPECT_EQ(IPTCPhotoInfo::DescriptionByName(row.Name), d);
    EXPECT_EQ(IPTCPhotoInfo::DescriptionByDataSet(row.DataSet), d);
  }
}

TEST(IPTCDescriptionTable, UnknownLookupsAddOneNewKindEach) {
  // The name must be one that no earlier lookup in the process has used, otherwise the kind would
  // already exist and need not be at the front of the list.
  const Description* byName = IPTCPhotoInfo::DescriptionByName("NoSuchItemKind");
  EXPECT_EQ(byName->Name, "NoSuchItemKind");
  EXPECT_EQ(byName->DataSet, -1);
  EXPECT_FALSE(byName->Repeatable);
  EXPECT_EQ(byName->MaxLength, 0);
  EXPECT_EQ(IPTCPhotoInfo::Descriptions(), byName);  // added at the front
  EXPECT_EQ(IPTCPhotoInfo::DescriptionByName("NoSuchItemKind"), byName);
  EXPECT_NE(IPTCPhotoInfo::DescriptionByName("nosuchitemkind"), byName);  // case-sensitive

  // A kind made from a number has an empty name, just as one made from a name has the number -1.
  // Repeating the lookup must return the same kind, or each decode of an unknown dataset would
  // lengthen the table.
  const Description* byNumber = IPTCPhotoInfo::DescriptionByDataSet(201);
  EXPECT_EQ(byNumber->Name, "");
  EXPECT_EQ(byNumber->DataSet, 201);
  EXPECT_FALSE(byNumber->Repeatable);
  EXPECT_EQ(IPTCPhotoInfo::DescriptionByDataSet(201), byNumber);
}

// ---- Record operations --------------------------------------------------------------------

TEST(IPTCPhotoInfo, AddValueJoinsListsAndConcatenatesOthers) {
  // Each kind has one item however many values are added. Keywords is repeatable, so its values
  // are joined with ";", while those of ObjectName are run together.
  IPTCPhotoInfo info;
  Add(info, "Keywords", "a");
  Add(info, "ObjectName", "x");
  Add(info, "Keywords", "b");
  Add(info, "ObjectName", "y");
  Add(info, "Keywords", "c");
  EXPECT_EQ(info.ItemCount, 2);
  EXPECT_EQ(info.FindValue("Keywords"), "a;b;c");
  EXPECT_EQ(info.FindValue("ObjectName"), "xy");
  // ObjectName comes first because its item was created second; adding more keywords later does
  // not move the older item.
  EXPECT_EQ(OrderOf(info), (std::vector<int>{5, 25}));  // newest item first
  EXPECT_EQ(info.FindValue("objectname"), std::nullopt);
  EXPECT_EQ(info.FindValue("City"), std::nullopt);

  // An empty first value leaves no separator behind; later empty values do.
  IPTCPhotoInfo list;
  // Step by step the value is "", "moon", "moon;" and "moon;;star". The separator depends on
  // whether the item already holds text, not on whether the new value is empty.
  Add(list, "Keywords", "");
  Add(list, "Keywords", "moon");
  Add(list, "Keywords", "");
  Add(list, "Keywords", "star");
  EXPECT_EQ(list.FindValue("Keywords"), "moon;;star");
}

TEST(IPTCPhotoInfo, ClearEmptiesTheRecord) {
  IPTCPhotoInfo info;
  Add(info, "Caption", "text");
  Add(info, "City", "Bonn");
  info.Clear();
  EXPECT_EQ(info.Items, nullptr);
  EXPECT_EQ(info.ItemCount, 0);
  EXPECT_TRUE(info.Encode().empty());
}

// ---- Encode ------------------------------------------------------------------------------

TEST(IPTCEncode, KeywordListWithSpacesAndAnEmptyPiece) {
  // The list is split at ";", each piece is trimmed and the empty piece is dropped. The block is
  // still sized from the untrimmed pieces, 8 + 10 + 5 + 10 = 33, plus 7 for the version, which
  // makes 40. Only 33 bytes are used, so 7 zeros follow.
  IPTCPhotoInfo info;
  Add(info, "Keywords", "sky; moon;;star ");
  const Bytes expected = Cat({RecordVersion, DataSet(25, "sky"), DataSet(25, "moon"),
                              DataSet(25, "star"), Bytes(7, 0)});
  ASSERT_EQ(expected.size(), 40u);
  EXPECT_EQ(info.Encode(), expected);
}

// 6 bytes for the item and 7 for the version make 13, rounded up to a multiple of 4: 16, hence
// three zeros.
TEST(IPTCEncode, SingleShortItem) {
  IPTCPhotoInfo info;
  Add(info, "ObjectName", "M");
  EXPECT_EQ(info.Encode(), Cat({RecordVersion, B({0x1C, 0x02, 0x05, 0x00, 0x01, 'M'}), Bytes(3, 0)}));
}

// Trimming removes only the outer spaces; the line break inside the caption stays. The two bylines
// keep the order in which they were added, although the items themselves are written newest first.
TEST(IPTCEncode, WritesItemsNewestFirstAndTrimsEachPiece) {
  IPTCPhotoInfo info;
  Add(info, "Caption", "  two\rlines  ");
  Add(info, "City", "Bonn");
  Add(info, "BylineNames", " Ann ");
  Add(info, "BylineNames", "Bo");
  // Size pass: 18 + 9 + 10 + 7 = 44 before trimming, block 44 + 7 -> 52.
  const Bytes expected = Cat({RecordVersion, DataSet(80, "Ann"), DataSet(80, "Bo"), DataSet(90, "Bonn"),
                              DataSet(120, "two\rlines")});
  EXPECT_EQ(info.Encode(), Cat({expected, Bytes(52 - expected.size(), 0)}));
}

// A record with nothing worth writing, and the size of the block it must give.
struct EmptyCase {
  const char* Name;
  std::vector<std::pair<int, std::string>> Items;  // dataset number, value
  size_t BlockLength;                              // 0: no block
};

class IPTCEncodeEmptyTest : public ::testing::TestWithParam<EmptyCase> {};

// Whether there is a block at all follows from the size counted before trimming. A value of spaces
// therefore still gives one, holding just the version and padding, while an empty value counts
// nothing and gives none.
TEST_P(IPTCEncodeEmptyTest, GivesNoBlockOrOnlyTheVersion) {
  IPTCPhotoInfo info;
  // Added by number, because dataset 0 has no name in the table to look it up by.
  for (const auto& [number, value] : GetParam().Items)
    info.AddValue(IPTCPhotoInfo::DescriptionByDataSet(number), value);
  const Bytes block = info.Encode();
  ASSERT_EQ(block.size(), GetParam().BlockLength);
  if (!block.empty()) {
    EXPECT_EQ(block, Cat({RecordVersion, Bytes(block.size() - RecordVersion.size(), 0)}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IPTCEncodeEmptyTest,
    ::testing::Values(EmptyCase{"NoItems", {}, 0},
                      EmptyCase{"EmptyValues", {{120, ""}, {25, ""}}, 0},
                      // Counted before trimming: 5 + 3 -> 8 + 7 -> 16.
                      EmptyCase{"SpacesOnly", {{120, "   "}}, 16},
                      // One empty list piece counts 5 -> 12.
                      EmptyCase{"SeparatorOnly", {{25, ";"}}, 12},
                      // A record version item is never written a second time.
                      EmptyCase{"VersionItemOnly", {{0, std::string("\0\4", 2)}}, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(IPTCEncode, ValuesBeyondOneDataSetStayReadable) {
  // 70003 bytes, more than the 65535 that the two-byte length of a dataset can state. Decode runs
  // repeated datasets of a plain kind together, so a split caption comes back whole.
  const std::string caption = std::string(70000, 'c') + "end";
  // A list entry cannot be split the same way: its parts would be read back as two keywords with a
  // ";" between them.
  const std::string keyword(70000, 'k');
  IPTCPhotoInfo info;
  Add(info, "Caption", caption);
  Add(info, "Keywords", keyword + ";moon");
  const Bytes block = info.Encode();
  ASSERT_EQ(block.size() % 4, 0u);

  IPTCPhotoInfo read;
  read.Decode(block.data(), block.size());
  EXPECT_EQ(read.FindValue("Caption"), caption);  // split into two datasets, joined again
  EXPECT_EQ(read.FindValue("Keywords"), std::string(65535, 'k') + ";moon");  // the entry is cut
}

// ---- Decode ------------------------------------------------------------------------------

TEST(IPTCDecode, TheShortBlockGivesItsItemAndTheVersion) {
  // The version dataset counts as an item of its own, so one written item is read back as two. The
  // three padding zeros add nothing.
  IPTCPhotoInfo info;
  DecodeExact(info, Cat({RecordVersion, B({0x1C, 0x02, 0x05, 0x00, 0x01, 'M'}), Bytes(3, 0)}));
  EXPECT_EQ(info.ItemCount, 2);
  // The explicit length is needed because the literal starts with a zero byte, which would
  // otherwise end the string at once.
  EXPECT_EQ(ItemsOf(info), (std::map<int, std::string>{{0, std::string("\0\4", 2)}, {5, "M"}}));
  EXPECT_EQ(IPTCPhotoInfo::DescriptionByDataSet(0)->Name, "");
  EXPECT_EQ(info.FindValue("ObjectName"), "M");
}

// A block and the items it must give, keyed by dataset number.
struct DecodeCase {
  const char* Name;
  Bytes Block;
  std::map<int, std::string> Items;
};

class IPTCDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(IPTCDecodeTest, GivesTheItems) {
  IPTCPhotoInfo info;
  // No case expects a headline, so this item shows that Decode replaces the record and does not
  // add to it, even when the block is empty.
  Add(info, "Headline", "left over from before");
  DecodeExact(info, GetParam().Block);
  EXPECT_EQ(ItemsOf(info), GetParam().Items);
  EXPECT_EQ(info.ItemCount, static_cast<int>(GetParam().Items.size()));
}

// Decode skips bytes that start no dataset of record 2 and goes on at the next one. A header needs
// all five bytes: with four of them nothing is added. Once the header is complete, a length that
// runs past the end is cut to what is left, so a stated 9 with 6 bytes present gives "Androm", and
// 0x8004 (32772) with 4 bytes present gives "1234".
INSTANTIATE_TEST_SUITE_P(
    Blocks, IPTCDecodeTest,
    ::testing::Values(
        DecodeCase{"Empty", {}, {}},
        DecodeCase{"OnlyPadding", Bytes(12, 0), {}},
        DecodeCase{"RepeatedListDataSet", Cat({DataSet(25, "a"), DataSet(25, "b")}), {{25, "a;b"}}},
        DecodeCase{"RepeatedPlainDataSet", Cat({DataSet(5, "x"), DataSet(5, "y")}), {{5, "xy"}}},
        DecodeCase{"StrayBytesBetween", Cat({DataSet(5, "x"), B({0x00, 0x7F, 0xFF}), DataSet(90, "Bonn")}),
                   {{5, "x"}, {90, "Bonn"}}},
        DecodeCase{"UnknownNumberKept", DataSet(200, "raw\0data"), {{200, "raw"}}},
        DecodeCase{"EmptyDataSet", DataSet(120, ""), {{120, ""}}},
        DecodeCase{"RecordNumberOfOneIgnoredAsData", Cat({DataSet(90, "\x1b%G", 1), DataSet(90, "Bonn")}),
                   {{90, "Bonn"}}},
        // Cut by the end of the block: the data is kept as far as it goes.
        DecodeCase{"DataCut", Cat({DataSet(5, "M31"), B({0x1C, 0x02, 0x78, 0x00, 0x09}), Text("Androm")}),
                   {{5, "M31"}, {120, "Androm"}}},
        DecodeCase{"DataCutRightAfterHeader", Cat({DataSet(5, "M31"), B({0x1C, 0x02, 0x78, 0xFF, 0xFF})}),
                   {{5, "M31"}, {120, ""}}},
        DecodeCase{"HeaderCut", Cat({DataSet(5, "M31"), B({0x1C, 0x02, 0x78, 0x00})}), {{5, "M31"}}},
        DecodeCase{"MarkerAtTheLastByte", Cat({DataSet(5, "M31"), B({0x1C})}), {{5, "M31"}}},
        // The extended length form is not used: 0x8004 is a plain length and runs past the end.
        DecodeCase{"HighBitLength", Cat({B({0x1C, 0x02, 0x05, 0x80, 0x04}), Text("1234")}), {{5, "1234"}}}),
    [](const auto& info) { return std::string(info.param.Name); });

// A null pointer with length 0 is a valid way to pass no block, and the old items must still go.
TEST(IPTCDecode, NullBlockClears) {
  IPTCPhotoInfo info;
  Add(info, "City", "Bonn");
  info.Decode(nullptr, 0);
  EXPECT_EQ(info.ItemCount, 0);
}

// ---- Load and save ----------------------------------------------------------------------

TEST(IPTCRoundTrip, LoadAndSaveKeepsTheBlockSize) {
  // A block as another program writes it: the version last, a list, a line break.
  const Bytes original = Cat({DataSet(5, "M31"), DataSet(25, "sky"), DataSet(25, "moon"),
                              DataSet(120, "line one\rline two"), RecordVersion, B({0})});
  // Holds the output of one generation as the input of the next, so that any growth or loss adds
  // up over the four rounds.
  Bytes block = original;
  std::map<int, std::string> firstItems;
  size_t firstSize = 0;
  for (int generation = 0; generation < 4; ++generation) {
    IPTCPhotoInfo info;
    info.Decode(block.data(), block.size());
    if (generation == 0) {
      firstItems = ItemsOf(info);
      EXPECT_EQ(firstItems, (std::map<int, std::string>{{0, std::string("\0\4", 2)},
                                                        {5, "M31"},
                                                        {25, "sky;moon"},
                                                        {120, "line one\rline two"}}));
    } else {
      // Compared as maps, so the order of the items in the list does not count here.
      EXPECT_EQ(ItemsOf(info), firstItems) << "generation " << generation;
    }
    block = info.Encode();
    if (generation == 0) firstSize = block.size();
    EXPECT_EQ(block.size(), firstSize) << "generation " << generation;
    // The search starts one byte in to pass over the version at the start of the block. A match
    // after that would mean that the decoded version item was written in addition to the one
    // Encode supplies.
    EXPECT_EQ(std::search(block.begin() + 1, block.end(), RecordVersion.begin(), RecordVersion.end()),
              block.end())
        << "a second record version dataset in generation " << generation;
  }
  // The original has 55 bytes, which rounds up to 56. The saved block needs 54 and is padded to
  // the same 56.
  EXPECT_EQ(firstSize, (original.size() + 3) / 4 * 4);
}

// Every input the fuzz target ever found troublesome decodes without reading past its end,
// and re-encodes to a block that is stable after one load and save.
TEST(IPTCRoundTrip, FuzzCorpusDecodesAndStaysStable) {
  const std::filesystem::path corpus =
      std::filesystem::path(ZELOR_SOURCE_DIR) / "fuzz/corpus/IPTCDecodeFuzz";
  // Without this check a misplaced corpus folder would surface as an exception from the iterator
  // and not as a failure that shows the path.
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    SCOPED_TRACE(entry.path().string());
    IPTCPhotoInfo first, second, third;
    DecodeExact(first, ReadWholeFile(entry.path().string()));
    const Bytes saved = first.Encode();
    second.Decode(saved.data(), saved.size());
    const Bytes savedAgain = second.Encode();
    // The second save may be smaller, because the first was sized before trimming. A caption of
    // three spaces saves as 16 bytes holding only the version; read back, that leaves nothing to
    // write, so the second save is empty. From then on the size must not change.
    EXPECT_LE(savedAgain.size(), saved.size());
    third.Decode(savedAgain.data(), savedAgain.size());
    EXPECT_EQ(third.Encode().size(), savedAgain.size());
    // The same data items; a record version alone carries no data and writes no block.
    std::map<int, std::string> secondItems = ItemsOf(second), thirdItems = ItemsOf(third);
    secondItems.erase(0);
    thirdItems.erase(0);
    EXPECT_EQ(thirdItems, secondItems);
  }
}

// ---- Interoperability with exiftool -------------------------------------------------------

bool HaveExiftool() { return std::system("exiftool -ver >/dev/null 2>&1") == 0; }

// The output of a shell command, or none when it fails.
std::optional<std::string> RunCommand(const std::string& command) {
  // Input comes from /dev/null so that a command which reads standard input sees its end instead
  // of waiting. Only standard output is captured.
  FILE* pipe = ::popen((command + " </dev/null").c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  // Closed after the output has been read to its end; closing earlier could cut off a command that
  // is still writing. A non-zero exit status discards whatever was printed.
  if (::pclose(pipe) != 0) return std::nullopt;
  return output;
}

// A minimal uncompressed 1 x 1 gray TIFF for exiftool to write its IPTC block into.
void WriteTinyTIFF(const std::string& path) {
  // Little-endian header: the byte order mark "II", the number 42, and the offset 8 of the
  // directory that follows directly.
  Bytes tiff = B({'I', 'I', 42, 0, 8, 0, 0, 0});
  // Each entry is tag, type (3 for 16-bit, 4 for 32-bit) and value, in ascending order of tags as
  // TIFF requires. The pixel offset 110 is 8 for the header, 2 for the entry count, 8 x 12 for the
  // entries and 4 for the next-directory offset, so adding an entry means changing both it and the
  // count below.
  const int entries[][3] = {{256, 3, 1}, {257, 3, 1}, {258, 3, 8}, {259, 3, 1},
                            {262, 3, 1}, {273, 4, 110}, {278, 3, 1}, {279, 4, 1}};
  tiff.push_back(8);
  tiff.push_back(0);
  for (const auto& e : entries) {
    // Every entry has a count of 1 and its value in the low two bytes of a four-byte field. In
    // little-endian order the same bytes serve both types, as long as values stay below 65536.
    const Bytes entry = B({e[0] & 0xFF, e[0] >> 8, e[1], 0, 1, 0, 0, 0, e[2] & 0xFF, e[2] >> 8, 0, 0});
    tiff.insert(tiff.end(), entry.begin(), entry.end());
  }
  tiff.insert(tiff.end(), {0, 0, 0, 0, 128});  // no next IFD; the pixel at offset 110
  WriteWholeFile(path, tiff);
}

// Single quotes keep the shell from acting on spaces and on the "<" of exiftool's arguments. The
// text itself must not contain a single quote.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// One item under its name in the record and its tag in exiftool, used for both directions of the
// exchange.
struct ExiftoolItem {
  const char* OurName;
  const char* ExiftoolTag;
  std::vector<std::string> Values;  // one per occurrence
  const char* ExiftoolShows;        // what exiftool prints for it (lists joined by ";")
};

// Values must have no outer spaces, and list values no ";", since Encode would trim or split them
// and the comparisons would fail. The date shows why the printed form is kept separately: exiftool
// shows 20240102 with colons.
const std::vector<ExiftoolItem> ExiftoolItems = {
    {"ObjectName", "ObjectName", {"M31"}, "M31"},
    {"Keywords", "Keywords", {"sky", "moon", "deep space"}, "sky;moon;deep space"},
    {"Caption", "Caption-Abstract", {"Andromeda galaxy\rtaken at f/4"}, "Andromeda galaxy\rtaken at f/4"},
    {"CopyrightNotice", "CopyrightNotice", {"(c) 2024 A. Astronomer"}, "(c) 2024 A. Astronomer"},
    {"DateCreated", "DateCreated", {"20240102"}, "2024:01:02"},
    {"BylineNames", "By-line", {"Ann", "Bo"}, "Ann;Bo"},
    {"City", "City", {"Bonn"}, "Bonn"},
    {"Urgency", "Urgency", {"5"}, "5"},
};

TEST(IPTCInterop, BlockWrittenByExiftoolDecodesToTheSameItems) {
  if (!HaveExiftool()) GTEST_SKIP() << "exiftool is not installed (scripts/setup.sh installs it)";
  ScratchDirectory dir;
  const std::string tiff = dir.File("exif.tif");
  WriteTinyTIFF(tiff);
  // Collects all assignments into a single exiftool run; -overwrite_original keeps it from leaving
  // a backup copy of the TIFF.
  std::string command = "exiftool -q -overwrite_original";
  int valueFile = 0;
  for (const ExiftoolItem& item : ExiftoolItems)
    for (const std::string& value : item.Values) {
      // Values travel through files so that line breaks reach exiftool unchanged.
      const std::string file = dir.File("value" + std::to_string(valueFile++));
      WriteWholeFile(file, Text(value));
      // Gives arguments such as '-IPTC:City<=file', where exiftool takes the value from the file.
      // The quotes matter, because a bare "<" would be a redirection to the shell.
      command += " '-IPTC:";
      command += item.ExiftoolTag;
      command += item.Values.size() > 1 ? "+<=" : "<=";  // add to a list, or set
      command += file;
      command += "'";
    }
  ASSERT_TRUE(RunCommand(command + " " + Quoted(tiff))) << command;
  // With -b exiftool prints the block as raw bytes, zeros included, which RunCommand keeps because
  // it appends by length.
  const std::optional<std::string> raw = RunCommand("exiftool -b -IPTC " + Quoted(tiff));
  ASSERT_TRUE(raw && !raw->empty());

  IPTCPhotoInfo info;
  DecodeExact(info, Text(*raw));
  for (const ExiftoolItem& item : ExiftoolItems) {
    std::string joined;
    // Builds the value as AddValue would: list entries joined with ";", a single value unchanged.
    for (const std::string& value : item.Values) joined += (joined.empty() ? "" : ";") + value;
    EXPECT_EQ(info.FindValue(item.OurName), joined) << item.OurName;
  }
  // Only the record version comes on top of the named items.
  EXPECT_EQ(info.ItemCount, static_cast<int>(ExiftoolItems.size()) + 1);
  EXPECT_EQ(ItemsOf(info)[0], std::string("\0\4", 2));

  // Saved again and loaded: the same items in a block of the same size.
  const Bytes saved = info.Encode();
  // Holds because no value here changes when trimmed, so our block needs the same datasets and
  // differs from exiftool's in padding at most.
  EXPECT_EQ(saved.size(), (raw->size() + 3) / 4 * 4);
  IPTCPhotoInfo again;
  again.Decode(saved.data(), saved.size());
  EXPECT_EQ(ItemsOf(again), ItemsOf(info));
}

TEST(IPTCInterop, ExiftoolReadsEveryDataSetOfOurBlock) {
  if (!HaveExiftool()) GTEST_SKIP() << "exiftool is not installed (scripts/setup.sh installs it)";
  ScratchDirectory dir;
  IPTCPhotoInfo info;
  // Values are added one at a time, so lists go through the joining in AddValue and the splitting
  // in Encode before exiftool sees them.
  for (const ExiftoolItem& item : ExiftoolItems)
    for (const std::string& value : item.Values) Add(info, item.OurName, value);
  const std::string blockFile = dir.File("block.iptc");
  WriteWholeFile(blockFile, info.Encode());
  const std::string tiff = dir.File("ours.tif");
  WriteTinyTIFF(tiff);
  // Hands the whole block to exiftool at once, not tag by tag, so that what is read back below are
  // the datasets Encode wrote.
  ASSERT_TRUE(RunCommand("exiftool -q -overwrite_original " + Quoted("-IPTC<=" + blockFile) + " " + Quoted(tiff)));

  for (const ExiftoolItem& item : ExiftoolItems) {
    // The separator makes exiftool join lists with ";" as ExiftoolShows expects.
    const std::optional<std::string> shown =
        RunCommand(std::string("exiftool -b -sep ';' -IPTC:") + item.ExiftoolTag + " " + Quoted(tiff));
    ASSERT_TRUE(shown) << item.ExiftoolTag;
    EXPECT_EQ(*shown, item.ExiftoolShows) << item.ExiftoolTag;
  }
  // A failed command gives no value, which also differs from "4", so no separate check is needed.
  EXPECT_EQ(RunCommand("exiftool -b -IPTC:ApplicationRecordVersion " + Quoted(tiff)), "4");
  // Asks for every warning, by value only. Just those that mention IPTC count, since the minimal
  // TIFF may draw others that have nothing to do with the block.
  const std::optional<std::string> warnings = RunCommand("exiftool -validate -warning -a -s3 " + Quoted(tiff));
  ASSERT_TRUE(warnings);
  EXPECT_EQ(warnings->find("IPTC"), std::string::npos) << *warnings;
}

}  // namespace
