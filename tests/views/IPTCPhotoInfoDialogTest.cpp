// The IPTC photo info dialog: round trips with OK and Cancel, Clear All, lists, dates,
// urgency and the length limits.

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <ostream>

#include "platform/system/SystemTime.h"
#include "tests/support/gui/ScriptedDialogs.h"
#include "tests/support/gui/WindowGrab.h"
#include "views/IPTCPhotoInfoDialog.h"

namespace {

void Add(IPTCPhotoInfo& info, const char* name, std::string_view value) {
  info.AddValue(IPTCPhotoInfo::DescriptionByName(name), value);
}

// A record as a file might hold it: several kinds, lists, a date, an urgency and one kind the
// dialog has no control for.
void FillSample(IPTCPhotoInfo& info) {
  // The record separates caption lines with a carriage return; the dialog shows them as lines of
  // the memo.
  Add(info, "Caption", "The Andromeda galaxy\rwith M 32 and M 110");
  Add(info, "CaptionWriter", "K. Skylantern");
  // The double semicolon is an empty list entry, so this list has four entries and the dialog must
  // keep the gap.
  Add(info, "Keywords", "moon;sun;;stars");
  Add(info, "ObjectName", "M 31");
  Add(info, "DateCreated", "20020507");
  Add(info, "Urgency", "5");
  Add(info, "City", "Bortle 2 site");
  Add(info, "CopyrightNotice", "(c) 2026 K. Skylantern");
  Add(info, "BylineNames", "Ann;Bob");
  // The kind without a control: the record holds ten items with it, and nine after OK.
  Add(info, "CountryCode", "DEU");
}

// The members are destroyed in reverse order: the dialog goes first, then the record it writes to,
// and last the scripted boxes, which report expectations still open. A box that no test expected
// fails through `boxes`, so tests that expect none also check that none appears.
class IPTCDialogTest : public testing::Test {
 protected:
  // Call it after the record is filled, since the controls show what the record held when the
  // dialog was made. The wait for activation matters because the date checks depend on keyboard
  // focus moving between fields.
  void Open() {
    dialog = std::make_unique<TIPTCPhotoInfoDialog>(nullptr, info);
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
  }
  // Returns null if no line edit has that name; the length test uses this to tell line edits from
  // memos.
  QLineEdit* Edit(const char* name) { return dialog->findChild<QLineEdit*>(name); }
  QPlainTextEdit* Memo(const char* name) { return dialog->findChild<QPlainTextEdit*>(name); }
  QPushButton* Button(const char* name) { return dialog->findChild<QPushButton*>(name); }
  QComboBox* Urgency() { return dialog->findChild<QComboBox*>("Urgency_ComboBox"); }
  // Types `text` into a date edit and leaves it for the next control.
  void Enter(const char* name, const QString& text) {
    // The date fields are on the page with index 4, and a field on a hidden page could not take
    // the focus.
    dialog->findChild<QTabWidget*>("PageControl")->setCurrentIndex(4);
    QLineEdit* edit = Edit(name);
    edit->setFocus();
    edit->selectAll();
    // Deletes the selected old text even when `text` is empty, so that a field can be left blank.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    // Leaving the field is what starts the check of its entry.
    QTest::keyClick(edit, Qt::Key_Tab);
    // The report of a rejected entry waits for the key's event to return.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  }
  std::vector<unsigned char> Block() const { return info.Encode(); }

  ScriptedDialogs boxes;
  IPTCPhotoInfo info;
  std::unique_ptr<TIPTCPhotoInfoDialog> dialog;
};

TEST_F(IPTCDialogTest, ShowsTheItemsByKind) {
  FillSample(info);
  Open();
  EXPECT_EQ(Memo("Caption_Memo")->toPlainText(), "The Andromeda galaxy\nwith M 32 and M 110");
  EXPECT_EQ(Memo("Caption_Memo")->blockCount(), 2);
  EXPECT_EQ(Edit("CaptionWriter_Edit")->text(), "K. Skylantern");
  // The empty entry becomes an empty line, giving four blocks for "moon;sun;;stars".
  EXPECT_EQ(Memo("Keywords_Memo")->toPlainText(), "moon\nsun\n\nstars");
  EXPECT_EQ(Memo("Keywords_Memo")->blockCount(), 4);
  EXPECT_EQ(Edit("CreationDateYear_Edit")->text(), "2002");
  // Parts of a stored date keep their leading zeros: "20020507" is shown as 2002, 05 and 07.
  EXPECT_EQ(Edit("CreationDateMonth_Edit")->text(), "05");
  EXPECT_EQ(Edit("CreationDateDay_Edit")->text(), "07");
  EXPECT_EQ(Edit("DigitalCreationDateYear_Edit")->text(), "");
  EXPECT_EQ(Urgency()->currentText(), "5 : Normal");
  EXPECT_EQ(Memo("BylineNames_Memo")->toPlainText(), "Ann\nBob");
  EXPECT_EQ(dialog->focusWidget(), Memo("Caption_Memo"));
  auto* pages = dialog->findChild<QTabWidget*>("PageControl");
  ASSERT_EQ(pages->count(), 6);
  const char* names[6] = {"caption", "instructions", "categories", "identifiers", "origin", "credits"};
  // The tab titles are compared with the program's own page list; the short names here only go
  // into the file names of the grabs.
  for (int page = 0; page < 6; ++page) {
    pages->setCurrentIndex(page);
    EXPECT_EQ(pages->tabText(page).toStdString(), IPTCPages()[page]);
    SaveGrab(*dialog, std::string("views-iptc-") + names[page]);
  }
}

TEST_F(IPTCDialogTest, OkWithoutChangesKeepsEveryCoveredItem) {
  FillSample(info);
  Open();
  Button("Ok_Button")->click();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(info.FindValue("Caption"), "The Andromeda galaxy\rwith M 32 and M 110");
  EXPECT_EQ(info.FindValue("Keywords"), "moon;sun;;stars");
  EXPECT_EQ(info.FindValue("DateCreated"), "20020507");
  EXPECT_EQ(info.FindValue("Urgency"), "5");
  EXPECT_EQ(info.FindValue("BylineNames"), "Ann;Bob");
  // The kind without a control is gone after OK.
  EXPECT_FALSE(info.FindValue("CountryCode"));
  EXPECT_EQ(info.ItemCount, 9);
}

TEST_F(IPTCDialogTest, OkStoresWhatWasTyped) {
  Open();
  QTest::keyClicks(Memo("Caption_Memo"), "first line");
  QTest::keyClick(Memo("Caption_Memo"), Qt::Key_Return);
  QTest::keyClicks(Memo("Caption_Memo"), "second line");
  // The empty line in the middle is kept as an empty entry, while the final line break adds none:
  // the result is "a;;b".
  Memo("Contacts_Memo")->setPlainText("a\n\nb\n");
  Urgency()->setCurrentIndex(8);
  Edit("Category_Edit")->setText("AST");
  // Short parts are padded when stored: year 999, month 12 and day 1 become "09991201".
  Enter("DigitalCreationDateYear_Edit", "999");
  Enter("DigitalCreationDateMonth_Edit", "12");
  Enter("DigitalCreationDateDay_Edit", "1");
  Button("Ok_Button")->click();
  EXPECT_EQ(info.FindValue("Caption"), "first line\rsecond line");
  EXPECT_EQ(info.FindValue("Contacts"), "a;;b");
  EXPECT_EQ(info.FindValue("Urgency"), "8");
  EXPECT_EQ(info.FindValue("Category"), "AST");
  EXPECT_EQ(info.FindValue("DigitalCreationDate"), "09991201");
  // Caption, contacts, urgency, category and digital creation date; controls left blank add no
  // item.
  EXPECT_EQ(info.ItemCount, 5);
}

TEST_F(IPTCDialogTest, CancelChangesNothingEvenAfterClearAll) {
  FillSample(info);
  // The encoded bytes are compared as a whole, so a change to any encoded item would show, not
  // just to those looked up by name.
  const std::vector<unsigned char> before = Block();
  Open();
  Memo("Caption_Memo")->setPlainText("changed");
  // Clears the controls only; the record is not written before OK, so Cancel still leaves all ten
  // items.
  Button("ClearAll_Button")->click();
  EXPECT_EQ(Memo("Keywords_Memo")->toPlainText(), "");
  EXPECT_EQ(Edit("CreationDateYear_Edit")->text(), "");
  EXPECT_EQ(Urgency()->currentText(), "None");
  Button("Cancel_Button")->click();
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  EXPECT_EQ(Block(), before);
  EXPECT_EQ(info.ItemCount, 10);
}

TEST_F(IPTCDialogTest, ClearAllThenOkEmptiesTheRecord) {
  FillSample(info);
  Open();
  Button("ClearAll_Button")->click();
  Button("Ok_Button")->click();
  EXPECT_EQ(info.ItemCount, 0);
  // A record without items encodes to no bytes at all.
  EXPECT_TRUE(Block().empty());
}

// `Shown` is the text of the field after it was left: the accepted value in its plain form, or
// what the field falls back to after a refusal.
struct DateEntryCase {
  const char* Field;
  const char* Typed;
  const char* Message;  // empty: accepted
  const char* Shown;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; it makes failures name the field and the typed text.
void PrintTo(const DateEntryCase& c, std::ostream* os) { *os << c.Field << " \"" << c.Typed << '"'; }

class IPTCDateEntryTest : public IPTCDialogTest, public testing::WithParamInterface<DateEntryCase> {};

TEST_P(IPTCDateEntryTest, LeavingADateFieldKeepsOnlyPossibleValues) {
  // The record's date is 2023-02-07.
  const DateEntryCase c = GetParam();
  Add(info, "DateCreated", "20230207");
  Open();
  // Without a message the script stays empty, and any box the dialog shows then fails the test.
  if (*c.Message) boxes.ExpectMessage(c.Message, MessageAnswer::Ok);
  Enter(c.Field, c.Typed);
  EXPECT_TRUE(boxes.Done());
  EXPECT_EQ(Edit(c.Field)->text(), c.Shown);
  if (*c.Message) {
    ASSERT_FALSE(boxes.Messages.empty());
    EXPECT_EQ(boxes.Messages[0].Caption, "");
  }
}

// The creation date starts as 2023-02-07, so a refused entry goes back to 2023, 02 or 07. Accepted
// numbers are rewritten: "0012" becomes 12 and "5.7" loses its fraction. A day is checked against
// the other two parts: 28 fits February 2023, 29 does not. Year 2024 is accepted because
// 2024-02-07 exists.
INSTANTIATE_TEST_SUITE_P(
    Dates, IPTCDateEntryTest,
    testing::Values(
        DateEntryCase{"CreationDateYear_Edit", "0012", "", "12"},
        DateEntryCase{"CreationDateDay_Edit", "5.7", "", "5"},
        DateEntryCase{"CreationDateDay_Edit", "28", "", "28"},
        DateEntryCase{"CreationDateDay_Edit", "", "", ""},
        DateEntryCase{"CreationDateMonth_Edit", "13", "Floating-point value out of range.", "02"},
        DateEntryCase{"CreationDateYear_Edit", "0", "Floating-point value out of range.", "2023"},
        DateEntryCase{"CreationDateDay_Edit", "abc", "Invalid character(s) in floating-point number.", "07"},
        DateEntryCase{"CreationDateDay_Edit", "29", "2023-02-29 is not a valid date.", "07"},
        DateEntryCase{"CreationDateDay_Edit", "31", "2023-02-31 is not a valid date.", "07"},
        DateEntryCase{"CreationDateYear_Edit", "2024", "", "2024"},
        // The empty group of the digital creation date takes any day alone.
        DateEntryCase{"DigitalCreationDateDay_Edit", "31", "", "31"},
        DateEntryCase{"DigitalCreationDateMonth_Edit", "0", "Floating-point value out of range.", ""}));

TEST_F(IPTCDialogTest, ARejectedFieldLeftByAClickIsReportedAfterTheClick) {
  // The report comes in a real modal box once the click on the other field has returned, then
  // the field gets its text back; OK afterwards stores the date as it was.
  Add(info, "DateCreated", "20230207");
  Open();
  boxes.RealModalBoxes = true;
  dialog->findChild<QTabWidget*>("PageControl")->setCurrentIndex(4);
  QLineEdit* month = Edit("CreationDateMonth_Edit");
  month->setFocus();
  month->selectAll();
  // Replaces the selected "02"; nothing is checked while the focus stays in the field.
  QTest::keyClicks(month, "13");
  bool shownBeforeRestoring = false;
  boxes.ExpectMessage("Floating-point value out of range.", MessageAnswer::Ok,
                      [&] { shownBeforeRestoring = month->text() == "13"; });
  // The click moves the focus out of the month field, which starts the check.
  QTest::mouseClick(Edit("CreationDateDay_Edit"), Qt::LeftButton);
  // The box opens from a later event, so the event loop has to run until the expectation is used,
  // for two seconds at most.
  EXPECT_TRUE(QTest::qWaitFor([this] { return boxes.Done(); }, 2000));
  QApplication::processEvents();
  EXPECT_EQ(boxes.Messages.size(), 1u);
  EXPECT_TRUE(shownBeforeRestoring);
  EXPECT_EQ(month->text(), "02");
  EXPECT_TRUE(dialog->isVisible());
  SaveGrab(*dialog, "IPTCPhotoInfo-rejected-field-clicked");
  Button("Ok_Button")->click();
  EXPECT_EQ(info.FindValue("DateCreated"), "20230207");
}

TEST_F(IPTCDialogTest, ARejectedEntryNeverRestoresAnImpossibleStoredValue) {
  Add(info, "DateCreated", "20029931");  // month 99 as stored in some file
  Open();
  EXPECT_EQ(Edit("CreationDateMonth_Edit")->text(), "99");
  boxes.ExpectMessage("Invalid character(s) in floating-point number.", MessageAnswer::Ok);
  // The text before the entry was "99", which is no month, so the field is emptied instead of
  // going back to it.
  Enter("CreationDateMonth_Edit", "x");
  EXPECT_EQ(Edit("CreationDateMonth_Edit")->text(), "");
}

TEST_F(IPTCDialogTest, OkRefusesAnImpossibleDateFromTheRecord) {
  Add(info, "DateCreated", "20230231");
  Open();
  // The dialog opens with 31 February without complaint; the date is checked as a whole on OK.
  boxes.ExpectMessage("The Creation Date is not a valid date.", MessageAnswer::Ok);
  Button("Ok_Button")->click();
  // After the refusal the dialog stays open and the record is untouched, so the user can correct
  // the day.
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(info.FindValue("DateCreated"), "20230231");
  // Only the day is replaced; with the year and month from the record this gives 2023-02-28.
  Enter("CreationDateDay_Edit", "28");
  Button("Ok_Button")->click();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(info.FindValue("DateCreated"), "20230228");
}

TEST_F(IPTCDialogTest, DayLeftEmptyStoresNoDate) {
  Open();
  Enter("CreationDateYear_Edit", "2002");
  Enter("CreationDateMonth_Edit", "5");
  // The incomplete date is dropped without a message: `boxes` expects none, so one would fail the
  // test.
  Button("Ok_Button")->click();
  EXPECT_FALSE(info.FindValue("DateCreated"));
}

TEST_F(IPTCDialogTest, SystemDateFillsTodaysDate) {
  Open();
  const CalendarDate today = Today();
  Button("DigitalCreationDateSystemDate_Button")->click();
  // The button fills in plain numbers without leading zeros, unlike parts read from a record; the
  // padding comes when the date is stored.
  EXPECT_EQ(Edit("DigitalCreationDateYear_Edit")->text(), QString::number(today.Year));
  EXPECT_EQ(Edit("DigitalCreationDateMonth_Edit")->text(), QString::number(today.Month));
  EXPECT_EQ(Edit("DigitalCreationDateDay_Edit")->text(), QString::number(today.Day));
  Button("Ok_Button")->click();
  EXPECT_EQ(info.FindValue("DigitalCreationDate"), DateValue(today.Year, today.Month, today.Day));
}

TEST_F(IPTCDialogTest, ControlsTakeTheirMaximumLengths) {
  Open();
  for (const IPTCField& field : IPTCFields()) {
    // Dates, lists and the urgency follow other rules; two date fields and one list are checked
    // after the loop.
    if (field.Kind != IPTCFieldKind::Text) continue;
    // Longer than the limit by 20 characters, so that a memo which did not cut its text would be
    // noticed.
    const QString longText(field.MaxLength + 20, QChar('x'));
    if (QLineEdit* edit = Edit(field.Control)) {
      EXPECT_EQ(edit->maxLength(), field.MaxLength) << field.Control;
    } else {
      // QPlainTextEdit has no maximum length property, so the limit is seen from what remains of a
      // text that is too long.
      QPlainTextEdit* memo = Memo(field.Control);
      ASSERT_NE(memo, nullptr) << field.Control;
      memo->setPlainText(longText);
      EXPECT_EQ(memo->toPlainText().size(), field.MaxLength) << field.Control;
    }
  }
  EXPECT_EQ(Edit("CreationDateYear_Edit")->maxLength(), 4);
  EXPECT_EQ(Edit("CreationDateDay_Edit")->maxLength(), 2);
  // The list memos take lines of any length.
  Memo("Keywords_Memo")->setPlainText(QString(3000, QChar('k')));
  EXPECT_EQ(Memo("Keywords_Memo")->toPlainText().size(), 3000);
}

// Runs the dialog through its blocking entry function, without the fixture. Each timer is set
// before the call and fires inside the dialog's own event loop, where it finds the dialog as the
// active modal widget, edits it and closes it so that the call can return.
TEST(IPTCDialogEntry, ShowReturnsTrueOnlyForOk) {
  IPTCPhotoInfo info;
  Add(info, "ObjectName", "M 31");
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>("ObjectName_Edit")->setText("M 33");
    // Closed after an edit, so the check below also shows that the typed name is discarded.
    dialog->reject();
  });
  EXPECT_FALSE(ShowIPTCPhotoInfoDialog(nullptr, info));
  EXPECT_EQ(info.FindValue("ObjectName"), "M 31");
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>("ObjectName_Edit")->setText("M 33");
    dialog->findChild<QPushButton*>("Ok_Button")->click();
  });
  // The same edit, now closed with OK: the call returns true and the record holds the new name.
  EXPECT_TRUE(ShowIPTCPhotoInfoDialog(nullptr, info));
  EXPECT_EQ(info.FindValue("ObjectName"), "M 33");
}

}  // namespace
