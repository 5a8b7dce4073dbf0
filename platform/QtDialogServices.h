#pragma once
// The real dialog services: QMessageBox and QFileDialog over the active window.

#include "platform/system/Dialogs.h"

class QtDialogServices final : public DialogServices {
 public:
  MessageAnswer ShowMessage(const MessageRequest& request) override;
  std::optional<FileDialogResult> ChooseFile(const FileDialogRequest& request) override;
};
