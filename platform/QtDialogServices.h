#pragma once
// The real dialog services: QMessageBox, QFileDialog and the choice dialog over the active window.

#include "platform/system/Dialogs.h"

class QtDialogServices final : public DialogServices {
 public:
  MessageAnswer ShowMessage(const MessageRequest& request) override;
  std::optional<FileDialogResult> ChooseFile(const FileDialogRequest& request) override;
  std::optional<int> ChooseOption(const ChoiceRequest& request) override;
};
