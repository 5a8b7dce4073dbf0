// The display stretch in the image view and the preview window: the pop-up menu's items and
// the combo box keep both windows in step, both show the whole image's stretch for the same
// pixel, a changed image is measured again, the preview's data and buttons survive a change
// of stretch, the masks stay linear, and grabs of the sample image in both modes.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "files/BitmapImport.h"
#include "platform/CanvasBox.h"
#include "tests/support/gui/WindowGrab.h"
#include "tests/views/ImageWindowsHost.h"
#include "views/ImageView.h"
#include "views/PreviewWindow.h"
#include "views/core/DisplayStretch.h"

namespace {

class StretchView : public TImageView {
 public:
  StretchView(ViewHost& host, TPreviewWindow& preview) : TImageView(host, preview) {}
  QSize AvailableScreenSize() const override { return QSize(1000, 700); }
  QWidget* Viewport() { return viewport(); }
};

// A dark linear sky: pedestals 800 / 1000 / 1300 with noise, brighter to the right, so that
// any region's levels differ from the whole image's.
int Sky(int c, int x, int y) {
  static std::mt19937 random(7);
  std::normal_distribution<double> noise(0, 30);
  const int v = 800 + 250 * c + 4 * x + static_cast<int>(noise(random)) +
                ((x * 31 + y * 17) % 997 == 0 ? 30000 : 0);
  return std::clamp(v, 0, 65535);
}

// Public, so that the rows of the choosing table can drive the windows.
class DisplayStretchViewsTest : public testing::Test {
 public:
  void ShowBoth() {
    view.show();
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
  }
  QAction& Item(const char* name) {
    auto* action = view.findChild<QAction*>(name);
    EXPECT_NE(action, nullptr) << name;
    return *action;
  }
  QComboBox& Combo() { return *preview.findChild<QComboBox*>("DisplayStretch_ComboBox"); }
  CanvasBox& Box(const char* name) { return *preview.findChild<CanvasBox*>(name); }
  QImage ViewPicture() {
    return view.Viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  // Both windows in `mode`, as the user sees it: the menu's check and the combo's item.
  void ExpectBoth(DisplayStretchMode mode) {
    const bool stretched = mode == DisplayStretchMode::AutoStretch;
    EXPECT_EQ(view.StretchMode(), mode);
    EXPECT_EQ(preview.StretchMode(), mode);
    EXPECT_EQ(Item("AutoStretch_MenuItem").isChecked(), stretched);
    EXPECT_EQ(Item("Linear_MenuItem").isChecked(), !stretched);
    EXPECT_EQ(Combo().currentIndex(), stretched ? 1 : 0);
  }

  ImageWindowsHost host;
  TPreviewWindow preview{host};
  StretchView view{host, preview};
};

// ---- In step -------------------------------------------------------------------------------

struct ChooseCase {
  const char* Name;
  std::function<void(DisplayStretchViewsTest&, DisplayStretchMode)> Choose;
};

class ChoosingTheStretch : public DisplayStretchViewsTest,
                           public testing::WithParamInterface<ChooseCase> {};

TEST_P(ChoosingTheStretch, SetsItInBothWindowsOnce) {
  host.Open(200, 150, 3, Sky);
  ShowBoth();
  view.SetImage(host.document.OpenImage.get());
  preview.ResetPreview();
  ExpectBoth(DisplayStretchMode::Linear);
  EXPECT_TRUE(Item("Linear_MenuItem").isCheckable());
  EXPECT_EQ(Combo().itemText(0), "Linear");
  EXPECT_EQ(Combo().itemText(1), "Auto stretch");
  EXPECT_EQ(preview.findChild<QLabel*>("DisplayStretch_Label")->buddy(), &Combo());

  QSignalSpy viewSpy(&view, &TImageView::DisplayStretchChanged);
  QSignalSpy previewSpy(&preview, &TPreviewWindow::DisplayStretchChanged);
  for (DisplayStretchMode mode : {DisplayStretchMode::AutoStretch, DisplayStretchMode::AutoStretch,
                                  DisplayStretchMode::Linear}) {
    GetParam().Choose(*this, mode);
    ExpectBoth(mode);
  }
  // Choosing the mode already shown changes nothing and tells no one.
  EXPECT_EQ(viewSpy.count(), 2);
  EXPECT_EQ(previewSpy.count(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChoosingTheStretch,
    testing::Values(
        ChooseCase{"ViewMenu",
                   [](DisplayStretchViewsTest& t, DisplayStretchMode mode) {
                     t.Item(mode == DisplayStretchMode::AutoStretch ? "AutoStretch_MenuItem"
                                                                    : "Linear_MenuItem")
                         .trigger();
                   }},
        ChooseCase{"PreviewCombo",
                   [](DisplayStretchViewsTest& t, DisplayStretchMode mode) {
                     t.Combo().setCurrentIndex(mode == DisplayStretchMode::AutoStretch ? 1 : 0);
                   }},
        // What the main window's View menu does.
        ChooseCase{"ViewFunction", [](DisplayStretchViewsTest& t,
                                      DisplayStretchMode mode) { t.view.SetDisplayStretch(mode); }},
        ChooseCase{"PreviewFunction",
                   [](DisplayStretchViewsTest& t, DisplayStretchMode mode) {
                     t.preview.SetDisplayStretch(mode);
                   }}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- The same pictures -----------------------------------------------------------------------

// Pixel (x, y) of the preview's picture at 1:1 shows this source pixel.
QPoint PreviewSource(TPreviewWindow& preview, int x, int y) {
  return {preview.Preview().RegionX + x, preview.Preview().RegionY + y};
}

TEST_F(DisplayStretchViewsTest, BothWindowsShowTheWholeImagesStretch) {
  Image& image = host.Open(600, 400, 3, Sky);
  ShowBoth();
  view.SetImage(&image);
  preview.ResetPreview();
  ASSERT_EQ(view.Zoom(), 1);
  preview.CentrePreviewOn(450, 300);  // the bright end: its own levels would differ
  const DisplayStretch expected = DisplayStretch::Auto(image);
  const DisplayStretch linear;
  for (const DisplayStretch* stretch : {&linear, &expected}) {
    view.SetDisplayStretch(stretch == &linear ? DisplayStretchMode::Linear
                                              : DisplayStretchMode::AutoStretch);
    QApplication::processEvents();
    const QImage shown = ViewPicture();
    const QImage region = Box("ImagePreview_PaintBox").Canvas();
    for (QPoint at : {QPoint(5, 7), QPoint(60, 90), QPoint(150, 33)}) {
      const QPoint source = PreviewSource(preview, at.x(), at.y());
      const size_t i = static_cast<size_t>(source.y()) * image.Width + source.x();
      const QRgb want =
          qRgb(stretch->Table(0)[image.Data[0][i]], stretch->Table(1)[image.Data[1][i]],
               stretch->Table(2)[image.Data[2][i]]);
      EXPECT_EQ(region.pixel(at) & 0xFFFFFF, want & 0xFFFFFF) << "preview";
      EXPECT_EQ(shown.pixel(source) & 0xFFFFFF, want & 0xFFFFFF) << "view";
    }
  }
  // One channel alone is drawn gray through that channel's table.
  preview.findChild<QComboBox*>("ImagePreviewChannel_ComboBox")->setCurrentIndex(3);
  const QPoint source = PreviewSource(preview, 20, 20);
  const int blue = image.Data[2][static_cast<size_t>(source.y()) * image.Width + source.x()];
  EXPECT_EQ(
      Box("ImagePreview_PaintBox").Canvas().pixel(20, 20) & 0xFFFFFF,
      qRgb(expected.Table(2)[blue], expected.Table(2)[blue], expected.Table(2)[blue]) & 0xFFFFFF);
}

TEST_F(DisplayStretchViewsTest, ChangedImageIsMeasuredAgainAfterTheReset) {
  Image& image = host.Open(300, 200, 1, Sky);
  ShowBoth();
  view.SetImage(&image);
  preview.ResetPreview();
  view.SetDisplayStretch(DisplayStretchMode::AutoStretch);
  QApplication::processEvents();
  // An Apply changes the samples in place; the main window then resets the preview and hands
  // the image to the view again.
  for (size_t i = 0; i < image.PlaneSize(); ++i)
    image.Data[0][i] = static_cast<unsigned short>(image.Data[0][i] * 4);
  preview.ResetPreview();
  view.SetImage(&image);
  QApplication::processEvents();
  const DisplayStretch expected = DisplayStretch::Auto(image);
  const int sample = image.Data[0][10 * image.Width + 10];
  EXPECT_EQ(qGray(ViewPicture().pixel(10, 10)), expected.Table(0)[sample]);
  const QPoint at(10 - preview.Preview().RegionX, 10 - preview.Preview().RegionY);
  EXPECT_EQ(qGray(Box("ImagePreview_PaintBox").Canvas().pixel(at)), expected.Table(0)[sample]);
}

// A new stretch draws the region again from its data: a previewed result stays, the buttons
// keep their state, and the masks look the same in both modes.
TEST_F(DisplayStretchViewsTest, StretchChangeKeepsThePreviewedResultButtonsAndMasks) {
  Image& image = host.Open(300, 200, 3, Sky);
  host.document.Parameters.EnableImageMasks = true;
  ShowBoth();
  view.SetImage(&image);
  preview.ResetPreview();
  // As after the Preview command: the copy filtered (here: set to one value), buttons off.
  Image& copy = *preview.Preview().PreviewImage;
  for (int c = 0; c < 3; ++c) std::fill(copy.Data[c], copy.Data[c] + copy.PlaneSize(), 1200);
  preview.RenderPreview(false);
  preview.DisablePreviewButtons();
  preview.DisableMaskPreviewButton();
  const QImage masks = Box("MaskPreview_PaintBox").Canvas().copy();
  Combo().setCurrentIndex(1);
  const DisplayStretch expected = DisplayStretch::Auto(image);
  const QRgb pixel = Box("ImagePreview_PaintBox").Canvas().pixel(30, 30);
  EXPECT_EQ(qRed(pixel), expected.Table(0)[1200]);
  EXPECT_EQ(qBlue(pixel), expected.Table(2)[1200]);
  EXPECT_NE(qRed(pixel), (1200 + 128) / 257);
  EXPECT_FALSE(preview.findChild<QPushButton*>("ImagePreview_Button")->isEnabled());
  EXPECT_FALSE(preview.findChild<QPushButton*>("MaskPreview_Button")->isEnabled());
  preview.findChild<QTabWidget*>("PageControl")->setCurrentIndex(1);
  preview.InvalidatePreviews();
  EXPECT_EQ(Box("MaskPreview_PaintBox").Canvas(), masks);
}

// ---- Grabs ---------------------------------------------------------------------------------

TEST_F(DisplayStretchViewsTest, GrabsOfTheSampleInBothModes) {
  Image& image = *(host.document.OpenImage = std::make_unique<Image>());
  ReadJPEG(image, SourcePath("samples/hubble_deep_field.jpg"));
  host.document.ImagePath = SourcePath("samples/hubble_deep_field.jpg");
  host.document.Kernel.Build(1.5f, 1.0f, 0.001f);
  ShowBoth();
  view.SetImage(&image);
  preview.ResetPreview();
  preview.findChild<QComboBox*>("PreviewZoom_ComboBox")->setCurrentIndex(1);
  preview.CentrePreviewOn(520, 300);
  for (DisplayStretchMode mode : {DisplayStretchMode::Linear, DisplayStretchMode::AutoStretch}) {
    view.SetDisplayStretch(mode);
    QApplication::processEvents();
    const std::string name = mode == DisplayStretchMode::Linear ? "Linear" : "AutoStretch";
    SaveGrab(view, "ImageView_" + name + "_1to2");
    SaveGrab(preview, "PreviewWindow_" + name + "_2to1");
  }
  // The sample as a stacking program would leave it: linear light (the picture's gamma taken
  // out) at a tenth of the range, as the image changes after an Apply.
  for (int c = 0; c < image.NumberOfChannels; ++c)
    for (size_t i = 0; i < image.PlaneSize(); ++i)
      image.Data[c][i] = static_cast<unsigned short>(
          std::lround(6553.5 * std::pow(image.Data[c][i] / 65535.0, 2.2)));
  preview.ResetPreview();
  view.SetImage(&image);
  for (DisplayStretchMode mode : {DisplayStretchMode::Linear, DisplayStretchMode::AutoStretch}) {
    preview.SetDisplayStretch(mode);
    QApplication::processEvents();
    const std::string name = mode == DisplayStretchMode::Linear ? "Linear" : "AutoStretch";
    SaveGrab(view, "ImageView_LinearData_" + name + "_1to2");
    SaveGrab(preview, "PreviewWindow_LinearData_" + name + "_2to1");
  }
}

}  // namespace
