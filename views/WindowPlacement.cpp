/*
 * Stores a window's position and size in QSettings and applies them again only when the resulting
 * frame fits on a current screen. The name selects the settings group, so saving and restoring
 * must use the same one.
 */
#include "views/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

// A frame that straddles two adjoining screens fits neither and gives false, as does an empty
// list.
bool FitsOnScreens(const QRect& frame, const QList<QRect>& screens) {
  for (const QRect& screen : screens)
    if (screen.contains(frame)) return true;
  return false;
}

void SaveWindowPlacement(const QWidget& window, const QString& name) {
  QSettings settings;
  settings.beginGroup("Windows/" + name);
  settings.setValue("Position", window.pos());
  settings.setValue("Size", window.size());
  settings.endGroup();
}

bool RestoreWindowPlacement(QWidget& window, const QString& name, bool withSize) {
  QSettings settings;
  settings.beginGroup("Windows/" + name);
  const QVariant position = settings.value("Position");
  const QVariant size = settings.value("Size");
  settings.endGroup();
  // A missing key gives an invalid QVariant, which converts to nothing; both keys are required
  // even without withSize.
  if (!position.canConvert<QPoint>() || !size.canConvert<QSize>()) return false;
  // A stored 300 x 200 with a minimum of 400 x 150 becomes 400 x 200.
  const QSize wanted = withSize ? size.toSize().expandedTo(window.minimumSize()) : window.size();
  // The frame the window had: the client rectangle widened by the decoration it has now.
  const QSize decoration = window.frameGeometry().size() - window.geometry().size();
  const QRect frame(position.toPoint(), wanted + decoration);
  QList<QRect> screens;
  for (const QScreen* screen : QGuiApplication::screens()) screens.append(screen->availableGeometry());
  if (!FitsOnScreens(frame, screens)) return false;
  window.move(position.toPoint());
  if (withSize) window.resize(wanted);
  return true;
}
