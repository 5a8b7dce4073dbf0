#include "platform/QtDialogServices.h"

#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include "platform/ChoiceDialog.h"

namespace {

// Qt's file dialog ignores the click on Save for a name longer than the folder takes: the
// user saw nothing happen. Such a name is handed on, for the command to say why it cannot be
// used.
class FileDialog final : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

 protected:
  void accept() override {
    const QStringList files = selectedFiles();
    if (acceptMode() == AcceptSave && files.size() == 1) {
      const QFileInfo chosen(files.front());
      const long longest = ::pathconf(QFile::encodeName(chosen.path()).constData(), _PC_NAME_MAX);
      if (!chosen.isDir() && longest > 0 && QFile::encodeName(chosen.fileName()).size() > longest) {
        QDialog::accept();
        return;
      }
    }
    QFileDialog::accept();
  }
};

QMessageBox::Icon IconOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information:
      return QMessageBox::Information;
    case MessageIcon::Error:
      return QMessageBox::Critical;
    case MessageIcon::Warning:
      break;
  }
  // Warning shares this return with any value outside the enumeration.
  return QMessageBox::Warning;
}

// "Description|*.a;*.b|Other|*.c" becomes Qt's "Description (*.a *.b);;Other (*.c)" list.
QStringList QtFilters(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split('|');
  QStringList filters;
  // Parts are taken in pairs, so a last description without patterns is dropped, and an empty
  // filter string gives an empty list.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ');
    // Qt reads the bracketed list of a description: drop any list the description repeats
    // and append ours.
    QString description = parts[i];
    // "FITS Files (*.fits)" is cut to "FITS Files" before the patterns are appended.
    if (description.contains('(')) description = description.left(description.indexOf('(')).trimmed();
    filters << description + " (" + patterns + ")";
  }
  return filters;
}

// The extension of the first "*.ext" pattern of a Qt filter ("FITS Files (*.fits *.fit)"
// gives "fits"); empty for a filter without one ("All Files (*)").
QString FirstExtension(const QString& filter) {
  // The last bracket is the one QtFilters appended.
  const qsizetype open = filter.lastIndexOf('(');
  const QStringList patterns = filter.mid(open + 1).remove(')').split(' ', Qt::SkipEmptyParts);
  // A second star rules a pattern out, so "*.*" yields nothing, while "*.tar.gz" yields "tar.gz".
  for (const QString& pattern : patterns)
    if (pattern.startsWith("*.") && pattern.size() > 2 && pattern.indexOf('*', 1) < 0)
      return pattern.mid(2);
  return {};
}

}  // namespace

MessageAnswer QtDialogServices::ShowMessage(const MessageRequest& request) {
  QMessageBox box(IconOf(request.Icon), QString::fromStdString(request.Caption),
                  QString::fromStdString(request.Text),
                  request.Buttons == MessageButtons::YesNo ? QMessageBox::Yes | QMessageBox::No
                                                           : QMessageBox::Ok,
                  QApplication::activeWindow());
  // Escape or closing the window then counts as No.
  if (request.Buttons == MessageButtons::YesNo) box.setEscapeButton(QMessageBox::No);
  box.setObjectName("MessageBox");
  const int answer = box.exec();
  if (request.Buttons == MessageButtons::Ok) return MessageAnswer::Ok;
  return answer == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

std::optional<FileDialogResult> QtDialogServices::ChooseFile(const FileDialogRequest& request) {
  FileDialog dialog(QApplication::activeWindow(), QString::fromStdString(request.Title));
  dialog.setObjectName("FileDialog");
  const bool save = request.Kind == FileDialogKind::Save;
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save || !request.FileMustExist ? QFileDialog::AnyFile
                                                    : QFileDialog::ExistingFile);
  if (save && !request.OverwritePrompt) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  const QStringList filters = QtFilters(request.Filter);
  dialog.setNameFilters(filters);
  if (request.FilterIndex >= 1 && request.FilterIndex <= filters.size())
    dialog.selectNameFilter(filters[request.FilterIndex - 1]);
  if (!request.DefaultExtension.empty()) {
    dialog.setDefaultSuffix(QString::fromStdString(request.DefaultExtension));
    // A name typed without an extension takes that of the filter the user picked, so that
    // picking "FITS Files" saves a FITS file.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString& filter) {
                       const QString extension = FirstExtension(filter);
                       if (!extension.isEmpty()) dialog.setDefaultSuffix(extension);
                     });
  }
  if (!request.InitialFolder.empty())
    dialog.setDirectory(QString::fromStdString(request.InitialFolder));
  if (!request.FileName.empty()) dialog.selectFile(QString::fromStdString(request.FileName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  FileDialogResult result;
  result.Path = dialog.selectedFiles().front().toStdString();
  result.FilterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
  return result;
}

std::optional<int> QtDialogServices::ChooseOption(const ChoiceRequest& request) {
  TChoiceDialog dialog(request, QApplication::activeWindow());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Chosen();
}
