// The parameter controls: typed values, track bars, flags, resets and the parameters file.

#include "files/ParametersFile.h"
#include "shell/core/EngineTexts.h"
#include "shell/core/Version.h"
#include "tests/shell/MainFormTestSupport.h"

namespace {

namespace fs = std::filesystem;

// One typed text for the radius edit and what must hold after it is committed: the box, if one is
// due, the stored value, the text shown and the track bar position. The last three are separate
// because they round differently: "1.234" is stored as 1.234, shown as "1.23" and puts the bar at
// 115.
struct TypedCase {
  const char* Name;
  QString Typed;
  const char* Message;  // null: none
  // Compared exactly with the parameter, so it has to be the float nearest to the typed decimal,
  // not the rounded value on display.
  float Stored;
  QString Shown;
  int Position;
};

// Lets GoogleTest print the case by its name when a check fails, instead of a dump of the struct's
// bytes.
std::ostream& operator<<(std::ostream& out, const TypedCase& c) { return out << c.Name; }

class TypedRadiusTest : public MainFormTest, public testing::WithParamInterface<TypedCase> {};

// The same body serves accepted and refused texts. A refused text must leave the value, the edit
// and the bar as they were at the start, which is why those cases expect 1.5, "1.50" and 141.
TEST_P(TypedRadiusTest, IsStoredOrRefused) {
  const TypedCase& c = GetParam();
  // The box is scripted before the text is committed, because the commit is what brings it up.
  if (c.Message) dialogs_.ExpectMessage(c.Message, MessageAnswer::Ok);
  Start().show();
  TypeAndCommit(*Form().FilterRadius_Edit, c.Typed);
  EXPECT_EQ(Parameters().FilterRadius, c.Stored);
  EXPECT_EQ(Form().FilterRadius_Edit->text(), c.Shown);
  EXPECT_EQ(Form().FilterRadius_TrackBar->value(), c.Position);
  if (c.Message) {
    // An ASSERT, since the next lines index the first message and must not run when there is none.
    ASSERT_EQ(dialogs_.Messages.size(), 1u);      // once, although the box takes the focus
    EXPECT_EQ(dialogs_.Messages[0].Caption, "");  // the platform's default title
    EXPECT_EQ(dialogs_.Messages[0].Icon, MessageIcon::Warning);
  }
}

// The names become part of the test names, so they must be unique and contain only characters
// GoogleTest accepts there. "10" is the upper bound and still accepted, with the bar at its end,
// 1000; "11" is refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, TypedRadiusTest,
    testing::Values(
        TypedCase{"FullPrecisionKeptDisplayRounded", "1.234", nullptr, 1.234f, "1.23", 115},
        TypedCase{"StoredValueAgainOnlyNormalises", "1.5", nullptr, 1.5f, "1.50", 141},
        TypedCase{"OutOfRange", "11", "Floating-point value out of range.", 1.5f, "1.50", 141},
        TypedCase{"Malformed", "1,5", "Invalid character(s) in floating-point number.", 1.5f,
                  "1.50", 141},
        TypedCase{"Empty", "", "Digit(s) expected.", 1.5f, "1.50", 141},
        TypedCase{"UpperBound", "10", nullptr, 10.0f, "10.00", 1000}),
    [](const auto& info) { return std::string(info.param.Name); });

// The label is compared with a text made from the document's own kernel, which shows that the two
// agree but not that either changed. The size check adds that the kernel really is a wide one for
// the radius of 4.
TEST_F(MainFormTest, TypedValueRebuildsTheKernel) {
  Start().show();
  TypeAndCommit(*Form().FilterRadius_Edit, "4");
  const FilterKernel& kernel = windows_.Main->CurrentDocument().Kernel;
  EXPECT_EQ(Form().FilterMaskDimensions_StaticText->text().toStdString(), MatrixSizeText(kernel));
  EXPECT_GT(kernel.Size, 5);
}

// A position put on a parameter's track bar, with the value and the text that must follow from it.
struct TrackBarCase {
  const char* Name;
  NumericParameter Parameter;
  int Position;
  float Value;
  QString Shown;
};

std::ostream& operator<<(std::ostream& out, const TrackBarCase& c) { return out << c.Name; }

