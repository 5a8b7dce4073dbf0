#pragma once
// The one user-facing error of the document operations (open, save, the checks before them)
// and of the command line built on them: the message as the user reads it, the title of its
// message box, and the reason libtiff or cfitsio gave, kept apart so that a window can show
// it as the details of the box and the command line prints it on the line below.

#include <stdexcept>
#include <string>

class DocumentError : public std::runtime_error {
 public:
  /// `text` is the whole message; `caption` the title of its box (empty: the application
  /// title); `detail` the library's reason (may be empty). what() is Message().
  explicit DocumentError(const std::string& text, std::string caption = {}, std::string detail = {});

  const std::string& Text() const { return text_; }
  const std::string& Caption() const { return caption_; }
  const std::string& Detail() const { return detail_; }

  /// The text, and the detail on a line of its own when there is one.
  std::string Message() const { return what(); }

 private:
  std::string text_;
  std::string caption_;
  std::string detail_;
};

/// The message of a failure met while working on `fileName`: `text` as it is when it already
/// names the file (or no file is given), else "fileName: " followed by `text`.
std::string FailureMessage(const std::string& text, const std::string& fileName);
