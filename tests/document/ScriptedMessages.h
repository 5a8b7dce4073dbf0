#pragma once
// Dialog services for the Qt-free command tests: every message box is recorded and answered
// from a queue (OK, or No for a question, once the queue is empty). Installed for its life.

#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/system/Dialogs.h"

struct ShownMessage {
  std::string Text;
  std::string Caption;
  MessageIcon Icon;
  MessageButtons Buttons;
  bool operator==(const ShownMessage&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ShownMessage& m) {
  return out << '"' << m.Text << "\" titled \"" << m.Caption << '"';
}

class ScriptedMessages final : public DialogServices {
 public:
  ScriptedMessages() : previous_(SetDialogs(this)) {}
  ~ScriptedMessages() override { SetDialogs(previous_); }
  ScriptedMessages(const ScriptedMessages&) = delete;
  ScriptedMessages& operator=(const ScriptedMessages&) = delete;

  MessageAnswer ShowMessage(const MessageRequest& request) override {
    Shown.push_back({request.Text, request.Caption, request.Icon, request.Buttons});
    if (!Answers.empty()) {
      const MessageAnswer answer = Answers.front();
      Answers.pop_front();
      return answer;
    }
    return request.Buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::No;
  }
  std::optional<FileDialogResult> ChooseFile(const FileDialogRequest&) override {
    ++FileDialogs;
    return std::nullopt;
  }

  /// Whether exactly one box was shown, the unexpected-exception report.
  bool OnlyUnexpectedReport() const {
    return Shown.size() == 1 && Shown[0].Caption == "Unexpected Exception" &&
           Shown[0].Text.rfind("An unexpected exception was caught.\n", 0) == 0;
  }

  std::vector<ShownMessage> Shown;
  std::deque<MessageAnswer> Answers;
  int FileDialogs = 0;

 private:
  DialogServices* previous_;
};
