/*
 * Renders widgets to PNG files and helps tests tidy up afterwards. Both grab functions create the
 * output directory first and return the path even when saving has failed, which is reported as a
 * test failure. A later grab with the same name overwrites the earlier one.
 */
#include "tests/support/gui/WindowGrab.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

std::string SaveGrab(QWidget& widget, const std::string& name) {
  QDir().mkpath(ZELOR_GRAB_DIR);
  const std::string path = std::string(ZELOR_GRAB_DIR) + "/" + name + ".png";
  const QPixmap picture = widget.grab();
  EXPECT_FALSE(picture.isNull()) << name;
  EXPECT_TRUE(picture.save(QString::fromStdString(path), "PNG")) << path;
  return path;
}

std::string SaveGrabWithPopups(QWidget& window, const std::vector<QWidget*>& popups,
                               const std::string& name) {
  QDir().mkpath(ZELOR_GRAB_DIR);
  const std::string path = std::string(ZELOR_GRAB_DIR) + "/" + name + ".png";
  const QPoint origin = window.mapToGlobal(QPoint(0, 0));
  QRect all(QPoint(0, 0), window.size());
  // Pop-up geometry is in screen coordinates, so it is shifted to the window's. A 120-wide menu
  // starting 350 pixels into a 400-wide window widens the picture to 470.
  for (const QWidget* popup : popups) all = all.united(popup->geometry().translated(-origin));
  QPixmap picture(all.size());
  picture.fill(Qt::darkGray);
  QPainter painter(&picture);
  // A pop-up reaching 20 pixels above the window makes the top -20, so the window is drawn at 20.
  painter.drawPixmap(-all.topLeft(), window.grab());
  for (QWidget* popup : popups)
    painter.drawPixmap(popup->geometry().topLeft() - origin - all.topLeft(), popup->grab());
  painter.end();
  EXPECT_TRUE(picture.save(QString::fromStdString(path), "PNG")) << path;
  return path;
}

void ClosePopups() {
  while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

std::string SourcePath(const std::string& relative) {
  return std::string(ZELOR_SOURCE_DIR) + "/" + relative;
}
