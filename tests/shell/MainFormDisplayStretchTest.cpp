// View > Display stretch: its two items, checked one at a time, keep the image view's pop-up
// menu and the preview window's combo box in step, whichever of the three the user chooses
// in; the image itself is never changed.

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QMenu>

#include "tests/shell/MainFormTestSupport.h"
#include "tests/support/SampleCompare.h"

namespace {

enum class Chooser { MainMenu, ViewPopup, PreviewCombo };

struct StretchCase {
  const char* Name;
  Chooser From;
};

std::ostream& operator<<(std::ostream& out, const StretchCase& c) { return out << c.Name; }

class DisplayStretchMenuTest : public MainFormTest,
                               public testing::WithParamInterface<StretchCase> {
 protected:
  QAction& ViewItem(const char* name) { return *windows_.ImageView->findChild<QAction*>(name); }
  QComboBox& Combo() { return *windows_.Preview->findChild<QComboBox*>("DisplayStretch_ComboBox"); }
  void Choose(Chooser from, DisplayStretchMode mode) {
    const bool stretched = mode == DisplayStretchMode::AutoStretch;
    switch (from) {
      case Chooser::MainMenu:
        (stretched ? Form().ViewDisplayStretchAuto_MenuItem
                   : Form().ViewDisplayStretchLinear_MenuItem)
            ->trigger();
        break;
      case Chooser::ViewPopup:
        ViewItem(stretched ? "AutoStretch_MenuItem" : "Linear_MenuItem").trigger();
        break;
      case Chooser::PreviewCombo:
        // The preview window follows its combo's index, however it changes.
        Combo().setCurrentIndex(stretched ? 1 : 0);
        break;
    }
  }
  void ExpectAll(DisplayStretchMode mode) {
    const bool stretched = mode == DisplayStretchMode::AutoStretch;
    EXPECT_EQ(Form().ViewDisplayStretchAuto_MenuItem->isChecked(), stretched);
    EXPECT_EQ(Form().ViewDisplayStretchLinear_MenuItem->isChecked(), !stretched);
    EXPECT_EQ(windows_.ImageView->StretchMode(), mode);
    EXPECT_EQ(windows_.Preview->StretchMode(), mode);
    EXPECT_EQ(ViewItem("AutoStretch_MenuItem").isChecked(), stretched);
    EXPECT_EQ(Combo().currentIndex(), stretched ? 1 : 0);
  }
};

TEST_P(DisplayStretchMenuTest, AllThreeChoosersStayInStep) {
  TMainForm& form = Start();
  OpenTestImage();
  Image before;
  CopySamples(*form.CurrentDocument().OpenImage, before);
  ExpectAll(DisplayStretchMode::Linear);
  for (DisplayStretchMode mode : {DisplayStretchMode::AutoStretch, DisplayStretchMode::Linear,
                                  DisplayStretchMode::AutoStretch}) {
    Choose(GetParam().From, mode);
    ExpectAll(mode);
  }
  // Display only: the image, its modification count and the undo state stay.
  EXPECT_TRUE(SameSamples(*form.CurrentDocument().OpenImage, before));
  EXPECT_FALSE(form.CurrentDocument().Modified());
  EXPECT_FALSE(form.CurrentDocument().UndoAvailable);
}

INSTANTIATE_TEST_SUITE_P(Choosers, DisplayStretchMenuTest,
                         testing::Values(StretchCase{"MainMenu", Chooser::MainMenu},
                                         StretchCase{"ViewPopup", Chooser::ViewPopup},
                                         StretchCase{"PreviewCombo", Chooser::PreviewCombo}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MainFormTest, DisplayStretchItemsOfTheViewMenu) {
  TMainForm& form = Start();
  QMenu& stretch = *Form().ViewDisplayStretch_MenuItem;
  QStringList items;
  for (QAction* item : stretch.actions()) items << item->text().remove('&');
  EXPECT_EQ(items, QStringList({"Linear", "Auto stretch"}));
  EXPECT_EQ(stretch.title().remove('&'), "Display stretch");
  for (QAction* item : stretch.actions()) {
    EXPECT_TRUE(item->isCheckable());
    ASSERT_NE(item->actionGroup(), nullptr);
    EXPECT_TRUE(item->actionGroup()->isExclusive());
  }
  // Between "Arrange Auxiliary Windows" and "Parameters", separated from both.
  const QList<QAction*> view = Form().View_Menu->actions();
  const qsizetype at = view.indexOf(stretch.menuAction());
  ASSERT_GT(at, 1);
  EXPECT_TRUE(view[at - 1]->isSeparator());
  EXPECT_EQ(view[at - 2], Form().ViewArrangeAuxiliaryWindows_MenuItem);
  EXPECT_TRUE(view[at + 1]->isSeparator());
  EXPECT_EQ(view[at + 2], Form().ViewParameters_MenuItem->menuAction());
  // Available with or without an image, off while busy like every menu.
  EXPECT_TRUE(stretch.menuAction()->isEnabled());
  form.BeginBusy();
  EXPECT_FALSE(Form().ViewDisplayStretchAuto_MenuItem->isEnabled());
  form.EndBusy();
  EXPECT_TRUE(Form().ViewDisplayStretchAuto_MenuItem->isEnabled());

  // The View menu with the submenu open, painted over the main window where they open.
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.SetDisplayStretch(DisplayStretchMode::AutoStretch);
  QMenu& menu = *Form().View_Menu;
  menu.popup(form.mapToGlobal(Form().MainMenu->actionGeometry(menu.menuAction()).bottomLeft()));
  menu.setActiveAction(stretch.menuAction());
  stretch.popup(menu.geometry().topRight() +
                QPoint(0, menu.actionGeometry(stretch.menuAction()).top()));
  QApplication::processEvents();
  SaveGrabWithPopups(form, {&menu, &stretch}, "MainForm-ViewDisplayStretch");
  stretch.hide();
  menu.hide();
  ClosePopups();
}

}  // namespace
