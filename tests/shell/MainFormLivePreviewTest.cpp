// The main window and the live preview: a typed parameter runs the preview after the pause
// when it is on, only enables the Preview button when it is off; the Preview command shows
// the noise readout.

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "engine/NoiseReduction.h"
#include "tests/shell/MainFormTestSupport.h"

namespace {

class MainFormLivePreviewTest : public MainFormTest {
 protected:
  void OpenAndShowPreview() {
    TMainForm& form = Start();
    form.show();
    OpenTestImage(200, 150);
    windows_.Preview->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(windows_.Preview.get()));
    windows_.Preview->ResetPreview();
  }
  bool ImageButton() {
    return windows_.Preview->findChild<QPushButton*>("ImagePreview_Button")->isEnabled();
  }
  std::string Readout() {
    return windows_.Preview->findChild<QLabel*>("NoiseReadout_Label")->text().toStdString();
  }
  // The preview's visible region equals the whole image filtered with the current parameters.
  bool ShowsTheFilteredImage() {
    const Document& document = windows_.Main->CurrentDocument();
    const Image& image = *document.OpenImage;
    Image whole(image, 0, 0, image.Width, image.Height);
    RunNoiseReduction(whole, document.Kernel, document.Parameters, document.Levels, {});
    return PreviewRegionDifferences(*windows_.Preview, whole) == 0;
  }
};

TEST_F(MainFormLivePreviewTest, ATypedParameterRunsThePreviewWhenLiveIsOn) {
  OpenAndShowPreview();
  // Not through the check box: the setting is left as it is for the other test programs.
  LivePreview& live = windows_.Preview->LivePreviewTiming();
  live.SetDelay(20);
  live.SetEnabled(true);
  QSignalSpy finished(&live, &LivePreview::Finished);
  TypeAndCommit(*Form().FilterRadius_Edit, "3");
  EXPECT_TRUE(ImageButton());
  ASSERT_TRUE(finished.wait(30000));
  EXPECT_EQ(finished.last().at(0).value<LivePreview::Outcome>(), LivePreview::Outcome::Completed);
  EXPECT_FALSE(ImageButton());
  EXPECT_TRUE(ShowsTheFilteredImage());
  EXPECT_NE(Readout(), "");
  live.SetEnabled(false);
}

TEST_F(MainFormLivePreviewTest, OffATypedParameterOnlyEnablesThePreviewButton) {
  OpenAndShowPreview();
  ASSERT_FALSE(windows_.Preview->LivePreviewOn());
  windows_.Main->TransformationPreview_MenuItemClick();
  EXPECT_FALSE(ImageButton());
  EXPECT_TRUE(ShowsTheFilteredImage());
  EXPECT_NE(Readout(), "");  // the Preview command shows the readout
  TypeAndCommit(*Form().FilterRadius_Edit, "3");
  EXPECT_TRUE(ImageButton());
  QTest::qWait(LivePreview::DefaultDelay + 50);
  EXPECT_FALSE(windows_.Preview->LivePreviewTiming().Running());
  EXPECT_TRUE(ImageButton());
}

}  // namespace
