#pragma once
// The modal dialog behind DialogServices::ChooseOption: a caption, a list of options in a
// combo box, OK and Cancel.

#include <QDialog>

#include "platform/system/Dialogs.h"

class QComboBox;
class QLabel;
class QPushButton;

class TChoiceDialog : public QDialog {
  Q_OBJECT
 public:
  /// The dialog for `request`, its proposed option selected (the first when out of range).
  explicit TChoiceDialog(const ChoiceRequest& request, QWidget* owner = nullptr);

  /// The index of the option selected.
  int Chosen() const;

 private:
  QLabel* caption_;
  QComboBox* options_;
  QPushButton* ok_;
  QPushButton* cancel_;
};
