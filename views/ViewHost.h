#pragma once
// What the auxiliary windows need of the main window: the document, the progress receiver,
// the busy state and the commands their buttons start. The main window implements it, so
// views/ does not depend on the shell.

#include "document/Document.h"
#include "image/ProgressMonitor.h"

class ViewHost {
 public:
  virtual ~ViewHost() = default;
  virtual Document& CurrentDocument() = 0;
  /// The main window's progress receiver (status line, events, abort question).
  virtual int ReportProgress(ProgressMonitor& monitor) = 0;
  virtual void BeginBusy() = 0;
  virtual void EndBusy() = 0;
  /// Mirrors the stay-on-top setting into the main window (and back, under its lock).
  virtual void SetMainStayOnTop(bool on) = 0;
  /// The preview window's two Preview buttons: the Preview and Preview Mask commands.
  virtual void RunImagePreview() = 0;
  virtual void RunMaskPreview() = 0;
};
