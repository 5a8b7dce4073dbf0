// The main window's construction, life cycle and window events.

#include "shell/MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSlider>
#include <QThread>
#include <QTimer>

#include <optional>

#include "document/InterruptedSaves.h"
#include "document/OutputFile.h"
#include "platform/Application.h"
#include "platform/system/Dialogs.h"
#include "platform/system/FileAttributes.h"
#include "platform/system/ProcessSignals.h"
#include "shell/core/Version.h"
#include "ui_MainForm.h"
#include "views/HistogramWindow.h"
#include "views/ImageView.h"
#include "views/PreviewWindow.h"

namespace {
constexpr const char* DefaultParametersFile = "default.ZELOR-p";

// The temporary file of a save in progress: a program ended by a second termination signal
// leaves no ".zelor-XXXXXX" beside the target.
void RemoveOnEmergency(const char* path) {
  static std::optional<EmergencyRemoval> removal;
  removal.reset();
  if (path != nullptr) removal.emplace(path);
}
}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent), ui_(std::make_unique<Ui::MainForm>()) {
  ui_->setupUi(this);
  // A fixed frame with a minimise box and no maximise box around the 417 x 305 client area.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(sizeHint());

  for (int i = 0; i < NumericParameterCount; ++i) {
    const QString name = QString::fromUtf8(
        InfoOf(static_cast<NumericParameter>(i)).Name.data(),
        static_cast<qsizetype>(InfoOf(static_cast<NumericParameter>(i)).Name.size()));
    NumericControls& c = controls_[i];
    c.Label = findChild<QLabel*>(name + "_Label");
    c.Edit = findChild<QLineEdit*>(name + "_Edit");
    c.TrackBar = findChild<QSlider*>(name + "_TrackBar");
    Q_ASSERT(c.Label && c.Edit && c.TrackBar);
    const auto parameter = static_cast<NumericParameter>(i);
    connect(c.Edit, &QLineEdit::editingFinished, this,
            [this, parameter] { CommitEdit(parameter); });
    connect(c.TrackBar, &QSlider::valueChanged, this,
            [this, parameter] { TrackBarChanged(parameter); });
  }
  for (int i = 0; i < CommandCount; ++i) {
    const std::string_view name = CommandObjectName(static_cast<Command>(i));
    const QString objectName = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    if (auto* action = findChild<QAction*>(objectName)) {
      commandActions_[i] = action;
    } else if (auto* menu = findChild<QMenu*>(objectName)) {
      commandActions_[i] = menu->menuAction();
    }
  }

  // The menu commands, each to its handler.
  const std::pair<QAction*, void (TMainForm::*)()> handlers[] = {
      {ui_->FileOpen_MenuItem, &TMainForm::FileOpen_MenuItemClick},
      {ui_->FileRevert_MenuItem, &TMainForm::FileRevert_MenuItemClick},
      {ui_->FileSave_MenuItem, &TMainForm::FileSave_MenuItemClick},
      {ui_->FileSaveAs_MenuItem, &TMainForm::FileSaveAs_MenuItemClick},
      {ui_->FileInformation_MenuItem, &TMainForm::FileInformation_MenuItemClick},
      {ui_->FileIPTCPhotoInfo_MenuItem, &TMainForm::FileIPTCPhotoInfo_MenuItemClick},
      {ui_->FileTIFFSpecific_MenuItem, &TMainForm::FileTIFFSpecific_MenuItemClick},
      {ui_->FileClose_MenuItem, &TMainForm::FileClose_MenuItemClick},
      {ui_->FileExit_MenuItem, &TMainForm::FileExit_MenuItemClick},
      {ui_->TransformationUndo_MenuItem, &TMainForm::TransformationUndo_MenuItemClick},
      {ui_->TransformationRedo_MenuItem, &TMainForm::TransformationRedo_MenuItemClick},
      {ui_->TransformationPreview_MenuItem, &TMainForm::TransformationPreview_MenuItemClick},
      {ui_->TransformationPreviewMask_MenuItem,
       &TMainForm::TransformationPreviewMask_MenuItemClick},
      {ui_->TransformationApply_MenuItem, &TMainForm::TransformationApply_MenuItemClick},
      {ui_->TransformationSaveParameters_MenuItem,
       &TMainForm::TransformationSaveParameters_MenuItemClick},
      {ui_->TransformationLoadParameters_MenuItem,
       &TMainForm::TransformationLoadParameters_MenuItemClick},
      {ui_->TransformationRestoreDefaultParametersAll_MenuItem,
       &TMainForm::TransformationRestoreDefaultParametersAll_MenuItemClick},
      {ui_->TransformationRestoreDefaultParametersCurrentPage_MenuItem,
       &TMainForm::TransformationRestoreDefaultParametersCurrentPage_MenuItemClick},
      {ui_->TransformationAuto_MenuItem, &TMainForm::TransformationAuto_MenuItemClick},
      {ui_->ViewMainWindow_MenuItem, &TMainForm::ViewMainWindow_MenuItemClick},
      {ui_->ViewPreviewWindow_MenuItem, &TMainForm::ViewPreviewWindow_MenuItemClick},
      {ui_->ViewHistogramWindow_MenuItem, &TMainForm::ViewHistogramWindow_MenuItemClick},
      {ui_->ViewImageWindow_MenuItem, &TMainForm::ViewImageWindow_MenuItemClick},
      {ui_->ViewArrangeAuxiliaryWindows_MenuItem,
       &TMainForm::ViewArrangeAuxiliaryWindows_MenuItemClick},
      {ui_->ViewFilterParameters_MenuItem, &TMainForm::ViewFilterParameters_MenuItemClick},
      {ui_->ViewEdgesProtectionParameters_MenuItem,
       &TMainForm::ViewEdgesProtectionParameters_MenuItemClick},
      {ui_->ViewMasksParameters_MenuItem, &TMainForm::ViewMasksParameters_MenuItemClick},
      {ui_->ViewImageStatistics_MenuItem, &TMainForm::ViewImageStatistics_MenuItemClick},
      {ui_->ViewPreviewStatistics_MenuItem, &TMainForm::ViewPreviewStatistics_MenuItemClick},
      {ui_->HelpIndex_MenuItem, &TMainForm::HelpIndex_MenuItemClick},
      {ui_->HelpAbout_MenuItem, &TMainForm::HelpAbout_MenuItemClick},
  };
  // A command waits for what was typed into the focused edit; a refused entry stops it.
  for (const auto& [action, handler] : handlers)
    connect(action, &QAction::triggered, this, [this, handler = handler] {
      if (EntriesAccepted()) (this->*handler)();
    });
  connect(ui_->ApplyAbort_Button, &QPushButton::clicked, this, &TMainForm::ApplyAbort_ButtonClick);
  connect(ui_->Reset_Button, &QPushButton::clicked, this, [this] {
    if (EntriesAccepted()) Reset_ButtonClick();
  });
  connect(ui_->StayOnTop_CheckBox, &QCheckBox::clicked, this, &TMainForm::StayOnTop_CheckBoxClick);
  SetUpOpeningFiles();
  SetUpDisplayStretch();
  connect(ui_->Auto_Button, &QPushButton::clicked, this,
          &TMainForm::TransformationAuto_MenuItemClick);
  connect(ui_->MirrorBorders_CheckBox, &QCheckBox::clicked, this,
          &TMainForm::MirrorBorders_CheckBoxClick);
  connect(ui_->MissingBorders_CheckBox, &QCheckBox::clicked, this,
          &TMainForm::MissingBorders_CheckBoxClick);
  connect(ui_->AutoStrength_Edit, &QLineEdit::editingFinished, this,
          &TMainForm::AutoStrength_EditExit);
  // User-only events: activated and clicked do not fire when the setters change the controls.
  connect(ui_->Iterations_ComboBox, &QComboBox::activated, this, [this](int index) {
    if (updateLock_ == 0) SetIterations(index + 1);
  });
  connect(ui_->EnableEdgesProtectionDark_CheckBox, &QCheckBox::clicked, this, [this](bool on) {
    if (updateLock_ == 0) SetEnableEdgesProtectionDark(on);
  });
  connect(ui_->EnableEdgesProtectionBright_CheckBox, &QCheckBox::clicked, this, [this](bool on) {
    if (updateLock_ == 0) SetEnableEdgesProtectionBright(on);
  });
  connect(ui_->EnableImageMasks_CheckBox, &QCheckBox::clicked, this, [this](bool on) {
    if (updateLock_ == 0) SetEnableImageMasks(on);
  });

  // The status line: the label lies transparent on the paint box, which keeps the bar.
  ui_->Status_PaintBox->setAttribute(Qt::WA_OpaquePaintEvent);
  ui_->Status_PaintBox->SetBackground(ui_->Status_Label->palette().color(QPalette::Window));
  ui_->Status_PaintBox->Clear(ui_->Status_Label->palette().color(QPalette::Window));
  ui_->Status_Label->setAttribute(Qt::WA_TransparentForMouseEvents);

  // The main window sees keys before its controls (Ctrl for "Reset page", Escape for abort).
  qApp->installEventFilter(this);
  SetTemporaryFileHook(RemoveOnEmergency);

  // Parameters as built in, no image.
  document_.Parameters = document_.DefaultParameters;
  ResetImageState();
  FormCreate();
  LoadProcessingSettings();
}

