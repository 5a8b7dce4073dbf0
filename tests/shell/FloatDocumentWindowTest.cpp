// The main window with a float document and the border boxes: a flux frame of 1e-16 (which the
// 16-bit model showed black) opens as float planes and shows its stars, Apply / Undo / Redo
// keep the image view's rendition in step, the readout shows the file's values (NaN for a
// missing sample); thresholds below 0.001 are taken for a float document and refused for a
// 16-bit one; the "missing samples" border box works beside "Mirror borders", is chosen by
// Auto for a float document and kept in the settings. Grabs: build/<kind>/grabs/FloatDocument-*.png.

#include <QLabel>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/FloatRendition.h"
#include "engine/NoiseReduction.h"
#include "files/TIFFWriter.h"
#include "tests/files/FITSTestSupport.h"
#include "tests/shell/MainFormTestSupport.h"
#include "tests/support/SampleCompare.h"

namespace {

constexpr int Width = 120;
constexpr int Height = 90;
constexpr int HoleX = 30, HoleY = 20;  // a missing sample, from the top left

// A flux frame (erg/s/cm2/A): sky 2e-17 with noise, a few stars up to 1e-16, one NaN.
void WriteFluxFrame(const std::string& path) {
  std::mt19937_64 random(11);
  std::normal_distribution<double> noise(0.0, 1.5e-18);
  std::vector<double> top;
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      double v = 2e-17 + noise(random);
      for (const auto& [sx, sy, peak] : {std::tuple{40, 30, 1e-16}, std::tuple{90, 60, 5e-17}, std::tuple{15, 70, 3e-17}})
        v += peak * std::exp(-((x - sx) * (x - sx) + (y - sy) * (y - sy)) / 6.0);
      top.push_back(v);
    }
  top[HoleY * Width + HoleX] = std::numeric_limits<double>::quiet_NaN();
  fits_test::Fixture f;
  f.BitPix = -32;
  f.Axes = {Width, Height};
  f.Cards = {"BUNIT   = 'erg/s/cm2/A'"};
  f.Raw = fits_test::FromTopRow(top, Width);
  fits_test::WriteFixture(path, f);
}

class FloatDocumentWindowTest : public MainFormTest {
 protected:
  Document& Doc() { return windows_.Main->CurrentDocument(); }

  void OpenFlux() {
    const std::string path = folder_.File("flux.fits");
    WriteFluxFrame(path);
    ASSERT_TRUE(windows_.Main->OpenFile(path));
    ASSERT_TRUE(Doc().IsFloat());
  }

  bool RenditionInStep() {
    Image expected;
    RenderFloatImage(*Doc().OpenFloats, Doc().OpenFloats->Scale, expected);
    return SameSamples(expected, *Doc().OpenImage);
  }
};

