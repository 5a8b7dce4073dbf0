// The main window's Auto command and the settings kept beside the parameters: the strength of
// Auto and the border mode. Both live in the application's settings, never in a parameters
// file, whose format stays as it is.

#include <QCheckBox>
#include <QLineEdit>
#include <QSettings>

#include "document/AutoCommand.h"
#include "platform/NumericEdit.h"
#include "shell/MainForm.h"
#include "ui_MainForm.h"

namespace {

// Two keys, one per box, so that settings written before the missing-samples box keep their
// meaning; at most one of them is true.
constexpr const char* MirrorBordersKey = "Processing/MirrorBorders";
constexpr const char* MissingBordersKey = "Processing/MissingBorders";
constexpr const char* AutoStrengthKey = "Processing/AutoStrength";
constexpr int StrengthDecimals = 2;

}  // namespace

void TMainForm::LoadProcessingSettings() {
  const QSettings settings;
  bool ok = false;
  const double stored = settings.value(AutoStrengthKey).toDouble(&ok);
  // A hand-edited or foreign value gives the default rather than an unusable strength.
  const bool usable = ok && stored >= AutoStrength::Low && stored <= AutoStrength::High;
  Lock lock(updateLock_);
  autoStrength_ = usable ? static_cast<float>(stored) : AutoStrength::Default;
  SetFloatText(*ui_->AutoStrength_Edit, autoStrength_, StrengthDecimals);
  const bool mirror = settings.value(MirrorBordersKey, false).toBool();
  const bool missing = !mirror && settings.value(MissingBordersKey, false).toBool();
  document_.Border = mirror ? BorderMode::Mirror : missing ? BorderMode::Missing : BorderMode::Zero;
  ui_->MirrorBorders_CheckBox->setChecked(mirror);
  ui_->MissingBorders_CheckBox->setChecked(missing);
}

void TMainForm::SetBorderMode(BorderMode mode) {
  Lock lock(updateLock_);
  document_.Border = mode;
  const bool mirror = mode == BorderMode::Mirror, missing = mode == BorderMode::Missing;
  if (ui_->MirrorBorders_CheckBox->isChecked() != mirror) ui_->MirrorBorders_CheckBox->setChecked(mirror);
  if (ui_->MissingBorders_CheckBox->isChecked() != missing)
    ui_->MissingBorders_CheckBox->setChecked(missing);
  QSettings settings;
  settings.setValue(MirrorBordersKey, mirror);
  settings.setValue(MissingBordersKey, missing);
  // Only the filter reads beyond the edges: the masks stay as they are.
  MarkPreviewStale(ParameterPage::Filter);
}

void TMainForm::SetMirrorBorders(bool on) { SetBorderMode(on ? BorderMode::Mirror : BorderMode::Zero); }

void TMainForm::SetAutoStrength(float strength) {
  autoStrength_ = strength;
  SetFloatText(*ui_->AutoStrength_Edit, strength, StrengthDecimals);
  QSettings().setValue(AutoStrengthKey, static_cast<double>(strength));
}

void TMainForm::MirrorBorders_CheckBoxClick() {
  if (updateLock_ == 0) SetMirrorBorders(ui_->MirrorBorders_CheckBox->isChecked());
}

void TMainForm::MissingBorders_CheckBoxClick() {
  if (updateLock_ == 0)
    SetBorderMode(ui_->MissingBorders_CheckBox->isChecked() ? BorderMode::Missing : BorderMode::Zero);
}

bool TMainForm::CommitAutoStrength() {
  // As with the parameter edits: nothing is committed while a refused entry waits for its
  // message or shows it, whose box takes the focus from the edit.
  if (refusedEntry_.Pending()) return false;
  // Untouched text is the stored value, rounded for display: nothing to commit.
  if (!ui_->AutoStrength_Edit->isModified()) return true;
  const FloatEntry entry =
      ReadFloatEntry(*ui_->AutoStrength_Edit, AutoStrength::Low, AutoStrength::High);
  if (!entry.HasValue()) {
    refusedEntry_.Post(entry.Message, [this] {
      SetFloatText(*ui_->AutoStrength_Edit, autoStrength_, StrengthDecimals);
    });
    return false;
  }
  if (entry.Value != autoStrength_) SetAutoStrength(entry.Value);
  else SetFloatText(*ui_->AutoStrength_Edit, autoStrength_, StrengthDecimals);
  return true;
}

void TMainForm::AutoStrength_EditExit() { CommitAutoStrength(); }

void TMainForm::TransformationAuto_MenuItemClick() {
  // A strength typed just before F6 counts; a rejected one stops the command.
  if (!CommitAutoStrength()) return;
  const std::optional<AutoChoice> chosen = ChooseAutoParameters(document_, *this, autoStrength_);
  if (!chosen) return;
  ApplyLoadedParameters(*this, document_.Parameters, chosen->Parameters);
  SetBorderMode(chosen->Border);
}
