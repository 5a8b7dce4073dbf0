#pragma once
// The one way every document command reports what stopped it.

#include <optional>
#include <string>

/// Reports the exception being handled; call it only inside a catch handler.
/// (The image exceptions are those of 16-bit and of float images alike.)
/// - AbortProcessEvent: nothing (the status line already reads "Process aborted.");
/// - any other image exception: a warning box with its ErrorText, titled ErrorCaption;
/// - DocumentError (the commands' own failures, such as a swap file deleted behind the
///   program's back): a warning box with its message, titled with its caption or else
///   ApplicationTitle;
/// - a failure for want of memory or of a thread: ReportOutOfMemoryOrUnexpected;
/// - anything else: the unexpected-exception report (ReportUnexpectedException).
/// Never throws.
void ReportCommandException();

/// Inside a catch handler: a warning box with OutOfMemoryMessage, titled ApplicationTitle,
/// when the exception being handled is a failure for want of memory or of a thread, else the
/// unexpected-exception report.
void ReportOutOfMemoryOrUnexpected();

/// A short text for the exception being handled (ErrorText of an image exception, what() of a
/// standard exception, else "unknown error"); inside a catch handler only. Never throws.
std::string CurrentExceptionText();
/// Whether the exception being handled is the user's abort (AbortProcessEvent of a 16-bit or a
/// float image); inside a catch handler only. Never throws.
bool CurrentExceptionIsAbort();
/// The text and caption of the image exception being handled (of a 16-bit or a float image),
/// nullopt for any other exception; inside a catch handler only. Never throws.
struct ImageExceptionText {
  std::string Text;
  std::string Caption;
};
std::optional<ImageExceptionText> CurrentImageException();
