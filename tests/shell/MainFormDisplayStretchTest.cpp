// View > Display stretch: its two items, checked one at a time, keep the image view's pop-up
// menu and the preview window's combo box in step, whichever of the three the user chooses
// in; the image itself is never changed. The choice is kept in the settings for the next run
// and for the next TIFF, bitmap or JPEG image; a FITS image or a float TIFF opens in Auto
// stretch.

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QMenu>

#include "files/TIFFWriter.h"
#include "tests/files/FITSTestSupport.h"
#include "tests/files/FloatTIFFTestSupport.h"
#include "tests/shell/MainFormTestSupport.h"
#include "tests/support/SampleCompare.h"

namespace {

enum class Chooser { MainMenu, ViewPopup, PreviewCombo };

struct StretchCase {
  const char* Name;
  Chooser From;
};

std::ostream& operator<<(std::ostream& out, const StretchCase& c) { return out << c.Name; }

// The three choosers and what they show.
class DisplayStretchWindowsTest : public MainFormTest {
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

class DisplayStretchMenuTest : public DisplayStretchWindowsTest,
                               public testing::WithParamInterface<StretchCase> {};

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

// ---------------------------------------------------------------------------------------------
// The mode kept between runs and the mode an image opens in

namespace {

enum class FileKind { TIFF16, JPEG, Bitmap, FITS16, FITSFloat, FloatTIFF };

// A small image file of `kind` in `folder`; returns its path.
std::string WriteImageFile(ScratchDirectory& folder, FileKind kind, const std::string& name) {
  const std::string path = folder.File(name);
  switch (kind) {
    case FileKind::TIFF16: {
      Image image;
      MakeNoisyStarField(image, 40, 24, 3, 5);
      WriteTIFF(image, path, nullptr, nullptr);
      break;
    }
    case FileKind::JPEG:
      std::filesystem::copy_file(SourcePath("fuzz/corpus/JPEGFuzz/rgb-420.jpg"), path);
      break;
    case FileKind::Bitmap:
      std::filesystem::copy_file(SourcePath("fuzz/corpus/BitmapFuzz/rgb24-top-down.bmp"), path);
      break;
    case FileKind::FITS16:
    case FileKind::FITSFloat: {
      fits_test::Fixture f;
      f.BitPix = kind == FileKind::FITS16 ? 16 : -32;
      f.Axes = {32, 20};
      for (int i = 0; i < 32 * 20; ++i)
        f.Raw.push_back(kind == FileKind::FITS16 ? (i * 37) % 3000 : (i % 97) * 1e-3);
      fits_test::WriteFixture(path, f);
      break;
    }
    case FileKind::FloatTIFF:
      EXPECT_TRUE(float_tiff_test::WriteFloatTIFF(
          path, float_tiff_test::MakeFloatPlanes(32, 20, 3, 0.0, 0.2), {}));
      break;
  }
  return path;
}

const char* const StretchKey = "View/DisplayStretch";

class DisplayStretchSettingTest : public DisplayStretchWindowsTest {
 protected:
  void Open(const std::string& path) {
    dialogs_.ExpectFileDialog(path);
    windows_.Main->FileOpen_MenuItemClick();
    ASSERT_TRUE(dialogs_.Done());
    ASSERT_TRUE(windows_.Main->CurrentDocument().HasImage());
  }
  QVariant Stored() { return QSettings().value(StretchKey); }
};

struct StartCase {
  const char* Name;
  const char* Stored;  ///< nullptr: nothing stored
  DisplayStretchMode Shown;
};

std::ostream& operator<<(std::ostream& out, const StartCase& c) { return out << c.Name; }

class StretchAtStartTest : public DisplayStretchSettingTest,
                           public testing::WithParamInterface<StartCase> {};

TEST_P(StretchAtStartTest, TheStoredModeIsShownAtStartUp) {
  if (GetParam().Stored) QSettings().setValue(StretchKey, GetParam().Stored);
  Start();
  ExpectAll(GetParam().Shown);
  // Reading it stores nothing.
  EXPECT_EQ(Stored(), GetParam().Stored ? QVariant(GetParam().Stored) : QVariant());
}

INSTANTIATE_TEST_SUITE_P(
    Stored, StretchAtStartTest,
    testing::Values(StartCase{"Nothing", nullptr, DisplayStretchMode::Linear},
                    StartCase{"Linear", "Linear", DisplayStretchMode::Linear},
                    StartCase{"Auto", "AutoStretch", DisplayStretchMode::AutoStretch},
                    StartCase{"HandEdited", "stretchy", DisplayStretchMode::Linear}),
    [](const auto& info) { return std::string(info.param.Name); });

// Each chooser's choice is the mode of the next run.
TEST_P(DisplayStretchMenuTest, TheChoiceIsTheModeOfTheNextRun) {
  Start();
  OpenTestImage();
  for (DisplayStretchMode mode : {DisplayStretchMode::AutoStretch, DisplayStretchMode::Linear,
                                  DisplayStretchMode::AutoStretch}) {
    Choose(GetParam().From, mode);
    windows_.Destroy();
    Start();
    ExpectAll(mode);
    OpenTestImage();
  }
}

struct OpenCase {
  const char* Name;
  FileKind Kind;
  const char* FileName;
  DisplayStretchMode StoredMode;
  DisplayStretchMode Opened;
};

std::ostream& operator<<(std::ostream& out, const OpenCase& c) { return out << c.Name; }

class StretchOnOpenTest : public DisplayStretchSettingTest,
                          public testing::WithParamInterface<OpenCase> {};

TEST_P(StretchOnOpenTest, FITSAndFloatImagesOpenInAutoStretch) {
  const OpenCase& c = GetParam();
  const QString stored =
      c.StoredMode == DisplayStretchMode::AutoStretch ? "AutoStretch" : "Linear";
  QSettings().setValue(StretchKey, stored);
  TMainForm& form = Start();
  // The other mode is shown when the file opens: the opening decides.
  form.SetDisplayStretch(c.StoredMode == DisplayStretchMode::Linear
                             ? DisplayStretchMode::AutoStretch
                             : DisplayStretchMode::Linear);
  QSettings().setValue(StretchKey, stored);
  Open(WriteImageFile(folder_, c.Kind, c.FileName));
  ExpectAll(c.Opened);
  // The mode of the opening is not a choice of the user's.
  EXPECT_EQ(Stored().toString(), stored);
  SaveGrab(*windows_.ImageView, std::string("ImageView-opened-") + c.Name);
}

INSTANTIATE_TEST_SUITE_P(
    Files, StretchOnOpenTest,
    testing::Values(
        OpenCase{"TIFF16StoredLinear", FileKind::TIFF16, "m31.tif", DisplayStretchMode::Linear,
                 DisplayStretchMode::Linear},
        OpenCase{"TIFF16StoredAuto", FileKind::TIFF16, "m31.tif", DisplayStretchMode::AutoStretch,
                 DisplayStretchMode::AutoStretch},
        OpenCase{"JPEGStoredAuto", FileKind::JPEG, "m31.jpg", DisplayStretchMode::AutoStretch,
                 DisplayStretchMode::AutoStretch},
        OpenCase{"BitmapStoredLinear", FileKind::Bitmap, "m31.bmp", DisplayStretchMode::Linear,
                 DisplayStretchMode::Linear},
        OpenCase{"FITS16StoredLinear", FileKind::FITS16, "m31.fits", DisplayStretchMode::Linear,
                 DisplayStretchMode::AutoStretch},
        OpenCase{"FITSFloatStoredLinear", FileKind::FITSFloat, "m31.fit",
                 DisplayStretchMode::Linear, DisplayStretchMode::AutoStretch},
        OpenCase{"FITSStoredAuto", FileKind::FITS16, "m31.fts", DisplayStretchMode::AutoStretch,
                 DisplayStretchMode::AutoStretch},
        OpenCase{"FloatTIFFStoredLinear", FileKind::FloatTIFF, "stack.tif",
                 DisplayStretchMode::Linear, DisplayStretchMode::AutoStretch}),
    [](const auto& info) { return std::string(info.param.Name); });

// A choice made while a FITS image is open is a choice like any other; Revert keeps the mode
// in use; the next TIFF opens in the mode chosen last, the next FITS image in Auto stretch.
TEST_F(DisplayStretchSettingTest, ChoicesOverFITSImagesAndRevert) {
  TMainForm& form = Start();
  const std::string fits = WriteImageFile(folder_, FileKind::FITS16, "m42.fits");
  const std::string tiff = WriteImageFile(folder_, FileKind::TIFF16, "m42.tif");
  Open(fits);
  ExpectAll(DisplayStretchMode::AutoStretch);
  EXPECT_FALSE(Stored().isValid());
  ViewItem("Linear_MenuItem").trigger();
  ExpectAll(DisplayStretchMode::Linear);
  EXPECT_EQ(Stored().toString(), "Linear");

  form.CurrentDocument().ModifiedCount = 1;
  form.UpdateControlStates();
  dialogs_.ExpectMessage("The image has been modified and is unsaved. Ok to lose changes?",
                         MessageAnswer::Yes);
  form.FileRevert_MenuItemClick();
  ASSERT_TRUE(dialogs_.Done());
  EXPECT_EQ(form.CurrentDocument().ModifiedCount, 0);
  ExpectAll(DisplayStretchMode::Linear);

  Open(fits);
  ExpectAll(DisplayStretchMode::AutoStretch);
  Open(tiff);
  ExpectAll(DisplayStretchMode::Linear);
  Combo().setCurrentIndex(1);
  EXPECT_EQ(Stored().toString(), "AutoStretch");
  Form().ViewDisplayStretchLinear_MenuItem->trigger();
  EXPECT_EQ(Stored().toString(), "Linear");
  Open(fits);
  ExpectAll(DisplayStretchMode::AutoStretch);
  EXPECT_EQ(Stored().toString(), "Linear");
}

}  // namespace
