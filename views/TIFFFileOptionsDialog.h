#pragma once
// The TIFF options dialog: edits the document's TIFF output options in place while it is open;
// OK keeps the changes, Cancel (or closing it any other way) puts every field back.

#include <QDialog>

#include <memory>

#include "document/Document.h"
#include "platform/NumericEdit.h"

class QLineEdit;
namespace Ui {
class TIFFFileOptionsDialog;
}

class TTIFFFileOptionsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TTIFFFileOptionsDialog(QWidget* owner = nullptr);
  ~TTIFFFileOptionsDialog() override;

  /// Binds the dialog to `record` (which must outlive it), keeps a copy of all nine fields and
  /// fills the controls. Filling the controls changes nothing in the record.
  void Load(Image::TIFFOptions& record);

  /// Closing: on OK the three texts go into the record (the flags and resolutions are stored
  /// as they change); otherwise the record gets its nine fields from before Load back.
  void done(int result) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void MetricResolution_CheckBoxClick();
  /// Leaving a resolution edit: a number 0 .. 10000 is stored, anything else is reported; the
  /// edit then shows the value in force with 3 decimals. `later`: the report waits for the
  /// event that left the edit to return (the edit shows the value in force after it).
  void ResolutionEditExit(QLineEdit& edit, float& field, bool later = false);
  void ShowResolutions();

  std::unique_ptr<Ui::TIFFFileOptionsDialog> ui_;
  Image::TIFFOptions* Record_ = nullptr;
  Image::TIFFOptions Saved_;
  bool Exiting_ = false;  // a report box of an exit is up
  RefusedEntryMessage Refused_{*this};
};

/// Shows the TIFF options dialog modally on `options`; true on OK (options edited), false
/// otherwise (options as before).
bool ShowTIFFFileOptionsDialog(QWidget* owner, Image::TIFFOptions& options);
