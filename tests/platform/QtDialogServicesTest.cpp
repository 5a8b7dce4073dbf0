#include "platform/QtDialogServices.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>

#include "tests/support/ScratchFiles.h"
#include "tests/support/gui/WindowGrab.h"

namespace {

// Types `name` into the dialog's file name box and presses its Open or Save button. (Qt's
// selectFile may be undone while the folder loads in the background.)
void TypeAndAccept(QFileDialog& dialog, const QString& name) {
  // This is the object name Qt gives the edit in its own widget-based dialog; a native dialog has
  // no such child. A failed assertion leaves only this function, and WhenShown then rejects the
  // dialog that is still open.
  auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(edit, nullptr);
  edit->setText(name);
  // QFileDialog declares accept as protected, while QDialog has it public. The cast makes the call
  // legal, and since accept is virtual, the file dialog's version still runs.
  static_cast<QDialog&>(dialog).accept();
}

// Runs `answer` on the modal dialog of type `Dialog` once it is shown; fails the test when
// none comes or when the answer does not close it.
template <class Dialog>
void WhenShown(std::function<void(Dialog&)> answer) {
  // The timer and the clock live on the heap because this function returns before the dialog is
  // opened.
  auto* timer = new QTimer(qApp);
  auto* waited = new QElapsedTimer;
  waited->start();
  // The answer is captured by value, as the parameter is gone when the timer fires. What the
  // answer itself refers to in the test stays alive, because the test is waiting in the service
  // call.
  QObject::connect(timer, &QTimer::timeout, [timer, waited, answer] {
    // The cast also gives null for a modal widget of another type, so polling goes on until the
    // right one appears or ten seconds have passed.
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr && waited->elapsed() < 10000) return;
    // Stopped before the answer runs, so that an event loop entered by the answer cannot fire the
    // timer again and answer twice.
    timer->stop();
    // Deleting the timer at once would destroy the connection's lambda, with its captures, while
    // it is still running; deleteLater waits until control is back in the event loop.
    timer->deleteLater();
    delete waited;
    if (dialog == nullptr) {
      ADD_FAILURE() << "no dialog was shown";
      return;
    }
    answer(*dialog);
    // An answer that left the dialog open would hang the test in exec().
    if (dialog->isVisible()) {
      ADD_FAILURE() << "the dialog stayed open";
      dialog->reject();
    }
  });
  timer->start(10);
}

void WhenFileDialogShows(std::function<void(QFileDialog&)> answer) {
  WhenShown<QFileDialog>(std::move(answer));
}

struct FilterCase {
  const char* name;
  const char* filter;
  int filterIndex;
  QStringList expected;
  int expectedSelected;  // index into expected
};

void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.name; }

class FileDialogFilterTest : public ::testing::TestWithParam<FilterCase> {};

// The "Description|pattern;pattern" pairs become Qt's "Description (pattern pattern)" lists,
// and the 1-based filter index selects one; a cancelled dialog chooses nothing.
TEST_P(FileDialogFilterTest, ConvertsTheFilterListAndSelectsTheIndexedOne) {
  const FilterCase& c = GetParam();
  QStringList filters;
  QString selected;
  // Capturing by reference works because the lambda runs while ChooseFile below is still blocked
  // in this scope.
  WhenFileDialogShows([&](QFileDialog& dialog) {
    filters = dialog.nameFilters();
    selected = dialog.selectedNameFilter();
    dialog.reject();
  });
  FileDialogRequest request;
  request.Filter = c.filter;
  request.FilterIndex = c.filterIndex;
  QtDialogServices services;
  EXPECT_FALSE(services.ChooseFile(request).has_value());
  EXPECT_EQ(filters, c.expected);
  // Guards the index used on the next line, since EXPECT_EQ above does not stop the test.
  ASSERT_LT(c.expectedSelected, c.expected.size());
  EXPECT_EQ(selected, c.expected[c.expectedSelected]);
}

