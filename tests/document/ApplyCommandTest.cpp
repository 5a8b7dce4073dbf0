#include "document/ApplyCommand.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "document/ExchangeWithSwapFile.h"
#include "shell/core/Version.h"
#include "tests/document/CommandTestSupport.h"

namespace {

ShownMessage Warning(const std::string& text, const std::string& caption) {
  return {text, caption, MessageIcon::Warning, MessageButtons::Ok};
}

constexpr int Width = 40, Height = 30;

// `prefix` followed by seconds as two digits, a point, a digit and "s".
bool IsElapsedText(const std::string& text, const std::string& prefix) {
  if (text.size() != prefix.size() + 5 || text.compare(0, prefix.size(), prefix) != 0) return false;
  const char* s = text.c_str() + prefix.size();
  auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  return digit(s[0]) && digit(s[1]) && s[2] == '.' && digit(s[3]) && s[4] == 's';
}

class ApplyTest : public CommandTest {};

// How a run stopped by `kind` reports: an abort silently, on the status line; a failure by
// the message box of the injected FileWriteError; anything else by the unexpected report.
void ExpectReportedAs(Fault kind, const ScriptedMessages& messages, const FakeCommandHost& host) {
  switch (kind) {
    case Fault::Abort:
      EXPECT_TRUE(messages.Shown.empty());
      EXPECT_EQ(host.StatusText, "Process aborted.");
      break;
    case Fault::ImageException:
      EXPECT_EQ(messages.Shown, std::vector<ShownMessage>{Warning("File write error", "File I/O Error")});
      break;
    case Fault::Unexpected:
      EXPECT_TRUE(messages.OnlyUnexpectedReport());
      break;
    case Fault::OutOfMemory:
      EXPECT_EQ(messages.Shown,
                std::vector<ShownMessage>{Warning(InjectedOutOfMemoryText, ApplicationTitle())});
      break;
  }
}

// ---- Successful runs ------------------------------------------------------------------------

struct ApplyCase {
  const char* Name;
  int Channels;
  bool ImageMasks;
  int Iterations;
  bool FiltersACopy = true;  // else the swap file is written first and the image filtered in place
};

void PrintTo(const ApplyCase& c, std::ostream* out) { *out << c.Name; }

class ApplySucceeds : public CommandTest, public ::testing::WithParamInterface<ApplyCase> {};

// The first Apply after opening: nothing is set aside, the new swap file is read-only and holds
// the image before Apply, the image is what the filter step makes of it, Undo is enabled.
TEST_P(ApplySucceeds, FiltersTheImageAndKeepsThePreviousOneInTheSwapFile) {
  const ApplyCase& c = GetParam();
  document.Parameters.EnableImageMasks = c.ImageMasks;
  document.Parameters.Iterations = c.Iterations;
  document.FilterCopyWhileSwapFileIsWritten = c.FiltersACopy;
  OpenStarField(document, Width, Height, c.Channels);
  const auto before = CopyOf(*document.OpenImage);
  const auto expected = FilteredCopy(*before, document);

  Apply(document, host);

  EXPECT_TRUE(messages.Shown.empty());
  EXPECT_TRUE(SameSamples(*document.OpenImage, *expected));
  const auto swapped = ImageInSwapFile();
  ASSERT_TRUE(swapped);
  EXPECT_TRUE(SameSamples(*swapped, *before));
  EXPECT_EQ(document.ModifiedCount, 1);
  EXPECT_TRUE(document.UndoAvailable);
  EXPECT_FALSE(document.RedoAvailable);
  EXPECT_TRUE(BetweenCommands(document, host));
  EXPECT_TRUE(document.StatisticsCache.empty());
  EXPECT_EQ(document.OpenImage->BitsPerSample, 16);

  // The samples count whatever the mask kind.
  const std::string samples = std::to_string(Width * Height * c.Channels);
  EXPECT_TRUE(IsElapsedText(host.StatusText, "Processed " + samples + " samples in 00h00m")) << host.StatusText;
  EXPECT_EQ(host.Count("ImageChanged"), 1);
  EXPECT_EQ(host.Log.front(), "BeginBusy");
  EXPECT_EQ(host.Log.back(), "EndBusy");
}

INSTANTIATE_TEST_SUITE_P(Cases, ApplySucceeds,
                         ::testing::Values(ApplyCase{"RGBUniform", 3, false, 1},
                                           ApplyCase{"RGBImageMasksTwoIterations", 3, true, 2},
                                           ApplyCase{"GrayImageMasks", 1, true, 1},
                                           ApplyCase{"GrayUniformThreeIterations", 1, false, 3},
                                           ApplyCase{"RGBImageMasksInPlace", 3, true, 2, false},
                                           ApplyCase{"GrayUniformInPlace", 1, false, 3, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Only the filter can be aborted: the swap file is written before abort mode begins.
// Filtering a copy or in place, the event calls are the same.
TEST_F(ApplyTest, WritesTheSwapFileBeforeAbortMode) {
  for (const bool copy : {true, false}) {
    SCOPED_TRACE(copy ? "filtering a copy" : "in place");
    document.FilterCopyWhileSwapFileIsWritten = copy;
    document.Parameters.EnableImageMasks = true;
    OpenStarField(document, Width, Height, 3);
    FakeCommandHost host(document);
    Apply(document, host);
    ASSERT_FALSE(host.Progress.empty());
    int writes = 0, convolutions = 0;
    for (const ReceivedProgress& call : host.Progress) {
      if (call.Message == "Writing swap file") {
        ++writes;
        EXPECT_FALSE(call.InAbortMode);
      } else {
        convolutions += call.Message == "Performing convolution";
        EXPECT_TRUE(call.InAbortMode) << call.Message;
      }
    }
    EXPECT_EQ(writes, 4);  // the start and one advance per plane
    EXPECT_GT(convolutions, 3 * 2);
    EXPECT_EQ(host.Progress.front().Message, "Writing swap file");
  }
}

// Filtering a copy, the image stays as it was until the run has succeeded: while the
// filter runs, the document's image is the image before Apply.
TEST_F(ApplyTest, AFilteredCopyLeavesTheImageAloneUntilTheRunSucceeds) {
  OpenStarField(document, Width, Height, 3);
  const auto before = CopyOf(*document.OpenImage);
  int checked = 0;
  host.OnProgress = [&](const ReceivedProgress& call) {
    if (call.Message != "Performing convolution" || call.Count == 0) return;
    ++checked;
    EXPECT_TRUE(SameSamples(*document.OpenImage, *before)) << "at " << call.Count;
  };
  Apply(document, host);
  EXPECT_GT(checked, 0);
  EXPECT_TRUE(SameSamples(*document.OpenImage, *FilteredCopy(*before, document)));
}

// After an Undo the swap file holds the redo state: it is set aside while the new swap file is
// written, and gone after success; Undo then returns to the image after the earlier Undo.
TEST_F(ApplyTest, AfterAnUndoTheRedoStateIsSetAsideAndThenDropped) {
  OpenStarField(document, Width, Height, 3);
  const auto original = CopyOf(*document.OpenImage);
  Apply(document, host);
  const auto firstResult = CopyOf(*document.OpenImage);
  ExchangeWithSwapFile(document, host);
  ASSERT_TRUE(document.RedoAvailable);

  document.Parameters.Iterations = 2;
  const auto secondResult = FilteredCopy(*original, document);
  bool checkedAside = false;
  host.OnProgress = [&](const ReceivedProgress& call) {
    if (checkedAside || call.Message != "Writing swap file") return;
    checkedAside = true;
    const auto aside = ImageInSwapFile(TemporaryFileName);
    ASSERT_TRUE(aside);
    EXPECT_TRUE(SameSamples(*aside, *firstResult));
  };
  Apply(document, host);

  EXPECT_TRUE(checkedAside);
  EXPECT_TRUE(messages.Shown.empty());
  EXPECT_TRUE(SameSamples(*document.OpenImage, *secondResult));
  EXPECT_TRUE(document.UndoAvailable);
  EXPECT_FALSE(document.RedoAvailable);
  EXPECT_EQ(document.ModifiedCount, 1);
  EXPECT_TRUE(BetweenCommands(document, host));

  ExchangeWithSwapFile(document, host);
  EXPECT_TRUE(SameSamples(*document.OpenImage, *original));
  EXPECT_EQ(document.ModifiedCount, 0);
}

TEST_F(ApplyTest, ASecondApplyKeepsOnlyTheImageBeforeIt) {
  OpenStarField(document, Width, Height, 1);
  Apply(document, host);
  const auto firstResult = CopyOf(*document.OpenImage);
  Apply(document, host);
  EXPECT_EQ(document.ModifiedCount, 2);
  const auto swapped = ImageInSwapFile();
  ASSERT_TRUE(swapped);
  EXPECT_TRUE(SameSamples(*swapped, *firstResult));
  EXPECT_TRUE(BetweenCommands(document, host));
}

TEST_F(ApplyTest, DoesNothingWithoutAnImage) {
  Apply(document, host);
  EXPECT_TRUE(host.Log.empty());
  EXPECT_FALSE(ScratchFilesExist());
}

// ---- Scratch files changed behind the program's back ------------------------------------------

TEST_F(ApplyTest, SwapFileDeletedBehindTheProgramsBack) {
  OpenStarField(document, Width, Height, 3);
  Apply(document, host);
  DeleteScratchFile(SwapFileName);
  const DocumentState before = DocumentState::Of(document);

  Apply(document, host);

  EXPECT_EQ(messages.Shown,
            std::vector<ShownMessage>{Warning("Cannot apply: swap file deleted!!!", ApplicationTitle())});
  EXPECT_TRUE(Unchanged(before, document));
  EXPECT_EQ(host.BusyDepth, 0);
  EXPECT_FALSE(host.AbortMode);
}

// A temporary file that cannot be replaced (here a folder of that name) stops the set-aside:
// the swap file stays as it was, read-only mark included.
TEST_F(ApplyTest, SwapFileThatCannotBeSetAside) {
  OpenStarField(document, Width, Height, 3);
  Apply(document, host);
  std::filesystem::create_directory(TemporaryFileName);
  std::filesystem::create_directory(std::string(TemporaryFileName) + "/keep");
  const DocumentState before = DocumentState::Of(document);

  Apply(document, host);

  EXPECT_EQ(messages.Shown,
            std::vector<ShownMessage>{Warning("Cannot apply: unable to rename swap file!!!", ApplicationTitle())});
  EXPECT_TRUE(Unchanged(before, document));
  EXPECT_EQ(host.BusyDepth, 0);
}

// ---- Aborts and failures at many points of the run -------------------------------------------

enum class History { Fresh, AfterApply, AfterUndo };

const char* HistoryName(History h) {
  switch (h) {
    case History::Fresh: return "Fresh";
    case History::AfterApply: return "AfterApply";
    case History::AfterUndo: return "AfterUndo";
  }
  return "?";
}

struct FaultCase {
  History Before;
  bool ImageMasks;
  Fault Kind;
  bool FiltersACopy;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << HistoryName(c.Before) << (c.ImageMasks ? " image masks " : " uniform mask ")
       << FaultName(c.Kind) << (c.FiltersACopy ? " filtering a copy" : " in place");
}

class ApplyFault : public CommandTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  // The document with its history, as a fresh run of the program would have it.
  void Prepare() {
    DeleteScratchFiles();
    messages.Shown.clear();
    document.FilterCopyWhileSwapFileIsWritten = GetParam().FiltersACopy;
    document.Parameters.EnableImageMasks = GetParam().ImageMasks;
    document.Parameters.Iterations = 2;
    OpenStarField(document, Width, Height, 3);
    FakeCommandHost quiet(document);
    if (GetParam().Before != History::Fresh) Apply(document, quiet);
    if (GetParam().Before == History::AfterUndo) ExchangeWithSwapFile(document, quiet);
    ASSERT_TRUE(messages.Shown.empty());
  }

  // First, middle and last progress call of every monitored operation of one clean Apply
  // (for an abort only those inside abort mode that the monitor can honour).
  std::vector<int64_t> FaultPoints() {
    Prepare();
    FakeCommandHost recorder(document);
    Apply(document, recorder);
    std::vector<int64_t> points;
    const auto& calls = recorder.Progress;
    for (size_t begin = 0; begin < calls.size();) {
      size_t end = begin + 1;
      while (end < calls.size() && calls[end].Count != 0) ++end;
      std::vector<size_t> candidates{begin, begin + (end - begin) / 2, end - 1};
      for (size_t i : candidates) {
        const ReceivedProgress& call = calls[i];
        const bool abortable = call.InAbortMode && call.Count > 0 && call.Count < call.Total;
        if (GetParam().Kind == Fault::Abort && !abortable) continue;
        if (points.empty() || points.back() != static_cast<int64_t>(i)) points.push_back(static_cast<int64_t>(i));
      }
      begin = end;
    }
    return points;
  }
};

// An Apply stopped anywhere leaves the image identical sample for sample, the undo state and
// both scratch files as they were, and reports as the kind of stop asks.
TEST_P(ApplyFault, LeavesImageUndoStateAndScratchFilesAsBefore) {
  const FaultCase& c = GetParam();
  const std::vector<int64_t> points = FaultPoints();
  // At least one point in each of the two passes (of each channel, with image masks).
  ASSERT_GE(points.size(), c.ImageMasks ? 6u : 2u);
  for (const int64_t point : points) {
    SCOPED_TRACE("fault at progress call " + std::to_string(point));
    Prepare();
    const DocumentState before = DocumentState::Of(document);
    FakeCommandHost faulty(document);
    faulty.InjectAt(point, c.Kind);

    Apply(document, faulty);

    ASSERT_TRUE(faulty.Injections[0].Fired);
    EXPECT_TRUE(Unchanged(before, document));
    EXPECT_TRUE(BetweenCommands(document, faulty));
    EXPECT_EQ(faulty.Count("BeginBusy"), faulty.Count("EndBusy"));
    EXPECT_EQ(faulty.Count("ImageChanged"), 0);
    ExpectReportedAs(c.Kind, messages, faulty);
    if (HasFailure()) break;
  }
}

std::vector<FaultCase> AllFaultCases() {
  std::vector<FaultCase> cases;
  for (History h : {History::Fresh, History::AfterApply, History::AfterUndo})
    for (bool masks : {false, true})
      for (Fault f : {Fault::Abort, Fault::ImageException, Fault::Unexpected, Fault::OutOfMemory})
        for (bool copy : {true, false}) cases.push_back({h, masks, f, copy});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Points, ApplyFault, ::testing::ValuesIn(AllFaultCases()),
                         [](const auto& info) {
                           return std::string(HistoryName(info.param.Before)) +
                                  (info.param.ImageMasks ? "ImageMasks" : "Uniform") +
                                  FaultName(info.param.Kind) +
                                  (info.param.FiltersACopy ? "" : "InPlace");
                         });

// A disk that fills up while the swap file is written stops the run before the image changes.
struct DiskFullCase {
  const char* Name;
  History Before;
  uint64_t Limit;  // bytes the swap file may reach
  bool FiltersACopy = true;
};

void PrintTo(const DiskFullCase& c, std::ostream* out) { *out << c.Name; }

class ApplyDiskFull : public CommandTest, public ::testing::WithParamInterface<DiskFullCase> {};

TEST_P(ApplyDiskFull, LeavesEverythingAsBefore) {
  const DiskFullCase& c = GetParam();
  document.FilterCopyWhileSwapFileIsWritten = c.FiltersACopy;
  OpenStarField(document, Width, Height, 3);
  if (c.Before != History::Fresh) Apply(document, host);
  if (c.Before == History::AfterUndo) ExchangeWithSwapFile(document, host);
  const DocumentState before = DocumentState::Of(document);
  {
    FileSizeLimit limit(c.Limit);
    Apply(document, host);
  }
  EXPECT_EQ(messages.Shown, std::vector<ShownMessage>{Warning("File write error", "File I/O Error")});
  EXPECT_TRUE(Unchanged(before, document));
  EXPECT_TRUE(BetweenCommands(document, host));
}

constexpr uint64_t PlaneBytes = 2 * Width * Height;

INSTANTIATE_TEST_SUITE_P(
    Limits, ApplyDiskFull,
    ::testing::Values(
        DiskFullCase{"NothingFresh", History::Fresh, 0},
        DiskFullCase{"InTheHeaderFresh", History::Fresh, 6},
        DiskFullCase{"InTheFirstPlaneAfterApply", History::AfterApply, 12 + PlaneBytes / 2},
        DiskFullCase{"InTheLastPlaneAfterUndo", History::AfterUndo, 12 + 2 * PlaneBytes + 1},
        DiskFullCase{"OneByteShortAfterUndo", History::AfterUndo, 12 + 3 * PlaneBytes - 1},
        DiskFullCase{"InTheHeaderFreshInPlace", History::Fresh, 6, false},
        DiskFullCase{"InTheLastPlaneAfterUndoInPlace", History::AfterUndo, 12 + 2 * PlaneBytes + 1,
                     false}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- The image cannot be read back after a failed run -----------------------------------------
// Only when the image was filtered in place: a filtered copy leaves it as it was.

struct RestoreCase {
  History Before;
  Fault ReadFault;
};

void PrintTo(const RestoreCase& c, std::ostream* out) { *out << HistoryName(c.Before) << ' ' << FaultName(c.ReadFault); }

class ApplyRestoreFails : public CommandTest, public ::testing::WithParamInterface<RestoreCase> {};

// The swap file is then the only intact copy of the image before Apply: it stays, the user is
// told where it is, the document counts as modified, and Undo brings the image back.
TEST_P(ApplyRestoreFails, KeepsTheSwapFileAndUndoBringsTheImageBack) {
  const RestoreCase& c = GetParam();
  document.FilterCopyWhileSwapFileIsWritten = false;
  OpenStarField(document, Width, Height, 3);
  if (c.Before != History::Fresh) Apply(document, host);
  if (c.Before == History::AfterUndo) ExchangeWithSwapFile(document, host);
  const auto before = CopyOf(*document.OpenImage);
  const int modifiedBefore = document.ModifiedCount;

  FakeCommandHost faulty(document);
  faulty.InjectAt(0, Fault::Abort, "Performing convolution");
  faulty.InjectAt(0, c.ReadFault, "Reading swap file");
  Apply(document, faulty);

  ASSERT_TRUE(faulty.Injections[1].Fired);
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_NE(messages.Shown[0].Text.find(FullScratchPath(SwapFileName)), std::string::npos) << messages.Shown[0];
  EXPECT_EQ(messages.Shown[0].Caption, ApplicationTitle());
  const auto kept = ImageInSwapFile();
  ASSERT_TRUE(kept);
  EXPECT_TRUE(SameSamples(*kept, *before));
  EXPECT_TRUE(document.UndoAvailable);
  EXPECT_FALSE(document.RedoAvailable);
  EXPECT_NE(document.ModifiedCount, 0);
  EXPECT_TRUE(BetweenCommands(document, faulty));

  FakeCommandHost later(document);
  ExchangeWithSwapFile(document, later);
  EXPECT_EQ(messages.Shown.size(), 1u);
  EXPECT_TRUE(SameSamples(*document.OpenImage, *before));
  EXPECT_EQ(document.ModifiedCount, modifiedBefore);
  EXPECT_TRUE(BetweenCommands(document, later));
}

INSTANTIATE_TEST_SUITE_P(Cases, ApplyRestoreFails,
                         ::testing::Values(RestoreCase{History::Fresh, Fault::ImageException},
                                           RestoreCase{History::AfterApply, Fault::Unexpected},
                                           RestoreCase{History::AfterUndo, Fault::ImageException}),
                         [](const auto& info) {
                           return std::string(HistoryName(info.param.Before)) + FaultName(info.param.ReadFault);
                         });

// After a save and an Undo the count is below zero: the partly filtered image and the image
// Undo brings back both count as modified.
TEST_F(ApplyTest, KeptSwapFileAfterSaveAndUndoStaysModified) {
  document.FilterCopyWhileSwapFileIsWritten = false;
  OpenStarField(document, Width, Height, 3);
  Apply(document, host);
  document.ModifiedCount = 0;  // what Save does
  ExchangeWithSwapFile(document, host);
  ASSERT_EQ(document.ModifiedCount, -1);
  FakeCommandHost faulty(document);
  faulty.InjectAt(0, Fault::Abort, "Performing convolution");
  faulty.InjectAt(0, Fault::ImageException, "Reading swap file");
  Apply(document, faulty);
  ASSERT_TRUE(faulty.Injections[1].Fired);
  EXPECT_TRUE(document.Modified());
  ExchangeWithSwapFile(document, host);
  EXPECT_TRUE(document.Modified());
  ExchangeWithSwapFile(document, host);
  EXPECT_TRUE(document.Modified());
  EXPECT_TRUE(BetweenCommands(document, host));
}

// ---- An instance without scratch files ----------------------------------------------------

// No scratch lock could be taken (every lock name is a folder here, as in a folder without a
// free inode), while a running instance keeps its undo state in "~zelor.swp": Apply filters a
// copy, keeps nothing for Undo and leaves every file of the folder as it was.
class ApplyWithoutScratchFiles : public CommandTest {
 protected:
  void SetUp() override {
    BlockScratchLocks();
    WriteWholeFile(SwapFileName, {1, 2, 3, 4});
    ::chmod(SwapFileName, 0444);
    WriteWholeFile(TemporaryFileName, {5, 6});
    document.Scratch.Claim();
    ASSERT_FALSE(document.Scratch.Usable());
    OpenStarField(document, Width, Height, 3);
    folder = Entries();
  }

  static std::vector<std::string> Entries() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  ::testing::AssertionResult TheirFilesUntouched() const {
    if (Entries() != folder) return ::testing::AssertionFailure() << "the folder's files changed";
    if (ReadWholeFile(SwapFileName) != std::vector<unsigned char>{1, 2, 3, 4} || !IsReadOnlyFile(SwapFileName))
      return ::testing::AssertionFailure() << "their swap file changed";
    if (ReadWholeFile(TemporaryFileName) != std::vector<unsigned char>{5, 6})
      return ::testing::AssertionFailure() << "their temporary file changed";
    return ::testing::AssertionSuccess();
  }

  std::vector<std::string> folder;
};

TEST_F(ApplyWithoutScratchFiles, FiltersTheImageAndKeepsNothingForUndo) {
  for (const bool copyWhileWriting : {true, false}) {
    SCOPED_TRACE(copyWhileWriting ? "copy while writing" : "in place when undo is kept");
    document.FilterCopyWhileSwapFileIsWritten = copyWhileWriting;
    const auto before = CopyOf(*document.OpenImage);
    const int count = document.ModifiedCount;
    FakeCommandHost host(document);
    Apply(document, host);
    EXPECT_TRUE(messages.Shown.empty());
    EXPECT_TRUE(SameSamples(*document.OpenImage, *FilteredCopy(*before, document)));
    EXPECT_EQ(document.ModifiedCount, count + 1);
    EXPECT_FALSE(document.UndoAvailable);
    EXPECT_FALSE(document.RedoAvailable);
    EXPECT_EQ(host.Count("ImageChanged"), 1);
    EXPECT_TRUE(host.StatusText.rfind("Processed ", 0) == 0) << host.StatusText;
    ASSERT_FALSE(host.Progress.empty());
    EXPECT_EQ(host.Progress.front().Message, "Copying image");
    for (const ReceivedProgress& call : host.Progress) EXPECT_NE(call.Message, "Writing swap file");
    EXPECT_TRUE(TheirFilesUntouched());
  }
  // Undo and Redo have nothing to exchange, whatever the flags say.
  document.UndoAvailable = true;
  const auto current = CopyOf(*document.OpenImage);
  ExchangeWithSwapFile(document, host);
  EXPECT_TRUE(SameSamples(*document.OpenImage, *current));
  EXPECT_TRUE(messages.Shown.empty());
  EXPECT_TRUE(TheirFilesUntouched());
}

// Stopped while the copy is taken or while it is filtered: the image, the count and the
// folder stay as they were.
struct StopWithoutUndoCase {
  const char* Name;
  Fault Kind;
  const char* During;  // the progress message of the call that fails
};

void PrintTo(const StopWithoutUndoCase& c, std::ostream* out) { *out << c.Name; }

class ApplyWithoutScratchFilesStopped : public ApplyWithoutScratchFiles,
                                        public ::testing::WithParamInterface<StopWithoutUndoCase> {};

TEST_P(ApplyWithoutScratchFilesStopped, LeavesTheImageAndTheFolder) {
  const StopWithoutUndoCase& c = GetParam();
  document.Parameters.EnableImageMasks = true;
  const auto before = CopyOf(*document.OpenImage);
  FakeCommandHost faulty(document);
  faulty.InjectAt(0, c.Kind, c.During);
  Apply(document, faulty);
  ASSERT_TRUE(faulty.Injections[0].Fired);
  EXPECT_TRUE(SameSamples(*document.OpenImage, *before));
  EXPECT_EQ(document.ModifiedCount, 0);
  EXPECT_FALSE(document.UndoAvailable);
  EXPECT_EQ(faulty.Count("ImageChanged"), 0);
  EXPECT_EQ(faulty.BusyDepth, 0);
  EXPECT_FALSE(faulty.AbortMode);
  ExpectReportedAs(c.Kind, messages, faulty);
  EXPECT_TRUE(TheirFilesUntouched());
}

INSTANTIATE_TEST_SUITE_P(
    Stops, ApplyWithoutScratchFilesStopped,
    ::testing::Values(StopWithoutUndoCase{"FailureWhileCopying", Fault::ImageException, "Copying image"},
                      StopWithoutUndoCase{"UnexpectedWhileCopying", Fault::Unexpected, "Copying image"},
                      StopWithoutUndoCase{"AbortWhileFiltering", Fault::Abort, "Performing convolution"},
                      StopWithoutUndoCase{"FailureWhileFiltering", Fault::ImageException, "Performing convolution"},
                      StopWithoutUndoCase{"UnexpectedWhileFiltering", Fault::Unexpected, "Performing convolution"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