TMainForm::~TMainForm() {
  qApp->removeEventFilter(this);
  SetTemporaryFileHook(nullptr);
  RemoveOnEmergency(nullptr);
  // The controls die after this object: a focused edit losing its focus then must not reach
  // the handlers of a window that is half destroyed.
  for (const NumericControls& c : controls_) {
    c.Edit->disconnect(this);
    c.TrackBar->disconnect(this);
  }
  ui_->AutoStrength_Edit->disconnect(this);
  // FormDestroy: scratch files go, nothing else is written.
  if (!keepScratchFiles_) document_.Scratch.DeleteAll();
}

void TMainForm::FormCreate() {
  Lock lock(updateLock_);
  RebuildKernel();
  for (int i = 0; i < NumericParameterCount; ++i) ShowNumeric(static_cast<NumericParameter>(i));
  ui_->Iterations_ComboBox->setCurrentIndex(document_.Parameters.Iterations - 1);
  ShowKernelSize();
  UpdateControlStates();

  if (FileExists(DefaultParametersFile)) {
    LoadParameters(DefaultParametersFile, true);
    // Whether the load worked or not: the built-in defaults stay when it failed.
    document_.DefaultParameters = document_.Parameters;
  } else {
    SaveParameters(DefaultParametersFile);
  }

  // Scratch files of a running instance are held under its lock and never seen here: this
  // instance takes a slot of its own. What exists in the slot it took is a crashed run's.
  document_.Scratch.Claim();
  if (!document_.Scratch.Usable()) {
    // The files here may be a running instance's undo state: none of them is touched, by
    // this question or later, and this instance goes without undo. Said once, now.
    ShowMessage("Undo and Redo are unavailable: this instance can take no lock on swap files in "
                "the current folder\n" +
                    CurrentDirectory() + "\n(" + document_.Scratch.UnusableReason() +
                    ").\nThe swap files there may belong to another running instance of this "
                    "program, so this one keeps none and leaves them alone. Apply works, but "
                    "cannot be undone.",
                ApplicationTitle(), MessageIcon::Warning, MessageButtons::Ok);
    return;
  }
  // A save cut short by the end of an earlier run: its unfinished file goes, a backup of the
  // previous version stays, and the user is told where.
  const std::string interrupted = InterruptedSavesReport(CleanInterruptedSaves(document_.Scratch));
  if (!interrupted.empty())
    ShowMessage(interrupted, ApplicationTitle(), MessageIcon::Warning, MessageButtons::Ok);
  if (document_.Scratch.AnyExists()) {
    const bool proceed = AskYesNo(
        "There are temporary and/or swap files generated by a previous instance of this program.\n"
        "To continue execution these files must be deleted. Proceed?");
    if (proceed) {
      document_.Scratch.DeleteAll();
    } else {
      // They may hold the only copy of an image: keep them, and end without touching them.
      keepScratchFiles_ = true;
      document_.Scratch.Release();
      RequestTermination();
    }
  }
}

