#pragma once
// The information dialog: the open image's file, geometry and modified state, how the
// samples of a FITS or float file were mapped (with that file's FITS header behind a button),
// the noise of each channel, and the machine's memory.

#include <QDialog>

#include <memory>
#include <string>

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

  /// Fills every value control; the Header button is enabled only with header cards.
  void SetTexts(const InformationTexts& texts);

 private:
  /// The header cards, modally.
  void ShowHeader();

  std::unique_ptr<Ui::InformationDialog> ui_;
  std::string headerCards_;
};

/// Shows the information dialog modally for `document` ("n/a" for the image figures without an
/// image) and `memory`, with the noise of the document image estimated first.
void ShowInformationDialog(QWidget* owner, Document& document, const MemoryStatus& memory);
