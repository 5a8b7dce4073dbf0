#include "document/ExchangeWithSwapFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "document/ApplyCommand.h"
#include "shell/core/Version.h"
#include "tests/document/CommandTestSupport.h"

namespace {

ShownMessage Warning(const std::string& text, const std::string& caption) {
  return {text, caption, MessageIcon::Warning, MessageButtons::Ok};
}

// Small enough for quick runs; the byte counts below follow from it: 3 channels x 2 bytes x 24 x
// 16 = 2304 bytes of samples after a 12-byte header.
constexpr int Width = 24, Height = 16;

class ExchangeTest : public CommandTest {
 protected:
  // The order matters: `original` must be copied before Apply filters the image in place, and
  // `filtered` after it. A message box here fails the setup, and GoogleTest then skips the test
  // body.
  void SetUp() override {
    OpenStarField(document, Width, Height, 3);
    original = CopyOf(*document.OpenImage);
    Apply(document, host);
    filtered = CopyOf(*document.OpenImage);
    ASSERT_TRUE(messages.Shown.empty());
  }
  std::unique_ptr<Image> original, filtered;
};

// Undo after Apply, Redo after that: image, swap file, flags and count alternate.
TEST_F(ExchangeTest, UndoAndRedoAlternateTheTwoImages) {
  // Taken before the first exchange, to show later that samples move into the existing object and
  // the pointer is not replaced.
  const Image* const address = document.OpenImage.get();
  ExchangeWithSwapFile(document, host);
  EXPECT_TRUE(SameSamples(*document.OpenImage, *original));
  auto swapped = ImageInSwapFile();
  ASSERT_TRUE(swapped);
  EXPECT_TRUE(SameSamples(*swapped, *filtered));
  EXPECT_EQ(document.ModifiedCount, 0);
  EXPECT_FALSE(document.UndoAvailable);
  EXPECT_TRUE(document.RedoAvailable);
  EXPECT_TRUE(BetweenCommands(document, host));

  ExchangeWithSwapFile(document, host);
  EXPECT_TRUE(SameSamples(*document.OpenImage, *filtered));
  swapped = ImageInSwapFile();
  ASSERT_TRUE(swapped);
  EXPECT_TRUE(SameSamples(*swapped, *original));
  EXPECT_EQ(document.ModifiedCount, 1);
  EXPECT_TRUE(document.UndoAvailable);
  EXPECT_FALSE(document.RedoAvailable);
  EXPECT_TRUE(BetweenCommands(document, host));

  // The document keeps its image object (the views hold it) and its bit depth.
  EXPECT_EQ(document.OpenImage.get(), address);
  EXPECT_EQ(document.OpenImage->BitsPerSample, 16);
  EXPECT_TRUE(messages.Shown.empty());
  // One from the Apply in SetUp and one from each of the two exchanges.
  EXPECT_EQ(host.Count("ImageChanged"), 3);
}

// The exchange shows no progress and cannot be aborted.
TEST_F(ExchangeTest, RunsBusyWithoutProgressOrAbortMode) {
  // A new host, since the fixture's log already holds the entries of Apply.
  FakeCommandHost exchange(document);
  // The fault waits for progress call 0. As the exchange reports no progress it never fires, and
  // the undo completes.
  exchange.InjectAt(0, Fault::Abort);
  ExchangeWithSwapFile(document, exchange);
  EXPECT_TRUE(exchange.Progress.empty());
  EXPECT_EQ(exchange.Log, (std::vector<std::string>{"BeginBusy", "ImageChanged", "EndBusy"}));
  EXPECT_TRUE(SameSamples(*document.OpenImage, *original));
}

TEST_F(ExchangeTest, StatisticsCacheGoesWithTheImage) {
  // Three empty records stand for a filled cache. Were they kept, they would describe the image
  // that has just been swapped out.
  document.StatisticsCache.resize(3);
  ExchangeWithSwapFile(document, host);
  EXPECT_TRUE(document.StatisticsCache.empty());
}

TEST(ExchangeWithoutHistory, DoesNothing) {
  InScratchDirectory directory;
  ScriptedMessages messages;
  Document document;
  FakeCommandHost host(document);
  // First without any image, then with an image that has no history; neither may even enter the
  // busy state.
  ExchangeWithSwapFile(document, host);
  OpenStarField(document, 8, 8, 1);
  ExchangeWithSwapFile(document, host);
  EXPECT_TRUE(host.Log.empty());
  EXPECT_TRUE(messages.Shown.empty());
  EXPECT_EQ(document.ModifiedCount, 0);
}

// ---- The swap file changed behind the program's back --------------------------------------------

struct DamageCase {
  std::string Name;
  bool Redo;                                  // the exchange is a redo (after an Undo)
  // Stored as a function because the cases are built when the tests are registered, while the
  // damage must happen inside the running test's scratch directory.
  std::function<void()> Damage;               // what someone else did to "~zelor.swp"
  std::function<ShownMessage()> Expected;
  bool Repairable;                            // putting the file back makes the exchange work
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.Name; }

// The swap file is kept read-only between commands, so an ordinary user could not rewrite it
// without this.
void MakeWritable() { ::chmod(SwapFileName, 0644); }

// `bytes` must not exceed the file size, or the unsigned subtraction wraps around. The file is
// read first, rewritten shorter and made read-only again, so that its length is the only
// difference.
void TruncateSwapFileBy(size_t bytes) {
  auto contents = ReadWholeFile(SwapFileName);
  contents.resize(contents.size() - bytes);
  MakeWritable();
  WriteWholeFile(SwapFileName, contents);
  ::chmod(SwapFileName, 0444);
}

// The swap file with its header rewritten to `width` x `height` x `channels` and its samples
// cut to `bodyBytes` (all of them kept when negative), `extra` bytes appended.
void RewriteSwapFileHeader(int32_t width, int32_t height, int32_t channels, long bodyBytes = -1,
                           size_t extra = 0) {
  auto contents = ReadWholeFile(SwapFileName);
  const int32_t fields[] = {width, height, channels};
  for (int f = 0; f < 3; ++f)
    for (int i = 0; i < 4; ++i)
      contents[4 * f + i] = static_cast<unsigned char>(static_cast<uint32_t>(fields[f]) >> (8 * i));
  if (bodyBytes >= 0) contents.resize(12 + static_cast<size_t>(bodyBytes));
  contents.resize(contents.size() + extra, 0x5a);
  MakeWritable();
  WriteWholeFile(SwapFileName, contents);
  ::chmod(SwapFileName, 0444);
}

class ExchangeDamage : public ExchangeTest, public ::testing::WithParamInterface<DamageCase> {};

// The damaged exchange reports and loses nothing: image, flags, count and both scratch files
// stay as they were, and once the file is back the exchange works.
TEST_P(ExchangeDamage, ReportsAndLosesNothing) {
  const DamageCase& c = GetParam();
  // Undoing first leaves the filtered image in the swap file, so the damaged exchange below is a
  // redo.
  if (c.Redo) ExchangeWithSwapFile(document, host);
  const auto intact = ReadWholeFile(SwapFileName);
  c.Damage();
  // Taken after the damage, so Unchanged also demands that the damaged file itself is neither
  // repaired nor deleted.
  const DocumentState before = DocumentState::Of(document);

  ExchangeWithSwapFile(document, host);

  EXPECT_EQ(messages.Shown, std::vector<ShownMessage>{c.Expected()});
  EXPECT_TRUE(Unchanged(before, document));
  EXPECT_EQ(host.BusyDepth, 0);
  // Only the earlier successful commands count: Apply, plus the preceding undo in the redo cases.
  // The failed exchange must add none.
  EXPECT_EQ(host.Count("ImageChanged"), c.Redo ? 2 : 1);

  if (!c.Repairable) return;
  // The damage may have left a file, a folder, a link or nothing; remove_all copes with each, and
  // removes a link rather than its target.
  std::filesystem::remove_all(SwapFileName);
  WriteWholeFile(SwapFileName, intact);
  ::chmod(SwapFileName, 0444);
  messages.Shown.clear();
  ExchangeWithSwapFile(document, host);
  EXPECT_TRUE(messages.Shown.empty());
  EXPECT_TRUE(SameSamples(*document.OpenImage, c.Redo ? *filtered : *original));
  EXPECT_TRUE(BetweenCommands(document, host));
}

ShownMessage FileReadError() { return Warning("File read error", "File I/O Error"); }

std::vector<DamageCase> DamageCases() {
  std::vector<DamageCase> cases;
  for (const bool redo : {false, true}) {
    const std::string kind = redo ? "Redo" : "Undo";
    auto add = [&](const std::string& name, std::function<void()> damage, std::function<ShownMessage()> expected,
                   bool repairable = true) {
      cases.push_back({name + kind, redo, std::move(damage), std::move(expected), repairable});
    };
    add("Deleted", [] { DeleteScratchFile(SwapFileName); },
        [] { return Warning("Cannot undo/redo: swap file deleted!!!", ApplicationTitle()); });
    add("TruncatedByOneByte", [] { TruncateSwapFileBy(1); }, FileReadError);
    add("TruncatedToItsHeader", [] { TruncateSwapFileBy(3 * 2 * Width * Height); }, FileReadError);
    add("TruncatedInItsHeader", [] { TruncateSwapFileBy(3 * 2 * Width * Height + 5); }, FileReadError);
    add("HeaderOfAnotherSize",
        [] {
          auto contents = ReadWholeFile(SwapFileName);
          contents[0] = static_cast<unsigned char>(Width / 2);
          MakeWritable();
          WriteWholeFile(SwapFileName, contents);
          ::chmod(SwapFileName, 0444);
        },
        FileReadError);
    // Headers that disagree with themselves or with the file's length: refused before anything
    // is allocated, never taken for an image without pixels.
    add("HeaderSaysEmptyImage", [] { RewriteSwapFileHeader(0, 0, 0, 0); }, FileReadError);
    add("HeaderSaysZeroByZero", [] { RewriteSwapFileHeader(0, 0, 3, 0); }, FileReadError);
    add("HeaderSaysZeroWidth", [] { RewriteSwapFileHeader(0, Height, 3, 0); }, FileReadError);
    add("HeaderSaysZeroHeight", [] { RewriteSwapFileHeader(Width, 0, 1, 0); }, FileReadError);
    add("HeaderSaysNoChannels", [] { RewriteSwapFileHeader(Width, Height, 0); }, FileReadError);
    // Two planes of 36 x 16 fill the file exactly; seven of 1 x 1 too, once cut.
    add("HeaderSaysTwoChannels", [] { RewriteSwapFileHeader(36, Height, 2); }, FileReadError);
    add("HeaderSaysSevenChannels", [] { RewriteSwapFileHeader(1, 1, 7, 14); }, FileReadError);
    add("HeaderSaysNegativeHeight", [] { RewriteSwapFileHeader(Width, -Height, 3); }, FileReadError);
    add("LongerByOneByte", [] { RewriteSwapFileHeader(Width, Height, 3, -1, 1); }, FileReadError);
    add("LongerByOnePlane", [] { RewriteSwapFileHeader(Width, Height, 3, -1, 2 * Width * Height); },
        FileReadError);
    // Gigapixels claimed by a file of a few kilobytes; 2^31 - 1 squared overflows if multiplied.
    add("HeaderSaysGigapixels", [] { RewriteSwapFileHeader(100000, 100000, 3); }, FileReadError);
    add("HeaderSaysLargestSize", [] { RewriteSwapFileHeader(0x7fffffff, 0x7fffffff, 3); },
        FileReadError);
    add("ReplacedByAFolder",
        [] {
          DeleteScratchFile(SwapFileName);
          std::filesystem::create_directory(SwapFileName);
        },
        [] { return Warning("Unable to open swap file: ~zelor.swp", "File I/O Error"); });
    // A link to nowhere exists as a name, but its attributes cannot be set.
    add("DanglingLink",
        [] {
          DeleteScratchFile(SwapFileName);
          std::filesystem::create_symlink("nowhere/~zelor.swp", SwapFileName);
        },
        [] { return Warning("Cannot undo/redo: unable to set swap file attributes!!!", ApplicationTitle()); });
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Damage, ExchangeDamage, ::testing::ValuesIn(DamageCases()),
                         [](const auto& info) { return info.param.Name; });

// Without read permission (meaningless for root, who reads anything).
TEST_F(ExchangeTest, UnreadableSwapFileLosesNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files without read permission";
  ::chmod(SwapFileName, 0);
  const DocumentState before = DocumentState::Of(document);
  ExchangeWithSwapFile(document, host);
  EXPECT_EQ(messages.Shown, std::vector<ShownMessage>{Warning("Unable to open swap file: ~zelor.swp", "File I/O Error")});
  EXPECT_TRUE(Unchanged(before, document));
}

// A full disk while the current image goes to "~zelor.tmp".
class ExchangeDiskFull : public ExchangeTest, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(ExchangeDiskFull, LeavesEverythingAsBeforeAndWorksOnceThereIsRoom) {
  const DocumentState before = DocumentState::Of(document);
  {
    // The limit lasts only for this block, so the second exchange below can write its files in
    // full.
    FileSizeLimit limit(GetParam());
    ExchangeWithSwapFile(document, host);
  }
  EXPECT_EQ(messages.Shown, std::vector<ShownMessage>{Warning("File write error", "File I/O Error")});
  EXPECT_TRUE(Unchanged(before, document));
  // This also shows that no partly written temporary file stays behind.
  EXPECT_TRUE(BetweenCommands(document, host));

  messages.Shown.clear();
  ExchangeWithSwapFile(document, host);
  EXPECT_TRUE(messages.Shown.empty());
  EXPECT_TRUE(SameSamples(*document.OpenImage, *original));
}

// The limits stop the write at different places: at once, inside the header (8 of 12 bytes), among
// the samples (12 + 384 = 396), and one byte before the end (2315 of 2316).
INSTANTIATE_TEST_SUITE_P(Limits, ExchangeDiskFull,
                         ::testing::Values(0, 8, 12 + Width * Height, 12 + 3 * 2 * Width * Height - 1));

// Undo followed by Apply: the redo state is gone, and Undo returns to the image that was
// current after the earlier Undo.
TEST_F(ExchangeTest, UndoThenApplyLosesTheRedoState) {
  ExchangeWithSwapFile(document, host);
  document.Parameters.Iterations = 3;
  // Apply puts the current image, the original, into the swap file, which overwrites the filtered
  // image that Redo would have brought back.
  Apply(document, host);
  EXPECT_FALSE(document.RedoAvailable);
  ExchangeWithSwapFile(document, host);
  EXPECT_TRUE(SameSamples(*document.OpenImage, *original));
  ExchangeWithSwapFile(document, host);
  // Iterations is still 3 here, so FilteredCopy yields the result of the second Apply and not the
  // one from SetUp.
  EXPECT_TRUE(SameSamples(*document.OpenImage, *FilteredCopy(*original, document)));
  EXPECT_TRUE(BetweenCommands(document, host));
}

}  // namespace
