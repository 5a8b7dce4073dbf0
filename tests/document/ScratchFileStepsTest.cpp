/*
 * Deletes, replaces and names scratch files on a real disk, then runs Apply and its undo exchange
 * on top of them. The three plain tests each enter a scratch directory first, because the file
 * names are relative to the current directory. The last test holds the first slot's lock itself,
 * so the document has to work from the second slot's files.
 */
#include "document/ScratchFileSteps.h"

#include <gtest/gtest.h>

#include "document/ApplyCommand.h"
#include "document/ExchangeWithSwapFile.h"
#include "platform/system/FileAttributes.h"
#include "platform/system/ScratchLock.h"
#include "tests/document/CommandTestSupport.h"

namespace {

TEST(ScratchFileSteps, ReadOnlyFilesAreDeleted) {
  InScratchDirectory directory;
  WriteWholeFile(SwapFileName, {1});
  ASSERT_TRUE(SetReadOnlyFile(SwapFileName));
  EXPECT_TRUE(DeleteScratchFile(SwapFileName));
  EXPECT_FALSE(FileExists(SwapFileName));
  // The file is already gone, so deleting it again returns false: a missing file does not count as
  // deleted.
  EXPECT_FALSE(DeleteScratchFile(SwapFileName));
}

// The swap file is replaced in one step, read-only or not; a failed replace leaves it whole.
TEST(ScratchFileSteps, ReplaceKeepsOneWholeFile) {
  InScratchDirectory directory;
  WriteWholeFile(SwapFileName, {1, 2, 3});
  ASSERT_TRUE(SetReadOnlyFile(SwapFileName));
  WriteWholeFile(TemporaryFileName, {4, 5});
  EXPECT_TRUE(ReplaceFileWith(SwapFileName, TemporaryFileName));
  EXPECT_EQ(ReadWholeFile(SwapFileName), (std::vector<unsigned char>{4, 5}));
  EXPECT_FALSE(FileExists(TemporaryFileName));

  // The first replace used up the temporary file, so this call has no source; it must fail and
  // leave 4, 5 in place.
  EXPECT_FALSE(ReplaceFileWith(SwapFileName, TemporaryFileName));
  EXPECT_EQ(ReadWholeFile(SwapFileName), (std::vector<unsigned char>{4, 5}));
}

TEST(ScratchFileSteps, FullPathNamesTheCurrentDirectory) {
  InScratchDirectory directory;
  // The scratch directory may be reached through a symbolic link, hence the canonical form on the
  // expected side.
  EXPECT_EQ(FullScratchPath(SwapFileName), (std::filesystem::canonical(directory.Path()) / SwapFileName).string());
  EXPECT_EQ(FullScratchPath("/elsewhere/~zelor.swp"), "/elsewhere/~zelor.swp");
}

// A second instance in the same folder keeps its undo history in its own slot's files and
// never touches the first one's.
TEST_F(CommandTest, CommandsUseTheDocumentsScratchSlot) {
  ScratchLock first("~zelor.lock");
  ASSERT_TRUE(first.Owned());
  document.Scratch.Claim();
  ASSERT_EQ(document.Scratch.Slot(), 2);
  // A marker byte in the first slot's swap file; it must still read 7 after Apply and the
  // exchange.
  WriteWholeFile(SwapFileName, {7});

  OpenStarField(document, 16, 12, 1);
  const auto original = CopyOf(*document.OpenImage);
  Apply(document, host);
  EXPECT_TRUE(FileExists("~zelor-2.swp"));
  EXPECT_TRUE(IsReadOnlyFile("~zelor-2.swp"));
  ExchangeWithSwapFile(document, host);
  EXPECT_TRUE(SameSamples(*document.OpenImage, *original));
  EXPECT_FALSE(FileExists("~zelor-2.tmp"));
  EXPECT_EQ(ReadWholeFile(SwapFileName), (std::vector<unsigned char>{7}));
  EXPECT_TRUE(messages.Shown.empty());
  document.Scratch.Release();
}

}  // namespace
