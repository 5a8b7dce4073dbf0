// Application-wide set-up: the icon is there at every size without image plugins, and the
// compiled resources are reachable from the static libraries.

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLabel>

#include <gtest/gtest.h>

#include "platform/Application.h"
#include "platform/system/Dialogs.h"
#include "tests/support/gui/WindowGrab.h"

namespace {

TEST(Application, IconIsPaintedAtEverySize) {
  const QIcon icon = ApplicationIcon();
  ASSERT_FALSE(icon.isNull());
  for (int side : {16, 32, 64, 256}) {
    const QImage picture = icon.pixmap(side, side).toImage();
    ASSERT_EQ(picture.width(), side);
    // The dark square's centre row holds the bright galaxy.
    EXPECT_GT(qGray(picture.pixel(side * 34 / 64, side * 34 / 64)), 200) << side;
    EXPECT_LT(qGray(picture.pixel(side / 8, side / 2)), 80) << side;
  }
  QLabel label;
  label.setPixmap(icon.pixmap(128, 128));
  label.resize(128, 128);
  SaveGrab(label, "platform-application-icon");
}

TEST(Application, InitialisationMakesTheResourcesReachable) {
  InitialiseApplication(*qApp);
  // It installed the real dialog services; later tests must meet no real box.
  SetDialogs(nullptr);
  EXPECT_EQ(QApplication::applicationName(), "zelor");
  EXPECT_EQ(QGuiApplication::desktopFileName(), "zelor");
  EXPECT_TRUE(QFile::exists(":/AboutBanner.png"));
  EXPECT_FALSE(QApplication::windowIcon().isNull());
}

}  // namespace