TEST_F(FloatDocumentWindowTest, AFluxFrameOpensAsFloatsAndApplyUndoRedoKeepItsRenditionInStep) {
  TMainForm& form = Start();
  form.show();
  ASSERT_NO_FATAL_FAILURE(OpenFlux());
  // Not black: the brightest star is at the top of the rendition, the sky well above 0.
  const Image& shown = *Doc().OpenImage;
  EXPECT_EQ(*std::max_element(shown.Data[0], shown.Data[0] + shown.PlaneSize()), 65535);
  EXPECT_GT(shown.Data[0][5 * Width + 5], 5000);
  EXPECT_TRUE(RenditionInStep());
  windows_.ImageView->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(windows_.ImageView.get()));
  // The readout under the pointer reads the planes: a flux of 1e-17 or so, not a 16-bit step.
  QWidget* viewport = windows_.ImageView->findChild<QWidget*>("qt_scrollarea_viewport");
  ASSERT_NE(viewport, nullptr);
  // Sent to the viewport itself: the other windows may lie over it on this platform.
  QMouseEvent move(QEvent::MouseMove, QPointF(5, 6), viewport->mapToGlobal(QPointF(5, 6)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
  auto* readout = windows_.ImageView->findChild<QLabel*>("PixelReadout_Label");
  ASSERT_NE(readout, nullptr);
  const std::string said = readout->accessibleName().toStdString();
  EXPECT_NE(said.find("e-1"), std::string::npos) << said;
  SaveGrab(*windows_.ImageView, "FloatDocument-flux-opened");

  PixelData<float> original;
  original.Allocate(Width, Height, 1);
  std::copy(Doc().OpenFloats->Data[0], Doc().OpenFloats->Data[0] + original.PlaneSize(), original.Data[0]);
  form.SetFilterRadius(2.0f);
  FloatImage expected(*Doc().OpenFloats, 0, 0, Width, Height);
  RunNoiseReduction(expected, Doc().Kernel, Doc().Parameters, Doc().Levels, {}, Doc().Border, expected.Scale);

  form.TransformationApply_MenuItemClick();
  ASSERT_TRUE(dialogs_.Messages.empty());
  EXPECT_TRUE(std::equal(expected.Data[0], expected.Data[0] + expected.PlaneSize(), Doc().OpenFloats->Data[0],
                         [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }));
  EXPECT_TRUE(std::isnan(Doc().OpenFloats->Data[0][HoleY * Width + HoleX]));
  EXPECT_TRUE(RenditionInStep());
  SaveGrab(*windows_.ImageView, "FloatDocument-flux-applied");

  form.TransformationUndo_MenuItemClick();
  EXPECT_TRUE(std::equal(original.Data[0], original.Data[0] + original.PlaneSize(), Doc().OpenFloats->Data[0],
                         [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }));
  EXPECT_TRUE(RenditionInStep());
  form.TransformationRedo_MenuItemClick();
  EXPECT_EQ(Doc().OpenFloats->Data[0][10], expected.Data[0][10]);
  EXPECT_TRUE(RenditionInStep());
  EXPECT_TRUE(dialogs_.Messages.empty());
}

// The readout reads the planes: the file's value with its seven digits, NaN where missing.
TEST_F(FloatDocumentWindowTest, TheReadoutShowsTheFloatValuesAndNaN) {
  Start();
  ASSERT_NO_FATAL_FAILURE(OpenFlux());
  const PixelReadout readout(Doc().Source, Width, Height);
  const std::string text = readout.Text(*Doc().OpenFloats, 40, 30, 40, 30);
  const float peak = Doc().OpenFloats->Data[0][30 * Width + 40];
  EXPECT_NE(text.find("K " + PixelReadout::FloatValueText(peak)), std::string::npos) << text;
  EXPECT_NE(text.find("e-1"), std::string::npos) << text;  // 1.0xxxxxe-16, not a 16-bit step
  const std::string hole = readout.Text(*Doc().OpenFloats, HoleX, HoleY, HoleX, HoleY);
  EXPECT_NE(hole.find("K NaN"), std::string::npos) << hole;
  EXPECT_EQ(PixelReadout::FloatValueText(1037.0f), "1037");
  EXPECT_EQ(PixelReadout::FloatValueText(0.0015f), "0.0015");
}

// Thresholds below 0.001: a float document takes them (down to 1e-6) and shows them with
// their digits; a 16-bit document refuses them as before.
struct ThresholdCase {
  const char* Name;
  bool FloatDocument;
  const char* Typed;
  float Expected;    // the value in force afterwards
  const char* Shown;  // the edit's text afterwards
  bool Refused;
};

std::ostream& operator<<(std::ostream& out, const ThresholdCase& c) { return out << c.Name; }

class FloatThresholdTest : public FloatDocumentWindowTest, public testing::WithParamInterface<ThresholdCase> {};

TEST_P(FloatThresholdTest, EntryFollowsTheDocumentKind) {
  const ThresholdCase& c = GetParam();
  TMainForm& form = Start();
  form.show();
  if (c.FloatDocument) ASSERT_NO_FATAL_FAILURE(OpenFlux());
  else OpenTestImage();
  if (c.Refused) dialogs_.ExpectMessage("Floating-point value out of range.", MessageAnswer::Ok);
  TypeParameter(*Form().EdgesProtectionDarkThreshold_Edit, c.Typed);
  EXPECT_TRUE(dialogs_.Done());
  EXPECT_EQ(Parameters().EdgesProtectionDarkThreshold, c.Expected);
  EXPECT_EQ(Form().EdgesProtectionDarkThreshold_Edit->text().toStdString(), c.Shown);
  SaveGrab(form, std::string("FloatDocument-threshold-") + c.Name);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, FloatThresholdTest,
    testing::Values(ThresholdCase{"FloatTakesTwoMillionths", true, "0.000002", 0.000002f, "0.000002", false},
                    ThresholdCase{"FloatTakesTheLowest", true, "0.000001", 0.000001f, "0.000001", false},
                    ThresholdCase{"FloatRefusesBelowTheLowest", true, "0.0000009", 0.25f, "0.250", true},
                    ThresholdCase{"FloatKeepsTheUsualDigits", true, "0.02", 0.02f, "0.020", false},
                    ThresholdCase{"SixteenBitRefusesBelowTheFloor", false, "0.0005", 0.25f, "0.250", true},
                    ThresholdCase{"SixteenBitTakesTheFloor", false, "0.001", 0.001f, "0.001", false}),
    [](const auto& info) { return std::string(info.param.Name); });

// The two border boxes: at most one ticked; neither reads zeros. Each click stores the mode.
TEST_F(FloatDocumentWindowTest, TheBorderBoxesChooseZeroMirrorOrMissingSamplesAndAreKept) {
  TMainForm& form = Start();
  form.show();
  QCheckBox& mirror = *Form().MirrorBorders_CheckBox;
  QCheckBox& missing = *Form().MissingBorders_CheckBox;
  EXPECT_EQ(missing.text(), "Borders as missin&g samples");
  EXPECT_TRUE(missing.isEnabled());
  EXPECT_FALSE(missing.isChecked());
  EXPECT_EQ(form.CurrentDocument().Border, BorderMode::Zero);

  struct Step {
    QCheckBox* Box;
    BorderMode Mode;
  };
  for (const Step& step : {Step{&missing, BorderMode::Missing}, Step{&mirror, BorderMode::Mirror},
                           Step{&missing, BorderMode::Missing}, Step{&missing, BorderMode::Zero},
                           Step{&mirror, BorderMode::Mirror}, Step{&mirror, BorderMode::Zero},
                           Step{&missing, BorderMode::Missing}}) {
    step.Box->click();
    SCOPED_TRACE(BorderModeText(step.Mode));
    EXPECT_EQ(form.CurrentDocument().Border, step.Mode);
    EXPECT_EQ(mirror.isChecked(), step.Mode == BorderMode::Mirror);
    EXPECT_EQ(missing.isChecked(), step.Mode == BorderMode::Missing);
    EXPECT_EQ(QSettings().value("Processing/MirrorBorders").toBool(), step.Mode == BorderMode::Mirror);
    EXPECT_EQ(QSettings().value("Processing/MissingBorders").toBool(), step.Mode == BorderMode::Missing);
  }
  SaveGrab(form, "FloatDocument-missing-borders");
  windows_.Destroy();

  TMainForm& second = Start();
  EXPECT_EQ(second.CurrentDocument().Border, BorderMode::Missing);
  EXPECT_TRUE(Form().MissingBorders_CheckBox->isChecked());
  EXPECT_FALSE(Form().MirrorBorders_CheckBox->isChecked());
  windows_.Destroy();
  // Both keys true (written by hand): the mirror, as the older key says.
  QSettings().setValue("Processing/MirrorBorders", true);
  TMainForm& third = Start();
  EXPECT_EQ(third.CurrentDocument().Border, BorderMode::Mirror);
  EXPECT_FALSE(Form().MissingBorders_CheckBox->isChecked());
}

// Apply with the missing-samples box gives the engine's missing border, on a 16-bit image too.
TEST_F(FloatDocumentWindowTest, ApplyFollowsTheMissingSamplesBox) {
  TMainForm& form = Start();
  form.show();
  OpenTestImage(48, 40);
  form.SetFilterRadius(3.0f);
  Image zero, missing;
  CopySamples(*Doc().OpenImage, zero);
  CopySamples(*Doc().OpenImage, missing);
  RunNoiseReduction(zero, Doc().Kernel, Doc().Parameters, Doc().Levels, {}, BorderMode::Zero);
  RunNoiseReduction(missing, Doc().Kernel, Doc().Parameters, Doc().Levels, {}, BorderMode::Missing);
  ASSERT_FALSE(SameSamples(zero, missing));
  Form().MissingBorders_CheckBox->click();
  form.TransformationApply_MenuItemClick();
  ASSERT_TRUE(dialogs_.Messages.empty());
  EXPECT_TRUE(SameSamples(*Doc().OpenImage, missing));
}

// Auto on a float document ticks the missing-samples box; on a 16-bit one the mirror, as before.
TEST_F(FloatDocumentWindowTest, AutoChoosesTheMissingBorderForAFloatDocument) {
  TMainForm& form = Start();
  form.show();
  ASSERT_NO_FATAL_FAILURE(OpenFlux());
  form.TransformationAuto_MenuItemClick();
  ASSERT_TRUE(dialogs_.Messages.empty());
  EXPECT_EQ(form.CurrentDocument().Border, BorderMode::Missing);
  EXPECT_TRUE(Form().MissingBorders_CheckBox->isChecked());
  EXPECT_FALSE(Form().MirrorBorders_CheckBox->isChecked());
  EXPECT_TRUE(ParametersWithinRanges(Parameters(), true));
  SaveGrab(form, "FloatDocument-auto");

  form.FileClose_MenuItemClick();
  OpenTestImage();
  form.TransformationAuto_MenuItemClick();
  EXPECT_EQ(form.CurrentDocument().Border, BorderMode::Mirror);
  EXPECT_FALSE(Form().MissingBorders_CheckBox->isChecked());
}

// The preview window of a float document: Preview filters the float region, the noise readout
// and the pixel readout read floats, the picture is their rendition.
TEST_F(FloatDocumentWindowTest, ThePreviewFiltersTheFloatRegionAndReadsItsValues) {
  TMainForm& form = Start();
  form.show();
  ASSERT_NO_FATAL_FAILURE(OpenFlux());
  TPreviewWindow& preview = *windows_.Preview;
  preview.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
  form.SetFilterRadius(2.0f);
  form.TransformationPreview_MenuItemClick();
  ASSERT_TRUE(dialogs_.Messages.empty());
  const PreviewData& data = preview.Preview();
  ASSERT_NE(data.PreviewFloats, nullptr);
  ASSERT_NE(data.UnfilteredFloats, nullptr);
  Image rendition;
  RenderFloatImage(*data.PreviewFloats, Doc().OpenFloats->Scale, rendition);
  EXPECT_TRUE(SameSamples(rendition, *data.PreviewImage));
  // The noise falls, in 16-bit steps of the frame's scale (its sky noise is some 900).
  const std::string noise = preview.findChild<QLabel*>("NoiseReadout_Label")->text().toStdString();
  EXPECT_EQ(noise.rfind("Noise K", 0), 0u) << noise;
  auto* box = preview.findChild<QWidget*>("ImagePreview_PaintBox");
  ASSERT_NE(box, nullptr);
  QTest::mouseMove(box, QPoint(3, 4));
  auto* label = box->findChild<QLabel*>("PixelReadout_Label");
  ASSERT_NE(label, nullptr);
  const std::string said = label->accessibleName().toStdString();
  const int zoom = preview.Zoom();
  const float value = data.PreviewFloats->Data[0][(4 / zoom + data.MarginTop) * data.PreviewFloats->Width +
                                                   3 / zoom + data.MarginLeft];
  EXPECT_NE(said.find("K " + PixelReadout::FloatValueText(value)), std::string::npos) << said;
  SaveGrab(preview, "FloatDocument-preview");
}

// Thresholds a float document took below 0.001 rise to the floor when a 16-bit image opens.
TEST_F(FloatDocumentWindowTest, ThresholdsBelowTheFloorRiseWhenASixteenBitImageOpens) {
  TMainForm& form = Start();
  form.show();
  ASSERT_NO_FATAL_FAILURE(OpenFlux());
  TypeParameter(*Form().EdgesProtectionBrightThreshold_Edit, "0.00005");
  ASSERT_EQ(Parameters().EdgesProtectionBrightThreshold, 0.00005f);
  EXPECT_EQ(Form().EdgesProtectionBrightThreshold_Edit->text(), "0.000050");
  Image sixteen;
  MakeNoisyStarField(sixteen, 64, 48, 1);
  Image::TIFFOptions options;
  options.SixteenBitsPerChannel = true;
  const std::string tiff = folder_.File("stars.tif");
  WriteTIFF(sixteen, tiff, &options, nullptr);
  ASSERT_TRUE(form.OpenFile(tiff));
  ASSERT_FALSE(Doc().IsFloat());
  EXPECT_EQ(Parameters().EdgesProtectionBrightThreshold, 0.001f);
  EXPECT_EQ(Form().EdgesProtectionBrightThreshold_Edit->text(), "0.001");
  EXPECT_EQ(Parameters().EdgesProtectionDarkThreshold, 0.25f);  // in range: left alone
  EXPECT_TRUE(ParametersWithinRanges(Parameters()));
}

}  // namespace
