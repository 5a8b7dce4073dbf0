// Start-up, scratch files, closing and ending the program.

#include <QCloseEvent>

#include "document/SaveRecord.h"
#include "files/ParametersFile.h"
#include "platform/system/FileAttributes.h"
#include "platform/system/ScratchLock.h"
#include "shell/core/EngineTexts.h"
#include "shell/core/Version.h"
#include "tests/shell/MainFormTestSupport.h"
#include "tests/support/SampleCompare.h"

namespace {

namespace fs = std::filesystem;

TEST_F(MainFormTest, StartUpInAnEmptyFolderCreatesTheDefaultFile) {
  TMainForm& form = Start();
  ASSERT_TRUE(fs::exists("default.ZELOR-p"));
  EXPECT_EQ(fs::file_size("default.ZELOR-p"), ParametersFileSize);
  EXPECT_EQ(form.StatusText(), "Parameters saved to file: default.ZELOR-p");
  EXPECT_EQ(form.windowTitle().toStdString(), ApplicationTitle());
  EXPECT_EQ(Form().FilterRadius_Edit->text(), "1.50");
  EXPECT_EQ(Form().FilterRadius_TrackBar->value(), 141);
  EXPECT_EQ(Form().Iterations_ComboBox->currentIndex(), 0);
  EXPECT_EQ(Form().FilterMaskDimensions_StaticText->text().toStdString(),
            MatrixSizeText(form.CurrentDocument().Kernel));
  EXPECT_FALSE(form.TerminationRequested());
  // The window keeps the designed client area and cannot be resized.
  EXPECT_EQ(Form().ClientArea->size(), QSize(417, 305));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

  form.show();
  for (int page = 0; page < 3; ++page) {
    Form().PageControl->setCurrentIndex(page);
    SaveGrab(form, "MainForm-page" + std::to_string(page + 1));
  }
}

TEST_F(MainFormTest, DefaultFileValuesBecomeTheResetValues) {
  ProcessingParameters stored;
  stored.FilterRadius = 3.0f;
  WriteParametersFile("default.ZELOR-p", stored);
  TMainForm& form = Start();
  EXPECT_EQ(Form().FilterRadius_Edit->text(), "3.00");
  EXPECT_EQ(form.StatusText(), "Parameters loaded from file: default.ZELOR-p");
  form.SetFilterRadius(5.0f);
  QTest::mouseClick(Form().Reset_Button, Qt::LeftButton);
  EXPECT_EQ(Parameters().FilterRadius, 3.0f);
  EXPECT_EQ(Form().FilterRadius_Edit->text(), "3.00");
}

// The temporary files of saves (".zelor-XXXXXX") in the current folder.
std::vector<std::string> TemporaryFilesHere() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::current_path()))
    if (entry.path().filename().string().rfind(".zelor-", 0) == 0) names.push_back(entry.path().filename());
  return names;
}

struct DamagedDefaultCase {
  const char* Name;
  std::vector<unsigned char> Bytes;
  const char* Message;
  bool Replaced;  // cut short: said so and written afresh with the built-in defaults
};

std::ostream& operator<<(std::ostream& out, const DamagedDefaultCase& c) { return out << c.Name; }

std::vector<unsigned char> FileWith(float radius, uint32_t version = 109) {
  ProcessingParameters p;
  p.FilterRadius = radius;
  const auto bytes = EncodeParametersFile(p);
  std::vector<unsigned char> v(bytes.begin(), bytes.end());
  for (int i = 0; i < 4; ++i) v[260 + i] = static_cast<unsigned char>(version >> (8 * i));
  return v;
}

// A valid file cut to `size` bytes (a full disk leaves such a file behind).
std::vector<unsigned char> ShortFile(size_t size = 300) {
  std::vector<unsigned char> v = FileWith(3.0f);
  v.resize(size);
  return v;
}

constexpr const char* ReplacedNote =
    "\n\nThe file is incomplete and holds no parameters: it is replaced by one with the built-in "
    "defaults.";

std::vector<unsigned char> BuiltInDefaultsFile() {
  const auto bytes = EncodeParametersFile(ProcessingParameters{});
  return {bytes.begin(), bytes.end()};
}

class DamagedDefaultFileTest : public MainFormTest,
                               public testing::WithParamInterface<DamagedDefaultCase> {};

