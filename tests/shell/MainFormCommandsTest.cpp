// Menus and their enabling, busy state and abort mode, progress, abort during an engine run,
// windows and dialogs.

#include <QMenu>
#include <QMenuBar>
#include <QDialog>
#include <QTimer>

#include <chrono>
#include <thread>

#include "document/UnexpectedException.h"
#include "engine/NoiseReduction.h"
#include "shell/core/Version.h"
#include "tests/files/FITSTestSupport.h"
#include "tests/shell/MainFormTestSupport.h"
#include "tests/support/SampleCompare.h"

namespace {

// Drives the main form with menu triggers, key presses, mouse clicks and direct calls, then checks
// its controls, status line, document and scripted dialogs. This function reads the enabled
// commands from the live actions and ExpectedCommands asks the CommandEnabled table, so the menu
// tests can compare two sets. The MainFormTest fixture supplies the form, the auxiliary windows, a
// folder and the dialog script. A dialog's answer has to be scripted before the action that opens
// it, because the action runs to its end inside the call. BeginBusy and EndBusy nest through
// UpdateLock, which must be back at 0 when a busy section is over.
std::set<Command> EnabledCommands(TMainForm& form) {
  std::set<Command> enabled;
  for (int i = 0; i < CommandCount - 1; ++i)
    if (form.CommandAction(static_cast<Command>(i))->isEnabled())
      enabled.insert(static_cast<Command>(i));
  return enabled;
}

// Asks the rule table instead of the form, over the same range as EnabledCommands: both stop
// before the value CommandCount - 1, so the two sets can be compared directly.
std::set<Command> ExpectedCommands(const CommandContext& context) {
  std::set<Command> enabled;
  for (int i = 0; i < CommandCount - 1; ++i)
    if (CommandEnabled(static_cast<Command>(i), context)) enabled.insert(static_cast<Command>(i));
  return enabled;
}

// Looks up an action for each command in the loop's range first, since the shortcut check below
// dereferences the actions without a null check.
TEST_F(MainFormTest, EveryCommandHasItsMenuItemAndShortcut) {
  TMainForm& form = Start();
  for (int i = 0; i < CommandCount - 1; ++i)
    EXPECT_NE(form.CommandAction(static_cast<Command>(i)), nullptr) << i;
  const std::pair<Command, QKeySequence> shortcuts[] = {
      {Command::FileOpen, QKeySequence("Ctrl+O")},
      {Command::FileSave, QKeySequence("Ctrl+S")},
      {Command::FileSaveAs, QKeySequence("Ctrl+Shift+S")},
      {Command::FileExit, QKeySequence("Ctrl+X")},
      {Command::TransformationUndo, QKeySequence("Ctrl+Z")},
      {Command::TransformationRedo, QKeySequence("Ctrl+Y")},
      {Command::TransformationPreview, QKeySequence("F5")},
      {Command::TransformationPreviewMask, QKeySequence("Shift+F5")},
      {Command::TransformationApply, QKeySequence("F9")},
      {Command::TransformationAuto, QKeySequence("F6")},
      {Command::ViewMainWindow, QKeySequence("Ctrl+M")},
      {Command::ViewPreviewWindow, QKeySequence("Ctrl+P")},
      {Command::ViewHistogramWindow, QKeySequence("Ctrl+H")},
      {Command::ViewImageWindow, QKeySequence("Ctrl+I")},
      {Command::HelpIndex, QKeySequence("F1")}};
  // The object name is printed on a mismatch, so a failure tells which command has the wrong key.
  for (const auto& [command, keys] : shortcuts)
    EXPECT_EQ(form.CommandAction(command)->shortcut(), keys) << CommandObjectName(command);
  QStringList menus;
  // The ampersand marks the mnemonic letter in a Qt menu text; it is removed so that the
  // comparison covers the words and their order, not the choice of letter.
  for (QAction* menu : Form().MainMenu->actions()) menus << menu->text().remove('&');
  EXPECT_EQ(menus, QStringList({"File", "Transformation", "View", "Help"}));
}

// One document state and its label. Name is printed on failure and also becomes the suffix of the
// test's name.
struct EnablingCase {
  const char* Name;
  CommandContext Context;
};

// Lets GoogleTest print the label; without it the parameter would be shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const EnablingCase& c) { return out << c.Name; }

class MenuEnablingTest : public MainFormTest, public testing::WithParamInterface<EnablingCase> {};

// Takes one form through idle, busy, nested busy, abort mode and back to idle, and expects the
// same enabled commands at the end as at the start.
TEST_P(MenuEnablingTest, FollowsTheTableAndTheBusyState) {
  const CommandContext& c = GetParam().Context;
  TMainForm& form = Start();
  if (c.HasImage) OpenTestImage();
  Document& document = form.CurrentDocument();
  // The flags are written straight into the document, without running a filter, so the form learns
  // of them only through the UpdateControlStates call that follows.
  document.ModifiedCount = c.ModifiedCount;
  document.UndoAvailable = c.UndoAvailable;
  document.RedoAvailable = c.RedoAvailable;
  form.UpdateControlStates();
  // Equality of the sets catches both a command wrongly left off and one wrongly left on.
  EXPECT_EQ(EnabledCommands(form), ExpectedCommands(c));
  // The button is not in the command table, so it is checked by itself: it follows the presence of
  // an image alone.
  EXPECT_EQ(Form().ApplyAbort_Button->isEnabled(), c.HasImage);

  // Busy: nothing but the status line; the menus themselves are off.
  form.BeginBusy();
  EXPECT_TRUE(EnabledCommands(form).empty());
  for (QAction* menu : Form().MainMenu->actions()) EXPECT_FALSE(menu->isEnabled());
  EXPECT_FALSE(Form().ApplyAbort_Button->isEnabled());
  EXPECT_FALSE(Form().Reset_Button->isEnabled());
  EXPECT_FALSE(Form().FilterRadius_Edit->isEnabled());
  EXPECT_FALSE(Form().PageControl->isEnabled());
  EXPECT_TRUE(Form().Status_Label->isEnabled());
  EXPECT_TRUE(Form().Status_PaintBox->isEnabled());
  // The auxiliary windows have an enabled state of their own, so each is checked separately from
  // the main form.
  EXPECT_FALSE(windows_.Preview->isEnabled());
  EXPECT_FALSE(windows_.Histogram->isEnabled());
  EXPECT_FALSE(windows_.ImageView->isEnabled());
  EXPECT_EQ(form.cursor().shape(), Qt::WaitCursor);
  form.BeginBusy();  // nested: only the outer pair acts
  form.EndBusy();
  // The inner EndBusy takes the lock from 2 to 1, not to 0, so the controls have to stay off.
  EXPECT_FALSE(Form().Reset_Button->isEnabled());

  // Abort mode: the button alone comes back, as "Abort".
  form.EnterAbortMode();
  EXPECT_TRUE(Form().ApplyAbort_Button->isEnabled());
  EXPECT_EQ(Form().ApplyAbort_Button->text(), "Abort");
  // Abort mode runs inside the busy section that is still open, so the commands must remain
  // disabled although the button works.
  EXPECT_TRUE(EnabledCommands(form).empty());
  // Leaving abort mode restores the caption before the busy section ends; EndBusy then decides
  // whether the button is enabled.
  form.LeaveAbortMode();
  EXPECT_EQ(Form().ApplyAbort_Button->text(), "Apply");

  form.EndBusy();
  // Zero shows that each BeginBusy was matched. A leftover count would keep the form disabled for
  // good.
  EXPECT_EQ(form.UpdateLock(), 0);
  EXPECT_EQ(EnabledCommands(form), ExpectedCommands(c));
  EXPECT_EQ(Form().ApplyAbort_Button->isEnabled(), c.HasImage);
  EXPECT_TRUE(Form().Reset_Button->isEnabled());
  EXPECT_TRUE(windows_.Preview->isEnabled());
  // The parameter part comes back as the flags say.
  EXPECT_FALSE(form.EditOf(NumericParameter::ShadowsClip)->isEnabled());
  // An edit that is on after the busy section, beside ShadowsClip which is off, shows that EndBusy
  // does not simply enable everything.
  EXPECT_TRUE(form.EditOf(NumericParameter::UniformMask)->isEnabled());
  EXPECT_NE(form.cursor().shape(), Qt::WaitCursor);
}

// The names must be unique and made of letters, digits or underscores, because GoogleTest builds
// the test names from them.
INSTANTIATE_TEST_SUITE_P(States, MenuEnablingTest,
                         testing::Values(EnablingCase{"NoImage", {false, 0, false, false}},
                                         EnablingCase{"FreshImage", {true, 0, false, false}},
                                         EnablingCase{"AfterApply", {true, 1, true, false}},
                                         EnablingCase{"AfterUndo", {true, 0, false, true}}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MainFormTest, ShortcutsStartNothingWhileBusy) {
  TMainForm& form = Start();
  form.show();
  form.activateWindow();
  // Qt matches shortcuts against the active window. If the form were not active, the keys would do
  // nothing and the busy check would pass for the wrong reason.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  form.BeginBusy();
  // F1 would open the help document, Ctrl+X would end the program.
  QTest::keyClick(&form, Qt::Key_X, Qt::ControlModifier);
  QTest::keyClick(&form, Qt::Key_F1);
  form.EndBusy();
  EXPECT_FALSE(form.TerminationRequested());
  // The same keys once idle: Exit runs (so the check above could have failed).
  QTest::keyClick(&form, Qt::Key_X, Qt::ControlModifier);
  EXPECT_TRUE(form.TerminationRequested());
}

// ---------------------------------------------------------------------------------------------
// Progress

TEST_F(MainFormTest, ProgressBarInvertsTheColumnsUpToTheReport) {
  TMainForm& form = Start();
  form.show();
  CanvasBox& box = *Form().Status_PaintBox;
  ASSERT_EQ(box.width(), 396);
  // Two lines of text high, so that the status texts are seen whole.
  ASSERT_EQ(box.height(), 36);
  const QRgb background = box.Canvas().pixel(0, 0);
  const QRgb bar = Form().Status_Label->palette().color(QPalette::Highlight).rgb();
  ProgressMonitor monitor;
  monitor.Message = "Performing convolution";
  monitor.Total = 1000;
  monitor.Count = 0;
  EXPECT_EQ(form.ReportProgress(monitor), 0);
  EXPECT_EQ(form.StatusText(), "Performing convolution");
  monitor.Count = 500;
  EXPECT_EQ(form.ReportProgress(monitor), 0);
  EXPECT_EQ(form.ProgressColumns(), 199);
  const QImage canvas = box.Canvas();
  for (int x : {0, 100, 198}) EXPECT_EQ(canvas.pixel(x, 10), bar) << x;
  for (int x : {199, 300, 395}) EXPECT_EQ(canvas.pixel(x, 10), background) << x;
  for (int y : {0, 35}) EXPECT_EQ(canvas.pixel(198, y), bar) << y;
  SaveGrab(form, "MainForm-progress-half");

  monitor.Count = 1000;
  EXPECT_EQ(form.ReportProgress(monitor), 0);
  EXPECT_EQ(form.StatusText(), "");
  EXPECT_EQ(box.Canvas().pixel(100, 10), background);
}

// A busy section lets events through (and draws its windows disabled) only once it has lasted
// a moment, enters abort mode or opens a box; a short one draws nothing until it ends.
TEST_F(MainFormTest, ABusySectionDrawsItsWindowsOnlyOnceItLasts) {
  TMainForm& form = Start();
  form.show();
  const std::vector<QWidget*> windows = {&form, windows_.Preview.get(), windows_.Histogram.get(),
                                         windows_.ImageView.get()};
  // Counts the windows whose painting is switched on; each true adds 1, so the result runs from 0
  // to 4.
  auto drawing = [&] {
    int n = 0;
    for (QWidget* window : windows) n += window->updatesEnabled();
    return n;
  };
  int rounds = 0;
  QTimer tick;
  // A timer with interval 0 fires whenever events are processed, so a change in rounds proves that
  // the form let events through.
  tick.setInterval(0);
  QObject::connect(&tick, &QTimer::timeout, [&] { ++rounds; });
  tick.start();
  ProgressMonitor monitor;
  monitor.Message = "Reading TIFF file";
  monitor.Total = 1000;

  form.BeginBusy();
  EXPECT_EQ(drawing(), 0);
  monitor.Count = 0;
  form.ReportProgress(monitor);
  EXPECT_EQ(rounds, 0) << "events let through at once";
  // The sleep blocks this thread without processing events, so rounds can only grow inside the
  // next ReportProgress. It makes the section last long enough for that report to count as late.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  monitor.Count = 500;
  form.ReportProgress(monitor);
  EXPECT_GT(rounds, 0) << "no events after the section lasted";
  EXPECT_EQ(drawing(), 4);
  form.EndBusy();

  // A new section with no delay and no report: entering abort mode alone has to switch painting
  // back on.
  form.BeginBusy();
  form.EnterAbortMode();  // the Abort button must be seen at once
  EXPECT_EQ(drawing(), 4);
  form.LeaveAbortMode();
  form.EndBusy();

  form.BeginBusy();
  // The box is a real modal QDialog, not a scripted one, because showing it is what makes the
  // windows behind it paint again.
  QDialog box(&form);
  box.setModal(true);
  box.show();  // the windows behind a box draw themselves again
  EXPECT_EQ(drawing(), 4);
  box.hide();
  form.EndBusy();

  // With nothing in between, painting is switched on again by EndBusy itself, so a short section
  // cannot leave a window frozen.
  form.BeginBusy();
  form.EndBusy();
  EXPECT_EQ(drawing(), 4);
  tick.stop();
}

// ---------------------------------------------------------------------------------------------
// Abort during Apply

enum class AbortBy { EscapeBeforeTheRun, AbortButton, EscapeDuringTheRun };

// One way of asking for the abort, paired with the answer given to the question. Name also goes
// into the file name of the saved picture.
struct AbortCase {
  const char* Name;
  AbortBy By;
  MessageAnswer Answer;
};

std::ostream& operator<<(std::ostream& out, const AbortCase& c) { return out << c.Name; }

class AbortTest : public MainFormTest, public testing::WithParamInterface<AbortCase> {};

// Runs a real Apply, interrupts it and checks both outcomes: Yes must give back the original
// samples, No the same samples as an uninterrupted run.
TEST_P(AbortTest, AsksAtTheNextReport) {
  const AbortCase& c = GetParam();
  TMainForm& form = Start();
  form.show();
  OpenTestImage(160, 120);
  Document& document = form.CurrentDocument();
  Image original;
  CopySamples(*document.OpenImage, original);
  Image expected;
  CopySamples(*document.OpenImage, expected);
  // The expected result comes from calling the engine directly on a copy. It has to be computed
  // before F9, which changes the open image in place.
  RunNoiseReduction(expected, document.Kernel, Parameters(), document.Levels, {});

  // Pressed while idle, so nothing can be asked yet: the request has to stay pending until the
  // filter reports.
  if (c.By == AbortBy::EscapeBeforeTheRun) QTest::keyClick(&form, Qt::Key_Escape);
  // The user acts once the run is abortable: a timer that fires at every event round.
  QTimer user;
  user.setInterval(0);
  // The timer keeps firing during the run and the question, so this flag limits the user to a
  // single action.
  bool acted = false;
  QObject::connect(&user, &QTimer::timeout, [&] {
    // Waiting for AbortEnabled matters because the button is also the Apply button: its click
    // means abort only in abort mode.
    if (acted || !form.AbortEnabled() || c.By == AbortBy::EscapeBeforeTheRun) return;
    acted = true;
    if (c.By == AbortBy::AbortButton) QTest::mouseClick(Form().ApplyAbort_Button, Qt::LeftButton);
    else QTest::keyClick(&form, Qt::Key_Escape);
  });
  user.start();
  bool busyDuringQuestion = false;
  // The callback runs while the question is open, the one moment when the form can be seen still
  // busy and in abort mode; afterwards both states are gone.
  dialogs_.ExpectMessage("Abort process?", c.Answer, [&] {
    busyDuringQuestion = form.UpdateLock() > 0 && Form().ApplyAbort_Button->text() == "Abort";
  });
  // F9: the swap file is written first, then the filter runs in abort mode; a request made
  // before waits for the filter's first report.
  QTest::keyClick(&form, Qt::Key_F9);
  user.stop();

  EXPECT_TRUE(busyDuringQuestion);
  // Exactly one message, the question itself. The assertion also guards the element access below.
  ASSERT_EQ(dialogs_.Messages.size(), 1u);  // an abort is silent
  EXPECT_EQ(dialogs_.Messages.at(0).Caption, ApplicationTitle());
  EXPECT_EQ(dialogs_.Messages.at(0).Buttons, MessageButtons::YesNo);
  // Whatever the answer, the request is used up and the form is idle again, so an old request
  // cannot stop the next run.
  EXPECT_FALSE(form.AbortRequested());
  EXPECT_EQ(Form().ApplyAbort_Button->text(), "Apply");
  EXPECT_EQ(form.UpdateLock(), 0);
  EXPECT_TRUE(Form().ApplyAbort_Button->isEnabled());
  const Image& image = *document.OpenImage;
  // On Yes the swap file and the undo state must vanish together with the partial result; on No
  // both must exist, because Undo needs them.
  if (c.Answer == MessageAnswer::Yes) {
    // The image as before Apply, with no undo state and no swap file.
    EXPECT_EQ(form.StatusText(), "Process aborted.");
    EXPECT_TRUE(SameSamples(image, original));
    EXPECT_FALSE(document.UndoAvailable);
    EXPECT_EQ(document.ModifiedCount, 0);
    EXPECT_FALSE(std::filesystem::exists(document.Scratch.SwapPath()));
    EXPECT_FALSE(Form().TransformationUndo_MenuItem->isEnabled());
  } else {
    // The run went on to its end.
    EXPECT_EQ(form.StatusText().rfind("Processed 57600 samples in ", 0), 0u) << form.StatusText();
    EXPECT_TRUE(SameSamples(image, expected));
    EXPECT_TRUE(document.UndoAvailable);
    EXPECT_EQ(document.ModifiedCount, 1);
    EXPECT_TRUE(std::filesystem::exists(document.Scratch.SwapPath()));
    EXPECT_TRUE(Form().TransformationUndo_MenuItem->isEnabled());
  }
  SaveGrab(form, std::string("MainForm-after-abort-") + c.Name);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, AbortTest,
    testing::Values(AbortCase{"EscapeBeforeYes", AbortBy::EscapeBeforeTheRun, MessageAnswer::Yes},
                    AbortCase{"EscapeBeforeNo", AbortBy::EscapeBeforeTheRun, MessageAnswer::No},
                    AbortCase{"ButtonYes", AbortBy::AbortButton, MessageAnswer::Yes},
                    AbortCase{"ButtonNo", AbortBy::AbortButton, MessageAnswer::No},
                    AbortCase{"EscapeDuringYes", AbortBy::EscapeDuringTheRun, MessageAnswer::Yes}),
    [](const auto& info) { return std::string(info.param.Name); });

// With an image open the button is enabled, so the click reaches it as Apply and must not leave an
// abort request behind.
TEST_F(MainFormTest, TheApplyButtonOutsideAbortModeRequestsNoAbort) {
  TMainForm& form = Start();
  OpenTestImage();
  QTest::mouseClick(Form().ApplyAbort_Button, Qt::LeftButton);
  EXPECT_FALSE(form.AbortRequested());
}

// ---------------------------------------------------------------------------------------------
// Windows and dialogs

TEST_F(MainFormTest, ParameterPagesFromTheViewMenu) {
  // The filter page is asked for last, after two other pages, so its check cannot pass merely
  // because that page was already in front.
  Start();
  Form().ViewMasksParameters_MenuItem->trigger();
  EXPECT_EQ(Form().PageControl->currentWidget(), Form().Masks_TabSheet);
  Form().ViewEdgesProtectionParameters_MenuItem->trigger();
  EXPECT_EQ(Form().PageControl->currentWidget(), Form().EdgesProtection_TabSheet);
  Form().ViewFilterParameters_MenuItem->trigger();
  EXPECT_EQ(Form().PageControl->currentWidget(), Form().Filter_TabSheet);
}

TEST_F(MainFormTest, AuxiliaryWindowsShowOnlyWithAnImage) {
  TMainForm& form = Start();
  // Without an image both requests must be ignored, even when the handlers are called directly and
  // not through a menu item.
  form.ViewPreviewWindow_MenuItemClick();
  form.ViewArrangeAuxiliaryWindows_MenuItemClick();
  EXPECT_FALSE(windows_.Preview->isVisible());
  EXPECT_FALSE(windows_.ImageView->isVisible());
  OpenTestImage();
  form.show();
  form.move(0, 0);
  // Small enough that all three fit around the main window on the offscreen screen.
  for (QWidget* w : {static_cast<QWidget*>(windows_.Preview.get()),
                     static_cast<QWidget*>(windows_.Histogram.get()),
                     static_cast<QWidget*>(windows_.ImageView.get())}) {
    // Qt does not resize a widget below its minimum size, so the minimum has to be cleared before
    // the resize.
    w->setMinimumSize(0, 0);  // the preview window's own minimum is larger
    w->resize(150, 100);
  }
  form.ViewArrangeAuxiliaryWindows_MenuItemClick();
  EXPECT_TRUE(windows_.Preview->isVisible());
  EXPECT_TRUE(windows_.Histogram->isVisible());
  EXPECT_TRUE(windows_.ImageView->isVisible());
  // None overlaps the main window.
  for (QWidget* w : {static_cast<QWidget*>(windows_.Preview.get()),
                     static_cast<QWidget*>(windows_.Histogram.get()),
                     static_cast<QWidget*>(windows_.ImageView.get())})
    EXPECT_FALSE(w->frameGeometry().intersects(form.frameGeometry()))
        << w->objectName().toStdString();
}

TEST_F(MainFormTest, StayOnTopFromTheCheckBox) {
  TMainForm& form = Start();
  form.show();
  const QPoint position = form.pos();
  QTest::mouseClick(Form().StayOnTop_CheckBox, Qt::LeftButton);
  EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  // Qt hides a window when its flags change, so the form has to show itself again, and at the same
  // position.
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.pos(), position);
  form.SetMainStayOnTop(false);  // as the preview window's box does
  // A change that comes from elsewhere must also update this check box, or it would show the wrong
  // state.
  EXPECT_FALSE(Form().StayOnTop_CheckBox->isChecked());
  EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(form.UpdateLock(), 0);
}

TEST_F(MainFormTest, HelpIndexFailureIsShownByTheExceptionDisplay) {
  // No help document in this folder.
  TMainForm& form = Start();
  // The path in the expected text lies in the test's own folder, where the help document is
  // absent, so the failure does not depend on the machine.
  dialogs_.ExpectMessage("Cannot find the document: " + folder_.File("help/en.html"),
                         MessageAnswer::Ok);
  form.CommandAction(Command::HelpIndex)->trigger();
  ASSERT_EQ(dialogs_.Messages.size(), 1u);
  EXPECT_NE(dialogs_.Messages[0].Text.find("help/en.html"), std::string::npos)
      << dialogs_.Messages[0].Text;
}

TEST_F(MainFormTest, DialogCommandsNeedAnImage) {
  TMainForm& form = Start();
  // The handlers are called directly, past the disabled menu items, and no answer is scripted:
  // without an image they must leave the document unmodified.
  form.FileIPTCPhotoInfo_MenuItemClick();
  form.FileTIFFSpecific_MenuItemClick();
  EXPECT_EQ(form.CurrentDocument().ModifiedCount, 0);
}

// IPTC Photo Info edits the record a TIFF file carries: it is off while the document's file
// (opened, or saved last) is a FITS file, which has none; TIFF Specific stays for a save as
// TIFF. The menu item and a direct call agree.
TEST_F(MainFormTest, IPTCPhotoInfoIsOffForAFITSFile) {
  TMainForm& form = Start();
  form.show();
  int dialogsShown = 0;
  QTimer answer;  // accepts the TIFF options dialog; would count an IPTC dialog too
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      ++dialogsShown;
      dialog->accept();
    }
  });
  answer.start(10);
  fits_test::Fixture f;
  f.Axes = {24, 16};
  for (int i = 0; i < 24 * 16; ++i) f.Raw.push_back(i * 11 % 4000);
  const std::string fits = folder_.File("m42.fits");
  fits_test::WriteFixture(fits, f);
  QAction& iptc = *Form().FileIPTCPhotoInfo_MenuItem;

  dialogs_.ExpectFileDialog(fits);
  form.FileOpen_MenuItemClick();
  ASSERT_TRUE(form.CurrentDocument().HasImage());
  EXPECT_FALSE(iptc.isEnabled());
  EXPECT_TRUE(Form().FileTIFFSpecific_MenuItem->isEnabled());
  EXPECT_TRUE(Form().FileSaveAs_MenuItem->isEnabled());
  form.FileIPTCPhotoInfo_MenuItemClick();
  EXPECT_EQ(dialogsShown, 0);
  EXPECT_EQ(form.CurrentDocument().ModifiedCount, 0);
  // The File menu as it opens over the window, the item greyed.
  QMenu& menu = *Form().File_Menu;
  menu.popup(form.mapToGlobal(Form().MainMenu->actionGeometry(menu.menuAction()).bottomLeft()));
  QApplication::processEvents();
  SaveGrabWithPopups(form, {&menu}, "MainForm-FileMenu-FITS");
  menu.hide();
  // Busy and back: the end of the busy section keeps it off.
  form.BeginBusy();
  form.EndBusy();
  EXPECT_FALSE(iptc.isEnabled());

  // Saved as TIFF: the document's file can carry a record now. (A FITS image is held as its
  // float values: the TIFF's sample format is asked.)
  dialogs_.ExpectFileDialog(folder_.File("m42.tif"));
  dialogs_.ExpectChoice(0);
  form.FileSaveAs_MenuItemClick();
  ASSERT_TRUE(dialogs_.Done());
  ASSERT_TRUE(dialogs_.Messages.empty()) << dialogs_.Messages.front().Text;
  EXPECT_EQ(form.CurrentDocument().ImagePath, folder_.File("m42.tif"));
  EXPECT_TRUE(iptc.isEnabled());
  // And as FITS again: off.
  dialogs_.ExpectFileDialog(folder_.File("again.fits"));
  dialogs_.ExpectChoice(0);
  form.FileSaveAs_MenuItemClick();
  ASSERT_TRUE(dialogs_.Done());
  EXPECT_FALSE(iptc.isEnabled());
  // A TIFF opened: on; closed: off, as every image command.
  dialogs_.ExpectFileDialog(folder_.File("m42.tif"));
  form.FileOpen_MenuItemClick();
  EXPECT_TRUE(iptc.isEnabled());
  form.FileClose_MenuItemClick();
  EXPECT_FALSE(iptc.isEnabled());
  EXPECT_TRUE(dialogs_.Done());
}

