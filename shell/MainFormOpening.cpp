// Opening files without the open dialog: the file named on the command line, a file dropped
// on any of the program's windows, and File > Open Recent with the last files opened or saved.

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSettings>
#include <QUrl>

#include <filesystem>
#include <system_error>

#include "document/FileCommands.h"
#include "platform/system/Dialogs.h"
#include "shell/FileDropTarget.h"
#include "shell/MainForm.h"
#include "shell/core/Version.h"
#include "ui_MainForm.h"
#include "views/HistogramWindow.h"
#include "views/ImageView.h"
#include "views/PreviewWindow.h"

namespace {

constexpr const char* RecentFilesKey = "RecentFiles";

bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

}  // namespace

void TMainForm::SetUpOpeningFiles() {
  QMenu& menu = *ui_->FileOpenRecent_MenuItem;
  // Captions may shorten a long folder; the tip shows the whole path.
  menu.setToolTipsVisible(true);
  // Read afresh whenever the File menu opens: another instance may have opened files meanwhile.
  connect(ui_->File_Menu, &QMenu::aboutToShow, this, &TMainForm::RebuildRecentFilesMenu);
  RebuildRecentFilesMenu();

  fileDrop_ = new FileDropTarget([this](const std::string& path) { OpenFile(path); },
                                 [this] {
                                   return updateLock_ == 0 && !terminationRequested_ &&
                                          QApplication::activeModalWidget() == nullptr;
                                 },
                                 this);
  fileDrop_->SetWindows({this});
}

void TMainForm::AttachOpeningAndStretch() {
  fileDrop_->SetWindows({this, preview_, histogram_, imageView_});

  for (const QMetaObject::Connection& connection : stretchConnections_) disconnect(connection);
  stretchConnections_.clear();
  // The view and the preview follow each other; the menu follows both.
  if (imageView_)
    stretchConnections_.push_back(connect(imageView_, &TImageView::DisplayStretchChanged, this,
                                          &TMainForm::ShowDisplayStretch));
  if (preview_)
    stretchConnections_.push_back(connect(preview_, &TPreviewWindow::DisplayStretchChanged, this,
                                          &TMainForm::ShowDisplayStretch));
  ShowStoredStretch();
}

// ---------------------------------------------------------------------------------------------
// Start-up file, drop, recent files

void TMainForm::OpenStartUpFile(const QStringList& arguments) {
  if (arguments.isEmpty() || terminationRequested_) return;
  if (arguments.size() > 1)
    ShowMessage("Only one file is opened at a time. Not opened:\n" +
                    arguments.mid(1).join('\n').toStdString(),
                ApplicationTitle(), MessageIcon::Warning, MessageButtons::Ok);
  QString argument = arguments.front();
  if (argument.startsWith("file:", Qt::CaseInsensitive)) argument = QUrl(argument).toLocalFile();
  // Absolute, so that the information dialog and the recent files show where it lies.
  const std::string path = RecentFiles::Normalise(argument.toStdString());
  if (path.empty()) return;
  OpenFile(path);
}

bool TMainForm::OpenFile(const std::string& path) {
  if (!ConfirmDiscardChanges()) return false;
  return OpenImageFile(document_, *this, path);
}

void TMainForm::OpenRecentFile(const std::string& path) {
  if (!Exists(path)) {
    RecentFiles files = StoredRecentFiles();
    files.Remove(path);
    SaveRecentFiles(files);
    ShowMessage("The file no longer exists and is removed from the recent files:\n" + path,
                ApplicationTitle(), MessageIcon::Warning, MessageButtons::Ok);
    return;
  }
  OpenFile(path);
}

RecentFiles TMainForm::StoredRecentFiles() const {
  std::vector<std::string> paths;
  for (const QString& path : QSettings().value(RecentFilesKey).toStringList())
    paths.push_back(path.toStdString());
  return RecentFiles(paths);
}

void TMainForm::SaveRecentFiles(const RecentFiles& files) {
  QStringList paths;
  for (const std::string& path : files.Paths()) paths << QString::fromStdString(path);
  QSettings().setValue(RecentFilesKey, paths);
  RebuildRecentFilesMenu();
}

void TMainForm::RememberRecentFile(const std::string& path) {
  RecentFiles files = StoredRecentFiles();
  const std::vector<std::string> stored = files.Paths();
  files.Push(path);
  // Writing the settings waits for the disk: the file opened again, already first, needs none.
  if (files.Paths() == stored) return;
  SaveRecentFiles(files);
}

void TMainForm::RebuildRecentFilesMenu() {
  QMenu& menu = *ui_->FileOpenRecent_MenuItem;
  // Choosing an entry rebuilds the menu (the file moves to the front, or its entry goes):
  // the old items are deleted later, not while the chosen one is still being triggered.
  for (QAction* item : menu.actions()) {
    menu.removeAction(item);
    item->deleteLater();
  }
  const RecentFiles files = StoredRecentFiles();
  for (std::size_t i = 0; i < files.Paths().size(); ++i) {
    const std::string& path = files.Paths()[i];
    QAction* action = menu.addAction(QString::fromStdString(RecentFileCaption(i, path)));
    action->setObjectName(QString("FileOpenRecent%1_MenuItem").arg(i + 1));
    action->setToolTip(QString::fromStdString(path));
    connect(action, &QAction::triggered, this, [this, path] { OpenRecentFile(path); });
  }
  // While busy every menu is off; EndBusy's UpdateControlStates comes back here.
  if (updateLock_ == 0) menu.menuAction()->setEnabled(!files.Empty());
}
