// zelor: the desktop application. "zelor FILE" opens FILE at start-up.

#include <QApplication>

#include <exception>

#include "platform/Application.h"
#include "platform/ExceptionDisplay.h"
#include "platform/TerminationRequests.h"
#include "platform/system/Dialogs.h"
#include "platform/system/PlatformError.h"
#include "platform/system/ProcessSignals.h"
#include "shell/MainForm.h"
#include "shell/core/Version.h"
#include "views/HistogramWindow.h"
#include "views/ImageView.h"
#include "views/PreviewWindow.h"

int main(int argc, char** argv) {
  // Before anything is written: a write beyond `ulimit -f` is a failed write, not the end.
  IgnoreFileSizeSignal();
  // Outside the guarded part, so that an escaping exception can still be shown.
  QApplication application(argc, argv);
  try {
    InitialiseApplication(application);
    // The main window first: its start-up (parameters file, leftover scratch files) runs
    // before any other window exists, and its message boxes before it is shown.
    TMainForm mainForm;
    TPreviewWindow preview(mainForm);
    THistogramWindow histogram(mainForm);
    TImageView imageView(mainForm, preview);
    mainForm.AttachViews(&preview, &histogram, &imageView);
    // The application title is the caption of the main window and of every message box; Qt's
    // display name is left unset, since Qt would append it to every window caption.
    if (!mainForm.TerminationRequested()) {
      // From here on SIGTERM, SIGHUP, SIGQUIT and SIGINT are close requests (before, during
      // the start-up's questions, nothing is open that they could lose).
      TerminationRequests terminations;
      QObject::connect(&terminations, &TerminationRequests::Requested, &mainForm,
                       &TMainForm::TerminationSignalReceived);
      mainForm.show();
      // Opened from inside the message loop, as a command chosen in the shown window is.
      const QStringList arguments = QCoreApplication::arguments().mid(1);
      QMetaObject::invokeMethod(
          &mainForm, [&mainForm, arguments] { mainForm.OpenStartUpFile(arguments); },
          Qt::QueuedConnection);
      application.exec();
    }
  } catch (const PlatformError& error) {
    ShowPlatformError(error);
  } catch (...) {
    ShowMessage("Unexpected exception.", ApplicationTitle(), MessageIcon::Warning,
                MessageButtons::Ok);
  }
  return 0;
}
