#pragma once
// Dialog services for widget tests: each message box and file dialog the program shows must
// have been expected, in order; the script answers it. An unexpected box fails the test (and
// is answered No, or OK); expectations left over when the script ends fail it too.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/Dialogs.h"

class ScriptedDialogs final : public DialogServices {
 public:
  /// Installs itself as the program's dialog services until destroyed.
  ScriptedDialogs();
  ~ScriptedDialogs() override;
  ScriptedDialogs(const ScriptedDialogs&) = delete;
  ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

  /// The next message box must show exactly `text`; it is answered with `answer`. `during`
  /// runs while the box is up (the program is blocked in it), for checks of that moment.
  ScriptedDialogs& ExpectMessage(std::string text, MessageAnswer answer,
                                 std::function<void()> during = {});
  /// The next file dialog is answered with `path` (nullopt: cancelled).
  ScriptedDialogs& ExpectFileDialog(std::optional<std::string> path, int filterIndex = 1);

  /// The next choice dialog is answered with option `chosen` (nullopt: cancelled).
  ScriptedDialogs& ExpectChoice(std::optional<int> chosen);

  /// Every box and dialog shown so far, in order.
  std::vector<MessageRequest> Messages;
  std::vector<FileDialogRequest> FileDialogs;
  std::vector<ChoiceRequest> Choices;

  /// When true, each message box is a real modal window over the active window, with its own
  /// event loop, answered (after `during`) once that loop runs, as a box of the platform would
  /// be: what the windows behind it do meanwhile (a menu closing, the focus leaving and coming
  /// back, shortcuts registered and released) happens as it does for a user.
  bool RealModalBoxes = false;

  /// True when every expectation has been used.
  bool Done() const { return messages_.empty() && files_.empty() && choices_.empty(); }

  MessageAnswer ShowMessage(const MessageRequest& request) override;
  std::optional<FileDialogResult> ChooseFile(const FileDialogRequest& request) override;
  std::optional<int> ChooseOption(const ChoiceRequest& request) override;

 private:
  struct ExpectedMessage {
    std::string Text;
    MessageAnswer Answer;
    std::function<void()> During;
  };
  struct ExpectedFile {
    std::optional<std::string> Path;
    int FilterIndex;
  };
  void RunModalBox(const MessageRequest& request, const std::function<void()>& during);

  std::deque<ExpectedMessage> messages_;
  std::deque<ExpectedFile> files_;
  std::deque<std::optional<int>> choices_;
  DialogServices* previous_ = nullptr;
};
