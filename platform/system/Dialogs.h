#pragma once
// The dialog services of the platform: message boxes and file dialogs. Every window and the
// document commands ask through DialogService(), so tests replace the one service with a
// scripted one that answers in order (and fails on a box nobody expected). Qt-free: the
// document layer asks its questions through it too; platform/ installs the Qt implementation.

#include <optional>
#include <string>
#include <vector>

enum class MessageIcon { Warning, Information, Error };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

/// One message box: text (lines separated by '\n'), caption (empty: the platform's default
/// title), icon and buttons.
struct MessageRequest {
  std::string Text;
  std::string Caption;
  MessageIcon Icon = MessageIcon::Warning;
  MessageButtons Buttons = MessageButtons::Ok;
};

enum class FileDialogKind { Open, Save };

/// One open or save dialog. `Filter` is a list of "Description|pattern[;pattern]" pairs
/// joined by '|', e.g. "ZELOR Parameters (*.ZELOR-p)|*.ZELOR-p"; `FilterIndex` counts from 1.
/// A name typed without an extension receives `DefaultExtension` (without its dot). The
/// dialogs never change the process's current directory.
struct FileDialogRequest {
  FileDialogKind Kind = FileDialogKind::Open;
  std::string Title;
  std::string Filter;
  int FilterIndex = 1;
  std::string DefaultExtension;
  std::string InitialFolder;  ///< empty: the folder the dialog showed last
  std::string FileName;       ///< proposed name (may be empty)
  bool OverwritePrompt = false;
  bool FileMustExist = false;
  bool PathMustExist = true;
};

struct FileDialogResult {
  std::string Path;  ///< the full path chosen
  int FilterIndex = 1;
};

/// One choice among a few options, such as the sample format of a save: the dialog's title,
/// the caption of the list (with '&' before its access key) and the options, `Proposed`
/// (counting from 0) selected at first.
struct ChoiceRequest {
  std::string Title;
  std::string Caption;
  std::vector<std::string> Options;
  int Proposed = 0;
};

class DialogServices {
 public:
  virtual ~DialogServices() = default;
  /// Shows a modal message box over the active window and returns the button pressed
  /// (Escape or closing the box answers No, or Ok for a box with only OK).
  virtual MessageAnswer ShowMessage(const MessageRequest& request) = 0;
  /// Shows a modal file dialog; nullopt when the user cancels.
  virtual std::optional<FileDialogResult> ChooseFile(const FileDialogRequest& request) = 0;
  /// Shows a modal choice dialog and returns the index of the option chosen (nullopt when
  /// the user cancels). Services without such a dialog take the proposed option.
  virtual std::optional<int> ChooseOption(const ChoiceRequest& request) { return request.Proposed; }
};

/// The installed services. Aborts the program if none is installed (a programming error).
DialogServices& Dialogs();
/// Installs `services` (not owned; nullptr uninstalls) and returns the previous one.
DialogServices* SetDialogs(DialogServices* services);

/// Shorthand for Dialogs().ShowMessage.
MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                          MessageButtons buttons);
