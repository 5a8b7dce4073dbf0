#pragma once
// A CommandHost without windows: it records what the commands ask of the main window, keeps a
// preview region and its masks as the preview window does (PreviewData), and injects faults
// through the progress receiver (an abort as the main window would confirm it, or a thrown
// exception standing for a failure of whatever runs).

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/CommandHost.h"
#include "document/Document.h"
#include "document/PreviewCommands.h"
#include "document/PreviewData.h"
#include "image/ResourceShortage.h"

/// What the progress receiver does at the chosen call.
enum class Fault {
  Abort,           ///< answers 1 as after a confirmed "Abort process?" (only in abort mode)
  ImageException,  ///< throws FileWriteError, an image exception with a message box
  Unexpected,      ///< throws std::logic_error, which the unexpected-exception report shows
  OutOfMemory,     ///< throws MemoryShortage of 480 MB, reported as not enough memory
};

/// The report of the OutOfMemory fault.
inline const char* const InjectedOutOfMemoryText =
    "Not enough memory for this operation.\nIt needed 480.0 MB.";

inline const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::Abort: return "Abort";
    case Fault::ImageException: return "ImageException";
    case Fault::Unexpected: return "Unexpected";
    case Fault::OutOfMemory: return "OutOfMemory";
  }
  return "?";
}

/// One call of the progress receiver as the fake saw it.
struct ReceivedProgress {
  std::string Message;
  int64_t Count;
  int64_t Total;
  bool InAbortMode;
};

/// A fault at call `AtCall` (counted from 0 over the host's life), or, when `OnMessage` is not
/// empty, at the first call from `AtCall` on with that message past the operation's start
/// (Count > 0: the monitor ignores the answer of the starting call).
struct Injection {
  int64_t AtCall = -1;
  Fault Kind = Fault::Abort;
  std::string OnMessage;
  bool Fired = false;
};

class FakeCommandHost final : public CommandHost {
 public:
  explicit FakeCommandHost(Document& document) : document_(document) {}

  // ---- CommandHost ----
  void BeginBusy() override {
    Log.push_back("BeginBusy");
    ++BusyDepth;
  }
  void EndBusy() override {
    Log.push_back("EndBusy");
    --BusyDepth;
  }
  void EnterAbortMode() override {
    Log.push_back("EnterAbortMode");
    AbortMode = true;
  }
  void LeaveAbortMode() override {
    Log.push_back("LeaveAbortMode");
    AbortMode = false;
  }
  int ReportProgress(ProgressMonitor& monitor) override {
    const int64_t index = static_cast<int64_t>(Progress.size());
    Progress.push_back({monitor.Message ? monitor.Message : "", monitor.Count, monitor.Total, AbortMode});
    // As the main window's status line: an operation's end erases whatever it showed.
    if (monitor.Count == monitor.Total && monitor.Count > 0) ClearStatusLine();
    if (OnProgress) OnProgress(Progress.back());
    for (Injection& injection : Injections) {
      if (injection.Fired || injection.AtCall < 0 || index < injection.AtCall) continue;
      if (injection.OnMessage.empty() ? index != injection.AtCall
                                      : Progress.back().Message != injection.OnMessage ||
                                            Progress.back().Count == 0)
        continue;
      injection.Fired = true;
      switch (injection.Kind) {
        case Fault::Abort:
          // The main window asks only in abort mode; otherwise the request waits.
          if (!AbortMode) break;
          ClearStatusLine();
          StatusText = "Process aborted.";
          return 1;
        case Fault::ImageException:
          throw PixelData<unsigned short>::FileWriteError(nullptr, std::nullopt);
        case Fault::Unexpected:
          throw std::logic_error("injected");
        case Fault::OutOfMemory:
          throw MemoryShortage(uint64_t{480} << 20);
      }
    }
    return 0;
  }
  void ClearStatusLine() override { StatusText.clear(); }
  void SetStatusText(const std::string& text) override { StatusText = text; }
  void KeepWindowsDrawn() override { ++KeptDrawn; }
  void UpdateControlStates() override { Log.push_back("UpdateControlStates"); }
  void ImageChanged() override { Log.push_back("ImageChanged"); }
  void ShowPreviewPage(PreviewPage page) override {
    Log.push_back(page == PreviewPage::ImagePreview ? "ShowPreviewPage(Image)" : "ShowPreviewPage(Mask)");
  }
  /// The preview window's own region copy and masks for a visible RegionWidth x RegionHeight.
  void BuildPreviewData(bool withMasks) override {
    Log.push_back(withMasks ? "BuildPreviewData(true)" : "BuildPreviewData(false)");
    Preview.Build(document_, RegionWidth, RegionHeight, withMasks);
  }
  void RenderPreview(bool withMasks) override {
    Log.push_back(withMasks ? "RenderPreview(true)" : "RenderPreview(false)");
  }
  void InvalidatePreviews() override { Log.push_back("InvalidatePreviews"); }
  void DisablePreviewButtons() override { Log.push_back("DisablePreviewButtons"); }
  void DisableMaskPreviewButton() override { Log.push_back("DisableMaskPreviewButton"); }
  void ShowStatistics(const std::string& caption, const std::vector<ChannelStatistics>& records) override {
    Log.push_back("ShowStatistics(" + caption + ")");
    Statistics.push_back({caption, records});
  }

  // ---- What the tests read and script ----
  void InjectAt(int64_t call, Fault kind, std::string onMessage = {}) {
    Injections.push_back({call, kind, std::move(onMessage)});
  }
  /// Index of the next progress call.
  int64_t NextCall() const { return static_cast<int64_t>(Progress.size()); }
  int Count(const std::string& entry) const {
    int n = 0;
    for (const std::string& e : Log) n += e == entry;
    return n;
  }

  std::vector<std::string> Log;
  std::vector<ReceivedProgress> Progress;
  std::vector<Injection> Injections;
  std::function<void(const ReceivedProgress&)> OnProgress;  ///< runs before the injections
  int BusyDepth = 0;
  bool AbortMode = false;
  std::string StatusText;
  int KeptDrawn = 0;  ///< KeepWindowsDrawn calls
  struct ShownStatistics {
    std::string Caption;
    std::vector<ChannelStatistics> Records;
  };
  std::vector<ShownStatistics> Statistics;

  int RegionWidth = 1 << 20, RegionHeight = 1 << 20;  ///< limited to the image
  PreviewData Preview;

 private:
  Document& document_;
};
