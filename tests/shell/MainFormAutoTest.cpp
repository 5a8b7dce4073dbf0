// The Auto command, its strength and the border mode of the main window: what they set, when
// they are available, what Preview and Apply make of them, and what is kept between runs.

#include "engine/AutoParameters.h"
#include "engine/NoiseEstimate.h"
#include "engine/NoiseReduction.h"
#include "files/ParametersFile.h"
#include "shell/core/EngineTexts.h"
#include "shell/core/NumericEntry.h"
#include "tests/shell/MainFormTestSupport.h"
#include "tests/support/SampleCompare.h"
#include "tests/support/SyntheticSky.h"

namespace {

constexpr double KnownNoise = 300;  // read noise of the sky, samples

class MainFormAutoTest : public MainFormTest {
 protected:
  // A gray-gradient star field with Gaussian noise of KnownNoise samples in every channel.
  void OpenSky(int width = 160, int height = 120) {
    sky_.Width = width;
    sky_.Height = height;
    sky_.Channels = 3;
    sky_.ReadNoise = KnownNoise;
    sky_.Sky = 8000;
    sky_.StarsPerClass = 6;
    sky_.StarMargin = 8;
    MakeSkyTruth(sky_, truth_);
    Document& document = windows_.Main->CurrentDocument();
    document.OpenImage = std::make_unique<Image>();
    MakeNoisySky(truth_, *document.OpenImage);
    document.OpenImage->BitsPerSample = 16;
    document.ImagePath = folder_.File("sky.tif");
    windows_.Main->UpdateCaption();
    windows_.Main->RefreshParameterControls();
    windows_.Main->UpdateControlStates();
  }

  // What the engine chooses for the open image at `strength`, as zelor-cli --auto does.
  ProcessingParameters EngineChoice(float strength) {
    Image copy;
    CopySamples(*windows_.Main->CurrentDocument().OpenImage, copy);
    noise_ = EstimateNoiseOfChannels(copy);
    return AutoParameters(noise_, strength);
  }

  // The record and every control hold `expected`.
  void ExpectShown(const ProcessingParameters& expected) {
    const ProcessingParameters& p = Parameters();
    EXPECT_EQ(p.KernelCutoff, expected.KernelCutoff);
    for (int i = 0; i < NumericParameterCount; ++i) {
      const auto parameter = static_cast<NumericParameter>(i);
      const NumericParameterInfo& info = InfoOf(parameter);
      const float value = ValueOf(parameter, expected);
      EXPECT_EQ(ValueOf(parameter, p), value) << info.Name;
      EXPECT_EQ(windows_.Main->EditOf(parameter)->text().toStdString(),
                FloatText(value, info.Range.Decimals))
          << info.Name;
    }
    EXPECT_EQ(p.Iterations, expected.Iterations);
    EXPECT_EQ(Form().Iterations_ComboBox->currentIndex(), expected.Iterations - 1);
    EXPECT_EQ(Form().EnableEdgesProtectionDark_CheckBox->isChecked(),
              expected.EnableEdgesProtectionDark);
    EXPECT_EQ(Form().EnableEdgesProtectionBright_CheckBox->isChecked(),
              expected.EnableEdgesProtectionBright);
    EXPECT_EQ(Form().EnableImageMasks_CheckBox->isChecked(), expected.EnableImageMasks);
    EXPECT_EQ(Form().FilterMaskDimensions_StaticText->text().toStdString(),
              MatrixSize(expected));
  }

  static std::string MatrixSize(const ProcessingParameters& p) {
    FilterKernel kernel;
    kernel.Build(p.FilterRadius, p.FilterOrder, p.KernelCutoff);
    return MatrixSizeText(kernel);
  }

  // Shortcuts reach the menu only in the active window.
  void Activate(TMainForm& form) {
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }

  QPushButton* ImagePreviewButton() {
    return windows_.Preview->findChild<QPushButton*>("ImagePreview_Button");
  }