TEST(UnexpectedExceptionTest, ReportsTheLastSystemError) {
  // This test needs no form. The object is not passed to the reporting call but still receives its
  // message, so it has to exist before that call.
  ScriptedDialogs dialogs;
  // The report describes the last system error, so ENOENT set here is what yields "No such file or
  // directory" in the expected text.
  errno = ENOENT;
  dialogs.ExpectMessage(
      "An unexpected exception was caught.\nThis is the system information for the last "
      "error:\n\nNo such file or directory",
      MessageAnswer::Ok);
  ReportUnexpectedException();
  EXPECT_EQ(dialogs.Messages.at(0).Caption, "Unexpected Exception");
  EXPECT_EQ(dialogs.Messages.at(0).Icon, MessageIcon::Information);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shortcuts over the parameter edits

TEST_F(MainFormTest, UndoAndRedoKeysWorkWithTheFocusInAParameterEdit) {
  TMainForm& form = Start();
  form.show();
  OpenTestImage(48, 32);
  Document& document = form.CurrentDocument();
  Image original;
  CopySamples(*document.OpenImage, original);
  // A real Apply, so that there is a document step to undo; the assertion below stops the test if
  // there is none.
  form.CommandAction(Command::TransformationApply)->trigger();
  ASSERT_TRUE(document.UndoAvailable);
  // A value typed and committed: the edit keeps the focus, and has an undo of its own.
  TypeAndCommit(*Form().FilterOrder_Edit, "2");
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  // Without the focus in the edit, the keys would not meet the edit's own undo and the test would
  // prove nothing.
  ASSERT_EQ(QApplication::focusWidget(), Form().FilterOrder_Edit);
  QTest::keyClick(Form().FilterOrder_Edit, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(document.RedoAvailable);
  EXPECT_TRUE(SameSamples(*document.OpenImage, original));
  // The edit also had a change it could undo. Its text staying at 2.00, the committed form of "2",
  // shows that the key went to the document alone.
  EXPECT_EQ(Form().FilterOrder_Edit->text(), "2.00");
  QTest::keyClick(Form().FilterOrder_Edit, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_TRUE(document.UndoAvailable);
  // Redo brings the filtered samples back, so they must differ from the original again.
  EXPECT_FALSE(SameSamples(*document.OpenImage, original));
  // Cut stays the edit's: Ctrl+X there does not end the program.
  Form().FilterOrder_Edit->selectAll();
  // Ctrl+X is also the shortcut of Exit. With all the text selected, an empty edit afterwards
  // proves that the cut took place and the key was not merely swallowed.
  QTest::keyClick(Form().FilterOrder_Edit, Qt::Key_X, Qt::ControlModifier);
  EXPECT_FALSE(form.TerminationRequested());
  EXPECT_EQ(Form().FilterOrder_Edit->text(), "");
}
