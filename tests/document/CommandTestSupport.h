#pragma once
// Fixtures of the document command tests: each test runs in a fresh temporary current
// directory (the scratch files live there), with a small star-field document and a snapshot of
// everything a failed command must leave as it was.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/Document.h"
#include "document/ScratchFileSteps.h"
#include "engine/NoiseReduction.h"
#include "engine/SwapFile.h"
#include "platform/system/FileAttributes.h"
#include "tests/document/FakeCommandHost.h"
#include "tests/document/ScriptedMessages.h"
#include "tests/support/SampleCompare.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/StarField.h"

// The scratch files of the first instance in a folder, which an unclaimed Document uses.
inline constexpr const char* SwapFileName = "~zelor.swp";
inline constexpr const char* TemporaryFileName = "~zelor.tmp";

inline bool ScratchFilesExist() { return FileExists(SwapFileName) || FileExists(TemporaryFileName); }
inline void DeleteScratchFiles() {
  DeleteScratchFile(SwapFileName);
  DeleteScratchFile(TemporaryFileName);
}

/// Makes a fresh temporary directory the current directory for its life.
class InScratchDirectory {
 public:
  InScratchDirectory() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(directory_.Path());
  }
  ~InScratchDirectory() { std::filesystem::current_path(previous_); }
  InScratchDirectory(const InScratchDirectory&) = delete;
  InScratchDirectory& operator=(const InScratchDirectory&) = delete;
  const std::filesystem::path& Path() const { return directory_.Path(); }

 private:
  ScratchDirectory directory_;
  std::filesystem::path previous_;
};

/// A document holding a noisy star field, with its kernel built and its mask levels computed
/// as the main window does after opening an image.
inline void OpenStarField(Document& document, int width, int height, int channels, uint64_t seed = 7) {
  document.OpenImage = std::make_unique<Image>();
  MakeNoisyStarField(*document.OpenImage, width, height, channels, seed);
  document.OpenImage->BitsPerSample = 16;
  document.ModifiedCount = 0;
  document.UndoAvailable = document.RedoAvailable = false;
  const ProcessingParameters& p = document.Parameters;
  document.Kernel.Build(p.FilterRadius, p.FilterOrder, p.KernelCutoff);
  document.Levels.Clear();
  ComputeMaskLevels(*document.OpenImage, p, document.Levels, {});
}

/// A deep copy of an image.
inline std::unique_ptr<Image> CopyOf(const Image& image) {
  auto copy = std::make_unique<Image>();
  CopySamples(image, *copy);
  copy->BitsPerSample = image.BitsPerSample;
  return copy;
}

/// What a successful Apply makes of `image` with the document's settings.
inline std::unique_ptr<Image> FilteredCopy(const Image& image, const Document& document) {
  auto copy = CopyOf(image);
  RunNoiseReduction(*copy, document.Kernel, document.Parameters, document.Levels, {});
  return copy;
}

/// The image held by a swap file (null when it cannot be read).
inline std::unique_ptr<Image> ImageInSwapFile(const std::string& name = SwapFileName) {
  auto image = std::make_unique<Image>();
  try {
    ReadSwapFile(*image, name);
  } catch (...) {
    return nullptr;
  }
  return image;
}

/// Everything of a document and its scratch files that a failed command must not change.
struct DocumentState {
  std::unique_ptr<Image> Samples;
  int ModifiedCount = 0;
  bool UndoAvailable = false;
  bool RedoAvailable = false;
  bool SwapExists = false;
  bool SwapReadOnly = false;
  std::vector<unsigned char> SwapBytes;
  bool TemporaryExists = false;

  static DocumentState Of(const Document& document) {
    DocumentState s;
    s.Samples = CopyOf(*document.OpenImage);
    s.ModifiedCount = document.ModifiedCount;
    s.UndoAvailable = document.UndoAvailable;
    s.RedoAvailable = document.RedoAvailable;
    s.SwapExists = FileExists(SwapFileName);
    s.SwapReadOnly = IsReadOnlyFile(SwapFileName);
    std::error_code ignored;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(SwapFileName, ignored)))
      s.SwapBytes = ReadWholeFile(SwapFileName);
    s.TemporaryExists = FileExists(TemporaryFileName);
    return s;
  }
};

/// Whether `document` and the scratch files are exactly in state `before`.
inline ::testing::AssertionResult Unchanged(const DocumentState& before, const Document& document) {
  const DocumentState now = DocumentState::Of(document);
  if (const int64_t at = FirstDifference(*before.Samples, *now.Samples); at != -1)
    return ::testing::AssertionFailure() << "image differs at sample " << at;
  if (now.ModifiedCount != before.ModifiedCount || now.UndoAvailable != before.UndoAvailable ||
      now.RedoAvailable != before.RedoAvailable)
    return ::testing::AssertionFailure() << "undo state now " << now.ModifiedCount << '/' << now.UndoAvailable
                                         << '/' << now.RedoAvailable << ", was " << before.ModifiedCount << '/'
                                         << before.UndoAvailable << '/' << before.RedoAvailable;
  if (now.SwapExists != before.SwapExists || now.SwapReadOnly != before.SwapReadOnly)
    return ::testing::AssertionFailure() << "swap file exists/read-only now " << now.SwapExists << '/'
                                         << now.SwapReadOnly << ", was " << before.SwapExists << '/'
                                         << before.SwapReadOnly;
  if (now.SwapBytes != before.SwapBytes) return ::testing::AssertionFailure() << "swap file contents differ";
  if (now.TemporaryExists != before.TemporaryExists)
    return ::testing::AssertionFailure() << "temporary file exists now " << now.TemporaryExists;
  return ::testing::AssertionSuccess();
}

/// Between commands the swap file exists exactly while Undo or Redo is available, the
/// temporary file never, and the host is idle.
inline ::testing::AssertionResult BetweenCommands(const Document& document, const FakeCommandHost& host) {
  const bool history = document.UndoAvailable || document.RedoAvailable;
  if (FileExists(SwapFileName) != history)
    return ::testing::AssertionFailure() << "swap file exists: " << FileExists(SwapFileName)
                                         << ", undo/redo available: " << history;
  if (history && !IsReadOnlyFile(SwapFileName)) return ::testing::AssertionFailure() << "swap file writable";
  if (document.UndoAvailable && document.RedoAvailable)
    return ::testing::AssertionFailure() << "undo and redo both available";
  if (FileExists(TemporaryFileName)) return ::testing::AssertionFailure() << "temporary file left";
  if (host.BusyDepth != 0 || host.AbortMode) return ::testing::AssertionFailure() << "host still busy";
  if (document.HasImage() && (document.OpenImage->Mask != nullptr || document.OpenImage->Monitor.Assigned()))
    return ::testing::AssertionFailure() << "mask or progress event left on the image";
  return ::testing::AssertionSuccess();
}

/// The base of the command tests: temporary current directory, scripted messages, a document.
class CommandTest : public ::testing::Test {
 protected:
  InScratchDirectory directory;
  ScriptedMessages messages;
  Document document;
  FakeCommandHost host{document};
};
