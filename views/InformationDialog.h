#pragma once
// The information dialog: the open image's file, geometry and modified state, and the
// machine's memory.

#include <QDialog>

#include <memory>

#include "document/Document.h"
#include "platform/system/MemoryStatus.h"

struct InformationTexts;
namespace Ui {
class InformationDialog;
}

class TInformationDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TInformationDialog(QWidget* owner = nullptr);
  ~TInformationDialog() override;

  /// Fills every value control.
  void SetTexts(const InformationTexts& texts);

 private:
  std::unique_ptr<Ui::InformationDialog> ui_;
};

/// Shows the information dialog modally for `document` ("n/a" for the image figures without an
/// image) and `memory`.
void ShowInformationDialog(QWidget* owner, const Document& document, const MemoryStatus& memory);
