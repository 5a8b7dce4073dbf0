// Opening files without the open dialog: the file named at start-up, a file dropped on any of
// the program's windows (after the question about unsaved changes), and File > Open Recent
// with its list kept in the settings.

#include <QDialog>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <filesystem>

#include "files/TIFFWriter.h"
#include "shell/FileDropTarget.h"
#include "shell/core/Version.h"
#include "tests/shell/MainFormTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Brings files into the main window through start-up arguments, drops, File > Open and the
// recent-files menu, then compares the current document's path and the stored recent list with
// what that route should leave. Expected boxes and file choices are queued in `dialogs_` before
// the action, because they are answered while the call is still running. `Done()` and the message
// count then show whether a box was missed or one too many appeared. The parameterised fixtures
// build on `MainFormOpeningTest`, so they share its file writer and list readers. The constant is
// the question expected when a modified document would be replaced.
const char* const LoseChanges = "The image has been modified and is unsaved. Ok to lose changes?";

class MainFormOpeningTest : public MainFormTest {
 protected:
  // A small RGB TIFF file `name` in the test's folder; returns its path.
  std::string WriteInput(const std::string& name, int width = 40) {
    Image image;
    // The width is also the generator's last argument, and it lets a test tell two inputs apart:
    // `DropTest` writes widths 40 and 56 and checks the opened image's `Width`.
    MakeNoisyStarField(image, width, 24, 3, static_cast<uint64_t>(width));
    const std::string path = folder_.File(name);
    WriteTIFF(image, path, nullptr, nullptr);
    return path;
  }
  void OpenThroughMenu(TMainForm& form, const std::string& path) {
    // Queued before the click, since the handler asks for the file while it runs.
    dialogs_.ExpectFileDialog(path);
    form.FileOpen_MenuItemClick();
  }
  std::vector<std::string> Recent(TMainForm& form) { return form.StoredRecentFiles().Paths(); }
  QMenu& RecentMenu() { return *Form().FileOpenRecent_MenuItem; }
  const std::string& OpenPath() { return windows_.Main->CurrentDocument().ImagePath; }
};

// ---------------------------------------------------------------------------------------------
// zelor FILE

TEST_F(MainFormOpeningTest, StartUpFileOpensAsOpenDoesWithItsAbsolutePath) {
  TMainForm& form = Start();
  WriteInput("M31.tif");
  form.show();
  // Relative to the directory the program was started in.
  form.OpenStartUpFile({"M31.tif"});
  EXPECT_TRUE(dialogs_.Messages.empty());
  ASSERT_TRUE(form.CurrentDocument().HasImage());
  // The argument was relative but the stored path must be absolute. This holds because the working
  // directory is the test's folder.
  EXPECT_EQ(OpenPath(), folder_.File("M31.tif"));
  EXPECT_EQ(form.windowTitle().toStdString(), ApplicationTitle() + " - M31.tif");
  EXPECT_TRUE(windows_.ImageView->isVisible());
  EXPECT_TRUE(windows_.Preview->isVisible());
  EXPECT_EQ(Recent(form), std::vector<std::string>{folder_.File("M31.tif")});
  EXPECT_EQ(form.UpdateLock(), 0);
}

// The file manager starts the program this way with the one file chosen.
TEST(DesktopEntryTest, PassesTheChosenFile) {
  std::ifstream entry(SourcePath("resources/zelor.desktop"));
  ASSERT_TRUE(entry.is_open());
  std::vector<std::string> exec;
  // Gathers each line starting with `Exec=`, so the comparison of whole vectors fails on a missing
  // entry as well as on a second one.
  for (std::string line; std::getline(entry, line);)
    if (line.rfind("Exec=", 0) == 0) exec.push_back(line);
  // In a desktop entry `%f` stands for a single file, where `%F` would pass a list.
  EXPECT_EQ(exec, std::vector<std::string>{"Exec=zelor %f"});
}

