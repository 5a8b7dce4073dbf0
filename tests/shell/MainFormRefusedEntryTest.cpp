// Refused entries in the main window's numeric edits, left by a menu mnemonic, a command's
// shortcut, a click on another edit or Tab: the message comes in a real modal box once the
// event that ended the entry has returned, then the edit shows the value in force again, which
// did not change; no command runs with the refused text, and the menus work afterwards.

#include <QMenu>

#include "shell/core/EngineTexts.h"
#include "tests/shell/MainFormTestSupport.h"

namespace {

// Alt+V, Alt+T and Alt+L open the View, Transformation and File menus; Alt+E brings the Edges
// Protection page to the front, which hides the edit.
enum class Leaving { AltV, AltT, AltL, AltE, ClickOtherEdit, F9, Tab };

struct RefusedCase {
  const char* Name;
  QString Typed;
  const char* Message;
  Leaving Leave;
};

std::ostream& operator<<(std::ostream& out, const RefusedCase& c) { return out << c.Name; }

const char* const Invalid = "Invalid character(s) in floating-point number.";
const char* const OutOfRange = "Floating-point value out of range.";
const char* const NoDigits = "Digit(s) expected.";

class RefusedEntryTest : public MainFormTest {
 protected:
  TMainForm& StartWithImage() {
    TMainForm& form = Start();
    form.show();
    form.move(0, 0);
    form.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    OpenTestImage();
    dialogs_.RealModalBoxes = true;
    return form;
  }

  // Types into the edit without Return, as a user who moves on.
  static void TypeWithoutCommit(QLineEdit& edit, const QString& text) {
    edit.setFocus();
    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_Delete);
    QTest::keyClicks(&edit, text);
  }

  // The key goes where a user's would: to the control that has the focus.
  static void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key, modifiers);
  }

  void Leave(Leaving leaving) {
    switch (leaving) {
      case Leaving::AltV: Press(Qt::Key_V, Qt::AltModifier); break;
      case Leaving::AltT: Press(Qt::Key_T, Qt::AltModifier); break;
      case Leaving::AltL: Press(Qt::Key_L, Qt::AltModifier); break;
      case Leaving::AltE: Press(Qt::Key_E, Qt::AltModifier); break;
      case Leaving::ClickOtherEdit:
        QTest::mouseClick(Form().FilterOrder_Edit, Qt::LeftButton);
        break;
      case Leaving::F9: Press(Qt::Key_F9); break;
      case Leaving::Tab: Press(Qt::Key_Tab); break;
    }
  }

  // The event loop runs until the script's boxes have come (the program shows them from it).
  void WaitForTheBoxes() {
    EXPECT_TRUE(QTest::qWaitFor([this] { return dialogs_.Done(); }, 2000));
    QApplication::processEvents();
  }

  // No menu left open, and the menu bar still opens a menu and runs its items.
  void ExpectWorkingMenus() {
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    windows_.Main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(windows_.Main.get()));
    Press(Qt::Key_V, Qt::AltModifier);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), "View_Menu");
    Form().ViewMasksParameters_MenuItem->trigger();
    menu->close();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(Form().PageControl->currentIndex(), 2);
  }
};

class RefusedRadiusTest : public RefusedEntryTest,
                          public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedRadiusTest, ShowsTheMessageAfterTheEventThenTheValueInForce) {
  const RefusedCase& c = GetParam();
  TMainForm& form = StartWithImage();
  QLineEdit& edit = *Form().FilterRadius_Edit;
  TypeWithoutCommit(edit, c.Typed);
  bool textKeptWhileShown = false;
  dialogs_.ExpectMessage(c.Message, MessageAnswer::Ok, [&] {
    // The box comes first, the value in force after it.
    textKeptWhileShown = edit.text() == c.Typed;
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the box shows over an open menu";
    if (QWidget* box = QApplication::activeModalWidget())
      SaveGrab(*box, std::string("MainForm-refused-entry-box-") + c.Name);
  });
  Leave(c.Leave);
  WaitForTheBoxes();
  ASSERT_EQ(dialogs_.Messages.size(), 1u);  // once, although the box takes the focus
  EXPECT_EQ(dialogs_.Messages[0].Caption, "");
  EXPECT_TRUE(textKeptWhileShown);
  EXPECT_EQ(edit.text(), "1.50");
  EXPECT_EQ(Parameters().FilterRadius, 1.5f);
  EXPECT_EQ(Form().FilterRadius_TrackBar->value(), 141);
  // F9 did not apply: a refused entry stops the command it was typed for.
  EXPECT_EQ(form.CurrentDocument().ModifiedCount, 0);
  EXPECT_EQ(form.UpdateLock(), 0);
  SaveGrab(form, std::string("MainForm-refused-entry-") + c.Name);
  ExpectWorkingMenus();
}

