// The About dialog: its texts and banner, and the two links through the browser launch.

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "shell/core/Version.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/gui/ScriptedDialogs.h"
#include "tests/support/gui/UrlRecorder.h"
#include "tests/support/gui/WindowGrab.h"
#include "views/AboutDialog.h"

namespace {

// Runs each test inside a scratch directory, because the dialog looks for its help document
// relative to the current directory. Opened links land in the recorder, and the dialog script
// fails a test that shows a message box it did not announce.
class AboutDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    previousDirectory = std::filesystem::current_path();
    std::filesystem::current_path(scratch.Path());
  }
  void TearDown() override {
    // Runs before the fixture's members are destroyed, so the process has left the scratch
    // directory by the time that object goes away.
    std::filesystem::current_path(previousDirectory);
  }
  // The link labels react to a click as a link does.
  void ClickLink(TAboutDialog& dialog, const char* name) {
    QTest::mouseClick(dialog.findChild<QLabel*>(name), Qt::LeftButton);
  }

  UrlRecorder urls;
  ScratchDirectory scratch;
  std::filesystem::path previousDirectory;
  // Declared last and so destroyed first; expectations still unused at that point fail the test
  // after its body has ended.
  ScriptedDialogs boxes;
};

TEST_F(AboutDialogTest, ShowsNameVersionBannerAndCredits) {
  TAboutDialog dialog;
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "About ZELOR");
  EXPECT_EQ(dialog.size(), QSize(519, 400));
  EXPECT_EQ(dialog.findChild<QLabel*>("Version_Label")->text().toStdString(), "Version " + VersionString());
  const QLabel* banner = dialog.findChild<QLabel*>("Image1");
  EXPECT_FALSE(banner->pixmap().isNull());
  EXPECT_EQ(banner->size(), QSize(519, 88));
  const QString credits = dialog.findChild<QPlainTextEdit*>("Memo1")->toPlainText();
  for (const char* notice : {"LibTIFF", "Sam Leffler", "libjpeg-turbo", "Independent JPEG Group", "CFITSIO",
                             "National Aeronautics and Space Administration", "Qt", "LGPL-3.0", "oneTBB",
                             "Intel Corporation", "Highway", "Google LLC", "Apache License, Version 2.0"})
    EXPECT_TRUE(credits.contains(notice)) << notice;
  EXPECT_EQ(dialog.findChild<QLabel*>("LIBTIFFLink_Label")->text(), LibTIFFWebPage);
  EXPECT_EQ(dialog.findChild<QLabel*>("LIBTIFFLink_Label")->cursor().shape(), Qt::PointingHandCursor);
  SaveGrab(dialog, "views-about");
}

TEST_F(AboutDialogTest, LibTIFFLinkOpensItsWebPage) {
  TAboutDialog dialog;
  dialog.show();
  ClickLink(dialog, "LIBTIFFLink_Label");
  // ASSERT and not EXPECT, since the next line indexes the first element.
  ASSERT_EQ(urls.Opened.size(), 1u);
  EXPECT_EQ(urls.Opened[0], QUrl("https://libtiff.gitlab.io/libtiff/"));
  EXPECT_TRUE(dialog.isVisible());
}

TEST_F(AboutDialogTest, WithoutMakerAddressTheLinkOpensTheHelpDocument) {
  if (!MakerWebPage().empty()) GTEST_SKIP() << "this build has a maker web page";
  std::filesystem::create_directory("help");
  // The temporary stream closes at the end of this statement, so the file is complete on disk
  // before the dialog is built.
  std::ofstream("help/en.html") << "<html></html>";
  TAboutDialog dialog;
  dialog.show();
  EXPECT_EQ(dialog.findChild<QLabel*>("KestrovaSkylanternLink_Label")->text(), "help/en.html");
  ClickLink(dialog, "KestrovaSkylanternLink_Label");
  ASSERT_EQ(urls.Opened.size(), 1u);
  EXPECT_TRUE(urls.Opened[0].isLocalFile());
  // The label shows the relative path, but the opened URL is absolute. The scratch path is made
  // canonical because a temporary directory may be reached through a symbolic link.
  EXPECT_EQ(std::filesystem::path(urls.Opened[0].toLocalFile().toStdString()),
            std::filesystem::canonical(scratch.Path()) / "help" / "en.html");
}

TEST_F(AboutDialogTest, LinkFailureIsReportedInAnErrorBoxAndTheDialogStays) {
  if (!MakerWebPage().empty()) GTEST_SKIP() << "this build has a maker web page";
  // No help document in the current directory.
  const std::string missing = (std::filesystem::canonical(scratch.Path()) / "help" / "en.html").string();
  // Announced before the click, because the box is shown and answered while the click is handled.
  // The text must match exactly, including the absolute path. Only the scratch directory is passed
  // to canonical, which throws for a path that does not exist, as the help document does not here.
  boxes.ExpectMessage("Cannot find the document: " + missing, MessageAnswer::Ok);
  TAboutDialog dialog;
  dialog.show();
  ClickLink(dialog, "KestrovaSkylanternLink_Label");
  ASSERT_EQ(boxes.Messages.size(), 1u);
  EXPECT_EQ(boxes.Messages[0].Caption, "Error");
  EXPECT_EQ(boxes.Messages[0].Icon, MessageIcon::Warning);
  EXPECT_EQ(boxes.Messages[0].Buttons, MessageButtons::Ok);
  // The missing document is noticed before anything is handed to the desktop.
  EXPECT_TRUE(urls.Opened.empty());
  EXPECT_TRUE(dialog.isVisible());
}

TEST_F(AboutDialogTest, ShowClosesWithOk) {
  bool shown = false;
  // ShowAboutDialog does not return until the dialog closes, so the click is queued beforehand.
  // The zero timer fires once the dialog's own event loop runs, when it is the active modal
  // widget.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    shown = true;
    dialog->findChild<QPushButton*>("Ok_Button")->click();
  });
  ShowAboutDialog(nullptr);
  // Shows that the callback found the dialog, so the return was not simply a dialog that never
  // opened.
  EXPECT_TRUE(shown);
}

}  // namespace

