#pragma once
// Window positions and sizes kept between runs (QSettings, group "Windows/<name>").

#include <QList>
#include <QRect>
#include <QString>

class QWidget;

/// True when `frame` lies wholly within the available area of one of `screens`.
bool FitsOnScreens(const QRect& frame, const QList<QRect>& screens);

/// Stores the window's position and size under `name`.
void SaveWindowPlacement(const QWidget& window, const QString& name);

/// Moves (and, `withSize`, resizes) the window to the placement stored under `name` when one
/// is stored and the window would fit wholly on one of the current screens there. Returns
/// whether it did.
bool RestoreWindowPlacement(QWidget& window, const QString& name, bool withSize);