class TrackBarMoveTest : public MainFormTest, public testing::WithParamInterface<TrackBarCase> {};

// Runs the other way from the typed cases: the bar moves first and the parameter and the edit
// follow. ValueOf, EditOf and TrackBarOf find the field and the controls from the enumerator, so
// one body serves different parameters.
TEST_P(TrackBarMoveTest, SnapsAndClamps) {
  const TrackBarCase& c = GetParam();
  TMainForm& form = Start();
  form.SetEnableImageMasks(true);                      // the clip bars are live
  form.TrackBarOf(c.Parameter)->setValue(c.Position);  // as a drag does
  EXPECT_EQ(ValueOf(c.Parameter, Parameters()), c.Value);
  EXPECT_EQ(form.EditOf(c.Parameter)->text(), c.Shown);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, TrackBarMoveTest,
    testing::Values(
        TrackBarCase{"ThresholdAtZero", NumericParameter::EdgesProtectionDarkThreshold, 0, 0.001f,
                     "0.001"},
        TrackBarCase{"ThresholdAtTop", NumericParameter::EdgesProtectionDarkThreshold, 1000, 0.75f,
                     "0.750"},
        TrackBarCase{"ShadowsClipAtTop", NumericParameter::ShadowsClip, 1000, 0.999f, "0.999"},
        TrackBarCase{"RadiusSnaps", NumericParameter::FilterRadius, 115, 1.25f, "1.25"},
        // 140 snaps to 1.5 again: no setter runs and the bar stays where it was put.
        TrackBarCase{"TooSmallAMove", NumericParameter::FilterRadius, 140, 1.5f, "1.50"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MainFormTest, SettersDoNotFeedBackThroughTheirControls) {
  TMainForm& form = Start();
  form.SetFilterRadius(1.234f);  // the track bar moves to 115 but must not snap the value
  EXPECT_EQ(Parameters().FilterRadius, 1.234f);
  EXPECT_EQ(Form().FilterRadius_TrackBar->value(), 115);
  form.SetIterations(4);
  // The list starts at one iteration, so the index is the count less one: 4 iterations select
  // index 3.
  EXPECT_EQ(Form().Iterations_ComboBox->currentIndex(), 3);
  // The setters must leave the lock count balanced, back at 0 once they have returned.
  EXPECT_EQ(form.UpdateLock(), 0);
}

TEST_F(MainFormTest, IterationsFromTheList) {
  Start().show();
  Form().Iterations_ComboBox->setFocus();
  // One step down from the first entry, index 0 for one iteration, selects index 1 and so stores
  // 2.
  QTest::keyClick(Form().Iterations_ComboBox, Qt::Key_Down);
  EXPECT_EQ(Parameters().Iterations, 2);
}

// Relies on the starting flags: dark protection on, image masks off. Each click therefore flips a
// known state, and the checks cover the controls that must stay enabled as well as those that must
// change.
TEST_F(MainFormTest, FlagsEnableAndDisableTheirControls) {
  TMainForm& form = Start();
  form.show();
  Form().PageControl->setCurrentIndex(1);
  Form().EnableEdgesProtectionDark_CheckBox->click();
  EXPECT_FALSE(Parameters().EnableEdgesProtectionDark);
  for (NumericParameter p : {NumericParameter::EdgesProtectionDarkThreshold,
                             NumericParameter::EdgesProtectionDarkAmount}) {
    EXPECT_FALSE(form.LabelOf(p)->isEnabled());
    EXPECT_FALSE(form.EditOf(p)->isEnabled());
    EXPECT_FALSE(form.TrackBarOf(p)->isEnabled());
  }
  // The bright side has a flag of its own and must not follow the dark one.
  EXPECT_TRUE(form.EditOf(NumericParameter::EdgesProtectionBrightThreshold)->isEnabled());
  SaveGrab(form, "MainForm-dark-sides-off");

  Form().PageControl->setCurrentIndex(2);
  // Checked before the click, to show that the clip controls start disabled and that the click is
  // what enables them.
  EXPECT_FALSE(form.EditOf(NumericParameter::ShadowsClip)->isEnabled());
  Form().EnableImageMasks_CheckBox->click();
  EXPECT_TRUE(Parameters().EnableImageMasks);
  // The uniform mask and the image mask controls exclude each other: turning the flag on disables
  // the first and enables the clips and the midtones balance.
  EXPECT_FALSE(form.EditOf(NumericParameter::UniformMask)->isEnabled());
  EXPECT_FALSE(form.TrackBarOf(NumericParameter::UniformMask)->isEnabled());
  for (NumericParameter p : {NumericParameter::ShadowsClip, NumericParameter::HighlightsClip,
                             NumericParameter::MidtonesBalance}) {
    EXPECT_TRUE(form.LabelOf(p)->isEnabled());
    EXPECT_TRUE(form.EditOf(p)->isEnabled());
    EXPECT_TRUE(form.TrackBarOf(p)->isEnabled());
  }
  SaveGrab(form, "MainForm-image-masks-on");

  // A setter called from elsewhere moves the box too.
  form.SetEnableImageMasks(false);
  EXPECT_FALSE(Form().EnableImageMasks_CheckBox->isChecked());
  EXPECT_TRUE(form.EditOf(NumericParameter::UniformMask)->isEnabled());
}

// Changes every controlled field away from its default.
void ChangeEverything(TMainForm& form) {
  // Each value here has to differ from its default. A field left at its default would look reset
  // even if the reset had missed it, so a new parameter needs a line here and a comparison in
  // ResetButtonTest.
  form.SetFilterRadius(4.0f);
  form.SetFilterOrder(2.0f);
  form.SetIterations(3);
  form.SetEnableEdgesProtectionDark(false);
  form.SetEdgesProtectionDarkThreshold(0.5f);
  form.SetEdgesProtectionDarkAmount(0.1f);
  form.SetEnableEdgesProtectionBright(false);
  form.SetEdgesProtectionBrightThreshold(0.6f);
  form.SetEdgesProtectionBrightAmount(0.2f);
  form.SetUniformMask(0.3f);
  form.SetEnableImageMasks(true);
  form.SetShadowsClip(0.1f);
  form.SetHighlightsClip(0.9f);
  form.SetMidtonesBalance(0.7f);
}

// How the button is used and which groups must be back at their defaults afterwards. The page
// indices are 0 for the filter, 1 for the edges protection and 2 for the masks.
struct ResetCase {
  const char* Name;
  bool CtrlHeld;
  int ActivePage;
  bool FilterReset, EdgesReset, MasksReset;
};

std::ostream& operator<<(std::ostream& out, const ResetCase& c) { return out << c.Name; }

class ResetButtonTest : public MainFormTest, public testing::WithParamInterface<ResetCase> {};

// Starts with everything changed, then checks each group on its own, so a reset that reaches too
// far fails just like one that does too little.
TEST_P(ResetButtonTest, ResetsThePageOrEverything) {
  const ResetCase& c = GetParam();
  TMainForm& form = Start();
  form.show();
  ChangeEverything(form);
  Form().PageControl->setCurrentIndex(c.ActivePage);
  // The key press goes to the form, which switches the caption and the mode before any click.
  if (c.CtrlHeld) QTest::keyPress(&form, Qt::Key_Control);
  EXPECT_EQ(Form().Reset_Button->text(), c.CtrlHeld ? "Reset page" : "Reset");
  EXPECT_EQ(form.ReducedResetMode(), c.CtrlHeld);
  // The modifier is passed again because a QTest mouse event carries the modifiers given to it,
  // whatever key was pressed before.
  QTest::mouseClick(Form().Reset_Button, Qt::LeftButton,
                    c.CtrlHeld ? Qt::ControlModifier : Qt::NoModifier);
  // Releasing the key must bring the plain caption back, which the next line checks for both kinds
  // of case.
  if (c.CtrlHeld) QTest::keyRelease(&form, Qt::Key_Control);
  EXPECT_EQ(Form().Reset_Button->text(), "Reset");

  // A default-constructed set is the yardstick, which works because the form has loaded no other
  // reset values here.
  const ProcessingParameters d;
  const ProcessingParameters& p = Parameters();
  // Each group is compared as a whole: an expected true needs every listed field at its default,
  // while an expected false is met as soon as one field differs.
  EXPECT_EQ(p.FilterRadius == d.FilterRadius && p.FilterOrder == d.FilterOrder &&
                p.Iterations == d.Iterations,
            c.FilterReset);
  EXPECT_EQ(p.EnableEdgesProtectionDark == d.EnableEdgesProtectionDark &&
                p.EdgesProtectionDarkThreshold == d.EdgesProtectionDarkThreshold &&
                p.EdgesProtectionDarkAmount == d.EdgesProtectionDarkAmount &&
                p.EnableEdgesProtectionBright == d.EnableEdgesProtectionBright &&
                p.EdgesProtectionBrightThreshold == d.EdgesProtectionBrightThreshold &&
                p.EdgesProtectionBrightAmount == d.EdgesProtectionBrightAmount,
            c.EdgesReset);
  EXPECT_EQ(p.UniformMask == d.UniformMask && p.EnableImageMasks == d.EnableImageMasks &&
                p.ShadowsClip == d.ShadowsClip && p.HighlightsClip == d.HighlightsClip &&
                p.MidtonesBalance == d.MidtonesBalance,
            c.MasksReset);
  // What was reset is shown.
  if (c.MasksReset) {
    EXPECT_EQ(form.EditOf(NumericParameter::UniformMask)->text(), "0.80");
  }
  if (c.FilterReset) {
    // Index 0 is one iteration, the default, after ChangeEverything had put the list at index 2.
    EXPECT_EQ(Form().Iterations_ComboBox->currentIndex(), 0);
  }
}

// The case without Ctrl has the masks page in front, yet all three groups must be reset: the
// active page counts only while Ctrl is held.
INSTANTIATE_TEST_SUITE_P(Modes, ResetButtonTest,
                         testing::Values(ResetCase{"AllPages", false, 2, true, true, true},
                                         ResetCase{"CtrlMasksPage", true, 2, false, false, true},
                                         ResetCase{"CtrlFilterPage", true, 0, true, false, false},
                                         ResetCase{"CtrlEdgesPage", true, 1, false, true, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MainFormTest, ActivationEndsTheReducedResetMode) {
  TMainForm& form = Start();
  QTest::keyPress(&form, Qt::Key_Control);
  ASSERT_TRUE(form.ReducedResetMode());
  // Ctrl released while another window had the keys: the next activation resets the caption.
  QEvent activate(QEvent::WindowActivate);
  // sendEvent delivers at once, so the mode can be checked on the next line without running the
  // event loop.
  QApplication::sendEvent(&form, &activate);
  EXPECT_FALSE(form.ReducedResetMode());
  EXPECT_EQ(Form().Reset_Button->text(), "Reset");
}

// With the filter page in front, the first item resets the radius but leaves the uniform mask at
// 0.3; only the second item brings the mask back to 0.8.
TEST_F(MainFormTest, RestoreDefaultsMenuItems) {
  TMainForm& form = Start();
  ChangeEverything(form);
  Form().PageControl->setCurrentIndex(0);
  Form().TransformationRestoreDefaultParametersCurrentPage_MenuItem->trigger();
  EXPECT_EQ(Parameters().FilterRadius, 1.5f);
  EXPECT_EQ(Parameters().UniformMask, 0.3f);
  Form().TransformationRestoreDefaultParametersAll_MenuItem->trigger();
  EXPECT_EQ(Parameters().UniformMask, 0.8f);
  EXPECT_EQ(Parameters().KernelCutoff, 0.001f);
}

TEST_F(MainFormTest, MovingToAnotherWindowCommitsATypedValue) {
  TMainForm& form = Start();
  form.show();
  form.activateWindow();
  // Focus changes depend on the window really being active, so the test stops here if the platform
  // does not activate it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QLineEdit& edit = *Form().EdgesProtectionDarkAmount_Edit;
  Form().PageControl->setCurrentIndex(1);
  edit.setFocus();
  edit.selectAll();
  QTest::keyClicks(&edit, "0.3");  // no Return
  // Typing alone must not store anything: the old value stays until the edit loses the focus to
  // the other window.
  EXPECT_EQ(Parameters().EdgesProtectionDarkAmount, 0.5f);
  windows_.Preview->show();
  windows_.Preview->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(windows_.Preview.get()));
  EXPECT_EQ(Parameters().EdgesProtectionDarkAmount, 0.3f);
  EXPECT_EQ(edit.text(), "0.30");
}

TEST_F(MainFormTest, ATrackBarHandsTheFocusToItsEdit) {
  TMainForm& form = Start();
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  // Another edit is used first, so that the radius edit does not already have the focus when its
  // track bar is given it.
  TypeAndCommit(*Form().FilterOrder_Edit, "2");
  Form().FilterRadius_TrackBar->setFocus(Qt::MouseFocusReason);
  EXPECT_TRUE(Form().FilterRadius_Edit->hasFocus());
  // The bar must not be a Tab stop, as its edit already is the keyboard's way to the parameter.
  EXPECT_EQ(Form().FilterRadius_TrackBar->focusPolicy() & Qt::TabFocus, 0);
}

TEST_F(MainFormTest, LabelsAreTheBuddiesOfTheirControls) {
  TMainForm& form = Start();
  // Casting the index relies on the enumerators running from 0 to NumericParameterCount - 1
  // without gaps, so a new parameter is covered without a change here.
  for (int i = 0; i < NumericParameterCount; ++i) {
    const auto p = static_cast<NumericParameter>(i);
    // A label's mnemonic, marked by the '&' in its text, moves the focus to its buddy. The track
    // bar is not the buddy, so it needs an accessible name of its own.
    EXPECT_EQ(form.LabelOf(p)->buddy(), form.EditOf(p)) << InfoOf(p).Name;
    EXPECT_TRUE(form.LabelOf(p)->text().contains('&')) << InfoOf(p).Name;
    EXPECT_FALSE(form.TrackBarOf(p)->accessibleName().isEmpty()) << InfoOf(p).Name;
  }
  EXPECT_EQ(Form().Iterations_Label->buddy(), Form().Iterations_ComboBox);
}

// ---------------------------------------------------------------------------------------------
// Parameters file commands

TEST_F(MainFormTest, SaveParametersWithoutImageProposesNoName) {
  TMainForm& form = Start();
  form.SetFilterRadius(2.25f);
  // The scripted answer is a full path, while the status text below must show only the file name.
  dialogs_.ExpectFileDialog(folder_.File("mine.ZELOR-p"));
  form.CommandAction(Command::TransformationSaveParameters)->trigger();
  const FileDialogRequest& request = dialogs_.FileDialogs.at(0);
  EXPECT_EQ(request.Kind, FileDialogKind::Save);
  EXPECT_EQ(request.Title, "Save Parameters File");
  EXPECT_EQ(request.Filter, "ZELOR Parameters (*.ZELOR-p)|*.ZELOR-p");
  EXPECT_EQ(request.DefaultExtension, "ZELOR-p");
  EXPECT_TRUE(request.OverwritePrompt);
  EXPECT_EQ(request.FileName, "");
  EXPECT_EQ(request.InitialFolder, "");
  EXPECT_EQ(form.StatusText(), "Parameters saved to file: mine.ZELOR-p");
  EXPECT_EQ(ReadParametersFile(folder_.File("mine.ZELOR-p")).FilterRadius, 2.25f);
}

TEST_F(MainFormTest, SaveParametersWithImageProposesItsNameInItsFolder) {
  TMainForm& form = Start();
  // A relative path and folder_.File name the same place here, because the test's folder is the
  // current directory.
  fs::create_directory("images");
  OpenTestImage(96, 64, folder_.File("images/M31.tif"));
  // Taken after the image is opened, so that a cancelled dialog can be shown to leave the text
  // alone.
  const std::string status = form.StatusText();
  // No file name stands for a cancelled dialog.
  dialogs_.ExpectFileDialog(std::nullopt);
  form.CommandAction(Command::TransformationSaveParameters)->trigger();
  // The proposal has no extension; the dialog gets that separately as its default extension.
  EXPECT_EQ(dialogs_.FileDialogs.at(0).FileName, "M31");
  EXPECT_EQ(dialogs_.FileDialogs.at(0).InitialFolder, folder_.File("images"));
  EXPECT_EQ(form.StatusText(), status);  // cancelled: nothing written
  EXPECT_FALSE(fs::exists(folder_.File("images/M31.ZELOR-p")));
}

TEST_F(MainFormTest, SaveParametersIntoAMissingFolderIsReported) {
  TMainForm& form = Start();
  const std::string path = folder_.File("missing/x.ZELOR-p");
  dialogs_.ExpectFileDialog(path).ExpectMessage("Unable to create parameters file:\n" + path,
                                                MessageAnswer::Ok);
  form.CommandAction(Command::TransformationSaveParameters)->trigger();
  // File errors carry the application's title, unlike the boxes for refused numbers, whose caption
  // is empty.
  EXPECT_EQ(dialogs_.Messages.at(0).Caption, ApplicationTitle());
  EXPECT_EQ(form.StatusText(), "Parameters saved to file: default.ZELOR-p");  // untouched
}

// A full disk while saving: reported, the file that was there stays byte for byte, a new
// name gets no file at all, and no temporary file is left.
TEST_F(MainFormTest, SaveParametersOnAFullDiskLeavesWhatWasThere) {
  TMainForm& form = Start();
  ProcessingParameters stored;
  stored.FilterRadius = 4.0f;
  WriteParametersFile("kept.ZELOR-p", stored);
  const std::vector<unsigned char> kept = ReadWholeFile("kept.ZELOR-p");
  // Differs from the 4.0 in the stored file, so a file overwritten by mistake would not match the
  // kept bytes.
  form.SetFilterRadius(2.25f);
  for (const char* name : {"kept.ZELOR-p", "new.ZELOR-p"}) {
    SCOPED_TRACE(name);
    const std::string path = folder_.File(name);
    dialogs_.ExpectFileDialog(path).ExpectMessage("Error writing parameters file:\n" + path,
                                                  MessageAnswer::Ok);
    {
      // The encoded file is longer than 256 bytes, so a limit of 100 stops the write partway. The
      // inner block ends the limit before anything else is checked.
      FileSizeLimit limit(100);
      form.CommandAction(Command::TransformationSaveParameters)->trigger();
    }
    // Checked in each round, so that a box missing for the first name is not hidden by the second.
    EXPECT_TRUE(dialogs_.Done());
  }
  EXPECT_EQ(ReadWholeFile("kept.ZELOR-p"), kept);
  EXPECT_FALSE(fs::exists("new.ZELOR-p"));
  // rfind with position 0 finds the prefix only at the start of the name, so a result of 0 would
  // mean a leftover temporary file.
  for (const auto& entry : fs::directory_iterator(folder_.Path()))
    EXPECT_NE(entry.path().filename().string().rfind(".zelor-", 0), 0u) << entry.path();
  EXPECT_EQ(form.StatusText(), "Parameters saved to file: default.ZELOR-p");  // untouched
}

TEST_F(MainFormTest, LoadParametersAppliesTheFile) {
  TMainForm& form = Start();
  OpenTestImage();
  ProcessingParameters stored;
  stored.FilterOrder = 2.5f;
  stored.Iterations = 5;
  stored.EnableImageMasks = true;
  stored.HighlightsClip = 0.5f;
  WriteParametersFile("other.ZELOR-p", stored);
  dialogs_.ExpectFileDialog(folder_.File("other.ZELOR-p"));
  form.CommandAction(Command::TransformationLoadParameters)->trigger();
  const FileDialogRequest& request = dialogs_.FileDialogs.at(0);
  EXPECT_EQ(request.Kind, FileDialogKind::Open);
  EXPECT_EQ(request.Title, "Load Parameters File");
  EXPECT_TRUE(request.FileMustExist);
  EXPECT_EQ(request.FileName, "");
  // An image is open here, so the dialog starts in its folder; the file name stays empty, unlike
  // when saving.
  EXPECT_EQ(request.InitialFolder, folder_.Path().string());
  EXPECT_EQ(Parameters().FilterOrder, 2.5f);
  EXPECT_EQ(Form().FilterOrder_Edit->text(), "2.50");
  EXPECT_EQ(Form().Iterations_ComboBox->currentIndex(), 4);
  EXPECT_TRUE(Form().EnableImageMasks_CheckBox->isChecked());
  // The file sets only the flag, so this shows that loading also updates which controls are
  // enabled.
  EXPECT_TRUE(form.EditOf(NumericParameter::HighlightsClip)->isEnabled());
  EXPECT_EQ(form.StatusText(), "Parameters loaded from file: other.ZELOR-p");
  // Loading does not change the reset values.
  EXPECT_EQ(form.CurrentDocument().DefaultParameters.FilterOrder, 1.0f);
}

// A way to make a damaged file and the first line of the message it must cause; the test adds the
// path.
struct BadFileCase {
  const char* Name;
  std::function<std::vector<unsigned char>()> Bytes;  // empty: no file at all
  const char* Message;
};

std::ostream& operator<<(std::ostream& out, const BadFileCase& c) { return out << c.Name; }

class LoadBadParametersTest : public MainFormTest,
                              public testing::WithParamInterface<BadFileCase> {};

// Encodes the defaults after one change. Encoding does not refuse values out of range, which is
// how such values get into a file for the reader to reject.
std::vector<unsigned char> EncodedWith(std::function<void(ProcessingParameters&)> change) {
  ProcessingParameters p;
  change(p);
  const auto bytes = EncodeParametersFile(p);
  return {bytes.begin(), bytes.end()};
}

TEST_P(LoadBadParametersTest, IsReportedAndChangesNothing) {
  TMainForm& form = Start();
  // Not the default of 1.5, so a failed load that fell back to the defaults would be noticed.
  form.SetFilterRadius(2.0f);
  const std::string path = folder_.File("bad.ZELOR-p");
  // An empty function is false, so the "Missing" case writes no file and the load meets a path
  // that does not exist.
  if (GetParam().Bytes) WriteBytes(path, GetParam().Bytes());
  dialogs_.ExpectFileDialog(path).ExpectMessage(std::string(GetParam().Message) + ":\n" + path,
                                                MessageAnswer::Ok);
  // A copy, to hold the state before the command for the comparison after it.
  const ProcessingParameters before = Parameters();
  form.CommandAction(Command::TransformationLoadParameters)->trigger();
  // Comparing the encoded forms covers all the fields the file holds in one check.
  EXPECT_EQ(EncodeParametersFile(before), EncodeParametersFile(Parameters()));
  EXPECT_EQ(Form().FilterRadius_Edit->text(), "2.00");
  EXPECT_EQ(form.StatusText(), "Parameters saved to file: default.ZELOR-p");
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadBadParametersTest,
    testing::Values(
        BadFileCase{"Missing", {}, "Unable to open parameters file"},
        BadFileCase{"Short",
                    [] {
                      auto v = EncodedWith([](ProcessingParameters&) {});
                      // Long enough to be recognised but cut off after that, so the message is
                      // about reading. The zero-filled file has the same 300 bytes and is called
                      // not valid instead: recognition comes before the rest is read.
                      v.resize(300);
                      return v;
                    },
                    "Error reading parameters file"},
        BadFileCase{"ZeroBytes", [] { return std::vector<unsigned char>(300, 0); },
                    "Not a valid ZELOR parameters file"},
        BadFileCase{"WrongMagic",
                    [] {
                      auto v = EncodedWith([](ProcessingParameters&) {});
                      // Only this byte changes and the length stays whole, so the refusal can come
                      // only from the recognition check.
                      v[256] = 0;
                      return v;
                    },
                    "Not a valid ZELOR parameters file"},
        BadFileCase{
            "ClipOutOfRange",
            [] { return EncodedWith([](ProcessingParameters& p) { p.HighlightsClip = 1.5f; }); },
            "Error reading parameters file"},
        BadFileCase{
            "RadiusOutOfRange",
            [] { return EncodedWith([](ProcessingParameters& p) { p.FilterRadius = 20.0f; }); },
            "Error reading parameters file"},
        BadFileCase{
            "CutoffZero",
            [] { return EncodedWith([](ProcessingParameters& p) { p.KernelCutoff = 0.0f; }); },
            "Error reading parameters file"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
