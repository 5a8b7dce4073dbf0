#pragma once
// What the document commands (Preview, Preview Mask, Apply, Undo/Redo, the statistics) need of
// the main window and its auxiliary windows. The main window implements it; tests implement
// it with a recording fake, so the commands run without widgets.

#include <string>
#include <vector>

#include "engine/Statistics.h"
#include "image/ProgressMonitor.h"

/// The two pages of the preview window.
enum class PreviewPage { ImagePreview, MaskPreview };

class CommandHost {
 public:
  virtual ~CommandHost() = default;

  // ---- Busy state, abort mode and status line of the main window -------------------------

  /// Disables every control and window but the status line; nestable, only the outermost
  /// pair acts. EndBusy enables them again and runs UpdateControlStates.
  virtual void BeginBusy() = 0;
  virtual void EndBusy() = 0;
  /// Turns the Apply button into "Abort": from then on a click or Escape makes the next
  /// ReportProgress ask "Abort process?". LeaveAbortMode turns it back into "Apply".
  virtual void EnterAbortMode() = 0;
  virtual void LeaveAbortMode() = 0;
  /// The progress receiver assigned to the images a command works on: draws the progress
  /// bar, processes pending events, and returns non-zero after a confirmed abort (which is
  /// possible only in abort mode; the status line then reads "Process aborted.").
  virtual int ReportProgress(ProgressMonitor& monitor) = 0;
  /// Erases the progress bar and empties the status text.
  virtual void ClearStatusLine() = 0;
  /// Puts `text` into the status line (over whatever the bar left; clear it first).
  virtual void SetStatusText(const std::string& text) = 0;
  /// Lets the windows draw themselves and the platform process pending events while a
  /// command waits for work of its own that reports no progress (Apply's swap-file write).
  virtual void KeepWindowsDrawn() {}
  /// Enables menu items and buttons as the document's flags require.
  virtual void UpdateControlStates() = 0;

  // ---- Notifications ---------------------------------------------------------------------

  /// The samples of the document image changed (Apply, Undo, Redo): recompute the kernel, the
  /// level histograms and mask levels (RefreshParameterControls), reset the preview window and
  /// the histogram window, and hand the image to the image view again (SetImage).
  virtual void ImageChanged() = 0;

  // ---- Preview window --------------------------------------------------------------------

  /// Shows the preview window if it is hidden (processing pending events, so it is drawn)
  /// and makes `page` its active page.
  virtual void ShowPreviewPage(PreviewPage page) = 0;
  /// Fresh preview image (and, with `withMasks`, fresh masks) for the current region.
  virtual void BuildPreviewData(bool withMasks) = 0;
  /// Renders the preview image (and, with `withMasks`, the masks) into the window's pictures.
  virtual void RenderPreview(bool withMasks) = 0;
  /// Repaints both paint boxes of the preview window.
  virtual void InvalidatePreviews() = 0;
  /// The preview is current: both Preview buttons off until a parameter changes.
  virtual void DisablePreviewButtons() = 0;
  /// The mask preview is current: its button off until a parameter changes.
  virtual void DisableMaskPreviewButton() = 0;

  // ---- Dialogs ---------------------------------------------------------------------------

  /// Shows the statistics dialog modally: one record per channel, window caption `caption`.
  virtual void ShowStatistics(const std::string& caption,
                              const std::vector<ChannelStatistics>& records) = 0;
};

/// The host's ReportProgress as an image's ProgressEvent (the host must outlive it).
inline ProgressEvent ProgressReceiverOf(CommandHost& host) {
  return [&host](ProgressMonitor& monitor) { return host.ReportProgress(monitor); };
}

/// BeginBusy for a scope: EndBusy at End() or, at the latest, when the scope is left.
class BusySection {
 public:
  explicit BusySection(CommandHost& host) : host_(host) { host_.BeginBusy(); }
  ~BusySection() { End(); }
  BusySection(const BusySection&) = delete;
  BusySection& operator=(const BusySection&) = delete;
  void End() {
    if (!busy_) return;
    busy_ = false;
    host_.EndBusy();
  }

 private:
  CommandHost& host_;
  bool busy_ = true;
};

/// Abort mode for part of a scope: Enter() and Leave() as the command needs them; a scope
/// left in abort mode leaves it.
class AbortModeSection {
 public:
  explicit AbortModeSection(CommandHost& host) : host_(host) {}
  ~AbortModeSection() { Leave(); }
  AbortModeSection(const AbortModeSection&) = delete;
  AbortModeSection& operator=(const AbortModeSection&) = delete;
  void Enter() {
    if (active_) return;
    active_ = true;
    host_.EnterAbortMode();
  }
  void Leave() {
    if (!active_) return;
    active_ = false;
    host_.LeaveAbortMode();
  }

 private:
  CommandHost& host_;
  bool active_ = false;
};
