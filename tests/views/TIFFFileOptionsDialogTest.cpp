// The TIFF options dialog: in-place editing, the unit switch, resolution entry and Cancel.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <ostream>

#include "tests/support/gui/ScriptedDialogs.h"
#include "tests/support/gui/WindowGrab.h"
#include "views/TIFFFileOptionsDialog.h"

namespace {

using Options = Image::TIFFOptions;

// Each call builds a fresh, equal record, so a test can edit its own copy and compare it with a
// new SampleOptions() to show that nothing changed or that everything was restored. The two
// resolutions differ, so swapped edits would show up.
Options SampleOptions() {
  Options options;
  options.SixteenBitsPerChannel = true;
  options.LZWCompression = false;
  options.PlanarOrganization = true;
  options.MetricResolution = false;
  options.XResolution = 300;
  options.YResolution = 150;
  // The record separates lines with a carriage return, while the memo works with line feeds; the
  // tests below check the conversion in both directions.
  options.ImageDescription = "M 42\rOrion Nebula";
  options.ImageCopyright = "(c) 2026 Observatory";
  options.SoftwareDescription = "Kestrova ZELOR 0.1.0";
  return options;
}

class TIFFFileOptionsDialogTest : public testing::Test {
 protected:
  // The dialog writes into the caller's record while it is open, not just on OK, so `options` has
  // to stay alive for as long as the test drives the dialog.
  void Open(Options& options) {
    dialog = std::make_unique<TTIFFFileOptionsDialog>();
    dialog->Load(options);
    dialog->show();
    dialog->activateWindow();
    // The entry tests depend on focus moving between edits, and Qt delivers focus changes only
    // within an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
  }
  // Looks the widget up by its object name, so renaming a control in the dialog breaks these
  // tests. The failure message carries the name that was not found.
  template <class T>
  T* Find(const char* name) {
    T* widget = dialog->findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QString EditText(const char* name) { return Find<QLineEdit>(name)->text(); }
  // Types `text` into a resolution edit and leaves it for the next control.
  void Enter(const char* name, const QString& text) {
    QLineEdit* edit = Find<QLineEdit>(name);
    edit->setFocus();
    edit->selectAll();
    // Clearing the selection with a key of its own matters for empty `text`: keyClicks would then
    // send nothing and the old value would stay in the edit.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    // Tab moves the focus on, and leaving the edit is what makes the dialog parse the text and
    // either store it or reject it.
    QTest::keyClick(edit, Qt::Key_Tab);
    // The report of a rejected entry waits for the key's event to return.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  }

  // Declared before `dialog`, so it is destroyed after it and the scripted answers outlast the
  // window that may ask for them.
  ScriptedDialogs boxes;
  std::unique_ptr<TTIFFFileOptionsDialog> dialog;
};

TEST_F(TIFFFileOptionsDialogTest, LoadShowsTheRecordAndChangesNothing) {
  Options options = SampleOptions();
  Open(options);
  EXPECT_TRUE(Find<QCheckBox>("SixteenBitsPerChannel_CheckBox")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>("LZWCompression_CheckBox")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>("PlanarOrganization_CheckBox")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>("MetricResolution_CheckBox")->isChecked());
  EXPECT_EQ(Find<QLabel>("ResolutionUnits_Label")->text(), "Units: pixel/inch");
  EXPECT_EQ(EditText("XResolution_Edit"), "300.000");
  EXPECT_EQ(EditText("YResolution_Edit"), "150.000");
  // The description's two lines are two lines in the memo.
  EXPECT_EQ(Find<QPlainTextEdit>("ImageDescription_Memo")->blockCount(), 2);
  // Checked before OK as well as after it: neither filling the controls nor accepting them
  // unedited may round a resolution or alter a line break in the record.
  EXPECT_EQ(options, SampleOptions());
  SaveGrab(*dialog, "views-tiff-options");
  Find<QPushButton>("Ok_Button")->click();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(options, SampleOptions());
}

struct MetricCase {
  float X;
  float Y;
  // The text of the X edit once the unit is pixels per cm, which is X / 2.54 to three decimals:
  // 300 gives 118.110.
  const char* MetricX;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MetricCase; failures then show the two resolutions instead of raw bytes.
void PrintTo(const MetricCase& c, std::ostream* os) { *os << c.X << "," << c.Y; }

class TIFFMetricToggleTest : public TIFFFileOptionsDialogTest,
                             public testing::WithParamInterface<MetricCase> {};

TEST_P(TIFFMetricToggleTest, TogglingTwiceGivesTheValuesBack) {
  const MetricCase c = GetParam();
  Options options;
  options.XResolution = c.X;
  options.YResolution = c.Y;
  Open(options);
  QCheckBox* metric = Find<QCheckBox>("MetricResolution_CheckBox");
  metric->click();
  EXPECT_TRUE(options.MetricResolution);
  EXPECT_EQ(EditText("XResolution_Edit"), c.MetricX);
  EXPECT_EQ(Find<QLabel>("ResolutionUnits_Label")->text(), "Units: pixel/cm");
  // Passing through an edit that still shows the value in force keeps the full value.
  Find<QLineEdit>("XResolution_Edit")->setFocus();
  // Moving on makes the X edit lose focus while it shows the rounded 118.110. Parsing that text
  // again would give 118.110 * 2.54 = 299.9994 after the second click, outside the tolerance of
  // the comparison with 300.
  Find<QLineEdit>("YResolution_Edit")->setFocus();
  metric->click();
  EXPECT_FALSE(options.MetricResolution);
  // Dividing by 2.54 and multiplying back may differ in the last bits of a float, hence the
  // comparison within a few units in the last place.
  EXPECT_FLOAT_EQ(options.XResolution, c.X);
  EXPECT_FLOAT_EQ(options.YResolution, c.Y);
  EXPECT_EQ(EditText("XResolution_Edit"), QString::asprintf("%.3f", c.X));
  EXPECT_EQ(Find<QLabel>("ResolutionUnits_Label")->text(), "Units: pixel/inch");
}

INSTANTIATE_TEST_SUITE_P(Resolutions, TIFFMetricToggleTest,
                         testing::Values(MetricCase{300, 300, "118.110"}, MetricCase{72, 96, "28.346"},
                                         MetricCase{0, 0, "0.000"}, MetricCase{10000, 1, "3937.008"}));

struct EntryCase {
  const char* Typed;
  const char* Message;  // empty: accepted
  // For a rejected entry this is the value that was in force before, 300 from SampleOptions().
  float Stored;
  const char* Shown;
};

// The quotes keep the empty entry and the one padded with blanks readable in a failure message.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << '"' << c.Typed << '"'; }

class TIFFResolutionEntryTest : public TIFFFileOptionsDialogTest,
                                public testing::WithParamInterface<EntryCase> {};

TEST_P(TIFFResolutionEntryTest, LeavingTheEditStoresOrRestores) {
  const EntryCase c = GetParam();
  Options options = SampleOptions();
  Open(options);
  // Scripted before the entry is made, because Enter() itself delivers the posted report and the
  // box needs its answer by then.
  if (*c.Message) boxes.ExpectMessage(c.Message, MessageAnswer::Ok);
  Enter("XResolution_Edit", c.Typed);
  // Holds for accepted entries too, where no box was scripted.
  EXPECT_TRUE(boxes.Done());
  if (*c.Message) {
    ASSERT_EQ(boxes.Messages.size(), 1u);
    EXPECT_EQ(boxes.Messages[0].Caption, "");
    EXPECT_EQ(boxes.Messages[0].Icon, MessageIcon::Warning);
  }
  EXPECT_EQ(options.XResolution, c.Stored);
  EXPECT_EQ(EditText("XResolution_Edit"), c.Shown);
  EXPECT_EQ(options.YResolution, 150.0f);
}

// The range is probed at its edges: 0 and 10000 are stored, -1 and 20000 are refused. Blanks
// around a number are ignored, so " 254.5 " is stored as 254.5 and shown as 254.500.
INSTANTIATE_TEST_SUITE_P(
    Entries, TIFFResolutionEntryTest,
    testing::Values(EntryCase{"abc", "Invalid character(s) in floating-point number.", 300, "300.000"},
                    EntryCase{"20000", "Floating-point value out of range.", 300, "300.000"},
                    EntryCase{"-1", "Floating-point value out of range.", 300, "300.000"},
                    EntryCase{"", "Digit(s) expected.", 300, "300.000"},
                    EntryCase{"0", "", 0, "0.000"},
                    EntryCase{" 254.5 ", "", 254.5f, "254.500"},
                    EntryCase{"10000", "", 10000, "10000.000"}));

// A rejected entry left by a click on another control: the report comes in a real modal box
// once the click has returned (never inside it), once; OK then closes with the value in
// force, Cancel drops the report with the entry.
struct ClickedCase {
  // Becomes part of the test's name and of the grab's file name, so it must be unique and use only
  // letters, digits or underscores.
  const char* Name;
  const char* Clicked;
  bool Reported;
  // QDialog::Rejected is 0 and QDialog::Accepted is 1, so -1 cannot be mistaken for a result.
  int Result;  // -1: the dialog stays open
};

std::ostream& operator<<(std::ostream& out, const ClickedCase& c) { return out << c.Name; }

class TIFFRejectedEntryClickTest : public TIFFFileOptionsDialogTest,
                                   public testing::WithParamInterface<ClickedCase> {};

TEST_P(TIFFRejectedEntryClickTest, ReportsAfterTheClick) {
  const ClickedCase c = GetParam();
  Options options = SampleOptions();
  Open(options);
  boxes.RealModalBoxes = true;
  QLineEdit* edit = Find<QLineEdit>("XResolution_Edit");
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, "abc");
  // Set by the callback that runs when the report comes up. It proves that the edit still shows
  // "abc" at that moment; 300.000 returns only once the box is answered.
  bool shownBeforeRestoring = false;
  if (c.Reported)
    boxes.ExpectMessage("Invalid character(s) in floating-point number.", MessageAnswer::Ok,
                        [&] { shownBeforeRestoring = edit->text() == "abc"; });
  QTest::mouseClick(Find<QWidget>(c.Clicked), Qt::LeftButton);
  // The report is posted and comes after the click, so the event loop has to run until the box is
  // answered. In the Cancel case nothing is scripted and the wait ends at once; the
  // processEvents() that follows gives a stray report its chance to appear before the boxes are
  // counted.
  EXPECT_TRUE(QTest::qWaitFor([this] { return boxes.Done(); }, 2000));
  QApplication::processEvents();
  EXPECT_EQ(boxes.Messages.size(), c.Reported ? 1u : 0u);
  if (c.Reported) {
    EXPECT_TRUE(shownBeforeRestoring);
    EXPECT_EQ(edit->text(), "300.000");
  }
  EXPECT_EQ(options.XResolution, 300.0f);
  if (c.Result < 0) {
    EXPECT_TRUE(dialog->isVisible());
  } else {
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), c.Result);
  }
  SaveGrab(*dialog, std::string("TIFFFileOptions-rejected-entry-") + c.Name);
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, TIFFRejectedEntryClickTest,
    testing::Values(ClickedCase{"OtherEdit", "YResolution_Edit", true, -1},
                    ClickedCase{"Ok", "Ok_Button", true, QDialog::Accepted},
                    ClickedCase{"Cancel", "Cancel_Button", false, QDialog::Rejected}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TIFFFileOptionsDialogTest, CancelRestoresAllNineFields) {
  Options options = SampleOptions();
  Open(options);
  Find<QCheckBox>("SixteenBitsPerChannel_CheckBox")->click();
  Find<QCheckBox>("LZWCompression_CheckBox")->click();
  Find<QCheckBox>("PlanarOrganization_CheckBox")->click();
  // Switching the unit converts both resolutions in the record, so X changes here without being
  // typed into, and the 12.5 entered next is already in pixels per cm.
  Find<QCheckBox>("MetricResolution_CheckBox")->click();
  Enter("YResolution_Edit", "12.5");
  Find<QPlainTextEdit>("ImageDescription_Memo")->setPlainText("changed");
  Find<QPlainTextEdit>("ImageCopyright_Memo")->setPlainText("changed");
  Find<QPlainTextEdit>("SoftwareDescription_Memo")->setPlainText("changed");
  // The record follows the boxes and edits at once.
  EXPECT_FALSE(options.SixteenBitsPerChannel);
  EXPECT_TRUE(options.LZWCompression);
  EXPECT_FALSE(options.PlanarOrganization);
  EXPECT_TRUE(options.MetricResolution);
  EXPECT_EQ(options.YResolution, 12.5f);
  Find<QPushButton>("Cancel_Button")->click();
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  // Compares the whole record, so the values stored while the dialog was open must all have been
  // undone, the unit together with both resolutions.
  EXPECT_EQ(options, SampleOptions());
}

TEST_F(TIFFFileOptionsDialogTest, OkStoresTheTextsWithCarriageReturns) {
  Options options = SampleOptions();
  Open(options);
  Find<QCheckBox>("LZWCompression_CheckBox")->click();
  Find<QPlainTextEdit>("ImageDescription_Memo")->setPlainText("first line\nsecond line");
  Find<QPlainTextEdit>("SoftwareDescription_Memo")->clear();
  Find<QPushButton>("Ok_Button")->click();
  EXPECT_TRUE(options.LZWCompression);
  EXPECT_EQ(options.ImageDescription, "first line\rsecond line");
  EXPECT_EQ(options.ImageCopyright, SampleOptions().ImageCopyright);
  EXPECT_EQ(options.SoftwareDescription, "");
}

// Unlike Enter(), this never tabs out of the edit, so the typed value is still pending when Return
// triggers OK, and closing has to take it.
TEST_F(TIFFFileOptionsDialogTest, EnterInAnEditTakesItsValue) {
  Options options = SampleOptions();
  Open(options);
  QLineEdit* edit = Find<QLineEdit>("XResolution_Edit");
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, "400");
  QTest::keyClick(edit, Qt::Key_Return);  // the default button: OK
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(options.XResolution, 400.0f);
}

TEST(TIFFFileOptionsEntry, ShowReturnsTheModalResult) {
  Options options = SampleOptions();
  // ShowTIFFFileOptionsDialog() blocks until its dialog closes, so the timer is set first and
  // fires inside the modal loop. The callback must end the dialog, or the call would not return.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QCheckBox*>("LZWCompression_CheckBox")->click();
    dialog->reject();  // the close box
  });
  EXPECT_FALSE(ShowTIFFFileOptionsDialog(nullptr, options));
  // Shows that the ticked box was undone, and also sets up the second run: LZWCompression is off
  // again, so one click there turns it on.
  EXPECT_EQ(options, SampleOptions());
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QCheckBox*>("LZWCompression_CheckBox")->click();
    dialog->findChild<QPushButton*>("Ok_Button")->click();
  });
  EXPECT_TRUE(ShowTIFFFileOptionsDialog(nullptr, options));
  EXPECT_TRUE(options.LZWCompression);
}

}  // namespace
