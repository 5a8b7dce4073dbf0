#include "tests/support/gui/WindowGrab.h"

#include <QDir>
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

std::string SourcePath(const std::string& relative) {
  return std::string(ZELOR_SOURCE_DIR) + "/" + relative;
}
