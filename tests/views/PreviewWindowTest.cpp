// The preview window: the region and its zoom, the drag, the button cycle, channels, the
// mask readout, stay on top shared with the main window, and grabs with the sample image.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "files/BitmapImport.h"
#include "platform/CanvasBox.h"
#include "tests/support/gui/WindowGrab.h"
#include "tests/views/ImageWindowsHost.h"
#include "views/PreviewWindow.h"

namespace {

// Fixture that drives a real preview window through its child widgets and reads the results from
// the canvases, the buttons and the host's records. Children are looked up by object name, so
// renaming a widget in the window breaks these tests at run time, not at compile time.
class PreviewWindowTest : public testing::Test {
 protected:
  template <class T>
  T* Find(const char* name) {
    // The lookup needs both the object name and the widget type to match. A miss is recorded as a
    // non-fatal failure and null is still returned, so a caller that dereferences the result at
    // once goes on with a null pointer.
    T* child = window.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  // The assertion sits in a void helper, so when the window is not exposed in time it leaves this
  // helper but not the calling test.
  void Show() {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  CanvasBox& ImageBox() { return *Find<CanvasBox>("ImagePreview_PaintBox"); }
  CanvasBox& MaskBox() { return *Find<CanvasBox>("MaskPreview_PaintBox"); }
  void SetZoomIndex(int index) { Find<QComboBox>("PreviewZoom_ComboBox")->setCurrentIndex(index); }
  bool ImageButton() { return Find<QPushButton>("ImagePreview_Button")->isEnabled(); }
  bool MaskButton() { return Find<QPushButton>("MaskPreview_Button")->isEnabled(); }
  // A mouse event with the buttons held, as the platform sends it during a drag.
  void Mouse(QWidget& box, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    // The position is given in box coordinates and mapped to the screen for the global one.
    // sendEvent delivers synchronously, so a test can check the canvas and the region on the next
    // line, and the event may live on the stack.
    QMouseEvent event(type, QPointF(at), box.mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(&box, &event);
  }

  // Declared before the window, which gets a reference to it: members are destroyed in reverse
  // order, so the host outlives the window.
  ImageWindowsHost host;
  TPreviewWindow window{host};
};

// Sample at (x, y): distinct per channel and position.
int Pattern(int c, int x, int y) { return (c * 20000 + x * 37 + y * 101) % 65536; }

TEST_F(PreviewWindowTest, ZoomFourOnA233PixelBoxShows58Pixels) {
  host.Open(1000, 800, 3, Pattern);
  Show();
  window.ResetPreview();
  EXPECT_EQ(ImageBox().size(), QSize(233, 233));
  SetZoomIndex(2);
  // Zoom index 2 means 4:1. 233 / 4 = 58.25, so 58 whole source pixels are visible in each
  // direction.
  EXPECT_EQ(window.Zoom(), 4);
  EXPECT_EQ(window.VisibleWidth(), 58);
  EXPECT_EQ(window.VisibleHeight(), 58);
  const PreviewData& data = window.Preview();
  // The default kernel (radius 1.5) and a region at the top left: no left or top margin.
  const int s = host.document.Kernel.Size / 2 + 2;
  EXPECT_EQ(data.MarginLeft, 0);
  EXPECT_EQ(data.MarginRight, s);
  // The copy holds the visible 58 columns plus the margin the filter needs on the right. The left
  // margin is missing because the region starts at the image's edge.
  EXPECT_EQ(data.PreviewImage->Width, 58 + s);
  // The picture is the region at 4:1: box pixel (4 x, 4 y) shows source (x, y).
  const QImage& canvas = ImageBox().Canvas();
  // Rounded 16 to 8 bit conversion (65535 / 257 = 255). Pattern(1, 3, 2) is 20000 + 111 + 202 =
  // 20313, and (20313 + 128) / 257 gives 79.
  const int level = (Pattern(1, 3, 2) + 128) / 257;
  // Box pixel (13, 10) lies inside the 4 x 4 block of source pixel (3, 2), so any pixel of the
  // block must show the same level.
  EXPECT_EQ(qGreen(canvas.pixel(4 * 3 + 1, 4 * 2 + 2)), level);
  EXPECT_EQ(canvas.pixel(0, 0) & 0xFFFFFF, 0u);  // the black frame
}

TEST_F(PreviewWindowTest, SmallImageGetsASmallerCentredBox) {
  host.Open(30, 20, 1, Pattern);
  Show();
  window.ResetPreview();
  SetZoomIndex(1);
  // At 2:1 the 30 x 20 image fills just 60 x 40 pixels, so the box shrinks to the picture instead
  // of staying 233 pixels wide.
  EXPECT_EQ(ImageBox().size(), QSize(60, 40));
  EXPECT_EQ(MaskBox().geometry(), ImageBox().geometry());
  const QWidget& sheet = *Find<QWidget>("ImagePreview_TabSheet");
  // The tolerance of one pixel covers the rounding when the space left over is odd.
  EXPECT_NEAR(ImageBox().x(), (sheet.width() - 60) / 2, 1);
  // The whole image is visible, so there is nothing beyond it to copy as a margin and the copy is
  // exactly as wide as the image.
  EXPECT_EQ(window.Preview().PreviewImage->Width, 30);
}

TEST_F(PreviewWindowTest, DragMovesTheRegionAgainstTheMouseAndStopsAtTheBorder) {
  host.Open(1000, 800, 3, Pattern);
  Show();
  window.ResetPreview();
  window.CentrePreviewOn(500, 400);
  const int x0 = window.Preview().RegionX, y0 = window.Preview().RegionY;
  CanvasBox& box = ImageBox();
  // A deep copy, so that later drawing on the canvas cannot change the picture compared against.
  const QImage before = box.Canvas().copy();
  Mouse(box, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton);
  Mouse(box, QEvent::MouseMove, QPoint(130, 90), Qt::NoButton, Qt::LeftButton);
  // At 1:1 one mouse pixel is one source pixel: from (100, 100) to (130, 90) is +30 and -10, and
  // the region moves by the opposite amounts.
  EXPECT_EQ(window.Preview().RegionX, x0 - 30);  // to the right: the region moves left
  EXPECT_EQ(window.Preview().RegionY, y0 + 10);
  // The rubber line from the anchor to the mouse is drawn in exclusive-or.
  EXPECT_NE(box.Canvas().pixel(115, 95), before.pixel(115, 95));
  // Far to the right: the region stops at the left border, the line still follows.
  Mouse(box, QEvent::MouseMove, QPoint(220, 90), Qt::NoButton, Qt::LeftButton);
  Mouse(box, QEvent::MouseMove, QPoint(230, 90), Qt::NoButton, Qt::LeftButton);
  // The whole way from the press counts: 230 - 100 = 130 pixels to the right.
  EXPECT_EQ(window.Preview().RegionX, std::max(0, x0 - 130));
  Mouse(box, QEvent::MouseButtonRelease, QPoint(230, 90), Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(ImageButton());
  EXPECT_TRUE(MaskButton());
}

TEST_F(PreviewWindowTest, DragAtTheBorderStillDrawsTheLine) {
  host.Open(300, 300, 1, Pattern);
  Show();
  window.ResetPreview();  // region (0, 0)
  CanvasBox& box = ImageBox();
  Mouse(box, QEvent::MouseButtonPress, QPoint(50, 50), Qt::LeftButton, Qt::LeftButton);
  // Taken after the press and before the first move. The region cannot leave (0, 0), so the
  // picture stays the same and a pixel that differs later belongs to the line.
  const QImage before = box.Canvas().copy();
  Mouse(box, QEvent::MouseMove, QPoint(80, 50), Qt::NoButton, Qt::LeftButton);  // region stays (0, 0)
  EXPECT_EQ(window.Preview().RegionX, 0);
  EXPECT_NE(box.Canvas().pixel(70, 50), before.pixel(70, 50));
  // Down as well: still at the border, so the old line is erased and the new one drawn.
  Mouse(box, QEvent::MouseMove, QPoint(80, 60), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(window.Preview().RegionY, 0);
  // (65, 50) lies on the old horizontal line but not on the new one, which passes x = 65 at y =
  // 55. Its old colour shows that the first line was erased.
  EXPECT_EQ(box.Canvas().pixel(65, 50), before.pixel(65, 50));
  EXPECT_NE(box.Canvas().pixel(80, 60), before.pixel(80, 60));
  // A move without the button ends the drag.
  Mouse(box, QEvent::MouseMove, QPoint(61, 50), Qt::NoButton, Qt::NoButton);
  Mouse(box, QEvent::MouseMove, QPoint(90, 50), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(window.Preview().RegionX, 0);
}

TEST_F(PreviewWindowTest, ButtonsFollowTheirCycle) {
  EXPECT_FALSE(ImageButton());
  host.Open(400, 300, 3, Pattern);
  Show();
  window.ResetPreview();
  EXPECT_TRUE(ImageButton());  // enabled after every render
  EXPECT_TRUE(MaskButton());
  // Both buttons are switched off before a step, so that finding one enabled afterwards can be put
  // down to that step.
  window.DisablePreviewButtons();
  window.DisableMaskPreviewButton();
  EXPECT_FALSE(ImageButton());
  EXPECT_FALSE(MaskButton());
  // The channel choice concerns the image view alone, so the mask button must stay as it was.
  Find<QComboBox>("ImagePreviewChannel_ComboBox")->setCurrentIndex(2);  // the image button alone
  EXPECT_TRUE(ImageButton());
  EXPECT_FALSE(MaskButton());
  window.DisablePreviewButtons();
  // Moving the region changes what both views show, so both results are out of date and both
  // buttons come back.
  window.CentrePreviewOn(200, 150);  // a region move
  EXPECT_TRUE(ImageButton());
  EXPECT_TRUE(MaskButton());
  window.DisablePreviewButtons();
  window.DisableMaskPreviewButton();
  SetZoomIndex(3);  // a zoom change
  EXPECT_TRUE(ImageButton());
  EXPECT_TRUE(MaskButton());
  window.DisablePreviewButtons();
  window.EnableImagePreviewButton();  // a filter parameter changed
  EXPECT_TRUE(ImageButton());
  // click() does nothing on a disabled button, so the counts below also depend on both buttons
  // being enabled here. The host merely counts the requests; nothing is filtered.
  Find<QPushButton>("ImagePreview_Button")->click();
  Find<QPushButton>("MaskPreview_Button")->click();
  EXPECT_EQ(host.imagePreviews, 1);
  EXPECT_EQ(host.maskPreviews, 1);
  // Closing the image: everything off.
  host.document.ResetImageState();
  // The document is reset first, because the window takes up the new state in this call and then
  // gives up its own copy of the region.
  window.ResetPreview();
  EXPECT_FALSE(ImageButton());
  EXPECT_FALSE(MaskButton());
  EXPECT_FALSE(Find<QComboBox>("PreviewZoom_ComboBox")->isEnabled());
  EXPECT_EQ(window.Preview().PreviewImage, nullptr);
}

TEST_F(PreviewWindowTest, GreenChannelShowsTheUnfilteredGreenInGray) {
  host.Open(400, 300, 3, Pattern);
  Show();
  window.ResetPreview();
  window.DisablePreviewButtons();
  // Index 2 is green, which is sample channel 1: this box has an entry ahead of the three colours.
  Find<QComboBox>("ImagePreviewChannel_ComboBox")->setCurrentIndex(2);
  const QRgb pixel = ImageBox().Canvas().pixel(10, 7);
  // At 1:1 with the region at (0, 0), canvas and source coordinates agree. Pattern(1, 10, 7) is
  // 20000 + 370 + 707 = 21077, which gives level 82.
  const int level = (Pattern(1, 10, 7) + 128) / 257;
  EXPECT_EQ(qRed(pixel), level);
  EXPECT_EQ(qGreen(pixel), level);
  EXPECT_EQ(qBlue(pixel), level);
  EXPECT_TRUE(ImageButton());
}

TEST_F(PreviewWindowTest, UniformMaskReadsPointEightHundredEverywhere) {
  host.Open(400, 300, 3, Pattern);
  host.document.Parameters.EnableImageMasks = false;
  host.document.Parameters.UniformMask = 0.8f;
  Show();
  window.ResetPreview();
  Find<QTabWidget>("PageControl")->setCurrentIndex(1);
  auto* readout = Find<QLabel>("MaskReadout_Label");
  EXPECT_EQ(readout->text(), "");
  // Both extreme corners of the 233 pixel box (0 and 232) are included, so the readout has to work
  // on the frame pixels too.
  for (QPoint at : {QPoint(0, 0), QPoint(100, 50), QPoint(232, 232)}) {
    Mouse(MaskBox(), QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(readout->text(), "0.800");
  }
  // Leaving the box must clear the readout, or it would go on showing a value for a place the
  // mouse has left.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&MaskBox(), &leave);
  EXPECT_EQ(readout->text(), "");
}

TEST_F(PreviewWindowTest, ImageMaskReadsTheInvertedSample) {
  host.Open(400, 300, 3, [](int c, int, int) { return c == 1 ? 13107 : 0; });  // green 0.2
  host.document.Parameters.EnableImageMasks = true;
  Show();
  window.ResetPreview();
  // Index 1 is green here, unlike in the image view's box, where green is index 2.
  Find<QComboBox>("MaskPreviewChannel_ComboBox")->setCurrentIndex(1);
  Mouse(MaskBox(), QEvent::MouseMove, QPoint(20, 20), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(Find<QLabel>("MaskReadout_Label")->text(), "0.800");
  // 13107 / 65535 = 0.2, inverted 0.8, and 0.8 * 255 = 204 as the gray level.
  EXPECT_EQ(qGray(MaskBox().Canvas().pixel(20, 20)), 204);
}

TEST_F(PreviewWindowTest, GrayImageHasOneMaskAndNoChannelChoice) {
  host.Open(200, 200, 1, Pattern);
  Show();
  window.ResetPreview();
  EXPECT_FALSE(Find<QComboBox>("ImagePreviewChannel_ComboBox")->isEnabled());
  EXPECT_FALSE(Find<QComboBox>("MaskPreviewChannel_ComboBox")->isEnabled());
  EXPECT_NE(window.Preview().PreviewMasks[0], nullptr);
  // A gray image fills the first mask slot and leaves the second null, so code that walks the
  // masks has to allow for null entries.
  EXPECT_EQ(window.Preview().PreviewMasks[1], nullptr);
  host.Open(200, 200, 3, Pattern);
  // Called without ResetPreview: the channel boxes follow the document's current image by this
  // call alone.
  window.UpdateChannelControls();
  EXPECT_TRUE(Find<QComboBox>("ImagePreviewChannel_ComboBox")->isEnabled());
}

TEST_F(PreviewWindowTest, StayOnTopIsSharedWithTheMainWindow) {
  Show();
  auto* box = Find<QCheckBox>("StayOnTop_CheckBox");
  box->click();
  EXPECT_TRUE(box->isChecked());
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  // Qt hides a window when its flags change, so it has to be shown again after the hint is set.
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(host.stayOnTopCalls, std::vector<bool>{true});
  // The main window's box: it calls here, and this window tells it back (its lock ignores it).
  window.SetStayOnTop(false);
  EXPECT_FALSE(box->isChecked());
  EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  // The host was told once per change, in order: true from the click, then false from the call.
  EXPECT_EQ(host.stayOnTopCalls, (std::vector<bool>{true, false}));
}

TEST_F(PreviewWindowTest, CtrlWheelStepsTheZoomBox) {
  host.Open(400, 300, 3, Pattern);
  Show();
  window.ResetPreview();
  // A wheel notch is 120 units, so 240 is two steps: from 1:1 over 2:1 to 4:1.
  QWheelEvent up(QPointF(50, 50), ImageBox().mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 240), Qt::NoButton,
                 Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&ImageBox(), &up);
  EXPECT_EQ(window.Zoom(), 4);
  // Six notches down from 4:1 are more than there are steps, and the zoom has to stop at 1:1.
  QWheelEvent down(QPointF(50, 50), ImageBox().mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -720), Qt::NoButton,
                   Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&ImageBox(), &down);
  EXPECT_EQ(window.Zoom(), 1);
  // Over the window's background as well (where the controls pass the wheel on to it).
  QWheelEvent again(QPointF(5, 5), window.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&window, &again);
  EXPECT_EQ(window.Zoom(), 2);
}

TEST_F(PreviewWindowTest, WithoutImageOnlyTheFrameIsDrawn) {
  Show();
  window.ResetPreview();
  window.CentrePreviewOn(10, 10);
  const QImage& canvas = ImageBox().Canvas();
  EXPECT_EQ(canvas.pixel(0, 0) & 0xFFFFFF, 0u);
  // Inside the frame the canvas has the window's background colour, so no remains of a picture
  // show.
  EXPECT_EQ(canvas.pixel(100, 100), window.palette().color(QPalette::Window).rgb());
  // A full drag without an image must pass without effect, as there is no region to move.
  Mouse(ImageBox(), QEvent::MouseButtonPress, QPoint(50, 50), Qt::LeftButton, Qt::LeftButton);
  Mouse(ImageBox(), QEvent::MouseMove, QPoint(80, 50), Qt::NoButton, Qt::LeftButton);
  Mouse(ImageBox(), QEvent::MouseButtonRelease, QPoint(80, 50), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(window.Preview().PreviewImage, nullptr);
}

TEST_F(PreviewWindowTest, GrowsWithItsControlsAnchored) {
  host.Open(1000, 800, 3, Pattern);
  Show();
  window.ResetPreview();
  const QSize minimum = window.minimumSize();
  // The window opens at its smallest size, so the checks below can measure growth from there.
  EXPECT_EQ(minimum, window.size());
  const QRect button = Find<QPushButton>("ImagePreview_Button")->geometry();
  const QRect zoom = Find<QComboBox>("PreviewZoom_ComboBox")->geometry();
  window.resize(minimum + QSize(100, 60));
  // Lets pending resize and layout events run before the geometry is read.
  QApplication::processEvents();
  // The button keeps its distance to the bottom right corner and moves by both amounts, while the
  // zoom box keeps to the left and moves down only.
  EXPECT_EQ(Find<QPushButton>("ImagePreview_Button")->geometry(), button.translated(100, 60));
  EXPECT_EQ(Find<QComboBox>("PreviewZoom_ComboBox")->geometry(), zoom.translated(0, 60));
  // The box takes up all the growth: 233 + 100 by 233 + 60. The image is larger than that, so it
  // does not limit the box.
  EXPECT_EQ(ImageBox().size(), QSize(333, 293));
  EXPECT_EQ(window.VisibleWidth(), 333);
}

TEST_F(PreviewWindowTest, GrabsWithTheSampleImage) {
  Image& image = *(host.document.OpenImage = std::make_unique<Image>());
  ReadJPEG(image, SourcePath("samples/hubble_deep_field.jpg"));
  // The image is loaded without host.Open, which would have built the kernel, so it is built here
  // before the window uses its size for the margins.
  host.document.Kernel.Build(1.5f, 1.0f, 0.001f);
  Show();
  window.ResetPreview();
  SetZoomIndex(1);
  window.CentrePreviewOn(520, 300);
  SaveGrab(window, "PreviewWindow_Image_2to1");
  Find<QComboBox>("ImagePreviewChannel_ComboBox")->setCurrentIndex(1);
  SaveGrab(window, "PreviewWindow_Image_Red");
  host.document.Parameters.EnableImageMasks = true;
  // Run again after the masks are switched on, so that the views are set up with the new setting.
  // Zoom and centre are chosen anew afterwards.
  window.ResetPreview();
  SetZoomIndex(2);
  window.CentrePreviewOn(520, 300);
  Find<QTabWidget>("PageControl")->setCurrentIndex(1);
  // Puts the mouse over the mask, so that the grab includes a value in the readout.
  Mouse(MaskBox(), QEvent::MouseMove, QPoint(100, 100), Qt::NoButton, Qt::NoButton);
  SaveGrab(window, "PreviewWindow_Mask_4to1");
}

}  // namespace
