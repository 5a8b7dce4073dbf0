// The main window's commands: enabled states, busy state and abort mode, the status line with
// the progress bar, the window commands and the dialogs.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabBar>

#include <algorithm>

#include "document/FileCommands.h"
#include "files/FileTypes.h"
#include "platform/Application.h"
#include "platform/Browser.h"
#include "platform/ExceptionDisplay.h"
#include "platform/FittedText.h"
#include "platform/system/Dialogs.h"
#include "platform/system/HelpDocument.h"
#include "platform/system/MemoryStatus.h"
#include "platform/system/PlatformError.h"
#include "shell/MainForm.h"
#include "shell/core/ProgressColumns.h"
#include "shell/core/Version.h"
#include "ui_MainForm.h"
#include "views/Dialogs.h"
#include "views/HistogramWindow.h"
#include "views/ImageView.h"
#include "views/PreviewWindow.h"

namespace {

// Controls whose children are their own parts, not controls of the form.
bool IsContainer(const QWidget* widget) {
  return !(qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSlider*>(widget) ||
           qobject_cast<const QTabBar*>(widget) || qobject_cast<const QLabel*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QAbstractScrollArea*>(widget));
}

// Disables depth first (the children of a container, then the container) or enables top down
// (each child, then its children). Each widget is switched on its own, so a control that is
// enabled again keeps working inside its enabled parents.
void SetControlsEnabled(QWidget& parent, bool enabled) {
  for (QWidget* child : parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isWindow()) continue;
    if (enabled) child->setEnabled(true);
    if (IsContainer(child)) SetControlsEnabled(*child, enabled);
    if (!enabled) child->setEnabled(false);
  }
}

// Every item of the menu bar, the menus' own items included, so that no shortcut of a busy
// window starts a command.
void SetMenusEnabled(QMenuBar& bar, bool enabled) {
  std::function<void(QAction*)> visit = [&](QAction* action) {
    action->setEnabled(enabled);
    if (QMenu* menu = action->menu())
      for (QAction* item : menu->actions()) visit(item);
  };
  for (QAction* top : bar.actions()) visit(top);
}

// Whether `path` names a FITS file, by the extension that chose its reader (or that a save
// wrote it under).
bool IsFITSFile(const std::string& path) {
  try {
    return ClassifyInputFile(path) == InputFileType::FITS;
  } catch (const UnsupportedInputFileType&) {
    return false;
  }
}

