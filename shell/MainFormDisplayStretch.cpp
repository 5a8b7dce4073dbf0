// View > Display stretch: the two modes of the image view and the preview window, checked in
// step with the view's pop-up menu and the preview window's combo box. Display only.
//
// The user's choice, in any of the three, is kept in the application's settings: it is the
// mode at start-up and the one a TIFF, bitmap or JPEG image opens in. A FITS image or a float
// TIFF (linear data whose sky sits near black) opens in Auto stretch without changing what is
// kept; choosing Linear for it is a choice like any other. Revert keeps the mode in use.

#include <QActionGroup>
#include <QSettings>

#include "shell/MainForm.h"
#include "ui_MainForm.h"
#include "views/ImageView.h"
#include "views/PreviewWindow.h"

namespace {

constexpr const char* DisplayStretchKey = "View/DisplayStretch";
constexpr const char* LinearValue = "Linear";
constexpr const char* AutoStretchValue = "AutoStretch";

bool OpensInAutoStretch(const ImageSource& source) {
  return source.Type == InputFileType::FITS ||
         (source.Type == InputFileType::TIFF && source.Float.SampleFormat == 3);
}

}  // namespace

void TMainForm::SetUpDisplayStretch() {
  auto* group = new QActionGroup(this);
  group->addAction(ui_->ViewDisplayStretchLinear_MenuItem);
  group->addAction(ui_->ViewDisplayStretchAuto_MenuItem);
  connect(ui_->ViewDisplayStretchLinear_MenuItem, &QAction::triggered, this,
          &TMainForm::ViewDisplayStretchLinear_MenuItemClick);
  connect(ui_->ViewDisplayStretchAuto_MenuItem, &QAction::triggered, this,
          &TMainForm::ViewDisplayStretchAuto_MenuItemClick);
}

void TMainForm::ViewDisplayStretchLinear_MenuItemClick() {
  SetDisplayStretch(DisplayStretchMode::Linear);
}

void TMainForm::ViewDisplayStretchAuto_MenuItemClick() {
  SetDisplayStretch(DisplayStretchMode::AutoStretch);
}

void TMainForm::SetDisplayStretch(DisplayStretchMode mode) {
  ShowDisplayStretch(mode);
  // Each window passes the mode on to the other and back here; an unchanged mode stops there.
  if (imageView_) imageView_->SetDisplayStretch(mode);
  if (preview_) preview_->SetDisplayStretch(mode);
}

void TMainForm::ShowDisplayStretch(DisplayStretchMode mode) {
  (mode == DisplayStretchMode::AutoStretch ? ui_->ViewDisplayStretchAuto_MenuItem
                                           : ui_->ViewDisplayStretchLinear_MenuItem)
      ->setChecked(true);
  if (stretchByProgram_ != 0) return;
  const QString value = mode == DisplayStretchMode::AutoStretch ? AutoStretchValue : LinearValue;
  // Writing the settings waits for the disk: an unchanged choice needs none.
  QSettings settings;
  if (settings.value(DisplayStretchKey).toString() != value)
    settings.setValue(DisplayStretchKey, value);
}

DisplayStretchMode TMainForm::StoredDisplayStretch() const {
  // Anything but the one word (a hand-edited file, say) is the default, Linear.
  return QSettings().value(DisplayStretchKey).toString() == AutoStretchValue
             ? DisplayStretchMode::AutoStretch
             : DisplayStretchMode::Linear;
}

void TMainForm::ShowOpeningStretch() {
  if (keepStretchOnOpen_ != 0) return;
  Lock byProgram(stretchByProgram_);
  SetDisplayStretch(OpensInAutoStretch(document_.Source) ? DisplayStretchMode::AutoStretch
                                                         : StoredDisplayStretch());
}

void TMainForm::ShowStoredStretch() {
  Lock byProgram(stretchByProgram_);
  SetDisplayStretch(StoredDisplayStretch());
}
