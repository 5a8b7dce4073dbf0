/*
 * Calls LaunchBrowser from inside a scratch folder and checks either the one URL that the recorder
 * received or the text of the PlatformError thrown. The fixture switches the process into that
 * folder before each test and back afterwards, so relative document names resolve there. One test
 * takes the URL handlers away to reach the desktop's own refusal, and the last hands a caught
 * error to ShowPlatformError, with scripted dialogs in place of a real box.
 */
#include "platform/Browser.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/ExceptionDisplay.h"
#include "platform/system/Dialogs.h"
#include "platform/system/PlatformError.h"
#include "shell/core/Version.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/gui/ScriptedDialogs.h"
#include "tests/support/gui/UrlRecorder.h"

namespace {

class BrowserTest : public ::testing::Test {
 protected:
  // The current directory belongs to the whole process, so the old one is kept for TearDown;
  // otherwise later tests would start in this scratch folder.
  void SetUp() override {
    saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
  }
  // Runs before the fixture's members are destroyed, so the process has left the scratch folder by
  // the time dir goes.
  void TearDown() override {
    std::filesystem::current_path(saved);
  }
  // Resolves symbolic links, because the expected strings are compared as text and the system may
  // report the current directory with its links resolved. The folder must exist, or canonical
  // throws.
  std::string Folder() const { return std::filesystem::canonical(dir.Path()).string(); }
  void WriteHelp() {
    std::filesystem::create_directories(dir.Path() / "help");
    std::ofstream(dir.Path() / "help" / "en.html") << "<html></html>";
  }

  ScratchDirectory dir;
  std::filesystem::path saved;
  UrlRecorder recorder;
};

TEST_F(BrowserTest, ALocalFileIsOpenedAsAFileUrlBelowTheCurrentDirectory) {
  WriteHelp();
  LaunchBrowser("help/en.html", true);
  ASSERT_EQ(recorder.Opened.size(), 1u);
  EXPECT_EQ(recorder.Opened[0].toString().toStdString(), "file://" + Folder() + "/help/en.html");
}

TEST_F(BrowserTest, AnAbsoluteLocalFileIsOpenedAsItIs) {
  WriteHelp();
  const std::string path = Folder() + "/help/en.html";
  // Back in the original directory, the file can be found only through its absolute path.
  std::filesystem::current_path(saved);
  LaunchBrowser(path, true);
  ASSERT_EQ(recorder.Opened.size(), 1u);
  EXPECT_EQ(recorder.Opened[0].toLocalFile().toStdString(), path);
}

TEST_F(BrowserTest, AWebAddressIsPassedOnUnchanged) {
  LaunchBrowser("https://example.org/zelor/?page=1#top", false);
  ASSERT_EQ(recorder.Opened.size(), 1u);
  EXPECT_EQ(recorder.Opened[0].toString().toStdString(), "https://example.org/zelor/?page=1#top");
}

struct FailureCase {
  const char* name;
  const char* document;
  bool localFile;
  const char* message;  // empty: "Cannot find the document: " and the full path
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class BrowserFailureTest : public BrowserTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(BrowserFailureTest, FailsWithItsMessageAndOpensNothing) {
  const FailureCase& c = GetParam();
  // A folder named like a document exists in every case, but only FolderForADocument asks for it:
  // the name exists, yet it must fail just as a missing file does.
  std::filesystem::create_directories(dir.Path() / "help" / "folder.html");
  std::string expected = c.message;
  // The full path is known only at run time, so the table leaves the message empty and it is put
  // together here.
  if (expected.empty()) expected = "Cannot find the document: " + Folder() + "/" + c.document;
  try {
    LaunchBrowser(c.document, c.localFile);
    // ADD_FAILURE records the failure without throwing, so the check that nothing was opened still
    // runs.
    ADD_FAILURE() << "no exception";
  } catch (const PlatformError& error) {
    EXPECT_EQ(error.what(), expected);
  }
  EXPECT_TRUE(recorder.Opened.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, BrowserFailureTest,
    ::testing::Values(FailureCase{"MissingHelpDocument", "help/en.html", true, ""},
                      FailureCase{"FolderForADocument", "help/folder.html", true, ""},
                      FailureCase{"AddressWithoutScheme", "example.org/zelor", false,
                                  "Unable to launch the default web browser"},
                      FailureCase{"MalformedAddress", "https://exa mple.org/", false,
                                  "Unable to launch the default web browser"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The offscreen platform has no desktop to hand addresses to: its refusal is the failure a
// desktop without a browser gives. (On a real desktop this would start a browser.)
TEST_F(BrowserTest, ADesktopThatRefusesTheAddressIsReported) {
  if (QGuiApplication::platformName() != "offscreen")
    GTEST_SKIP() << "needs the offscreen platform";
  WriteHelp();
  // With no handler set for a scheme, QDesktopServices passes the address to the platform itself.
  // Both schemes are cleared because the loop below tries a web address and a local file.
  for (const char* scheme : {"file", "https"}) QDesktopServices::unsetUrlHandler(scheme);
  for (const auto& [document, localFile] :
       {std::pair{"https://example.org/", false}, std::pair{"help/en.html", true}}) {
    try {
      LaunchBrowser(document, localFile);
      ADD_FAILURE() << document << ": no exception";
    } catch (const PlatformError& error) {
      EXPECT_STREQ(error.what(), "Unable to launch the default web browser") << document;
    }
  }
}

// Help Index shows a failed launch in the platform's error box, titled with the application.
TEST_F(BrowserTest, AFailureIsShownAsAnErrorBoxTitledWithTheApplication) {
  ScriptedDialogs dialogs;
  // The expected message is scripted before the launch, so it is ready when the box is asked for.
  dialogs.ExpectMessage("Cannot find the document: " + Folder() + "/help/en.html",
                        MessageAnswer::Ok);
  try {
    LaunchBrowser("help/en.html", true);
  } catch (const PlatformError& error) {
    ShowPlatformError(error);
  }
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_EQ(dialogs.Messages[0].Caption, ApplicationTitle());
  EXPECT_EQ(dialogs.Messages[0].Icon, MessageIcon::Error);
  EXPECT_EQ(dialogs.Messages[0].Buttons, MessageButtons::Ok);
}

}  // namespace