void TMainForm::AttachViews(TPreviewWindow* preview, THistogramWindow* histogram,
                            TImageView* imageView) {
  preview_ = preview;
  histogram_ = histogram;
  imageView_ = imageView;
  AttachOpeningAndStretch();
}

void TMainForm::RequestTermination() {
  terminationRequested_ = true;
  // Ends a running message loop without the windows' close queries; before the loop runs the
  // program entry sees the flag. Without a running loop exit() would end the next one at its
  // start (a message box would close before it shows), so it is only called inside one.
  if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
}

void TMainForm::ResetImageState() {
  document_.ResetImageState();
  UpdateCaption();
}

void TMainForm::UpdateCaption() {
  QString caption = QString::fromStdString(ApplicationTitle());
  if (document_.HasImage()) {
    const std::string& path = document_.ImagePath;
    caption += " - " + QString::fromStdString(path.substr(path.find_last_of('/') + 1));
  }
  setWindowTitle(caption);
}

bool TMainForm::AskYesNo(const std::string& text) {
  return ShowMessage(text, ApplicationTitle(), MessageIcon::Warning, MessageButtons::YesNo) ==
         MessageAnswer::Yes;
}

bool TMainForm::ConfirmDiscardChanges() {
  if (!document_.Modified()) return true;
  return AskYesNo("The image has been modified and is unsaved. Ok to lose changes?");
}

