#pragma once
// What the file commands (Open, Revert, Save, Save As) need of the main window and its
// auxiliary windows. The main window implements it; tests implement it with a recording fake,
// so the commands run without widgets.

#include <string>

#include "image/ProgressMonitor.h"
#include "image/RGBImage.h"

class FileCommandHost {
 public:
  virtual ~FileCommandHost() = default;

  /// Disables every control and window but the status line; nestable, only the outermost
  /// pair acts. EndBusy enables them again and runs UpdateControlStates.
  virtual void BeginBusy() = 0;
  virtual void EndBusy() = 0;
  /// The progress receiver of loads and saves: draws the progress bar and processes pending
  /// events (the file commands never run in abort mode).
  virtual int ReportProgress(ProgressMonitor& monitor) = 0;
  /// Erases the progress bar and empties the status text.
  virtual void ClearStatusLine() = 0;
  /// Puts `text` into the status line.
  virtual void SetStatusText(const std::string& text) = 0;

  /// True when nothing is unsaved or the user agrees to lose the changes.
  virtual bool ConfirmDiscardChanges() = 0;
  /// Closes the open image: document state reset (TIFF options and IPTC record included),
  /// auxiliary windows reset and hidden, undo history and scratch files gone.
  virtual void CloseImage() = 0;
  /// Sets the main window's caption.
  virtual void SetCaption(const std::string& caption) = 0;
  /// After a new document image: RefreshParameterControls, the image to the image view and
  /// that view shown, the main window focused, ResetPreview, ResetHistogram,
  /// ArrangeAuxiliaryWindows, the preview and histogram windows shown.
  virtual void ShowOpenedImage() = 0;
  /// Gives the main window the focus.
  virtual void FocusMainWindow() = 0;
  /// Hands the document image to the image view again (after a save).
  virtual void ShowSavedImage() = 0;
  /// The modal TIFF options dialog on `options`: true on OK (options edited), false on
  /// Cancel (options unchanged).
  virtual bool EditTIFFOptions(RGBImage<unsigned short>::TIFFOptions& options) = 0;
};