WindowRect RectOf(const QWidget& window) {
  const QRect frame = window.frameGeometry();
  return {frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Enabled states

CommandContext TMainForm::CommandStateContext() const {
  return {document_.HasImage(), document_.ModifiedCount, document_.UndoAvailable,
          document_.RedoAvailable, document_.HasImage() && IsFITSFile(document_.ImagePath)};
}

void TMainForm::UpdateControlStates() {
  for (int i = 0; i < NumericParameterCount; ++i) {
    const bool enabled =
        NumericParameterEnabled(static_cast<NumericParameter>(i), document_.Parameters);
    controls_[i].Label->setEnabled(enabled);
    controls_[i].Edit->setEnabled(enabled);
    controls_[i].TrackBar->setEnabled(enabled);
  }
  const CommandContext context = CommandStateContext();
  for (int i = 0; i < CommandCount; ++i)
    if (commandActions_[i] != nullptr)
      commandActions_[i]->setEnabled(CommandEnabled(static_cast<Command>(i), context));
  ui_->ApplyAbort_Button->setEnabled(CommandEnabled(Command::ApplyAbortButton, context));
  ui_->FileOpenRecent_MenuItem->menuAction()->setEnabled(!ui_->FileOpenRecent_MenuItem->isEmpty());
  ui_->Auto_Button->setEnabled(CommandEnabled(Command::TransformationAuto, context));
}

// ---------------------------------------------------------------------------------------------
// Busy state and abort mode

void TMainForm::BeginBusy() {
  if (updateLock_++ != 0) return;
  setCursor(Qt::WaitCursor);
  SetControlsEnabled(*ui_->ClientArea, false);
  ui_->Status_Label->setEnabled(true);
  ui_->Status_PaintBox->setEnabled(true);
  SetMenusEnabled(*ui_->MainMenu, false);
  for (QWidget* window : {static_cast<QWidget*>(preview_), static_cast<QWidget*>(histogram_),
                          static_cast<QWidget*>(imageView_)}) {
    if (window == nullptr) continue;
    SetControlsEnabled(*window, false);
    window->setEnabled(false);
  }
  // The disabled windows are drawn by the progress reports once the section has lasted
  // BusyPaintDelay, not here: an Open of a few tens of milliseconds spent a fifth of its time
  // drawing every window disabled, then enabled again, a flicker nobody could read. Input
  // is refused all the same (the controls are disabled now); EnterAbortMode lets events
  // through at once, so the Abort button is seen as soon as it counts.
  busySince_ = std::chrono::steady_clock::now();
  // Until then the windows keep what they show: even a layout's event round (the image view
  // fitting itself to the screen) would draw them all disabled.
  for (QWidget* window : BusyWindows()) window->setUpdatesEnabled(false);
  busyDrawn_ = false;
}

std::vector<QWidget*> TMainForm::BusyWindows() {
  std::vector<QWidget*> windows{this};
  for (QWidget* window : {static_cast<QWidget*>(preview_), static_cast<QWidget*>(histogram_),
                          static_cast<QWidget*>(imageView_)})
    if (window != nullptr) windows.push_back(window);
  return windows;
}

// The busy section's windows draw themselves again (disabled while it lasts).
void TMainForm::DrawBusyState() {
  if (busyDrawn_) return;
  busyDrawn_ = true;
  for (QWidget* window : BusyWindows()) window->setUpdatesEnabled(true);
}

void TMainForm::EndBusy() {
  if (--updateLock_ != 0) return;
  DrawBusyState();
  if (preview_) {
    preview_->setEnabled(true);
    SetControlsEnabled(*preview_, true);
    preview_->UpdateChannelControls();
  }
  if (histogram_) {
    histogram_->setEnabled(true);
    SetControlsEnabled(*histogram_, true);
    histogram_->UpdateHistogramControls();
  }
  if (imageView_) {
    imageView_->setEnabled(true);
    SetControlsEnabled(*imageView_, true);
  }
  SetControlsEnabled(*ui_->ClientArea, true);
  SetMenusEnabled(*ui_->MainMenu, true);
  UpdateControlStates();
  unsetCursor();
  ProcessPendingEvents();
  // A termination signal that came while the section ran: its close request comes now.
  QueueSignalCloseRequest();
}

void TMainForm::EnterAbortMode() {
  DrawBusyState();
  abortEnabled_ = true;
  ui_->ApplyAbort_Button->setEnabled(true);
  ui_->ApplyAbort_Button->setText("Abort");
  ProcessPendingEvents();
}

void TMainForm::LeaveAbortMode() {
  abortEnabled_ = false;
  ui_->ApplyAbort_Button->setText("Apply");
  ProcessPendingEvents();
}

void TMainForm::ApplyAbort_ButtonClick() {
  if (abortEnabled_) abortRequested_ = true;
  else if (EntriesAccepted()) TransformationApply_MenuItemClick();
}

// ---------------------------------------------------------------------------------------------
// Status line and progress

void TMainForm::ClearStatusLine() {
  ui_->Status_PaintBox->Clear(ui_->Status_Label->palette().color(QPalette::Window));
  ShowStatusText(QString());
}

void TMainForm::SetStatusText(const std::string& text) {
  ShowStatusText(QString::fromStdString(text));
}

void TMainForm::ShowStatusText(const QString& text) {
  statusText_ = text;
  QLabel& label = *ui_->Status_Label;
  // The line holds two lines of text, broken between words; only a text longer than that is
  // shortened, and the tip over the line shows it whole.
  const QRect area = label.contentsRect();
  const int lines = area.height() / std::max(1, QFontMetrics(label.font()).lineSpacing());
  const FittedText fitted = FitTextToLines(text, label.font(), area.width(), lines);
  label.setText(fitted.Text);
  ui_->Status_PaintBox->setToolTip(fitted.Shortened ? text : QString());
  // A screen reader reads the whole text as the line's name.
  label.setAccessibleName(text.isEmpty() ? QStringLiteral("Status") : text);
}

void TMainForm::KeepWindowsDrawn() {
  DrawBusyState();
  ProcessPendingEvents();
}

std::string TMainForm::StatusText() const { return statusText_.toStdString(); }

int TMainForm::ReportProgress(ProgressMonitor& monitor) {
  CanvasBox& box = *ui_->Status_PaintBox;
  if (monitor.Count == 0) {
    ShowStatusText(QString::fromUtf8(monitor.Message != nullptr ? monitor.Message : ""));
    progressColumns_ = 0;
  } else if (monitor.Count == monitor.Total) {
    ClearStatusLine();
  } else {
    const ColumnSpan span =
        ProgressColumnsToInvert(progressColumns_, monitor.Count, monitor.Total, box.width());
    if (span.Drawn > progressColumns_) {
      // Each column once, so the bar never flickers back.
      // Exclusive-or with the colour that turns the status line's background into the
      // highlight colour: inverting white would turn it nearly black under the black text.
      const QRgb background = ui_->Status_Label->palette().color(QPalette::Window).rgb();
      const QRgb highlight = ui_->Status_Label->palette().color(QPalette::Highlight).rgb();
      if (!span.Empty())
        box.FillRect(span.First, 0, span.Last - span.First, box.height(),
                     QColor::fromRgb((background ^ highlight) & 0x00ffffff), PenMode::Xor);
      progressColumns_ = span.Drawn;
    }
  }
  // Repaints, the Abort button and the Escape key arrive here: at an operation's start and then
  // at most every EventInterval, so that a pass of a few milliseconds (a histogram, say) does
  // not spend more time on hundreds of event rounds than on its samples; in a busy section
  // only once it has lasted BusyPaintDelay or is in abort mode (see BeginBusy).
  const auto now = std::chrono::steady_clock::now();
  const bool drawn = updateLock_ == 0 || abortEnabled_ || now - busySince_ >= BusyPaintDelay;
  if (drawn) DrawBusyState();
  if (drawn && (monitor.Count == 0 || now - lastEventRound_ >= EventInterval)) {
    ProcessPendingEvents();
    lastEventRound_ = std::chrono::steady_clock::now();
  }
  // The operation ignores the answer to its opening report (Count 0): a request waits for the
  // next report, so that a confirmed abort always stops the operation.
  // A termination signal aborts without the question: the session is ending, and the close
  // request that follows asks about unsaved changes.
  if (abortEnabled_ && terminationSignal_ && monitor.Count > 0) {
    ClearStatusLine();
    SetStatusText("Process aborted.");
    return 1;
  }
  if (abortEnabled_ && abortRequested_ && monitor.Count > 0) {
    abortRequested_ = false;
    if (AskYesNo("Abort process?")) {
      ClearStatusLine();
      SetStatusText("Process aborted.");
      return 1;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Windows

void TMainForm::ShowAuxiliaryWindow(QWidget* window) {
  if (!document_.HasImage() || window == nullptr) return;
  window->show();
  window->raise();
  window->activateWindow();
}

void TMainForm::ViewMainWindow_MenuItemClick() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}
void TMainForm::ViewPreviewWindow_MenuItemClick() { ShowAuxiliaryWindow(preview_); }
void TMainForm::ViewHistogramWindow_MenuItemClick() { ShowAuxiliaryWindow(histogram_); }
void TMainForm::ViewImageWindow_MenuItemClick() { ShowAuxiliaryWindow(imageView_); }

void TMainForm::ViewArrangeAuxiliaryWindows_MenuItemClick() {
  if (!document_.HasImage()) return;
  if (imageView_) {
    imageView_->showNormal();
    imageView_->ZoomToScreen();
  }
  if (preview_) preview_->showNormal();
  if (histogram_) histogram_->showNormal();
  ArrangeAuxiliaryWindows();
  activateWindow();
}

void TMainForm::ArrangeAuxiliaryWindows() {
  const QRect frame = frameGeometry();
  if (frame.left() < 0 || frame.top() < 0)
    move(std::max(frame.left(), 0), std::max(frame.top(), 0));
  WindowRect rect = RectOf(*this);
  for (QWidget* window : {static_cast<QWidget*>(preview_), static_cast<QWidget*>(histogram_),
                          static_cast<QWidget*>(imageView_)}) {
    if (window == nullptr) continue;
    PlaceBeside(*window, rect);
    rect = UnionOf(rect, RectOf(*window));
  }
}

void TMainForm::PlaceBeside(QWidget& window, const WindowRect& rect) {
  const QRect screen =
      (this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen())->geometry();
  const QRect frame = window.frameGeometry();
  const WindowPoint at =
      ::PlaceBeside(frame.width(), frame.height(), rect, screen.width(), screen.height());
  window.move(at.X, at.Y);
}

void TMainForm::ViewFilterParameters_MenuItemClick() { ui_->PageControl->setCurrentIndex(0); }
void TMainForm::ViewEdgesProtectionParameters_MenuItemClick() {
  ui_->PageControl->setCurrentIndex(1);
}
void TMainForm::ViewMasksParameters_MenuItemClick() { ui_->PageControl->setCurrentIndex(2); }

void TMainForm::StayOnTop_CheckBoxClick() {
  if (updateLock_ == 0) SetMainStayOnTop(ui_->StayOnTop_CheckBox->isChecked());
}

void TMainForm::SetMainStayOnTop(bool on) {
  if (updateLock_ != 0) return;
  Lock lock(updateLock_);
  {
    const QSignalBlocker blocker(ui_->StayOnTop_CheckBox);
    ui_->StayOnTop_CheckBox->setChecked(on);
  }
  if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) != on) {
    // Changing the flag hides a shown window: put it back where it was.
    const bool visible = isVisible();
    const QPoint position = pos();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible) {
      move(position);
      show();
    }
  }
  if (preview_) preview_->SetStayOnTop(on);  // calls back here, where the lock stops it
}

// ---------------------------------------------------------------------------------------------
// Dialogs and help

void TMainForm::ShowInformation() { ShowInformationDialog(this, document_, ReadMemoryStatus()); }

void TMainForm::FileInformation_MenuItemClick() { ShowInformation(); }

void TMainForm::FileIPTCPhotoInfo_MenuItemClick() {
  if (!CommandEnabled(Command::FileIPTCPhotoInfo, CommandStateContext())) return;
  if (ShowIPTCPhotoInfoDialog(this, document_.PhotoInfo)) {
    ++document_.ModifiedCount;
    UpdateControlStates();
  }
}

void TMainForm::FileTIFFSpecific_MenuItemClick() {
  if (!document_.HasImage()) return;
  if (ShowTIFFFileOptionsDialog(this, document_.TIFFOptions)) {
    ++document_.ModifiedCount;
    UpdateControlStates();
  }
}

void TMainForm::HelpIndex_MenuItemClick() {
  try {
    LaunchBrowser(HelpDocumentPath(), true);
  } catch (const PlatformError& error) {
    ShowPlatformError(error);
  }
}

void TMainForm::HelpAbout_MenuItemClick() { ShowAboutDialog(this); }

void TMainForm::FileClose_MenuItemClick() {
  if (ConfirmDiscardChanges()) CloseImage();
}

void TMainForm::FileExit_MenuItemClick() {
  if (ConfirmDiscardChanges()) RequestTermination();
}

// ---------------------------------------------------------------------------------------------
// The file commands: their logic is the document layer's; the window lends it its views.

void TMainForm::FileOpen_MenuItemClick() { FileOpenCommand(document_, *this); }
void TMainForm::FileRevert_MenuItemClick() {
  // The same file again: the display stays as the user had it.
  const Lock keepStretch(keepStretchOnOpen_);
  FileRevertCommand(document_, *this);
}
void TMainForm::FileSave_MenuItemClick() { FileSaveCommand(document_, *this); }
void TMainForm::FileSaveAs_MenuItemClick() { FileSaveAsCommand(document_, *this); }

void TMainForm::SetCaption(const std::string& caption) {
  setWindowTitle(QString::fromStdString(caption));
}

void TMainForm::ShowOpenedImage() {
  RememberRecentFile(document_.ImagePath);
  const ValueCountsScope counts(document_);  // one pass for the mask levels and the histograms
  KeepThresholdsInRange();
  RefreshParameterControls();
  ShowOpeningStretch();
  if (imageView_) {
    // Shown first: the view fits its window to the image only once its frame is laid out.
    imageView_->show();
    imageView_->SetImage(document_.OpenImage.get());
  }
  FocusMainWindow();
  if (preview_) preview_->ResetPreview();
  if (histogram_) histogram_->ResetHistogram();
  ArrangeAuxiliaryWindows();
  if (preview_) preview_->show();
  if (histogram_) histogram_->show();
}

void TMainForm::FocusMainWindow() { activateWindow(); }

void TMainForm::ShowSavedImage() {
  RememberRecentFile(document_.ImagePath);
  if (imageView_) imageView_->SetImage(document_.OpenImage.get());
}

bool TMainForm::EditTIFFOptions(Image::TIFFOptions& options) {
  return ShowTIFFFileOptionsDialog(this, options);
}
