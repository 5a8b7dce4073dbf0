#include "platform/Application.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <clocale>

#include "platform/QtDialogServices.h"

// The compiled resources live in a static library: without this the linker drops them.
static void InitialiseResources() { Q_INIT_RESOURCE(resources); }

void InitialiseApplication(QApplication& application) {
  InitialiseResources();
  // Qt took the user's locale for everything; numbers are read and written with a decimal
  // point whatever the language (under de_DE "0.25" would read as 0 and print as "0,250").
  std::setlocale(LC_NUMERIC, "C");
  // Settings (window places, recent files) go to ~/.config/zelor/zelor.conf, not under
  // "Unknown Organization".
  application.setOrganizationName("zelor");
  application.setApplicationName("zelor");
  application.setDesktopFileName("zelor");
  application.setWindowIcon(ApplicationIcon());
  static QtDialogServices services;
  if (DialogServices* previous = SetDialogs(&services)) SetDialogs(previous);
}

// The icon is painted here (the picture of resources/zelor.svg, which the desktop entry
// installs), so that it needs no SVG image plugin: a star field with a bright galaxy crossed
// by a blue stroke, on a dark rounded square.
static QPixmap PaintIcon(int side) {
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(side / 64.0, side / 64.0);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x10, 0x18, 0x28));
  painter.drawRoundedRect(QRectF(0, 0, 64, 64), 10, 10);
  painter.setBrush(QColor(0xcf, 0xd8, 0xff));
  for (const QPointF star : {QPointF(20, 22), QPointF(46, 14), QPointF(12, 48), QPointF(52, 44)})
    painter.drawEllipse(star, 2, 2);
  painter.setBrush(QColor(0xff, 0xe9, 0xa8));
  painter.drawEllipse(QPointF(34, 34), 11, 11);
  painter.setBrush(Qt::white);
  painter.drawEllipse(QPointF(34, 34), 5, 5);
  painter.setPen(QPen(QColor(0x6a, 0xa8, 0xff), 3, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(8, 58), QPointF(56, 6));
  return pixmap;
}

QIcon ApplicationIcon() {
  // Painted afresh on each call: a static icon would outlive the application object.
  QIcon icon;
  for (int side : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(PaintIcon(side));
  return icon;
}

void ProcessPendingEvents() { QCoreApplication::processEvents(); }
