// View > Display stretch: the two modes of the image view and the preview window, checked in
// step with the view's pop-up menu and the preview window's combo box. Display only.

#include <QActionGroup>

#include "shell/MainForm.h"
#include "ui_MainForm.h"
#include "views/ImageView.h"
#include "views/PreviewWindow.h"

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
}