std::vector<RefusedCase> RadiusCases() {
  const std::pair<const char*, Leaving> leavings[] = {
      {"AltV", Leaving::AltV}, {"AltT", Leaving::AltT},
      {"AltL", Leaving::AltL}, {"AltE", Leaving::AltE},
      {"ClickOtherEdit", Leaving::ClickOtherEdit},
      {"F9", Leaving::F9},     {"Tab", Leaving::Tab}};
  const std::tuple<const char*, const char*, const char*> entries[] = {
      {"Letters", "abc", Invalid},
      {"Negative", "-1", OutOfRange},
      {"Comma", "2,5", Invalid},
      {"Empty", "", NoDigits}};
  static std::vector<std::string> names;
  std::vector<RefusedCase> cases;
  names.reserve(std::size(leavings) * std::size(entries));
  for (const auto& [entryName, typed, message] : entries)
    for (const auto& [leaveName, leaving] : leavings) {
      names.push_back(std::string(entryName) + "Then" + leaveName);
      cases.push_back({names.back().c_str(), typed, message, leaving});
    }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EntriesAndKeys, RefusedRadiusTest, testing::ValuesIn(RadiusCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

class RefusedStrengthTest : public RefusedEntryTest,
                            public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedStrengthTest, KeepsTheStrengthInForce) {
  const RefusedCase& c = GetParam();
  TMainForm& form = StartWithImage();
  QLineEdit& edit = *Form().AutoStrength_Edit;
  const ProcessingParameters before = Parameters();
  TypeWithoutCommit(edit, c.Typed);
  dialogs_.ExpectMessage(c.Message, MessageAnswer::Ok);
  Leave(c.Leave);
  WaitForTheBoxes();
  EXPECT_EQ(dialogs_.Messages.size(), 1u);
  EXPECT_EQ(edit.text(), "3.00");
  EXPECT_EQ(form.AutoStrengthFactor(), AutoStrength::Default);
  EXPECT_EQ(Parameters().FilterRadius, before.FilterRadius);
  EXPECT_EQ(form.CurrentDocument().ModifiedCount, 0);
  SaveGrab(form, std::string("MainForm-refused-strength-") + c.Name);
  ExpectWorkingMenus();
}

INSTANTIATE_TEST_SUITE_P(
    EntriesAndKeys, RefusedStrengthTest,
    testing::Values(RefusedCase{"LettersThenAltV", "abc", Invalid, Leaving::AltV},
                    RefusedCase{"TooHighThenF9", "9", OutOfRange, Leaving::F9},
                    RefusedCase{"EmptyThenAltT", "", NoDigits, Leaving::AltT}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(RefusedEntryTest, ClipsGivingBadLevelsLeftByAMnemonicAreReportedAfterIt) {
  // An accepted clip whose pair of clips gives no mask levels: its report too waits for the
  // menu bar's mnemonic to return; then the shadows clip is 0.
  TMainForm& form = StartWithImage();
  Form().PageControl->setCurrentIndex(2);
  Form().EnableImageMasks_CheckBox->click();
  QLineEdit& edit = *Form().ShadowsClip_Edit;
  TypeWithoutCommit(edit, "0.9");
  dialogs_.ExpectMessage(BadAutoLevelsMessage, MessageAnswer::Ok);
  Press(Qt::Key_V, Qt::AltModifier);
  WaitForTheBoxes();
  EXPECT_EQ(dialogs_.Messages.size(), 1u);
  EXPECT_EQ(Parameters().ShadowsClip, 0.0f);
  EXPECT_EQ(edit.text(), "0.000");
  EXPECT_EQ(form.UpdateLock(), 0);
  SaveGrab(form, "MainForm-bad-levels-after-mnemonic");
  ExpectWorkingMenus();
}

}  // namespace
