#pragma once
// The fixture of the file command tests: dialog services answered from queues, a recording
// main window, pattern images and files, and a scratch folder as the current folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "document/Document.h"
#include "document/FileCommandHost.h"
#include "files/TIFFWriter.h"
#include "platform/system/Dialogs.h"
#include "shell/core/Version.h"
#include "tests/support/ScratchFiles.h"

namespace file_commands_test {

namespace fs = std::filesystem;
using Image = RGBImage<unsigned short>;

// The source tree, for the sample files and the fuzz corpora (not found through __FILE__,
// which a compiler cache may have made relative to the build folder).
inline const fs::path SourceRoot = ZELOR_SOURCE_DIR;

// Message boxes and file dialogs answered from queues (OK, No, or a cancelled dialog once a
// queue is empty) and recorded; installed for its life.
class RecordedDialogs final : public DialogServices {
 public:
  RecordedDialogs() : previous_(SetDialogs(this)) {}
  ~RecordedDialogs() override { SetDialogs(previous_); }
  RecordedDialogs(const RecordedDialogs&) = delete;
  RecordedDialogs& operator=(const RecordedDialogs&) = delete;

  MessageAnswer ShowMessage(const MessageRequest& request) override {
    Messages.push_back(request);
    if (!Answers.empty()) {
      const MessageAnswer answer = Answers.front();
      Answers.pop_front();
      return answer;
    }
    return request.Buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::No;
  }
  std::optional<FileDialogResult> ChooseFile(const FileDialogRequest& request) override {
    FileDialogs.push_back(request);
    if (Files.empty()) return std::nullopt;
    const std::optional<std::string> path = Files.front();
    Files.pop_front();
    if (!path) return std::nullopt;
    return FileDialogResult{*path, 1};
  }

  // Choices are answered from their queue, with the proposed option once it is empty.
  std::optional<int> ChooseOption(const ChoiceRequest& request) override {
    ChoiceRequests.push_back(request);
    if (Choices.empty()) return request.Proposed;
    const std::optional<int> chosen = Choices.front();
    Choices.pop_front();
    return chosen;
  }

  std::vector<MessageRequest> Messages;
  std::vector<FileDialogRequest> FileDialogs;
  std::vector<ChoiceRequest> ChoiceRequests;
  std::deque<MessageAnswer> Answers;
  std::deque<std::optional<std::string>> Files;
  std::deque<std::optional<int>> Choices;

 private:
  DialogServices* previous_;
};

// The main window as the file commands see it: the calls in order, the caption and status
// text, a close that does what the window's CloseImage does to the document, a TIFF options
// dialog that answers as told, and a progress receiver that can fail at a chosen call.
class RecordingHost final : public FileCommandHost {
 public:
  explicit RecordingHost(Document& document) : document_(document) {}

  void BeginBusy() override {
    Log.push_back("BeginBusy");
    ++BusyDepth;
  }
  void EndBusy() override {
    Log.push_back("EndBusy");
    --BusyDepth;
  }
  int ReportProgress(ProgressMonitor&) override {
    if (OnProgress) OnProgress();
    if (Calls++ == ThrowAtCall) throw std::logic_error("injected");
    return 0;
  }
  void ClearStatusLine() override { StatusText.clear(); }
  void SetStatusText(const std::string& text) override { StatusText = text; }
  bool ConfirmDiscardChanges() override {
    Log.push_back("ConfirmDiscardChanges");
    return ConfirmAnswer;
  }
  void CloseImage() override {
    Log.push_back("CloseImage");
    document_.PhotoInfo.Clear();
    document_.TIFFOptions = Image::TIFFOptions();
    document_.ResetImageState();
    document_.Scratch.DeleteAll();
    Caption = ApplicationTitle();
  }
  void SetCaption(const std::string& caption) override { Caption = caption; }
  void ShowOpenedImage() override { Log.push_back("ShowOpenedImage"); }
  void FocusMainWindow() override { Log.push_back("FocusMainWindow"); }
  void ShowSavedImage() override { Log.push_back("ShowSavedImage"); }
  bool EditTIFFOptions(Image::TIFFOptions& options) override {
    Log.push_back("EditTIFFOptions");
    if (TIFFOptionsAnswer) options.LZWCompression = LZW;
    return TIFFOptionsAnswer;
  }

  int Count(const std::string& entry) const {
    return static_cast<int>(std::count(Log.begin(), Log.end(), entry));
  }

  std::vector<std::string> Log;
  int BusyDepth = 0;
  std::string Caption;
  std::string StatusText;
  bool ConfirmAnswer = true;
  bool TIFFOptionsAnswer = true;
  bool LZW = false;
  int64_t Calls = 0;
  int64_t ThrowAtCall = -1;
  std::function<void()> OnProgress;

 private:
  Document& document_;
};

inline void FillPattern(Image& image, int width, int height, int channels, int seed) {
  image.Allocate(width, height, channels);
  for (int c = 0; c < channels; ++c)
    for (size_t i = 0; i < image.PlaneSize(); ++i)
      image.Data[c][i] = static_cast<unsigned short>(i * 977 + c * 13 + seed * 7919);
}

inline std::vector<unsigned short> Samples(const Image& image) {
  std::vector<unsigned short> all;
  for (int c = 0; c < image.NumberOfChannels; ++c)
    all.insert(all.end(), image.Data[c], image.Data[c] + image.PlaneSize());
  return all;
}

// Writes a 16-bit TIFF file with a pattern (and `iptc` when given).
inline void WritePatternTIFF(const std::string& path, int seed, const IPTCPhotoInfo* iptc = nullptr,
                             const std::string& software = "another program") {
  Image image;
  FillPattern(image, 40, 30, 3, seed);
  Image::TIFFOptions options;
  options.SixteenBitsPerChannel = true;
  options.SoftwareDescription = software;
  WriteTIFF(image, path, &options, iptc);
}

inline std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

class FileCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(dir.Path());  // the scratch files live in the current folder
  }
  void TearDown() override { fs::current_path(previous_); }

  // A document as if `path` had just been opened (no file needed).
  void OpenPattern(const std::string& path, int seed = 1) {
    document.OpenImage = std::make_unique<Image>();
    FillPattern(*document.OpenImage, 40, 30, 3, seed);
    document.ImagePath = path;
  }

  ScratchDirectory dir;
  Document document;
  RecordingHost host{document};
  RecordedDialogs dialogs;

 private:
  fs::path previous_;
};

}  // namespace file_commands_test