TEST_P(DamagedDefaultFileTest, IsReportedAndTheBuiltInDefaultsStay) {
  const DamagedDefaultCase& c = GetParam();
  WriteBytes("default.ZELOR-p", c.Bytes);
  dialogs_.ExpectMessage(std::string(c.Message) + ":\ndefault.ZELOR-p" + (c.Replaced ? ReplacedNote : ""),
                         MessageAnswer::Ok);
  TMainForm& form = Start();
  EXPECT_TRUE(dialogs_.Done());
  EXPECT_EQ(dialogs_.Messages.at(0).Caption, ApplicationTitle());
  EXPECT_FALSE(form.isVisible());  // the box came before the window
  EXPECT_EQ(Parameters().FilterRadius, 1.5f);
  EXPECT_EQ(form.CurrentDocument().DefaultParameters.FilterRadius, 1.5f);
  if (c.Replaced) {
    EXPECT_EQ(ReadWholeFile("default.ZELOR-p"), BuiltInDefaultsFile());
    EXPECT_EQ(form.StatusText(), "Parameters saved to file: default.ZELOR-p");
  } else {
    EXPECT_EQ(ReadWholeFile("default.ZELOR-p"), c.Bytes);  // kept: it may be another version's
    EXPECT_EQ(form.StatusText(), "");
  }
  EXPECT_EQ(TemporaryFilesHere(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedDefaultFileTest,
    testing::Values(DamagedDefaultCase{"Empty", {}, "Error reading parameters file", true},
                    DamagedDefaultCase{"CutInTheHeader", ShortFile(100), "Error reading parameters file", true},
                    DamagedDefaultCase{"Short", ShortFile(), "Error reading parameters file", true},
                    DamagedDefaultCase{"OneByteShort", ShortFile(323), "Error reading parameters file", true},
                    DamagedDefaultCase{"Version110", FileWith(3.0f, 110),
                                       "Invalid/Unsupported ZELOR parameters file version", false},
                    // A value outside its range is refused whole, never applied.
                    DamagedDefaultCase{"RadiusOutOfRange", FileWith(50.0f),
                                       "Error reading parameters file", false}),
    [](const auto& info) { return std::string(info.param.Name); });

// A disk that is still full: the replacement fails as well, is reported, and the incomplete
// file stays as it was, with no temporary file beside it.
TEST_F(MainFormTest, AnIncompleteDefaultFileThatCannotBeReplacedStays) {
  WriteBytes("default.ZELOR-p", {});
  dialogs_.ExpectMessage(std::string("Error reading parameters file:\ndefault.ZELOR-p") + ReplacedNote,
                         MessageAnswer::Ok);
  dialogs_.ExpectMessage("Error writing parameters file:\ndefault.ZELOR-p", MessageAnswer::Ok);
  {
    FileSizeLimit limit(100);
    Start();
  }
  EXPECT_TRUE(dialogs_.Done());
  EXPECT_EQ(fs::file_size("default.ZELOR-p"), 0u);
  EXPECT_EQ(Parameters().FilterRadius, 1.5f);
  EXPECT_EQ(TemporaryFilesHere(), std::vector<std::string>{});
}

// The first start on a full disk creates no default file at all (an empty one would be
// reported at every later start); the next start with room creates it.
TEST_F(MainFormTest, ADefaultFileThatCannotBeWrittenIsNotLeftHalfWritten) {
  dialogs_.ExpectMessage("Error writing parameters file:\ndefault.ZELOR-p", MessageAnswer::Ok);
  {
    FileSizeLimit limit(0);
    Start();
  }
  EXPECT_TRUE(dialogs_.Done());
  EXPECT_FALSE(fs::exists("default.ZELOR-p"));
  EXPECT_EQ(TemporaryFilesHere(), std::vector<std::string>{});
}

constexpr const char* LeftoverQuestion =
    "There are temporary and/or swap files generated by a previous instance of this program.\n"
    "To continue execution these files must be deleted. Proceed?";

struct LeftoverCase {
  const char* Name;
  MessageAnswer Answer;
  bool FilesRemain;
};

std::ostream& operator<<(std::ostream& out, const LeftoverCase& c) { return out << c.Name; }

class LeftoverFilesTest : public MainFormTest, public testing::WithParamInterface<LeftoverCase> {};

TEST_P(LeftoverFilesTest, AreDeletedOnlyAfterYes) {
  WriteBytes("~zelor.tmp", {1, 2, 3});
  WriteBytes("~zelor.swp", {4, 5, 6});
  fs::permissions("~zelor.swp", fs::perms::owner_read);  // as an undo state is kept
  dialogs_.ExpectMessage(LeftoverQuestion, GetParam().Answer);
  TMainForm& form = Start();
  EXPECT_EQ(dialogs_.Messages.at(0).Caption, ApplicationTitle());
  EXPECT_EQ(dialogs_.Messages.at(0).Buttons, MessageButtons::YesNo);
  EXPECT_EQ(form.TerminationRequested(), GetParam().Answer == MessageAnswer::No);
  EXPECT_EQ(fs::exists("~zelor.tmp"), GetParam().FilesRemain);
  EXPECT_EQ(fs::exists("~zelor.swp"), GetParam().FilesRemain);
  // Ending the program after No must not delete them either: they may be the only copy.
  windows_.Destroy();
  EXPECT_EQ(fs::exists("~zelor.tmp"), GetParam().FilesRemain);
  EXPECT_EQ(fs::exists("~zelor.swp"), GetParam().FilesRemain);
}

INSTANTIATE_TEST_SUITE_P(Answers, LeftoverFilesTest,
                         testing::Values(LeftoverCase{"Yes", MessageAnswer::Yes, false},
                                         LeftoverCase{"No", MessageAnswer::No, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MainFormTest, ASecondInstanceLeavesTheFirstOnesScratchFilesAlone) {
  TMainForm& first = Start();
  EXPECT_EQ(first.CurrentDocument().Scratch.SwapPath(), "~zelor.swp");
  // The first instance keeps an undo state.
  WriteBytes("~zelor.swp", {7, 7, 7});
  fs::permissions("~zelor.swp", fs::perms::owner_read);

  // The second one, in the same folder: no question, scratch names of its own.
  ProgramWindows second;
  second.Create();
  EXPECT_TRUE(dialogs_.Messages.empty());
  EXPECT_FALSE(second.Main->TerminationRequested());
  const ScratchFiles& theirs = second.Main->CurrentDocument().Scratch;
  EXPECT_TRUE(theirs.Claimed());
  EXPECT_NE(theirs.SwapPath(), "~zelor.swp");
  EXPECT_NE(theirs.TemporaryPath(), "~zelor.tmp");
  WriteBytes(theirs.SwapPath(), {1});
  second.Main->CloseImage();  // ends the second one's undo history only
  EXPECT_FALSE(fs::exists(theirs.SwapPath()));
  EXPECT_TRUE(fs::exists("~zelor.swp"));
  second.Destroy();
  EXPECT_TRUE(fs::exists("~zelor.swp"));
  EXPECT_EQ(fs::file_size("~zelor.swp"), 3u);

  // The first instance still owns its files and deletes them at its end.
  windows_.Destroy();
  EXPECT_FALSE(fs::exists("~zelor.swp"));
}

// A second instance that can take no scratch lock (a folder without a free inode: here every
// lock name but the running instance's is a folder) while the first one keeps an undo state:
// it asks nothing about the first one's files, says once why it has no undo, and filters,
// opens, saves and closes without writing or deleting any of them; the first one's Undo
// still works afterwards.
TEST_F(MainFormTest, AnInstanceWithoutALockRunsWithoutUndoAndLeavesTheFolderAlone) {
  TMainForm& first = Start();
  OpenTestImage();
  Image before;
  CopySamples(*first.CurrentDocument().OpenImage, before);
  first.CommandAction(Command::TransformationApply)->trigger();
  ASSERT_TRUE(first.CurrentDocument().UndoAvailable);
  const std::vector<unsigned char> theirSwapFile = ReadWholeFile("~zelor.swp");
  WriteBytes("~zelor.tmp", {9, 9});  // as during one of its commands
  BlockScratchLocks(2);

  dialogs_.ExpectMessage(
      "Undo and Redo are unavailable: this instance can take no lock on swap files in the "
      "current folder\n" +
          fs::current_path().string() +
          "\n(Is a directory).\nThe swap files there may belong to another running instance of "
          "this program, so this one keeps none and leaves them alone. Apply works, but cannot be "
          "undone.",
      MessageAnswer::Ok);
  ProgramWindows second;
  second.Create();
  TMainForm& form = *second.Main;
  EXPECT_TRUE(dialogs_.Done());  // no question about the first one's files
  ASSERT_EQ(dialogs_.Messages.size(), 1u);
  EXPECT_EQ(dialogs_.Messages[0].Caption, ApplicationTitle());
  EXPECT_EQ(dialogs_.Messages[0].Icon, MessageIcon::Warning);
  EXPECT_FALSE(form.TerminationRequested());
  EXPECT_FALSE(form.CurrentDocument().Scratch.Usable());

  form.show();
  dialogs_.ExpectFileDialog(SourcePath("fuzz/corpus/JPEGFuzz/rgb-420.jpg"));
  form.FileOpen_MenuItemClick();
  ASSERT_TRUE(form.CurrentDocument().HasImage());
  Image opened;
  CopySamples(*form.CurrentDocument().OpenImage, opened);
  QTest::mouseClick(form.Form().ApplyAbort_Button, Qt::LeftButton);
  EXPECT_FALSE(SameSamples(*form.CurrentDocument().OpenImage, opened));
  EXPECT_EQ(form.CurrentDocument().ModifiedCount, 1);
  EXPECT_FALSE(form.CommandAction(Command::TransformationUndo)->isEnabled());
  EXPECT_FALSE(form.CommandAction(Command::TransformationRedo)->isEnabled());
  EXPECT_NE(form.StatusText().rfind("Processed ", 0), std::string::npos) << form.StatusText();
  SaveGrab(form, "MainForm-withoutUndo");
  form.CommandAction(Command::TransformationApply)->trigger();  // a second one as well
  EXPECT_EQ(form.CurrentDocument().ModifiedCount, 2);

  // Saved as FITS, which asks its sample format in a scripted dialog (TIFF would show the
  // options dialog).
  dialogs_.ExpectFileDialog(folder_.File("second.fits"), 2).ExpectChoice(0);
  form.FileSaveAs_MenuItemClick();
  EXPECT_TRUE(fs::exists("second.fits"));
  EXPECT_EQ(form.CurrentDocument().ModifiedCount, 0);
  form.FileClose_MenuItemClick();
  second.Destroy();
  EXPECT_TRUE(dialogs_.Done());
  EXPECT_EQ(dialogs_.Messages.size(), 1u);

  EXPECT_EQ(ReadWholeFile("~zelor.swp"), theirSwapFile);
  EXPECT_TRUE(IsReadOnlyFile("~zelor.swp"));
  EXPECT_EQ(ReadWholeFile("~zelor.tmp"), (std::vector<unsigned char>{9, 9}));
  fs::remove("~zelor.tmp");
  first.CommandAction(Command::TransformationUndo)->trigger();
  EXPECT_TRUE(SameSamples(*first.CurrentDocument().OpenImage, before));
  EXPECT_EQ(dialogs_.Messages.size(), 1u);
}

TEST_F(MainFormTest, LeftoversOfACrashedSecondInstanceAreAskedAboutWhenItsSlotIsTaken) {
  // The first slot is held by a running instance (a lock held here stands for it), and the
  // second slot has files nobody holds.
  ScratchLock running("~zelor.lock");
  ASSERT_TRUE(running.Owned());
  WriteBytes("~zelor.swp", {1});
  WriteBytes("~zelor-2.tmp", {2});
  dialogs_.ExpectMessage(LeftoverQuestion, MessageAnswer::Yes);
  TMainForm& form = Start();
  EXPECT_EQ(form.CurrentDocument().Scratch.Slot(), 2);
  EXPECT_FALSE(fs::exists("~zelor-2.tmp"));
  EXPECT_TRUE(fs::exists("~zelor.swp"));
}

// A save killed after the new file took its name: the next start says so before it asks
// about the other leftovers, deletes the unfinished file of another save killed while it
// wrote, and keeps the backup of the previous version.
TEST_F(MainFormTest, ASaveCutShortIsReportedBeforeTheLeftoverQuestion) {
  const std::string folder = fs::current_path().string();
  WriteBytes("a.tif", {1});
  WriteBytes("a.~tif", {2});
  WriteBytes("b.tif", {3});
  WriteBytes(".zelor-Xy12Z3", {4, 4});
  {
    SaveRecord renamed("~zelor.save", "a.tif");
    renamed.NoteTemporary(".zelor-gone00");
    renamed.NoteBackup("a.~tif");
    SaveRecord writing("~zelor-2.save", "b.tif");
    writing.NoteTemporary(".zelor-Xy12Z3");
    // Both as a kill leaves them: copied before their destructors remove them.
    fs::copy_file("~zelor.save", "kept-1");
    fs::copy_file("~zelor-2.save", "kept-2");
  }
  fs::rename("kept-1", "~zelor.save");
  fs::rename("kept-2", "~zelor-2.save");
  WriteBytes("~zelor.swp", {5});
  dialogs_.ExpectMessage("A save was cut short when the program ended:\n" + folder +
                             "/a.tif\nThe previous version of this file is kept as:\n" + folder +
                             "/a.~tif\nIf the file is damaged, rename the backup to its name; "
                             "otherwise the backup can be deleted.\n\n"
                             "A save was cut short when the program ended:\n" + folder +
                             "/b.tif\nIts unfinished new file has been deleted.\n"
                             "The file is as it was before the save.",
                         MessageAnswer::Ok);
  dialogs_.ExpectMessage(LeftoverQuestion, MessageAnswer::Yes);
  TMainForm& form = Start();
  EXPECT_EQ(dialogs_.Messages.at(0).Caption, ApplicationTitle());
  EXPECT_EQ(dialogs_.Messages.at(0).Buttons, MessageButtons::Ok);
  EXPECT_FALSE(form.TerminationRequested());
  EXPECT_FALSE(fs::exists(".zelor-Xy12Z3"));
  EXPECT_FALSE(fs::exists("~zelor.save"));
  EXPECT_FALSE(fs::exists("~zelor-2.save"));
  EXPECT_FALSE(fs::exists("~zelor.swp"));
  EXPECT_TRUE(fs::exists("a.~tif"));
  EXPECT_TRUE(fs::exists("a.tif"));
  EXPECT_TRUE(fs::exists("b.tif"));
}

TEST_F(MainFormTest, CloseReturnsToTheStateWithoutImage) {
  TMainForm& form = Start();
  OpenTestImage();
  form.CurrentDocument().UndoAvailable = true;
  WriteBytes("~zelor.swp", {1});
  windows_.Preview->show();
  windows_.Histogram->show();
  windows_.ImageView->show();
  form.UpdateControlStates();
  EXPECT_NE(form.windowTitle().toStdString(), ApplicationTitle());
  form.FileClose_MenuItemClick();
  EXPECT_EQ(form.windowTitle().toStdString(), ApplicationTitle());
  EXPECT_FALSE(form.CurrentDocument().HasImage());
  EXPECT_FALSE(windows_.Preview->isVisible());
  EXPECT_FALSE(windows_.Histogram->isVisible());
  EXPECT_FALSE(windows_.ImageView->isVisible());
  EXPECT_FALSE(form.CommandAction(Command::TransformationUndo)->isEnabled());
  EXPECT_FALSE(Form().ApplyAbort_Button->isEnabled());
  EXPECT_FALSE(fs::exists("~zelor.swp"));
  EXPECT_GT(form.CurrentDocument().Kernel.Size, 0);  // a new kernel is built
}

struct UnsavedCase {
  const char* Name;
  bool ByExit;  // File > Exit, else the window's close box
  MessageAnswer Answer;
};

std::ostream& operator<<(std::ostream& out, const UnsavedCase& c) { return out << c.Name; }

class UnsavedChangesTest : public MainFormTest, public testing::WithParamInterface<UnsavedCase> {};

TEST_P(UnsavedChangesTest, AskBeforeEnding) {
  TMainForm& form = Start();
  OpenTestImage();
  form.CurrentDocument().ModifiedCount = 1;
  form.show();
  const UnsavedCase& c = GetParam();
  dialogs_.ExpectMessage(c.ByExit
                             ? "The image has been modified and is unsaved. Ok to lose changes?"
                             : "The image has been modified and is unsaved. Exit anyway?",
                         c.Answer);
  bool closed = false;
  if (c.ByExit) {
    form.CommandAction(Command::FileExit)->trigger();
    closed = form.TerminationRequested();
  } else {
    closed = form.close();
  }
  EXPECT_EQ(closed, c.Answer == MessageAnswer::Yes);
  EXPECT_EQ(dialogs_.Messages.size(), 1u);  // Exit never asks the close question too
}

INSTANTIATE_TEST_SUITE_P(Paths, UnsavedChangesTest,
                         testing::Values(UnsavedCase{"ExitYes", true, MessageAnswer::Yes},
                                         UnsavedCase{"ExitNo", true, MessageAnswer::No},
                                         UnsavedCase{"CloseBoxYes", false, MessageAnswer::Yes},
                                         UnsavedCase{"CloseBoxNo", false, MessageAnswer::No}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MainFormTest, EndingWithoutChangesAsksNothing) {
  TMainForm& form = Start();
  form.show();
  EXPECT_TRUE(form.close());
  form.CommandAction(Command::FileExit)->trigger();
  EXPECT_TRUE(form.TerminationRequested());
}

}  // namespace