// A filter index n selects entry n - 1, so 2 in the three-filter case expects entry 1, the
// bitmaps. With two filters, 0 and 3 are both out of range and leave entry 0 selected.
INSTANTIATE_TEST_SUITE_P(
    Filters, FileDialogFilterTest,
    ::testing::Values(
        FilterCase{"One", "ZELOR Parameters|*.ZELOR-p", 1, {"ZELOR Parameters (*.ZELOR-p)"}, 0},
        // A description that repeats its patterns in brackets keeps only ours.
        FilterCase{"DescriptionWithPatterns",
                   "ZELOR Parameters (*.ZELOR-p)|*.ZELOR-p",
                   1,
                   {"ZELOR Parameters (*.ZELOR-p)"},
                   0},
        FilterCase{"SeveralPatternsAndSecondSelected",
                   "TIFF Images (*.tif;*.tiff)|*.tif;*.tiff|Bitmaps|*.bmp|All Files|*",
                   2,
                   {"TIFF Images (*.tif *.tiff)", "Bitmaps (*.bmp)", "All Files (*)"},
                   1},
        FilterCase{"LastSelected", "A|*.a|B|*.b", 2, {"A (*.a)", "B (*.b)"}, 1},
        FilterCase{"IndexBelowRangeKeepsTheFirst", "A|*.a|B|*.b", 0, {"A (*.a)", "B (*.b)"}, 0},
        FilterCase{"IndexAboveRangeKeepsTheFirst", "A|*.a|B|*.b", 3, {"A (*.a)", "B (*.b)"}, 0},
        // A description without patterns at the end is dropped, not shown as a pattern.
        FilterCase{"TrailingDescriptionDropped", "A|*.a|B", 1, {"A (*.a)"}, 0}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

class FileDialogTest : public ::testing::Test {
 protected:
  ScratchDirectory dir;
  // Symbolic links are resolved because the tests compare paths as text. For a folder that does
  // not exist, canonicalPath returns an empty string.
  QString Folder() const {
    return QDir(QString::fromStdString(dir.Path().string())).canonicalPath();
  }
};

TEST_F(FileDialogTest, SaveShowsTheRequestAndAddsTheDefaultExtensionToATypedName) {
  QString title, directory, suffix;
  bool saving = false, confirmsOverwrite = true;
  WhenFileDialogShows([&](QFileDialog& dialog) {
    // The state is read before the filter is changed below, so these values show what the request
    // alone set up.
    title = dialog.windowTitle();
    directory = dialog.directory().canonicalPath();
    suffix = dialog.defaultSuffix();
    saving = dialog.acceptMode() == QFileDialog::AcceptSave;
    confirmsOverwrite = !dialog.testOption(QFileDialog::DontConfirmOverwrite);
    // The pattern of this second filter names no extension, so the request's default is still
    // added: tuned becomes tuned.ZELOR-p. The pick itself comes back as filter index 2.
    dialog.selectNameFilter("All Files (*)");
    TypeAndAccept(dialog, "tuned");
  });
  FileDialogRequest request;
  request.Kind = FileDialogKind::Save;
  request.Title = "Save Parameters";
  request.Filter = "ZELOR Parameters|*.ZELOR-p|All Files|*";
  request.DefaultExtension = "ZELOR-p";
  request.InitialFolder = dir.Path().string();
  request.OverwritePrompt = true;
  QtDialogServices services;
  const std::optional<FileDialogResult> result = services.ChooseFile(request);
  EXPECT_EQ(title, "Save Parameters");
  EXPECT_EQ(directory, Folder());
  EXPECT_EQ(suffix, "ZELOR-p");
  EXPECT_TRUE(saving);
  EXPECT_TRUE(confirmsOverwrite);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(QString::fromStdString(result->Path), Folder() + "/tuned.ZELOR-p");
  EXPECT_EQ(result->FilterIndex, 2);
}

// A name longer than the folder takes: Qt's dialog alone would ignore the click on Save, so
// that nothing seemed to happen; the name is handed back for the command to say why it
// cannot be used.
TEST_F(FileDialogTest, SaveHandsBackANameTooLongForTheFolder) {
  const QString name = QString(252, 'n') + ".tif";  // 256 bytes
  WhenFileDialogShows([&](QFileDialog& dialog) { TypeAndAccept(dialog, name); });
  FileDialogRequest request;
  request.Kind = FileDialogKind::Save;
  request.Title = "Save File As";
  request.Filter = "TIFF Files|*.tif";
  request.DefaultExtension = "tif";
  request.InitialFolder = dir.Path().string();
  request.OverwritePrompt = true;
  QtDialogServices services;
  const std::optional<FileDialogResult> result = services.ChooseFile(request);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(QString::fromStdString(result->Path), Folder() + "/" + name);
}

TEST_F(FileDialogTest, OpenOfAnExistingFileReturnsItsPathAndTheChosenFilter) {
  // A dialog in ExistingFile mode accepts only a name found on disk, so the file is written first.
  // The checks look at its path, not its contents.
  WriteWholeFile(dir.File("saved.ZELOR-p"), std::vector<unsigned char>(324, 0));
  bool opening = false, existingOnly = false;
  WhenFileDialogShows([&](QFileDialog& dialog) {
    opening = dialog.acceptMode() == QFileDialog::AcceptOpen;
    existingOnly = dialog.fileMode() == QFileDialog::ExistingFile;
    TypeAndAccept(dialog, "saved.ZELOR-p");
  });
  FileDialogRequest request;
  request.Kind = FileDialogKind::Open;
  request.Title = "Load Parameters";
  request.Filter = "ZELOR Parameters|*.ZELOR-p";
  request.InitialFolder = dir.Path().string();
  request.FileMustExist = true;
  QtDialogServices services;
  const std::optional<FileDialogResult> result = services.ChooseFile(request);
  EXPECT_TRUE(opening);
  EXPECT_TRUE(existingOnly);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(QString::fromStdString(result->Path), Folder() + "/saved.ZELOR-p");
  EXPECT_EQ(result->FilterIndex, 1);
}

TEST_F(FileDialogTest, TheDialogLeavesTheCurrentDirectoryAlone) {
  const QString before = QDir::currentPath();
  WhenFileDialogShows([&](QFileDialog& dialog) {
    // The scratch folder is not the process's current directory, so a switch to it, by opening or
    // by browsing, would show in the comparison below.
    dialog.setDirectory(Folder());
    dialog.reject();
  });
  FileDialogRequest request;
  request.Filter = "All Files|*";
  request.InitialFolder = dir.Path().string();
  QtDialogServices services;
  EXPECT_FALSE(services.ChooseFile(request).has_value());
  EXPECT_EQ(QDir::currentPath(), before);
}

// A name typed without an extension takes that of the filter the user picked, not the
// request's default.
TEST_F(FileDialogTest, ANameTypedWithoutExtensionTakesThatOfThePickedFilter) {
  QString suffix;
  WhenFileDialogShows([&](QFileDialog& dialog) {
    // Another name from Qt's own widget dialog, this time for the list of file types.
    auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(types, nullptr);
    // As the user's pick in the list does it.
    types->setCurrentIndex(1);
    // Changing the index from code does not emit the activated signals, which Qt keeps for a
    // user's choice, so both are sent by hand.
    emit types->activated(1);
    emit types->textActivated(types->currentText());
    // The second filter lists *.fits, *.fit and *.fts, and its first pattern supplies the suffix.
    // So m31 becomes m31.fits although the request's default is tif.
    suffix = dialog.defaultSuffix();
    TypeAndAccept(dialog, "m31");
  });
  FileDialogRequest request;
  request.Kind = FileDialogKind::Save;
  request.Filter = "TIFF Files|*.tif;*.tiff|FITS Files|*.fits;*.fit;*.fts";
  request.DefaultExtension = "tif";
  request.InitialFolder = dir.Path().string();
  QtDialogServices services;
  const std::optional<FileDialogResult> result = services.ChooseFile(request);
  EXPECT_EQ(suffix, "fits");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(QString::fromStdString(result->Path), Folder() + "/m31.fits");
  EXPECT_EQ(result->FilterIndex, 2);
}

// Matches any modal QDialog, so the test checks the object name to be sure it has the right one.
// Fixing the type here lets callers pass a plain lambda, from which the template could not deduce
// it.
void WhenChoiceDialogShows(std::function<void(QDialog&)> answer) {
  WhenShown<QDialog>(std::move(answer));
}

ChoiceRequest SampleFormatRequest() {
  ChoiceRequest request;
  request.Title = "FITS Sample Format";
  request.Caption = "&Samples:";
  request.Options = {"16-bit unsigned integers", "32-bit floating point (the input's range)"};
  // Counted from 0, unlike the filter index of a file dialog: 1 proposes the floating point
  // option.
  request.Proposed = 1;
  return request;
}

// The title, the caption as the list's buddy, the options with the proposed one selected;
// OK returns the option selected, Cancel none.
TEST(ChoiceDialog, ShowsTheOptionsAndReturnsThePick) {
  QtDialogServices services;
  bool shown = false;
  WhenChoiceDialogShows([&](QDialog& dialog) {
    shown = true;
    EXPECT_EQ(dialog.objectName(), "ChoiceDialog");
    EXPECT_EQ(dialog.windowTitle(), "FITS Sample Format");
    auto* options = dialog.findChild<QComboBox*>("Choice_ComboBox");
    ASSERT_NE(options, nullptr);
    // As the list is the label's buddy, the shortcut marked by the ampersand in the caption moves
    // the focus to it.
    EXPECT_EQ(dialog.findChild<QLabel*>("Choice_Label")->buddy(), options);
    ASSERT_EQ(options->count(), 2);
    EXPECT_EQ(options->itemText(0), "16-bit unsigned integers");
    EXPECT_EQ(options->currentIndex(), 1);
    EXPECT_EQ(dialog.focusWidget(), options);
    SaveGrab(dialog, "platform-choice-dialog");
    // Moves away from the proposed option 1, so the 0 returned must come from the pick and not
    // from the proposal.
    options->setCurrentIndex(0);
    dialog.findChild<QPushButton*>("Ok_Button")->click();
  });
  EXPECT_EQ(services.ChooseOption(SampleFormatRequest()), std::optional<int>(0));
  EXPECT_TRUE(shown);

  WhenChoiceDialogShows(
      [](QDialog& dialog) { dialog.findChild<QPushButton*>("Cancel_Button")->click(); });
  // Cancelling gives no value at all, even though option 1 was proposed and selected.
  EXPECT_EQ(services.ChooseOption(SampleFormatRequest()), std::nullopt);

  // A proposal out of range selects the first option; OK alone keeps it.
  ChoiceRequest outOfRange = SampleFormatRequest();
  // With two options only 0 and 1 are valid, so 5 falls back to 0, and pressing OK without a pick
  // returns that.
  outOfRange.Proposed = 5;
  WhenChoiceDialogShows(
      [](QDialog& dialog) { dialog.findChild<QPushButton*>("Ok_Button")->click(); });
  EXPECT_EQ(services.ChooseOption(outOfRange), std::optional<int>(0));
}

}  // namespace
