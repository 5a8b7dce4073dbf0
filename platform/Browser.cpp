#include "platform/Browser.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QUrl>

#include "platform/system/PlatformError.h"

namespace {

constexpr const char* kLaunchFailure = "Unable to launch the default web browser";

}  // namespace

void LaunchBrowser(const std::string& document, bool localFile) {
  QUrl url;
  if (localFile) {
    // Relative names are taken against the current directory, which the program's file
    // dialogs never change.
    const QString path = QDir::current().absoluteFilePath(QString::fromStdString(document));
    if (!QFileInfo(path).isFile())
      throw PlatformError("Cannot find the document: " + QDir::cleanPath(path).toStdString());
    url = QUrl::fromLocalFile(QDir::cleanPath(path));
  } else {
    url = QUrl(QString::fromStdString(document), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) throw PlatformError(kLaunchFailure);
  }
  // The desktop (xdg-open or the portal) picks the browser; false means no handler ran.
  if (!QDesktopServices::openUrl(url)) throw PlatformError(kLaunchFailure);
}
