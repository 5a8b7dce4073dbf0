#pragma once
// The failures of the document commands themselves (a swap file deleted behind the program's
// back, a rename that did not happen) and the one way every command reports what stopped it.

#include <stdexcept>
#include <string>

/// A command's own failure: its text is shown in a warning box titled ApplicationTitle.
class CommandFailure : public std::runtime_error {
 public:
  explicit CommandFailure(const std::string& text) : std::runtime_error(text) {}
};

/// Reports the exception being handled; call it only inside a catch handler.
/// - AbortProcessEvent: nothing (the status line already reads "Process aborted.");
/// - any other image exception: a warning box with its ErrorText, titled ErrorCaption;
/// - CommandFailure: a warning box with its text, titled ApplicationTitle;
/// - anything else: the unexpected-exception report (ReportUnexpectedException).
/// Never throws.
void ReportCommandException();

/// A short text for the exception being handled (ErrorText of an image exception, the text of
/// a CommandFailure, what() of a standard exception, else "unknown error"); inside a catch
/// handler only. Never throws.
std::string CurrentExceptionText();