  // The image filtered by the engine directly with the current parameters and `border`.
  void EngineResult(BorderMode border, Image& expected) {
    Document& document = windows_.Main->CurrentDocument();
    CopySamples(*document.OpenImage, expected);
    RunNoiseReduction(expected, document.Kernel, document.Parameters, document.Levels, {},
                      border);
  }

  SkyOptions sky_;
  SkyTruth truth_;
  std::vector<NoiseSigma> noise_;
};

TEST_F(MainFormAutoTest, NeedsAnImage) {
  TMainForm& form = Start();
  Activate(form);
  EXPECT_FALSE(form.CommandAction(Command::TransformationAuto)->isEnabled());
  EXPECT_FALSE(Form().Auto_Button->isEnabled());
  // The strength and the border box are settings: they need no image.
  EXPECT_TRUE(Form().AutoStrength_Edit->isEnabled());
  EXPECT_TRUE(Form().MirrorBorders_CheckBox->isEnabled());
  const ProcessingParameters before = Parameters();
  QTest::keyClick(&form, Qt::Key_F6);
  form.TransformationAuto_MenuItemClick();
  ExpectShown(before);
  EXPECT_TRUE(dialogs_.Messages.empty());

  OpenSky();
  EXPECT_TRUE(form.CommandAction(Command::TransformationAuto)->isEnabled());
  EXPECT_TRUE(Form().Auto_Button->isEnabled());
  form.BeginBusy();
  EXPECT_FALSE(Form().Auto_Button->isEnabled());
  EXPECT_FALSE(form.CommandAction(Command::TransformationAuto)->isEnabled());
  form.EndBusy();
  EXPECT_TRUE(Form().Auto_Button->isEnabled());
  form.FileClose_MenuItemClick();
  EXPECT_FALSE(Form().Auto_Button->isEnabled());
  EXPECT_FALSE(form.CommandAction(Command::TransformationAuto)->isEnabled());
}

struct StrengthCase {
  const char* Name;
  QString Typed;  // empty: the default, untouched
  float Strength;
  bool ByButton;  // else the menu's shortcut, with the typed text not yet committed
};

std::ostream& operator<<(std::ostream& out, const StrengthCase& c) { return out << c.Name; }

class AutoStrengthTest : public MainFormAutoTest,
                         public testing::WithParamInterface<StrengthCase> {};

TEST_P(AutoStrengthTest, SetsTheControlsToTheEngineChoice) {
  const StrengthCase& c = GetParam();
  TMainForm& form = Start();
  Activate(form);
  OpenSky();
  const ProcessingParameters expected = EngineChoice(c.Strength);
  // The image is what its noise was made to be.
  for (const NoiseSigma& n : noise_) EXPECT_NEAR(n.Samples, KnownNoise, 0.05 * KnownNoise);
  ASSERT_NE(expected.FilterRadius, Parameters().FilterRadius);
  ASSERT_FALSE(Form().MirrorBorders_CheckBox->isChecked());

  // A preview made before: Auto makes it stale like any parameter change.
  form.TransformationPreview_MenuItemClick();
  ASSERT_FALSE(ImagePreviewButton()->isEnabled());
  Activate(form);  // the preview window took the activation
  if (!c.Typed.isEmpty()) {
    Form().PageControl->setCurrentIndex(0);
    Form().AutoStrength_Edit->setFocus();
    Form().AutoStrength_Edit->selectAll();
    QTest::keyClicks(Form().AutoStrength_Edit, c.Typed);
  }
  if (c.ByButton) QTest::mouseClick(Form().Auto_Button, Qt::LeftButton);
  else QTest::keyClick(Form().AutoStrength_Edit, Qt::Key_F6);
  EXPECT_TRUE(dialogs_.Messages.empty());
  EXPECT_EQ(form.AutoStrengthFactor(), c.Strength);
  EXPECT_EQ(Form().AutoStrength_Edit->text().toStdString(), FloatText(c.Strength, 2));
  ExpectShown(expected);
  EXPECT_TRUE(ImagePreviewButton()->isEnabled());
  EXPECT_EQ(form.StatusText().rfind("Auto parameters for noise sigma ", 0), 0u)
      << form.StatusText();
  EXPECT_EQ(form.UpdateLock(), 0);
  EXPECT_TRUE(Form().Auto_Button->isEnabled());
  // Auto mirrors the borders too, through the box, which keeps it in the settings.
  EXPECT_TRUE(Form().MirrorBorders_CheckBox->isChecked());
  EXPECT_EQ(form.CurrentDocument().Border, BorderMode::Mirror);
  EXPECT_TRUE(QSettings().value("Processing/MirrorBorders").toBool());

  // Again, after the radius was changed and the box cleared: the same choice, and a
  // parameters file keeps the parameters.
  form.SetFilterRadius(1.5f);
  Form().MirrorBorders_CheckBox->click();
  ASSERT_EQ(form.CurrentDocument().Border, BorderMode::Zero);
  form.TransformationAuto_MenuItemClick();
  ExpectShown(expected);
  EXPECT_TRUE(Form().MirrorBorders_CheckBox->isChecked());
  EXPECT_EQ(form.CurrentDocument().Border, BorderMode::Mirror);
  const std::string path = folder_.File("auto.ZELOR-p");
  form.SaveParameters(path);
  form.RestoreDefaultParameters(ParameterPage::All);
  form.LoadParameters(path);
  ExpectShown(expected);
  SaveGrab(form, std::string("MainForm-auto-") + c.Name);
}

INSTANTIATE_TEST_SUITE_P(
    Strengths, AutoStrengthTest,
    testing::Values(StrengthCase{"DefaultByTheButton", "", AutoStrength::Default, true},
                    StrengthCase{"TypedThenTheShortcut", "5", 5.0f, false},
                    StrengthCase{"LowestTypedThenTheButton", "1.2", 1.2f, true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MainFormAutoTest, ARefusedStrengthStopsTheCommand) {
  TMainForm& form = Start();
  Activate(form);
  OpenSky();
  const ProcessingParameters before = Parameters();
  Form().AutoStrength_Edit->setFocus();
  Form().AutoStrength_Edit->selectAll();
  QTest::keyClicks(Form().AutoStrength_Edit, "9");
  dialogs_.ExpectMessage("Floating-point value out of range.", MessageAnswer::Ok);
  QTest::keyClick(Form().AutoStrength_Edit, Qt::Key_F6);
  EXPECT_TRUE(dialogs_.Messages.empty());  // not inside the shortcut's event
  DeliverQueuedCalls();
  EXPECT_TRUE(dialogs_.Done());
  EXPECT_EQ(dialogs_.Messages.size(), 1u);  // once, although the box takes the focus
  EXPECT_EQ(form.AutoStrengthFactor(), AutoStrength::Default);
  EXPECT_EQ(Form().AutoStrength_Edit->text(), "3.00");
  ExpectShown(before);
}

TEST_F(MainFormAutoTest, StrengthAndBorderModeAreKeptBetweenRuns) {
  TMainForm& first = Start();
  EXPECT_EQ(Form().AutoStrength_Edit->text(), "3.00");
  EXPECT_FALSE(Form().MirrorBorders_CheckBox->isChecked());
  EXPECT_EQ(first.CurrentDocument().Border, BorderMode::Zero);
  EXPECT_EQ(Form().AutoStrength_Label->buddy(), Form().AutoStrength_Edit);
  first.show();
  MainFormTest::TypeAndCommit(*Form().AutoStrength_Edit, "4.25");
  Form().MirrorBorders_CheckBox->click();
  EXPECT_EQ(first.CurrentDocument().Border, BorderMode::Mirror);
  windows_.Destroy();

  TMainForm& second = Start();
  EXPECT_EQ(second.AutoStrengthFactor(), 4.25f);
  EXPECT_EQ(Form().AutoStrength_Edit->text(), "4.25");
  EXPECT_TRUE(Form().MirrorBorders_CheckBox->isChecked());
  EXPECT_EQ(second.CurrentDocument().Border, BorderMode::Mirror);
  windows_.Destroy();

  // Stored values no run could have written give the defaults.
  QSettings().setValue("Processing/AutoStrength", "plenty");
  Start();
  EXPECT_EQ(Form().AutoStrength_Edit->text(), "3.00");
  windows_.Destroy();
  QSettings().setValue("Processing/AutoStrength", 80.0);
  QSettings().setValue("Processing/MirrorBorders", false);
  TMainForm& third = Start();
  EXPECT_EQ(third.AutoStrengthFactor(), AutoStrength::Default);
  EXPECT_FALSE(Form().MirrorBorders_CheckBox->isChecked());
}

TEST_F(MainFormAutoTest, TheBorderModeIsNoParameter) {
  TMainForm& form = Start();
  const std::string zero = folder_.File("zero.ZELOR-p"), mirror = folder_.File("mirror.ZELOR-p");
  form.SaveParameters(zero);
  form.SetMirrorBorders(true);
  form.SaveParameters(mirror);
  EXPECT_EQ(std::filesystem::file_size(mirror), 324u);
  std::ifstream a(zero, std::ios::binary), b(mirror, std::ios::binary);
  const std::string zeroBytes((std::istreambuf_iterator<char>(a)), {});
  const std::string mirrorBytes((std::istreambuf_iterator<char>(b)), {});
  EXPECT_EQ(zeroBytes, mirrorBytes);
  // Loading a file or resetting the parameters leaves the box alone.
  form.LoadParameters(zero);
  form.RestoreDefaultParameters(ParameterPage::All);
  EXPECT_TRUE(Form().MirrorBorders_CheckBox->isChecked());
  EXPECT_EQ(form.CurrentDocument().Border, BorderMode::Mirror);
}

// Preview and Apply give what the engine gives with the box's border mode, on an image the
// preview window shows whole (so the preview copy has the image's own edges).
TEST_F(MainFormAutoTest, PreviewAndApplyFollowTheBorderBox) {
  TMainForm& form = Start();
  form.show();
  OpenSky(72, 56);
  form.SetFilterRadius(3.0f);
  Image zeroResult, mirrorResult;
  EngineResult(BorderMode::Zero, zeroResult);
  EngineResult(BorderMode::Mirror, mirrorResult);
  ASSERT_FALSE(SameSamples(zeroResult, mirrorResult));

  for (const bool mirror : {true, false, true}) {
    SCOPED_TRACE(mirror ? "mirror" : "zero");
    form.TransformationPreview_MenuItemClick();
    ASSERT_FALSE(ImagePreviewButton()->isEnabled());
    // Ticking or clearing the box makes the preview stale, as a parameter change does.
    Form().MirrorBorders_CheckBox->click();
    EXPECT_EQ(Form().MirrorBorders_CheckBox->isChecked(), mirror);
    EXPECT_TRUE(ImagePreviewButton()->isEnabled());
    EXPECT_EQ(QSettings().value("Processing/MirrorBorders").toBool(), mirror);

    form.TransformationPreview_MenuItemClick();
    const PreviewData& region = windows_.Preview->Preview();
    ASSERT_NE(region.PreviewImage, nullptr);
    ASSERT_EQ(region.RegionX + region.MarginLeft + region.RegionY + region.MarginTop, 0);
    ASSERT_EQ(region.PreviewImage->Width, zeroResult.Width);
    ASSERT_EQ(region.PreviewImage->Height, zeroResult.Height);
    EXPECT_TRUE(SameSamples(*region.PreviewImage, mirror ? mirrorResult : zeroResult));
  }
  SaveGrab(form, "MainForm-mirror-borders");
  SaveGrab(*windows_.Preview, "Preview-mirror-borders");

  form.TransformationApply_MenuItemClick();
  ASSERT_TRUE(dialogs_.Messages.empty());
  EXPECT_TRUE(SameSamples(*form.CurrentDocument().OpenImage, mirrorResult));
  form.TransformationUndo_MenuItemClick();
  Form().MirrorBorders_CheckBox->click();
  form.TransformationApply_MenuItemClick();
  EXPECT_TRUE(SameSamples(*form.CurrentDocument().OpenImage, zeroResult));
}

}  // namespace