// One row of the start-up table. Absent texts are empty strings and not null, because the test
// dereferences the first character to see whether a text is given.
struct StartUpCase {
  const char* Name;
  QStringList Arguments;  ///< "@" stands for the test's folder
  const char* Message;    ///< the box about the arguments; "" none
  const char* Failed;     ///< the file whose read failure is reported; "" none
  const char* Opened;     ///< the file that became the document; "" none
};

// GoogleTest prints the parameter of a failing case with this operator; without it the output
// would be a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const StartUpCase& c) { return out << c.Name; }

// Adds the parameter through `WithParamInterface` because the base is already a test fixture;
// `TestWithParam` would bring in a second `testing::Test` base.
class StartUpFileTest : public MainFormOpeningTest,
                        public testing::WithParamInterface<StartUpCase> {};

TEST_P(StartUpFileTest, OpensTheOneFileNamed) {
  const StartUpCase& c = GetParam();
  TMainForm& form = Start();
  WriteInput("a.tif");
  WriteInput("b.tif");
  // The name ends in .tif but the content is text, so the failure comes from reading it. The
  // temporary stream closes at the end of the statement, before the file is opened.
  std::ofstream("broken.tif") << "not a TIFF file";
  QStringList arguments;
  for (QString argument : c.Arguments)
    arguments << argument.replace("@", QString::fromStdString(folder_.Path().string()));
  if (*c.Message != 0) dialogs_.ExpectMessage(c.Message, MessageAnswer::Ok);
  if (*c.Failed != 0)
    dialogs_.ExpectMessage(ReadFailureText(folder_.File(c.Failed)), MessageAnswer::Ok);
  form.OpenStartUpFile(arguments);
  EXPECT_TRUE(dialogs_.Done());
  // "SeveralFiles" expects 1 + 0 boxes, "MissingFile" 0 + 1 and "NoArgument" none. The count
  // catches a box that was not announced.
  EXPECT_EQ(dialogs_.Messages.size(), (*c.Message != 0 ? 1u : 0u) + (*c.Failed != 0 ? 1u : 0u));
  if (*c.Opened == 0) {
    EXPECT_FALSE(form.CurrentDocument().HasImage());
    // A file that could not be read must not enter the recent list either.
    EXPECT_TRUE(Recent(form).empty());
  } else {
    ASSERT_TRUE(form.CurrentDocument().HasImage());
    // For "DottedPath" the argument ./sub/../a.tif must end up as the plain path of a.tif,
    // although the test creates no folder named sub.
    EXPECT_EQ(OpenPath(), folder_.File(c.Opened));
    EXPECT_EQ(Recent(form), std::vector<std::string>{folder_.File(c.Opened)});
  }
  EXPECT_EQ(form.UpdateLock(), 0);
}

