// The image view: zoom to screen, zoom steps from the menu, keys and clicks, the cursors,
// painting of exposed areas, wheel zoom and panning, and a grab with the sample image.

#include <QAction>
#include <QApplication>
#include <QBitmap>
#include <QMenu>
#include <QPaintEvent>
#include <QSettings>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "files/BitmapImport.h"
#include "image/ResourceShortage.h"
#include "platform/Cursors.h"
#include "tests/support/gui/WindowGrab.h"
#include "tests/views/ImageWindowsHost.h"
#include "views/ImageView.h"
#include "views/PreviewWindow.h"
#include "views/WindowPlacement.h"

namespace {

// A view on a screen of a chosen size.
class ScreenView : public TImageView {
 public:
  ScreenView(ViewHost& host, TPreviewWindow& preview, QSize screen)
      : TImageView(host, preview), screen_(screen) {}
  QSize AvailableScreenSize() const override { return screen_; }
  QWidget* Viewport() { return viewport(); }
  /// Runs the view's paint handler for the whole viewport now (outside the paint system, so
  /// nothing is drawn: the rendering is what runs).
  void PaintNow() {
    QPaintEvent event(viewport()->rect());
    paintEvent(&event);
  }

 private:
  QSize screen_;
};

class ImageViewTest : public testing::Test {
 protected:
  // A screen whose area left for the client is `client` with the view's frame.
  static QSize ScreenFor(QSize client) {
    // Measures the window frame on a plain shown widget. If the frame took 8 pixels of width in
    // all, a client of 1000 would need a screen of 1008.
    QWidget probe;
    probe.resize(50, 50);
    probe.show();
    return client + (probe.frameGeometry().size() - probe.geometry().size());
  }
  void Show(ScreenView& view) {
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  }
  // A fixed format lets grabs be compared as whole images and read pixel by pixel.
  QImage Grab(ScreenView& view) { return view.Viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  ImageWindowsHost host;
  // Built with the host, so it must stay declared after it.
  TPreviewWindow preview{host};
};

// Compares the pictures and hot spots rather than the cursor objects, since the expected cursor is
// loaded separately.
bool SameCursor(const QCursor& a, NamedCursor b) {
  return a.bitmap().toImage() == LoadNamedCursor(b).bitmap().toImage() && a.hotSpot() == LoadNamedCursor(b).hotSpot();
}

// A pattern in which neighbouring pixels differ, by 7 levels across and 13 down, modulo 256. The
// channel is ignored, so RGB images come out gray too.
int Gray(int, int x, int y) { return ((x * 7 + y * 13) % 256) * 257; }

struct FitCase {
  const char* Name;
  // A positive zoom n means n:1 and a negative one 1:n. 1 is followed directly by -2; there is no
  // 0 or -1.
  int Width, Height, Zoom;
  QSize Client;
  const char* Caption;
};
class ZoomToScreenTest : public ImageViewTest, public testing::WithParamInterface<FitCase> {};

TEST_P(ZoomToScreenTest, FitsTheWindowWithThousandBySevenHundredAvailable) {
  const FitCase& c = GetParam();
  ScreenView view(host, preview, ScreenFor(QSize(1000, 700)));
  Show(view);
  // Setting an image chooses the zoom and the window size by itself; no separate call is needed.
  view.SetImage(&host.Open(c.Width, c.Height, 1, Gray, "/a/b.tif"));
  EXPECT_EQ(view.Zoom(), c.Zoom);
  EXPECT_EQ(view.ClientSize(), c.Client);
  EXPECT_EQ(view.windowTitle().toStdString(), c.Caption);
  // The whole image is visible, so there is nothing to scroll.
  EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0);
}

// 3000 / 3 just fits the 1000 pixels, and the height 2000 / 3 is cut to 666. Four more columns
// give 3004 / 3 = 1001, one too many, so 1:4 is used with 751 × 500. A small image is not enlarged
// beyond 1:1.
INSTANTIATE_TEST_SUITE_P(Cases, ZoomToScreenTest,
                         testing::Values(FitCase{"OneToThree", 3000, 2000, -3, QSize(1000, 666), " 1:3 - /a/b.tif"},
                                         FitCase{"OneToFour", 3004, 2000, -4, QSize(751, 500), " 1:4 - /a/b.tif"},
                                         FitCase{"Fits", 500, 300, 1, QSize(500, 300), " 1:1 - /a/b.tif"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ImageViewTest, ZoomToScreenOfATinyImageEnds) {
  ScreenView view(host, preview, QSize(1000, 700));
  Show(view);
  view.setMinimumSize(120, 80);  // a platform that keeps windows larger than the image
  // The window cannot shrink to one pixel, so the fitting must settle without window and image
  // ever having the same size. It runs here and again in the direct call below.
  view.SetImage(&host.Open(1, 1, 3, Gray));
  EXPECT_EQ(view.Zoom(), 1);
  view.ZoomToScreen();
  EXPECT_EQ(view.Zoom(), 1);
}

// A picture that cannot be rendered (no worker to be had) is background until it can be:
// nothing leaves the paint event, which would end the program.
TEST_F(ImageViewTest, APictureWithoutWorkersIsBackgroundUntilItCanBeHad) {
  ScreenView view(host, preview, QSize(1000, 700));
  Show(view);
  const Image& image = host.Open(64, 48, 3, Gray);
  view.SetImage(&image);
  ResourceFaults::FailThreadStarts(true);
  view.SetImage(&image);  // rendered afresh, as after Apply
  EXPECT_NO_THROW(view.PaintNow());
  ResourceFaults::FailThreadStarts(false);
  const QImage with = Grab(view);
  EXPECT_NE(with.pixel(0, 0), with.pixel(20, 20));  // the samples (0 and 144 gray)
}

TEST_F(ImageViewTest, MenuStepsThroughOneToOneAndShowsTheRatio) {
  ScreenView view(host, preview, QSize(1000, 700));
  Show(view);
  view.SetImage(&host.Open(400, 300, 1, Gray, "C:\\a\\b.tif"));
  ASSERT_EQ(view.Zoom(), 1);
  auto* zoomOut = view.findChild<QAction*>("ZoomOut_MenuItem");
  auto* zoomIn = view.findChild<QAction*>("ZoomIn_MenuItem");
  ASSERT_NE(zoomOut, nullptr);
  ASSERT_NE(zoomIn, nullptr);
  // One step down from 1:1 goes straight to 1:2, and one step up comes back.
  zoomOut->trigger();
  EXPECT_EQ(view.Zoom(), -2);
  EXPECT_EQ(view.windowTitle(), " 1:2 - C:\\a\\b.tif");
  zoomIn->trigger();
  EXPECT_EQ(view.Zoom(), 1);
  zoomIn->trigger();
  EXPECT_EQ(view.Zoom(), 2);
  // The menu's items, captions and shortcuts, in order.
  auto* menu = view.findChild<QMenu*>("PopupMenu1");
  ASSERT_NE(menu, nullptr);
  std::vector<std::pair<QString, QString>> items;
  // Separators come out as empty pairs, so their places are checked along with the order. The
  // shortcut text is in Qt's portable form, the same on every platform.
  for (QAction* a : menu->actions()) items.emplace_back(a->text(), a->shortcut().toString());
  const std::vector<std::pair<QString, QString>> expected{
      {"Goto Main Window", "Ctrl+M"}, {"Goto Preview Window", "Ctrl+P"}, {"Goto Histogram Window", "Ctrl+H"},
      {"", ""},                      {"Zoom In", "Ctrl+Up"},            {"Zoom Out", "Ctrl+Down"},
      {"Zoom To Screen", "Ctrl+0"},   {"", ""},                          {"Linear", ""},
      {"Auto stretch", ""}};
  EXPECT_EQ(items, expected);
}

// A click with the given modifiers at a starting zoom, and the zoom expected after it.
struct ClickCase {
  const char* Name;
  int StartZoom;
  Qt::KeyboardModifiers Modifiers;
  int Zoom;
};
class CtrlClickTest : public ImageViewTest, public testing::WithParamInterface<ClickCase> {};

// A click at window point (40, 30) zooms around the pixel there and scrolls it towards the
// centre; at the end of the range the zoom stays and the view still re-centres.
TEST_P(CtrlClickTest, ZoomsAroundTheClickedPixel) {
  const ClickCase& c = GetParam();
  ScreenView view(host, preview, QSize(1000, 700));
  Show(view);
  view.SetImage(&host.Open(4000, 3000, 1, Gray));
  // At 1:16 the image still measures 250 × 187, so there is room to scroll at every zoom used
  // here.
  view.resize(120, 90);  // smaller than the image even at 1:16
  view.SetZoom(2000, 1500, c.StartZoom, false);
  // Read before the click, because the click changes both the zoom and the scroll position this
  // mapping depends on.
  const QPoint before = view.SourceAt(QPoint(40, 30));
  QTest::mouseClick(view.Viewport(), Qt::LeftButton, c.Modifiers, QPoint(40, 30));
  EXPECT_EQ(view.Zoom(), c.Zoom);
  const QSize client = view.ClientSize();
  const QPoint centre = view.SourceAt(QPoint(client.width() / 2, client.height() / 2));
  // Zoomed out, one window pixel covers several source pixels, so the centre can only be that
  // exact: 16 at 1:16, 2 at 1:2, and 1 from 1:1 upwards.
  EXPECT_NEAR(centre.x(), before.x(), c.Zoom < 0 ? -c.Zoom : 1);
  EXPECT_NEAR(centre.y(), before.y(), c.Zoom < 0 ? -c.Zoom : 1);
}

// 16 and -16 are the ends of the range, where the zoom must stay as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, CtrlClickTest,
    testing::Values(ClickCase{"InAtSixteen", 16, Qt::ControlModifier, 16},
                    ClickCase{"In", 1, Qt::ControlModifier, 2},
                    ClickCase{"OutFromOne", 1, Qt::ControlModifier | Qt::ShiftModifier, -2},
                    ClickCase{"OutAtSixteen", -16, Qt::ControlModifier | Qt::ShiftModifier, -16}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ImageViewTest, PlainClickMovesThePreviewAndRightClickOnlyOpensTheMenu) {
  ScreenView view(host, preview, QSize(1000, 700));
  Show(view);
  preview.show();
  view.SetImage(&host.Open(600, 400, 3, Gray));
  preview.ResetPreview();
  view.SetZoom(0, 0, -2, false);
  // At 1:2 each window pixel stands for two source pixels, so (150, 100) means (300, 200).
  QTest::mouseClick(view.Viewport(), Qt::LeftButton, {}, QPoint(150, 100));  // source (300, 200)
  const int w = preview.VisibleWidth(), h = preview.VisibleHeight();
  // The region is given by its top left corner; half the visible size is taken off to put the
  // clicked pixel in the middle.
  EXPECT_EQ(preview.Preview().RegionX, 300 - w / 2);
  EXPECT_EQ(preview.Preview().RegionY, 200 - h / 2);

  auto* menu = view.findChild<QMenu*>("PopupMenu1");
  QTest::mouseClick(view.Viewport(), Qt::RightButton, {}, QPoint(10, 10));
  // QTest's right click does not produce a context menu event, so one is sent by hand.
  QContextMenuEvent context(QContextMenuEvent::Mouse, QPoint(10, 10), view.Viewport()->mapToGlobal(QPoint(10, 10)));
  QApplication::sendEvent(view.Viewport(), &context);
  // Reaching this line with the menu open also shows that it opens without blocking the caller.
  EXPECT_TRUE(menu->isVisible());
  menu->hide();
  EXPECT_EQ(view.Zoom(), -2);
  EXPECT_EQ(preview.Preview().RegionX, 300 - w / 2);
}


TEST_F(ImageViewTest, CursorFollowsCtrlAndShift) {
  ScreenView view(host, preview, QSize(1000, 700));
  Show(view);
  view.SetImage(&host.Open(100, 100, 1, Gray));
  EXPECT_TRUE(SameCursor(view.Viewport()->cursor(), NamedCursor::SelectPreview));
  QTest::keyPress(&view, Qt::Key_Control);
  EXPECT_TRUE(SameCursor(view.Viewport()->cursor(), NamedCursor::ZoomIn));
  // Shift only matters while Ctrl is down: it turns zooming in into zooming out.
  QTest::keyPress(&view, Qt::Key_Shift, Qt::ControlModifier);
  EXPECT_TRUE(SameCursor(view.Viewport()->cursor(), NamedCursor::ZoomOut));
  // Ctrl is released while Shift is still held, and Shift alone brings back the select cursor.
  QTest::keyRelease(&view, Qt::Key_Control, Qt::ShiftModifier);
  EXPECT_TRUE(SameCursor(view.Viewport()->cursor(), NamedCursor::SelectPreview));
  QTest::keyRelease(&view, Qt::Key_Shift);
  for (NamedCursor c : {NamedCursor::SelectPreview, NamedCursor::ZoomIn, NamedCursor::ZoomOut}) {
    // The hot spot lies at the middle of the 32 × 32 picture, so a click hits what the cursor is
    // centred on.
    EXPECT_EQ(LoadNamedCursor(c).hotSpot(), QPoint(15, 15));
    EXPECT_EQ(LoadNamedCursor(c).bitmap().size(), QSize(32, 32));
  }
}

TEST_F(ImageViewTest, ShortcutsWorkAndActivationBringsBackTheSelectCursor) {
  ScreenView view(host, preview, QSize(1000, 700));
  Show(view);
  // Qt delivers shortcuts only to the active window, so activation has to be complete before the
  // keys are sent.
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  view.SetImage(&host.Open(400, 300, 1, Gray));
  QTest::keyClick(&view, Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(view.Zoom(), -2);
  // From 1:2 the first press reaches 1:1 and the second 2:1.
  QTest::keyClick(&view, Qt::Key_Up, Qt::ControlModifier);
  QTest::keyClick(&view, Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(view.Zoom(), 2);
  QTest::keyClick(&view, Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(view.Zoom(), 1);
  // Ctrl held while the window loses and regains the focus: the flags are cleared.
  QTest::keyPress(&view, Qt::Key_Control);
  EXPECT_TRUE(SameCursor(view.Viewport()->cursor(), NamedCursor::ZoomIn));
  QWidget other;
  other.show();
  // The release of Ctrl would now go to the other window, so the view has to drop its key state on
  // losing the focus or it would keep the zoom cursor.
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  EXPECT_TRUE(SameCursor(view.Viewport()->cursor(), NamedCursor::SelectPreview));
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  EXPECT_TRUE(SameCursor(view.Viewport()->cursor(), NamedCursor::SelectPreview));
  QTest::keyPress(&view, Qt::Key_Shift);  // Shift alone: still the select cursor
  EXPECT_TRUE(SameCursor(view.Viewport()->cursor(), NamedCursor::SelectPreview));
}

TEST_F(ImageViewTest, PaintsExposedAreaFromThePixelEdgeAndBackgroundBeyondTheImage) {
  ScreenView view(host, preview, QSize(1000, 700));
  Show(view);
  // Columns of distinct gray levels: column x shows as 10 x (x + 1).
  view.SetImage(&host.Open(20, 10, 1, [](int, int x, int) { return 10 * (x + 1) * 257; }));
  // Each source pixel becomes a 4 × 4 block, so the picture covers 80 × 40 window pixels.
  view.SetZoom(0, 0, 4, false);
  view.resize(120, 60);  // wider than the 80-pixel scaled image
  QTest::qWait(1);
  // Repaint only x 5 .. 20: the picture must start at x 4, the left edge of column 1.
  QImage canvas(view.Viewport()->size(), QImage::Format_RGB32);
  // A colour the view never paints here, so untouched pixels can be told from painted ones.
  canvas.fill(Qt::magenta);
  // The region's top left corner is drawn at the given offset, so using x 5 for both keeps canvas
  // and viewport coordinates equal. The region covers x 5 to 20.
  view.Viewport()->render(&canvas, QPoint(5, 0), QRegion(5, 0, 16, 8), QWidget::DrawChildren);
  EXPECT_EQ(canvas.pixel(4, 0) & 0xFFFFFF, 0xFF00FFu) << "outside the exposed area stays untouched";
  EXPECT_EQ(canvas.pixel(21, 0) & 0xFFFFFF, 0xFF00FFu);
  // Window x 5 falls in column 5 / 4 = 1, which shows as 10 × 2 = 20. The repaint starts in the
  // middle of that block, and the next column must still begin at x 8.
  EXPECT_EQ(qGray(canvas.pixel(5, 0)), 20);   // column 1
  EXPECT_EQ(qGray(canvas.pixel(7, 0)), 20);
  EXPECT_EQ(qGray(canvas.pixel(8, 3)), 30);   // column 2
  EXPECT_EQ(qGray(canvas.pixel(20, 7)), 60);  // column 5
  const QImage whole = Grab(view);
  EXPECT_EQ(whole.pixel(100, 20) & 0xFFFFFF, 0x505050u);  // beyond the image: 80, 80, 80
  EXPECT_EQ(whole.pixel(10, 50) & 0xFFFFFF, 0x505050u);
  // The last pixel of the scaled image: column 79 / 4 = 19 gives 10 × 20 = 200.
  EXPECT_EQ(qGray(whole.pixel(79, 39)), 200);
}

TEST_F(ImageViewTest, WheelZoomsAroundThePointerAndMiddleButtonPans) {
  ScreenView view(host, preview, QSize(1000, 700));
  Show(view);
  view.SetImage(&host.Open(2000, 1500, 1, Gray));
  view.resize(400, 300);
  view.SetZoom(1000, 750, 1, false);
  const QPoint pointer(100, 80);
  const QPoint under = view.SourceAt(pointer);
  // An angle of 120 is one notch of a common wheel and zooms by one step.
  QWheelEvent up(pointer, view.Viewport()->mapToGlobal(pointer), QPoint(), QPoint(0, 120), Qt::NoButton,
                 Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view.Viewport(), &up);
  EXPECT_EQ(view.Zoom(), 2);
  // Zooming in must keep exactly the same source pixel under the pointer.
  EXPECT_EQ(view.SourceAt(pointer), under);
  // Two notches back in a single event have to count as two steps: from 2 over 1 to -2.
  QWheelEvent down(pointer, view.Viewport()->mapToGlobal(pointer), QPoint(), QPoint(0, -240), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view.Viewport(), &down);
  EXPECT_EQ(view.Zoom(), -2);
  // At 1:2 the scroll position can only hit every second source pixel, hence the tolerance.
  EXPECT_NEAR(view.SourceAt(pointer).x(), under.x(), 2);
  EXPECT_NEAR(view.SourceAt(pointer).y(), under.y(), 2);

  // Dragging with the middle button moves the image with the mouse.
  view.SetZoom(1000, 750, 1, false);
  const int x0 = view.horizontalScrollBar()->value(), y0 = view.verticalScrollBar()->value();
  QTest::mousePress(view.Viewport(), Qt::MiddleButton, {}, QPoint(200, 150));
  // The held button is stated in the event itself; a move has no button of its own, so that
  // argument is NoButton.
  QMouseEvent move(QEvent::MouseMove, QPointF(230, 140), view.Viewport()->mapToGlobal(QPointF(230, 140)),
                   Qt::NoButton, Qt::MiddleButton, Qt::NoModifier);
  QApplication::sendEvent(view.Viewport(), &move);
  QTest::mouseRelease(view.Viewport(), Qt::MiddleButton, {}, QPoint(230, 140));
  // The image follows the mouse, so the scroll values go the other way: 30 to the right takes off
  // 30, and 10 upwards adds 10.
  EXPECT_EQ(view.horizontalScrollBar()->value(), x0 - 30);
  EXPECT_EQ(view.verticalScrollBar()->value(), y0 + 10);
  EXPECT_EQ(view.Zoom(), 1);
}

TEST_F(ImageViewTest, NoImageDrawsBackgroundAndIgnoresCommands) {
  ScreenView view(host, preview, QSize(1000, 700));
  Show(view);
  // A null image is allowed: the zoom stays 1, commands and clicks do nothing and only the
  // background is painted.
  view.SetImage(nullptr);
  view.ZoomIn();
  view.ZoomToScreen();
  QTest::mouseClick(view.Viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
  EXPECT_EQ(view.Zoom(), 1);
  EXPECT_EQ(Grab(view).pixel(5, 5) & 0xFFFFFF, 0x505050u);
}

// Repaints draw the kept rendering; the image set again after a change in place (Apply, Undo)
// and a changed display stretch are drawn anew, also when the window above them goes away.
TEST_F(ImageViewTest, AChangeInPlaceOrOfTheStretchIsDrawnAnew) {
  ScreenView view(host, preview, QSize(1000, 700));
  Show(view);
  Image& image = host.Open(40, 30, 1, [](int, int x, int) { return (100 + x) * 257; });
  view.SetImage(&image);
  const QImage before = Grab(view);
  EXPECT_EQ(qGray(before.pixel(0, 0)), 100);
  // A second grab without any change must give the identical picture.
  EXPECT_EQ(Grab(view), before);
  // Writes to the samples without telling the view. With rows of 40 pixels, i % 40 is the column,
  // so the ramp runs from 7 to 46.
  for (size_t i = 0; i < image.PlaneSize(); ++i)
    image.Data[0][i] = static_cast<unsigned short>((7 + i % 40) * 257);
  // The pointer is the same as before, so the view must not take that as a sign that nothing has
  // changed.
  view.SetImage(&image);
  const QImage linear = Grab(view);
  EXPECT_EQ(qGray(linear.pixel(0, 0)), 7);
  EXPECT_EQ(qGray(linear.pixel(39, 29)), 46);
  // The dark ramp stretched is brighter.
  view.SetDisplayStretch(DisplayStretchMode::AutoStretch);
  EXPECT_NE(Grab(view), linear);
  view.SetDisplayStretch(DisplayStretchMode::Linear);
  // Going back gives the earlier picture exactly: the stretch affects only the display, not the
  // samples.
  EXPECT_EQ(Grab(view), linear);
}

TEST(WindowPlacement, RestoresOnlyWhereTheWindowFits) {
  const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
  EXPECT_TRUE(FitsOnScreens(QRect(100, 100, 400, 300), screens));
  EXPECT_TRUE(FitsOnScreens(QRect(2000, 50, 800, 600), screens));
  // 1800 + 400 = 2200 passes the first screen's right edge at 1920. Touching two screens is not
  // enough; one of them must hold the whole window.
  EXPECT_FALSE(FitsOnScreens(QRect(1800, 100, 400, 300), screens));  // across two screens
  EXPECT_FALSE(FitsOnScreens(QRect(-50, 100, 400, 300), screens));
  // 900 + 300 = 1200 is below the bottom edge at 1080.
  EXPECT_FALSE(FitsOnScreens(QRect(100, 900, 400, 300), screens));
}

TEST_F(ImageViewTest, GrabWithTheSampleImage) {
  Image& image = *(host.document.OpenImage = std::make_unique<Image>());
  ReadJPEG(image, SourcePath("samples/hubble_deep_field.jpg"));
  host.document.ImagePath = SourcePath("samples/hubble_deep_field.jpg");
  ScreenView view(host, preview, QSize(1000, 700));
  Show(view);
  view.SetImage(&image);
  // The width fits at 1:1, but the height of 872 does not, so 1:2 is chosen.
  EXPECT_EQ(view.Zoom(), -2);  // 1000 x 872 on 1000 x 700
  SaveGrab(view, "ImageView_1to2");
  // The middle of the image at 2:1, where it is larger than the window and both directions can
  // scroll.
  view.SetZoom(500, 436, 2, false);
  QApplication::processEvents();  // the scroll bars appear
  EXPECT_TRUE(view.horizontalScrollBar()->isVisible());
  SaveGrab(view, "ImageView_2to1");
}

}  // namespace

namespace {

TEST(WindowPlacement, PreviewWindowComesBackWhereItWasWhenThatFits) {
  ImageWindowsHost host;
  QPoint where;
  {
    TPreviewWindow first(host);
    first.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));
    first.resize(first.size() + QSize(40, 30));
    first.move(first.pos() + QPoint(30, 20));
    where = first.pos();
    // Lets pending move and resize events arrive before the window is destroyed and its placement
    // saved.
    QApplication::processEvents();
  }  // saved as it is destroyed
  TPreviewWindow second(host);
  EXPECT_EQ(second.pos(), where);
  // A new window starts at its minimum size, so the growth given to the first one must show up
  // here.
  EXPECT_EQ(second.size(), second.minimumSize() + QSize(40, 30));
  // A placement off every screen is not restored.
  QSettings settings;
  settings.setValue("Windows/PreviewWindow/Position", QPoint(-5000, -5000));
  // The second window is still alive and has not saved its own placement over the one just
  // written.
  TPreviewWindow third(host);
  EXPECT_NE(third.pos(), QPoint(-5000, -5000));
  // The saved size is dropped together with the position, although the size alone would have
  // fitted.
  EXPECT_EQ(third.size(), third.minimumSize());
}

}  // namespace
