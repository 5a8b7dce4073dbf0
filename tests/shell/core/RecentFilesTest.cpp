// The recent-files list: most recent first, each file once, at most eight, paths compared in
// their normal form; and the captions of its menu entries.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/core/RecentFiles.h"

namespace {

using Paths = std::vector<std::string>;

struct PushCase {
  const char* Name;
  Paths Pushed;    ///< in this order
  Paths Expected;  ///< the list afterwards, front first
};

std::ostream& operator<<(std::ostream& out, const PushCase& c) { return out << c.Name; }

class RecentFilesPushTest : public testing::TestWithParam<PushCase> {};

TEST_P(RecentFilesPushTest, KeepsTheMostRecentFirstAndEachFileOnce) {
  RecentFiles list;
  for (const std::string& path : GetParam().Pushed) list.Push(path);
  EXPECT_EQ(list.Paths(), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecentFilesPushTest,
    testing::Values(
        PushCase{"NewestFirst", {"/a.tif", "/b.tif", "/c.fits"}, {"/c.fits", "/b.tif", "/a.tif"}},
        PushCase{"RepeatMovesToTheFront", {"/a", "/b", "/c", "/a"}, {"/a", "/c", "/b"}},
        PushCase{"RepeatAtTheFrontStays", {"/a", "/b", "/b"}, {"/b", "/a"}},
        PushCase{"EmptyPathIgnored", {"/a", ""}, {"/a"}},
        // Eight at most: the ninth pushes the oldest out, and a repeat makes no room.
        PushCase{"NinthDropsTheOldest",
                 {"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9"},
                 {"/9", "/8", "/7", "/6", "/5", "/4", "/3", "/2"}},
        PushCase{"RepeatOfTheOldestInAFullList",
                 {"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/1"},
                 {"/1", "/8", "/7", "/6", "/5", "/4", "/3", "/2"}},
        // Spellings of one file are one entry, in its normal form.
        PushCase{"SpellingsOfOneFile",
                 {"/data//m31.fits", "/data/./m31.fits", "/data/raw/../m31.fits"},
                 {"/data/m31.fits"}},
        // Names differ in letter case on this system: two files.
        PushCase{"LetterCaseCounts", {"/M31.tif", "/m31.tif"}, {"/m31.tif", "/M31.tif"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(RecentFilesTest, NormalFormIsAbsoluteWithoutDotsOrTrailingSlashes) {
  const std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(RecentFiles::Normalise("m31.tif"), here + "/m31.tif");
  EXPECT_EQ(RecentFiles::Normalise("./raw/../m31.tif"), here + "/m31.tif");
  EXPECT_EQ(RecentFiles::Normalise("/data/stacks/"), "/data/stacks");
  EXPECT_EQ(RecentFiles::Normalise("/"), "/");
  EXPECT_EQ(RecentFiles::Normalise(""), "");
}

TEST(RecentFilesTest, RemoveTakesOutOneEntryInAnySpelling) {
  RecentFiles list;
  for (const char* path : {"/a", "/data/b.tif", "/c"}) list.Push(path);
  EXPECT_TRUE(list.Remove("/data/x/../b.tif"));
  EXPECT_EQ(list.Paths(), (Paths{"/c", "/a"}));
  EXPECT_FALSE(list.Remove("/data/b.tif"));
  EXPECT_TRUE(list.Remove("/c"));
  EXPECT_TRUE(list.Remove("/a"));
  EXPECT_TRUE(list.Empty());
}

TEST(RecentFilesTest, ListReadBackIsCleanedTheSameWay) {
  // A settings file edited by hand, or written by an older build: repeats (the first place
  // wins), empty entries, other spellings, too many entries.
  const RecentFiles list(Paths{"/a", "", "/b", "/a", "/c/", "/d", "/e", "/f", "/g", "/h", "/i"});
  EXPECT_EQ(list.Paths(), (Paths{"/a", "/b", "/c", "/d", "/e", "/f", "/g", "/h"}));
}

struct CaptionCase {
  const char* Name;
  std::size_t Index;
  const char* Path;
  const char* Caption;
};

std::ostream& operator<<(std::ostream& out, const CaptionCase& c) { return out << c.Name; }

class RecentFileCaptionTest : public testing::TestWithParam<CaptionCase> {};

TEST_P(RecentFileCaptionTest, ShowsNumberNameAndFolder) {
  const CaptionCase& c = GetParam();
  EXPECT_EQ(RecentFileCaption(c.Index, c.Path, 20), c.Caption);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecentFileCaptionTest,
    testing::Values(CaptionCase{"First", 0, "/data/m31.fits", "&1 m31.fits  (/data)"},
                    CaptionCase{"Eighth", 7, "/data/m31.fits", "&8 m31.fits  (/data)"},
                    CaptionCase{"InTheRoot", 1, "/m31.fits", "&2 m31.fits  (/)"},
                    // An ampersand would underline the next letter and vanish.
                    CaptionCase{"AmpersandsDoubled", 0, "/R&D/a&b.tif", "&1 a&&b.tif  (/R&&D)"},
                    // Longer than 20 characters: both ends kept around "...".
                    CaptionCase{"LongFolderShortened", 0, "/home/observer/stacks/2026/m31.fits",
                                "&1 m31.fits  (/home/ob...acks/2026)"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