// The last argument turns `Name` into part of the test's name, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartUpFileTest,
    testing::Values(StartUpCase{"NoArgument", {}, "", "", ""},
                    StartUpCase{"AbsolutePath", {"@/a.tif"}, "", "", "a.tif"},
                    StartUpCase{"FileUrl", {"file://@/b.tif"}, "", "", "b.tif"},
                    StartUpCase{"DottedPath", {"./sub/../a.tif"}, "", "", "a.tif"},
                    // More than one: the rest are named, the first is opened.
                    StartUpCase{"SeveralFiles",
                                {"a.tif", "b.tif", "c.tif"},
                                "Only one file is opened at a time. Not opened:\nb.tif\nc.tif",
                                "",
                                "a.tif"},
                    // Failures are File > Open's: the reader's message, no document.
                    StartUpCase{"MissingFile", {"missing.tif"}, "", "missing.tif", ""},
                    StartUpCase{"DamagedFile", {"broken.tif"}, "", "broken.tif", ""},
                    StartUpCase{"UnknownType", {"notes.txt"}, "", "notes.txt", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------------------------
// Drops

enum class DropWindow { Main, MainEdit, ImageView, Preview, Histogram };

std::string DropWindowName(DropWindow window) {
  // Indexed by the enumerator's value, so the order must follow `DropWindow`: `Preview` is 3 and
  // gives "Preview". A new enumerator needs its name at the same position, or the index runs past
  // the array.
  constexpr const char* names[] = {"Main", "MainEdit", "ImageView", "Preview", "Histogram"};
  return names[static_cast<int>(window)];
}

class DropTest : public MainFormOpeningTest, public testing::WithParamInterface<DropWindow> {
 protected:
  QWidget& Target() {
    switch (GetParam()) {
      case DropWindow::Main: return *windows_.Main;
      // An edit inside the main window, which has drop handling of its own for text; a file
      // dropped there must still open.
      case DropWindow::MainEdit: return *Form().FilterRadius_Edit;
      case DropWindow::ImageView: return *windows_.ImageView;
      case DropWindow::Preview: return *windows_.Preview;
      case DropWindow::Histogram: return *windows_.Histogram;
    }
    // Reached just for a value outside the enumerators; it gives the function a return on that
    // path too.
    return *windows_.Main;
  }
};

TEST_P(DropTest, OpensTheFileAfterTheQuestionAboutUnsavedChanges) {
  TMainForm& form = Start();
  form.show();
  const std::string first = WriteInput("first.tif", 40);
  const std::string second = WriteInput("second.tif", 56);
  OpenThroughMenu(form, first);
  ASSERT_TRUE(form.CurrentDocument().HasImage());
  // The drag data names the second file while the first is open, so a successful drop is visible
  // in both path and width.
  const auto drag = DragOf({QUrl::fromLocalFile(QString::fromStdString(second))});

  // Unmodified: opened at once, no question.
  EXPECT_EQ(DragAndDrop(Target(), *drag), std::make_pair(true, true));
  EXPECT_TRUE(dialogs_.Messages.empty());
  EXPECT_EQ(OpenPath(), second);
  EXPECT_EQ(form.CurrentDocument().OpenImage->Width, 56);
  EXPECT_EQ(Recent(form), (std::vector<std::string>{second, first}));
  if (GetParam() == DropWindow::MainEdit) {
    // The edit must keep its value: the dropped file's path may not be inserted as text.
    EXPECT_EQ(Form().FilterRadius_Edit->text(), "1.50");
  }

  // Modified: No keeps the document and its changes; Yes opens the file.
  const auto back = DragOf({QUrl::fromLocalFile(QString::fromStdString(first))});
  // Set directly, which marks the document as modified without running any edit on the image.
  form.CurrentDocument().ModifiedCount = 1;
  dialogs_.ExpectMessage(LoseChanges, MessageAnswer::No);
  DragAndDrop(Target(), *back);
  EXPECT_TRUE(dialogs_.Done());
  EXPECT_EQ(OpenPath(), second);
  EXPECT_EQ(form.CurrentDocument().ModifiedCount, 1);
  // The No above left the count at 1, so dropping the same data asks again.
  dialogs_.ExpectMessage(LoseChanges, MessageAnswer::Yes);
  DragAndDrop(Target(), *back);
  EXPECT_TRUE(dialogs_.Done());
  EXPECT_EQ(OpenPath(), first);
  EXPECT_EQ(form.CurrentDocument().OpenImage->Width, 40);
  EXPECT_FALSE(form.CurrentDocument().Modified());
  EXPECT_EQ(form.UpdateLock(), 0);
}

INSTANTIATE_TEST_SUITE_P(Windows, DropTest,
                         testing::Values(DropWindow::Main, DropWindow::MainEdit,
                                         DropWindow::ImageView, DropWindow::Preview,
                                         DropWindow::Histogram),
                         [](const auto& info) { return DropWindowName(info.param); });

struct DragCase {
  const char* Name;
  QList<QUrl> Urls;  ///< "@" in a path stands for the test's folder
  Qt::DropActions Actions;
  // One flag covers both results of `DragAndDrop` and whether a document is open afterwards.
  bool Accepted;
};

std::ostream& operator<<(std::ostream& out, const DragCase& c) { return out << c.Name; }

class DragAcceptTest : public MainFormOpeningTest, public testing::WithParamInterface<DragCase> {};

TEST_P(DragAcceptTest, TakesOneLocalFileOnly) {
  const DragCase& c = GetParam();
  TMainForm& form = Start();
  form.show();
  WriteInput("a.tif");
  WriteInput("b.tif");
  QList<QUrl> urls;
  for (const QUrl& url : c.Urls) {
    QString text = url.toString();
    // The placeholder is replaced in the text form, which is then parsed again. The https address
    // has no "@" and passes through unchanged.
    urls << QUrl(text.replace("@", QString::fromStdString(folder_.Path().string())));
  }
  const auto drag = DragOf(urls);
  EXPECT_EQ(DragAndDrop(form, *drag, c.Actions), std::make_pair(c.Accepted, c.Accepted));
  EXPECT_EQ(form.CurrentDocument().HasImage(), c.Accepted);
  // A refused drag is silent: it opens nothing and shows no box.
  EXPECT_TRUE(dialogs_.Messages.empty());
}

// The two move cases belong together: a move offered along with a copy is taken, while a move with
// no copy on offer is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, DragAcceptTest,
    testing::Values(
        DragCase{"OneLocalFile", {QUrl("file://@/a.tif")}, Qt::CopyAction, true},
        // A file manager proposes a move by default; it becomes a copy (checked in DragAndDrop).
        DragCase{"MoveBecomesCopy",
                 {QUrl("file://@/a.tif")},
                 Qt::CopyAction | Qt::MoveAction | Qt::LinkAction,
                 true},
        DragCase{"MoveOnlyRefused", {QUrl("file://@/a.tif")}, Qt::MoveAction, false},
        DragCase{
            "TwoFiles", {QUrl("file://@/a.tif"), QUrl("file://@/b.tif")}, Qt::CopyAction, false},
        DragCase{"RemoteUrl", {QUrl("https://example.org/a.tif")}, Qt::CopyAction, false},
        DragCase{"NoUrls", {}, Qt::CopyAction, false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MainFormOpeningTest, DragsAreRefusedWhileBusy) {
  TMainForm& form = Start();
  form.show();
  const auto drag = DragOf({QUrl::fromLocalFile(QString::fromStdString(WriteInput("a.tif")))});
  // The same drag is tried inside and after the busy state, so the refusal can come from nothing
  // but that state.
  form.BeginBusy();
  EXPECT_EQ(DragAndDrop(form, *drag), std::make_pair(false, false));
  form.EndBusy();
  EXPECT_FALSE(form.CurrentDocument().HasImage());
  // Idle again: taken.
  EXPECT_EQ(DragAndDrop(form, *drag), std::make_pair(true, true));
  EXPECT_TRUE(form.CurrentDocument().HasImage());
}

TEST_F(MainFormOpeningTest, TextDragsStillReachTheEdits) {
  TMainForm& form = Start();
  form.show();
  // The event keeps a pointer to this data, so it is declared first and outlives the event.
  QMimeData text;
  text.setText("2.5");
  QLineEdit& edit = *Form().FilterRadius_Edit;
  const QPoint at(edit.width() / 2, edit.height() / 2);
  QDragEnterEvent enter(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&edit, &enter);
  EXPECT_TRUE(enter.isAccepted());  // the edit's own answer
}

// ---------------------------------------------------------------------------------------------
// Open Recent

TEST_F(MainFormOpeningTest, OpenRecentListsOpenedAndSavedFilesNewestFirst) {
  TMainForm& form = Start();
  form.show();
  // With nothing remembered yet, the submenu's entry is disabled.
  EXPECT_FALSE(RecentMenu().menuAction()->isEnabled());
  const std::string a = WriteInput("a.tif"), b = WriteInput("b.tif"), c = WriteInput("c.tif");
  // The newest opened again changes nothing (and writes no settings).
  for (const std::string& path : {a, b, c, a, a}) OpenThroughMenu(form, path);
  // After a, b, c the list is c, b, a. Opening a moves it to the front without a duplicate, giving
  // a, c, b, and the second a leaves that as it is.
  EXPECT_EQ(Recent(form), (std::vector<std::string>{a, c, b}));
  QStringList captions;
  for (QAction* item : RecentMenu().actions()) captions << item->text();
  const QString folder = QString::fromStdString(RecentFileCaption(0, folder_.File("x")));
  // Cuts the folder part from a sample caption, starting at the two spaces and the bracket. The
  // files share one folder, so the same ending fits the three captions.
  const QString where = folder.mid(folder.indexOf("  ("));
  EXPECT_EQ(captions, QStringList({"&1 a.tif" + where, "&2 c.tif" + where, "&3 b.tif" + where}));
  EXPECT_EQ(RecentMenu().actions()[1]->toolTip().toStdString(), c);
  EXPECT_TRUE(RecentMenu().menuAction()->isEnabled());

  // A failed open is not remembered.
  std::ofstream(folder_.File("broken.tif")) << "not a TIFF file";
  dialogs_.ExpectMessage(ReadFailureText(folder_.File("broken.tif")), MessageAnswer::Ok);
  OpenThroughMenu(form, folder_.File("broken.tif"));
  EXPECT_TRUE(dialogs_.Done());
  EXPECT_EQ(Recent(form), (std::vector<std::string>{a, c, b}));

  // Save As puts the new file first.
  QTimer answer;
  // A modal dialog blocks the click handler below, so the timer accepts it from within the
  // dialog's own event loop. It repeats every 10 ms because the dialog may not exist yet at the
  // first tick; with no modal dialog open the cast gives null and nothing happens.
  QObject::connect(&answer, &QTimer::timeout, [] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->accept();
  });
  answer.start(10);
  OpenThroughMenu(form, b);
  dialogs_.ExpectFileDialog(folder_.File("saved.tif"));
  form.FileSaveAs_MenuItemClick();
  ASSERT_TRUE(fs::exists(folder_.File("saved.tif")));
  // Opening b turned a, c, b into b, a, c, and saving put the new file in front.
  EXPECT_EQ(Recent(form), (std::vector<std::string>{folder_.File("saved.tif"), b, a, c}));

  // Chosen from the menu: opened as File > Open would, the question first.
  form.CurrentDocument().ModifiedCount = 1;
  dialogs_.ExpectMessage(LoseChanges, MessageAnswer::No);
  // Index 2 of saved, b, a, c is a. Answering No must leave the order alone, or the same index
  // below would pick another file.
  RecentMenu().actions()[2]->trigger();
  EXPECT_EQ(OpenPath(), folder_.File("saved.tif"));
  dialogs_.ExpectMessage(LoseChanges, MessageAnswer::Yes);
  RecentMenu().actions()[2]->trigger();
  EXPECT_TRUE(dialogs_.Done());
  EXPECT_EQ(OpenPath(), a);
  EXPECT_EQ(Recent(form), (std::vector<std::string>{a, folder_.File("saved.tif"), b, c}));
  EXPECT_EQ(form.UpdateLock(), 0);
}

TEST_F(MainFormOpeningTest, EntryOfAFileThatIsGoneIsRemovedWithAMessage) {
  TMainForm& form = Start();
  const std::string a = WriteInput("a.tif"), b = WriteInput("b.tif");
  OpenThroughMenu(form, a);
  OpenThroughMenu(form, b);
  fs::remove(a);
  form.CurrentDocument().ModifiedCount = 1;
  // Nothing is lost by a file that cannot be opened: no question about the changes.
  dialogs_.ExpectMessage("The file no longer exists and is removed from the recent files:\n" + a,
                         MessageAnswer::Ok);
  // Must stop the test on failure, as the next line indexes the second entry. The list is b, a, so
  // index 1 is the removed file.
  ASSERT_EQ(RecentMenu().actions().size(), 2);
  RecentMenu().actions()[1]->trigger();
  EXPECT_TRUE(dialogs_.Done());
  // Exactly one box: the notice about the missing file, with no question about unsaved changes
  // beside it.
  ASSERT_EQ(dialogs_.Messages.size(), 1u);
  EXPECT_EQ(dialogs_.Messages[0].Caption, ApplicationTitle());
  EXPECT_EQ(Recent(form), std::vector<std::string>{b});
  EXPECT_EQ(RecentMenu().actions().size(), 1);
  EXPECT_EQ(OpenPath(), b);
  EXPECT_EQ(form.CurrentDocument().ModifiedCount, 1);
}

TEST_F(MainFormOpeningTest, ListLivesInTheSettingsAtMostEightLong) {
  std::vector<std::string> paths;
  {
    TMainForm& form = Start();
    for (const char* name : {"f0.tif", "f1.tif", "f2.tif", "f3.tif", "f4.tif", "f5.tif", "f6.tif",
                             "f7.tif", "f8.tif", "f9.tif"}) {
      paths.push_back(WriteInput(name));
      // Adds the path without opening the image; the list alone is under test here.
      form.RememberRecentFile(paths.back());
    }
    // Ends the first run. The inner scope keeps its `form` reference from being used after the
    // windows are gone, and the next `Start()` has to get the list from the settings.
    windows_.Destroy();
  }
  // The next run finds them, the newest eight.
  TMainForm& form = Start();
  // Read backwards, the ten paths give f9 down to f2; f1 and f0 fall off the end.
  const std::vector<std::string> expected(paths.rbegin(), paths.rbegin() + 8);
  EXPECT_EQ(Recent(form), expected);
  ASSERT_EQ(RecentMenu().actions().size(), 8);
  // The last entry is the oldest one kept, f2, which is index 2 in the order of writing.
  EXPECT_EQ(RecentMenu().actions()[7]->toolTip().toStdString(), paths[2]);
  EXPECT_TRUE(RecentMenu().menuAction()->isEnabled());
  // Busy, the submenu goes off with every menu and comes back after.
  form.BeginBusy();
  EXPECT_FALSE(RecentMenu().menuAction()->isEnabled());
  form.EndBusy();
  EXPECT_TRUE(RecentMenu().menuAction()->isEnabled());
}

// The File menu with its Open Recent submenu, painted over the main window where they open.
TEST_F(MainFormOpeningTest, GrabOfTheOpenRecentMenu) {
  TMainForm& form = Start();
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // One name holds an ampersand, which Qt menus read as a shortcut mark unless it is doubled, so
  // the picture shows how the caption treats it.
  for (const char* name : {"NGC7000.tif", "M31 & M32.tif", "m42.tif"})
    form.RememberRecentFile(WriteInput(name));
  QMenu& file = *Form().File_Menu;
  // `popup` returns at once, where `exec` would block, so the submenu can be opened as well before
  // the picture is taken.
  file.popup(form.mapToGlobal(QPoint(0, 0)) + QPoint(0, Form().MainMenu->height()));
  file.setActiveAction(RecentMenu().menuAction());
  // Places the submenu at the right edge of the File menu, level with the row it belongs to.
  RecentMenu().popup(file.geometry().topRight() +
                     QPoint(0, file.actionGeometry(RecentMenu().menuAction()).top()));
  // Lets the pending show and paint events run before the windows are grabbed.
  QApplication::processEvents();
  SaveGrabWithPopups(form, {&file, &RecentMenu()}, "MainForm-OpenRecent");
  RecentMenu().hide();
  file.hide();
  ClosePopups();
}

}  // namespace
