#include "views/TIFFFileOptionsDialog.h"

#include <QFocusEvent>

#include "shell/core/NumericEntry.h"
#include "ui_TIFFFileOptionsDialog.h"
#include "platform/NumericEdit.h"
#include "views/core/ControlText.h"
#include "views/core/TIFFOptionsEditing.h"

namespace {

QString ForControl(const std::string& text) { return QString::fromStdString(RecordTextToControl(text)); }
std::string ForRecord(const QPlainTextEdit& memo) { return ControlTextToRecord(memo.toPlainText().toStdString()); }

}  // namespace

TTIFFFileOptionsDialog::TTIFFFileOptionsDialog(QWidget* owner)
    : QDialog(owner), ui_(std::make_unique<Ui::TIFFFileOptionsDialog>()) {
  ui_->setupUi(this);
  // `clicked` comes from the user only, so filling the boxes in Load changes nothing.
  connect(ui_->SixteenBitsPerChannel_CheckBox, &QCheckBox::clicked, this, [this](bool on) {
    if (Record_) Record_->SixteenBitsPerChannel = on;
  });
  connect(ui_->LZWCompression_CheckBox, &QCheckBox::clicked, this, [this](bool on) {
    if (Record_) Record_->LZWCompression = on;
  });
  connect(ui_->PlanarOrganization_CheckBox, &QCheckBox::clicked, this, [this](bool on) {
    if (Record_) Record_->PlanarOrganization = on;
  });
  // A toggle of this box also changes the unit label and both resolution edits, so it has a
  // handler of its own.
  connect(ui_->MetricResolution_CheckBox, &QCheckBox::clicked, this,
          &TTIFFFileOptionsDialog::MetricResolution_CheckBoxClick);
  connect(ui_->Ok_Button, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->Cancel_Button, &QPushButton::clicked, this, &QDialog::reject);
  // The filter lets the dialog see these two edits lose focus without subclassing QLineEdit.
  ui_->XResolution_Edit->installEventFilter(this);
  ui_->YResolution_Edit->installEventFilter(this);
}

TTIFFFileOptionsDialog::~TTIFFFileOptionsDialog() = default;

void TTIFFFileOptionsDialog::Load(Image::TIFFOptions& record) {
  // The pointer must be set before ShowResolutions runs below, and the copy must be taken before
  // the user can edit anything.
  Record_ = &record;
  Saved_ = record;
  ui_->SixteenBitsPerChannel_CheckBox->setChecked(record.SixteenBitsPerChannel);
  ui_->LZWCompression_CheckBox->setChecked(record.LZWCompression);
  ui_->PlanarOrganization_CheckBox->setChecked(record.PlanarOrganization);
  ui_->MetricResolution_CheckBox->setChecked(record.MetricResolution);
  ShowResolutions();
  ui_->ImageDescription_Memo->setPlainText(ForControl(record.ImageDescription));
  ui_->ImageCopyright_Memo->setPlainText(ForControl(record.ImageCopyright));
  ui_->SoftwareDescription_Memo->setPlainText(ForControl(record.SoftwareDescription));
}

// Reads Record_ without a null check, so callers make sure it is set: Load assigns it first and
// the click handler returns early.
void TTIFFFileOptionsDialog::ShowResolutions() {
  ui_->ResolutionUnits_Label->setText(QString::fromStdString(ResolutionUnitsText(Record_->MetricResolution)));
  SetFloatText(*ui_->XResolution_Edit, Record_->XResolution, 3);
  SetFloatText(*ui_->YResolution_Edit, Record_->YResolution, 3);
}

void TTIFFFileOptionsDialog::MetricResolution_CheckBoxClick() {
  if (!Record_) return;
  ToggleMetricResolution(*Record_);
  // Qt has already flipped the box by the time of the click; setting it again from the record
  // makes the record decide. setChecked does not emit clicked, so this cannot recurse.
  ui_->MetricResolution_CheckBox->setChecked(Record_->MetricResolution);
  ShowResolutions();
}

void TTIFFFileOptionsDialog::ResolutionEditExit(QLineEdit& edit, float& field, bool later) {
  // The text still showing the value in force stores nothing, so passing through an edit
  // does not cut a converted resolution to its 3 displayed decimals.
  if (edit.text().toStdString() != FloatText(field, 3)) {
    if (later) {
      const FloatEntry entry = ReadFloatEntry(edit, 0.0f, 10000.0f);
      if (!entry.HasValue()) {
        Refused_.Post(entry.Message, [&edit, &field] { SetFloatText(edit, field, 3); });
        return;
      }
      field = entry.Value;
    } else {
      Exiting_ = true;
      const float value = ParseFloatEntry(edit, 0.0f, 10000.0f);
      Exiting_ = false;
      if (value != NoValue) field = value;
    }
  }
  SetFloatText(edit, field, 3);
}

bool TTIFFFileOptionsDialog::eventFilter(QObject* watched, QEvent* event) {
  // Focus moving to another control of the dialog is leaving the edit; the dialog losing
  // activation (to a report box among others) is not. The focus moves inside another
  // control's event (a click on it, Tab): a report waits for that event to return.
  if (event->type() == QEvent::FocusOut && Record_ && !Exiting_ && !Refused_.Pending()) {
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      if (watched == ui_->XResolution_Edit)
        ResolutionEditExit(*ui_->XResolution_Edit, Record_->XResolution, true);
      if (watched == ui_->YResolution_Edit)
        ResolutionEditExit(*ui_->YResolution_Edit, Record_->YResolution, true);
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TTIFFFileOptionsDialog::done(int result) {
  // A report still waiting comes before OK takes the edits; Cancel drops it with them.
  if (result == QDialog::Accepted) Refused_.ShowNow();
  else Refused_.Drop();
  if (Record_) {
    if (result == QDialog::Accepted) {
      // OK pressed with Enter leaves no edit: take what the resolution edits show.
      ResolutionEditExit(*ui_->XResolution_Edit, Record_->XResolution);
      ResolutionEditExit(*ui_->YResolution_Edit, Record_->YResolution);
      Record_->ImageDescription = ForRecord(*ui_->ImageDescription_Memo);
      Record_->ImageCopyright = ForRecord(*ui_->ImageCopyright_Memo);
      Record_->SoftwareDescription = ForRecord(*ui_->SoftwareDescription_Memo);
    } else {
      *Record_ = Saved_;
    }
  }
  QDialog::done(result);
}

bool ShowTIFFFileOptionsDialog(QWidget* owner, Image::TIFFOptions& options) {
  TTIFFFileOptionsDialog dialog(owner);
  dialog.Load(options);
  // exec blocks until the dialog closes, so the reference held by the dialog stays valid
  // throughout.
  return dialog.exec() == QDialog::Accepted;
}