void TMainForm::CloseImage() {
  document_.OpenImage.reset();
  document_.OpenFloats.reset();
  document_.Kernel.Clear();
  document_.Levels.Clear();
  document_.StatisticsCache.clear();
  document_.PhotoInfo.Clear();
  document_.TIFFOptions = Image::TIFFOptions();
  ResetImageState();
  UpdateControlStates();
  if (preview_) {
    preview_->ResetPreview();
    preview_->hide();
  }
  if (histogram_) {
    histogram_->ResetHistogram();
    histogram_->hide();
  }
  if (imageView_) {
    imageView_->SetImage(nullptr);
    imageView_->hide();
  }
  RefreshParameterControls();
  // The undo history ends here.
  document_.Scratch.DeleteAll();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // FormCloseQuery
  if (document_.Modified() &&
      !AskYesNo("The image has been modified and is unsaved. Exit anyway?")) {
    event->ignore();
    return;
  }
  event->accept();
}

void TMainForm::TerminationSignalReceived() {
  terminationSignal_ = true;
  // An abortable operation sees the flag at its next progress report (ReportProgress); a
  // busy section queues the close request when it ends (EndBusy).
  if (updateLock_ == 0) QueueSignalCloseRequest();
}

void TMainForm::QueueSignalCloseRequest() {
  if (!terminationSignal_ || closeRequestQueued_) return;
  closeRequestQueued_ = true;
  // From the event loop, not from inside the busy section or the handler that noticed it.
  QTimer::singleShot(0, this, &TMainForm::RunSignalCloseRequest);
}

