#pragma once
// The header cards of a FITS file, read-only in a monospace memo, from the information dialog.

#include <QDialog>

#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TFITSHeaderDialog : public QDialog {
  Q_OBJECT
 public:
  /// The dialog showing `cards` (one card a line).
  explicit TFITSHeaderDialog(const std::string& cards, QWidget* owner = nullptr);

 private:
  QLabel* caption_;
  QPlainTextEdit* memo_;
  QPushButton* ok_;
};