void TMainForm::RunSignalCloseRequest() {
  closeRequestQueued_ = false;
  if (!terminationSignal_ || terminationRequested_) return;
  if (updateLock_ != 0 || QApplication::activeModalWidget() != nullptr) {
    // A command runs (its EndBusy queues the request again), or a dialog of the user's is up
    // (a file dialog, the About box), which the close box would wait for too. Looked at again
    // shortly.
    closeRequestQueued_ = true;
    QTimer::singleShot(200, this, &TMainForm::RunSignalCloseRequest);
    return;
  }
  // The close box's path: "Exit anyway?" when the image is modified. While that question is
  // open a second signal ends the program from its handler (see ProcessSignals.h).
  const bool closed = close();
  terminationSignal_ = false;
  if (closed) {
    RequestTermination();
  } else {
    // The user works on: a later signal is a first one again.
    ForgetTerminationSignals();
  }
}

bool TMainForm::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::WindowActivate: FormActivate(); break;
    case QEvent::WindowDeactivate: FormDeactivate(); break;
    default: break;
  }
  return QMainWindow::event(event);
}

void TMainForm::FormActivate() {
  // Ctrl may have been released while another window was active.
  FormKeyUp(Qt::Key_Control);
}

void TMainForm::FormDeactivate() {
  // A value typed just before the user moves to another window (to press Preview there) counts.
  if (pendingEdit_ != nullptr) {
    for (int i = 0; i < NumericParameterCount; ++i)
      if (controls_[i].Edit == pendingEdit_) CommitEdit(static_cast<NumericParameter>(i));
  }
  // A refused entry's message waits for this event to return, not for the events let
  // through here.
  if (!refusedEntry_.Pending()) ProcessPendingEvents();
}

void TMainForm::FormKeyDown(int key) {
  if (key == Qt::Key_Control) {
    reducedResetMode_ = true;
    ui_->Reset_Button->setText("Reset page");
  } else if (key == Qt::Key_Escape) {
    abortRequested_ = true;
  }
}

void TMainForm::FormKeyUp(int key) {
  if (key == Qt::Key_Control) {
    reducedResetMode_ = false;
    ui_->Reset_Button->setText("Reset");
  }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // A box or dialog that a busy section opens before it has drawn its windows (an error
  // message, the TIFF options of a save): the windows behind it must draw themselves again.
  if (type == QEvent::Show && !busyDrawn_) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget != nullptr && widget->isWindow() && widget->isModal()) DrawBusyState();
  }
  if (type == QEvent::ShortcutOverride &&
      MenuShortcutWins(watched, *static_cast<QKeyEvent*>(event)))
    return true;  // not accepted: the key goes to the menu item, not to the edit
  if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
    // Key preview: keys for this window, not while a modal box is up (Escape must close it).
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget != nullptr && widget->window() == this &&
        QApplication::activeModalWidget() == nullptr) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (type == QEvent::KeyPress) FormKeyDown(key);
      else FormKeyUp(key);
    }
    return false;
  }
  if (type == QEvent::FocusIn) {
    for (const NumericControls& c : controls_) {
      if (watched == c.Edit) {
        pendingEdit_ = c.Edit;  // EditEnter
      } else if (watched == c.TrackBar) {
        // A track bar never keeps the focus: typing goes to its edit, and the edit that had
        // the focus commits its value. Dragging goes on regardless.
        c.Edit->setFocus(Qt::OtherFocusReason);
      }
    }
  }
  return false;
}

bool TMainForm::MenuShortcutWins(QObject* watched, const QKeyEvent& key) const {
  // An edit of this window claims Ctrl+Z and Ctrl+Y (and more) for itself; the menu's
  // commands come first, so Undo and Redo work wherever the focus is. Ctrl+X stays the edits'
  // Cut: a numeric edit is no reason to end the program.
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || widget->window() != this) return false;
  const QKeySequence pressed(key.keyCombination());
  if (pressed == QKeySequence(Qt::CTRL | Qt::Key_X)) return false;
  for (QAction* action : commandActions_)
    if (action != nullptr && action->isEnabled() && action->shortcut() == pressed) return true;
  return false;
}

void TMainForm::RunImagePreview() {
  if (EntriesAccepted()) TransformationPreview_MenuItemClick();
}
void TMainForm::RunMaskPreview() {
  if (EntriesAccepted()) TransformationPreviewMask_MenuItemClick();
}
