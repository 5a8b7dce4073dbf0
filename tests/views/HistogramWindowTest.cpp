// The histogram window: curves in the three styles, the merge pen, relative peaks in the RGB
// view, the cross-hair readout and the controls for gray and RGB images.

#include <QComboBox>
#include <QLabel>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include "files/BitmapImport.h"
#include "platform/CanvasBox.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/gui/WindowGrab.h"
#include "views/HistogramWindow.h"
#include "views/ViewHost.h"

namespace {

// Stands in for the main window. It owns the document the histogram window reads and counts the
// progress reports; the busy and preview callbacks do nothing because no test here depends on
// them.
class HistogramHost : public ViewHost {
 public:
  Document& CurrentDocument() override { return document; }
  // A non-zero result asks the running operation to stop. The count is raised before the
  // comparison, so with abortAfter = 10 reports 1 to 10 return 0 and report 11 returns 1; a
  // negative abortAfter never stops anything.
  int ReportProgress(ProgressMonitor&) override {
    ++reports;
    return abortAfter >= 0 && reports > abortAfter ? 1 : 0;
  }
  void BeginBusy() override {}
  void EndBusy() override {}
  void SetMainStayOnTop(bool) override {}
  void RunImagePreview() override {}
  void RunMaskPreview() override {}

  Document document;
  int reports = 0;
  int abortAfter = -1;
};

// A one-row image holding each 8-bit level `copies[level]` times (levels as v × 257).
void FillLevels(Image& image, int channel, const std::vector<int>& copies) {
  // The index runs on across the levels, so the plane must hold at least the sum of all copies,
  // and `copies` needs 256 entries.
  size_t i = 0;
  // The factor 257 spreads 0..255 over the full 16-bit range: 255 × 257 = 65535, which still fits
  // an unsigned short.
  for (int level = 0; level < 256; ++level)
    for (int k = 0; k < copies[level]; ++k) image.Data[channel][i++] = static_cast<unsigned short>(level * 257);
}

class HistogramWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    // Placements of this run only, so every test starts with the smallest window.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // The path has to be redirected before the window is built, because the constructor already
    // restores a saved placement.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(settings.Path().string()));
    QSettings().remove("Windows");
    window = std::make_unique<THistogramWindow>(host);
    box = window->findChild<CanvasBox*>("Histogram_PaintBox");
    ASSERT_NE(box, nullptr);
  }

  // Replaces the document's image, so a reference from an earlier call is dead afterwards. The
  // document keeps ownership; callers fill the samples through Data.
  Image& NewImage(int width, int height, int channels) {
    host.document.OpenImage = std::make_unique<Image>();
    host.document.OpenImage->Allocate(width, height, channels);
    return *host.document.OpenImage;
  }

  void Show() {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  // Masks off the alpha byte, so colours compare as plain 0xRRGGBB and black is 0.
  QRgb At(int x, int y) const { return box->Canvas().pixel(x, y) & 0xFFFFFF; }
  QString Text(const char* label) const { return window->findChild<QLabel*>(label)->text(); }
  QComboBox* Combo(const char* name) const { return window->findChild<QComboBox*>(name); }
  // Top row of the lit pixels in column x, or the height when none is lit.
  int TopOfColumn(int x) const {
    for (int y = 0; y < box->height(); ++y)
      if (At(x, y) != 0) return y;
    return box->height();
  }

  // Members are destroyed in reverse order: the window goes first, while the host it refers to and
  // the settings directory still exist.
  ScratchDirectory settings;
  HistogramHost host;
  std::unique_ptr<THistogramWindow> window;
  // Belongs to the window; looked up once in SetUp and valid as long as the window lives.
  CanvasBox* box = nullptr;
};

TEST_F(HistogramWindowTest, UniformGrayImageDrawsOneSpikeToTheTop) {
  Image& image = NewImage(16, 16, 1);
  // All 256 samples share level 60, so that bin is also the maximum and its spike fills the whole
  // height.
  std::fill(image.Data[0], image.Data[0] + image.PlaneSize(), 60 * 257);
  Show();
  window->ResetHistogram();
  EXPECT_GT(host.reports, 0);
  // At this smallest size one column stands for one level, which lets the other tests use a level
  // directly as an x coordinate.
  ASSERT_EQ(box->width(), 255);
  ASSERT_EQ(box->height(), 200);
  EXPECT_EQ(At(60, 0), 0xB0B0B0u);  // the gray curve colour 176, 176, 176
  for (int y = 0; y < 200; ++y) EXPECT_EQ(At(30, y), 0u) << y;  // empty bins lie below the box
  // A gray image: only the middle readout row, labelled "K :"; the channel box is disabled.
  EXPECT_EQ(Text("G_Label"), "K :");
  EXPECT_FALSE(window->findChild<QLabel*>("R_Label")->isVisible());
  EXPECT_FALSE(window->findChild<QLabel*>("BValue_Label")->isVisible());
  EXPECT_FALSE(Combo("Channel_ComboBox")->isEnabled());
  // Bit c of the mask stands for channel c: 1 for gray, 2 for green alone, 7 for all of RGB.
  EXPECT_EQ(window->ChannelMask(), 1);
}

class HistogramLevelColumnTest : public HistogramWindowTest,
                                 public testing::WithParamInterface<int> {};

TEST_P(HistogramLevelColumnTest, BarOfEachLevelIsInItsOwnColumn) {
  // Every level once, level L twice: all bars at half height, L's bar to the top.
  const int peakLevel = GetParam();
  std::vector<int> copies(256, 1);
  copies[peakLevel] = 2;
  // 256 levels once each plus the second copy of the peak level make 257 samples.
  Image& image = NewImage(257, 1, 1);
  FillLevels(image, 0, copies);
  Show();
  window->ResetHistogram();
  // Key presses change the choice as a user would; QComboBox emits its activated signal for those
  // but not for setCurrentIndex. Two steps down lead from lines over dots to bars.
  Combo("GraphicStyle_ComboBox")->setFocus();
  QTest::keyClick(Combo("GraphicStyle_ComboBox"), Qt::Key_Down);
  QTest::keyClick(Combo("GraphicStyle_ComboBox"), Qt::Key_Down);
  ASSERT_EQ(window->GraphicStyle(), 2);
  // The largest count is 2 and the box is 200 high, so a count of 1 gives a bar of 100 rows whose
  // top is row 100.
  for (int x = 0; x < 255; ++x) EXPECT_EQ(TopOfColumn(x), x == peakLevel ? 0 : 100) << x;
}

// Levels 0 and 254 are the first and last columns of the 255-pixel box, where an offset by one
// would show.
INSTANTIATE_TEST_SUITE_P(Levels, HistogramLevelColumnTest, testing::Values(0, 1, 128, 200, 254));

TEST_F(HistogramWindowTest, RGBViewKeepsPeaksInProportionAndMixesCurves) {
  // Red: 8 samples at level 50; green: 4 at 50 and 4 at 90; blue: 8 at 200.
  Image& image = NewImage(8, 1, 3);
  for (int i = 0; i < 8; ++i) {
    image.Data[0][i] = 50 * 257;
    image.Data[1][i] = (i < 4 ? 50 : 90) * 257;
    image.Data[2][i] = 200 * 257;
  }
  Show();
  window->ResetHistogram();
  EXPECT_EQ(window->ChannelMask(), 7);
  EXPECT_EQ(Combo("Channel_ComboBox")->currentText(), "RGB");
  EXPECT_EQ(Text("G_Label"), "G :");
  EXPECT_TRUE(window->findChild<QLabel*>("R_Label")->isVisible());
  // Green's maximum is half of red's: at half height, where it meets nothing else.
  EXPECT_EQ(TopOfColumn(90), 100);
  // All three curves share one scale, set by the largest count of 8: green's 4 samples give 4 / 8
  // × 200 = 100 rows.
  EXPECT_EQ(At(90, 100), 0x00FF00u);
  // Where red and green cross the merge pen mixes them to yellow; blue is 0, 160, 255.
  EXPECT_EQ(At(50, 100), 0xFFFF00u);
  EXPECT_EQ(At(200, 0), 0x00A0FFu);
  // Alone, green reaches the top.
  Combo("Channel_ComboBox")->setFocus();
  QTest::keyClick(Combo("Channel_ComboBox"), Qt::Key_Up);  // RGB -> Blue
  QTest::keyClick(Combo("Channel_ComboBox"), Qt::Key_Up);  // Blue -> Green
  // With green alone its own maximum of 4 sets the scale, so the same bin now rises from half
  // height to row 0.
  EXPECT_EQ(window->ChannelMask(), 2);
  EXPECT_EQ(TopOfColumn(90), 0);
  EXPECT_EQ(At(200, 0), 0u);
  SaveGrab(*window, "views-histogram-rgb-green");
}

TEST_F(HistogramWindowTest, CrossHairReadoutFollowsTheMouseAndClearsOutside) {
  Image& image = NewImage(4, 1, 3);
  const unsigned short levels[3][4] = {{0, 0, 128 * 257, 255 * 257}, {0, 128 * 257, 128 * 257, 128 * 257},
                                       {10, 20, 30, 40}};
  // Red holds level 0 twice and 128 and 255 once; green holds 0 once and 128 three times. Blue's
  // 10 to 40 are all below 257 and so fall into level 0.
  for (int c = 0; c < 3; ++c) std::copy(levels[c], levels[c] + 4, image.Data[c]);
  Show();
  window->ResetHistogram();
  // A deep copy of the picture without a cross-hair, unaffected by later drawing on the canvas.
  const QImage drawn = box->Canvas().copy();

  QTest::mouseMove(box, QPoint(0, 50));
  EXPECT_EQ(Text("XNormalized_Label"), "0.000");
  EXPECT_EQ(Text("X256_Label"), "0");
  // Each value is the bin's count divided by that channel's own maximum: red 2 / 2, green 1 / 3,
  // blue 4 / 4.
  EXPECT_EQ(Text("RValue_Label"), "1.000");
  EXPECT_EQ(Text("GValue_Label"), "0.333");
  EXPECT_EQ(Text("BValue_Label"), "1.000");

  QTest::mouseMove(box, QPoint(128, 60));
  // The position is divided by 255, the highest level: 128 / 255 = 0.502.
  EXPECT_EQ(Text("XNormalized_Label"), "0.502");
  EXPECT_EQ(Text("X256_Label"), "128");
  EXPECT_EQ(Text("RValue_Label"), "0.500");
  EXPECT_EQ(Text("GValue_Label"), "1.000");
  EXPECT_EQ(Text("BValue_Label"), "0.000");
  EXPECT_EQ(window->findChild<QWidget*>("RSample_Panel")->palette().color(QPalette::Window), QColor(128, 0, 0));
  EXPECT_EQ(window->findChild<QWidget*>("BSample_Panel")->palette().color(QPalette::Window), QColor(0, 0, 128));
  // One cross-hair on screen: the earlier one was erased by drawing it again.
  QImage expected = drawn.copy();
  // The cross-hair is drawn by XOR, so a second drawing restores the pixels. Where the two lines
  // meet, at (128, 60), both loops flip the same pixel and it keeps its drawn colour, as on the
  // canvas.
  for (int x = 0; x < 255; ++x) expected.setPixel(x, 60, expected.pixel(x, 60) ^ 0xB0B0B0);
  for (int y = 0; y < 200; ++y) expected.setPixel(128, y, expected.pixel(128, y) ^ 0xB0B0B0);
  EXPECT_EQ(box->Canvas(), expected);
  SaveGrab(*window, "views-histogram-readout");

  // Still inside the window but right of the box, so the box sees the mouse leave.
  QTest::mouseMove(window.get(), QPoint(box->geometry().right() + 3, 5));  // off the box
  EXPECT_EQ(box->Canvas(), drawn);
  for (const char* label : {"XNormalized_Label", "X256_Label", "RValue_Label", "GValue_Label", "BValue_Label"})
    EXPECT_EQ(Text(label), "") << label;
  EXPECT_EQ(window->findChild<QWidget*>("GSample_Panel")->palette().color(QPalette::Window),
            window->palette().color(QPalette::Window));
}

TEST_F(HistogramWindowTest, GrayReadoutColoursTheMiddleSample) {
  Image& image = NewImage(2, 1, 1);
  image.Data[0][0] = 0;
  image.Data[0][1] = 200 * 257;
  Show();
  window->ResetHistogram();
  QTest::mouseMove(box, QPoint(200, 10));
  EXPECT_EQ(Text("X256_Label"), "200");
  EXPECT_EQ(Text("GValue_Label"), "1.000");
  EXPECT_EQ(window->findChild<QWidget*>("GSample_Panel")->palette().color(QPalette::Window), QColor(200, 200, 200));
}

TEST_F(HistogramWindowTest, WiderBoxScalesTheColumns) {
  Image& image = NewImage(2, 1, 1);
  image.Data[0][0] = 7 * 257;
  image.Data[0][1] = 7 * 257;
  Show();
  window->resize(window->width() + 255, window->height());
  // The layout may deliver the new size later, so the test waits for it before the histogram is
  // drawn.
  ASSERT_TRUE(QTest::qWaitFor([&] { return box->width() == 510; }));
  window->ResetHistogram();
  // Level 7 lands in column 7 × 510 / 255 = 14, and the readout below maps 14 back to 7.
  EXPECT_EQ(TopOfColumn(14), 0);
  EXPECT_EQ(TopOfColumn(7), box->height());
  QTest::mouseMove(box, QPoint(14, 10));
  EXPECT_EQ(Text("X256_Label"), "7");
}

TEST_F(HistogramWindowTest, AbortLeavesABlackBoxAndNoImageStaysBlack) {
  Image& image = NewImage(64, 64, 3);
  std::fill(image.Data[1], image.Data[1] + image.PlaneSize(), 100 * 257);
  Show();
  window->ResetHistogram();
  ASSERT_FALSE(window->Histograms().Empty());
  // The limit counts reports since the host was made, hence the sum: the second reset gets ten
  // reports through and is stopped at the eleventh.
  host.abortAfter = host.reports + 10;
  EXPECT_THROW(window->ResetHistogram(), PixelData<unsigned short>::AbortProcessEvent);
  EXPECT_TRUE(window->Histograms().Empty());
  // Filling a copy of the canvas keeps its size and format, which QImage's comparison also takes
  // into account.
  const QImage black = [&] { QImage i = box->Canvas().copy(); i.fill(Qt::black); return i; }();
  EXPECT_EQ(box->Canvas(), black);
  host.document.OpenImage.reset();
  host.abortAfter = -1;
  window->ResetHistogram();
  EXPECT_EQ(box->Canvas(), black);
}

TEST_F(HistogramWindowTest, SampleImageGrab) {
  Image& image = NewImage(1, 1, 1);
  // Reading replaces the 1 × 1 gray allocation with the file's own size and channels.
  ReadJPEG(image, SourcePath("samples/hubble_deep_field.jpg"));
  ASSERT_EQ(image.NumberOfChannels, 3);
  Show();
  window->ResetHistogram();
  SaveGrab(*window, "views-histogram-lines");
  Combo("GraphicStyle_ComboBox")->setFocus();
  QTest::keyClick(Combo("GraphicStyle_ComboBox"), Qt::Key_Down);
  SaveGrab(*window, "views-histogram-dots");
  QTest::keyClick(Combo("GraphicStyle_ComboBox"), Qt::Key_Down);
  QTest::mouseMove(box, QPoint(40, 120));
  SaveGrab(*window, "views-histogram-bars");
  // The style is kept across resets; the channel box returns to "RGB".
  window->ResetHistogram();
  EXPECT_EQ(window->GraphicStyle(), 2);
  EXPECT_EQ(Combo("GraphicStyle_ComboBox")->currentIndex(), 2);
}

}  // namespace

namespace {

TEST(HistogramWindowPlacement, ComesBackWhereItWasWithItsSize) {
  ScratchDirectory settings;
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(settings.Path().string()));
  QSettings().remove("Windows");
  HistogramHost host;
  // With no saved placement the first window opens at its smallest size, the base for both later
  // size checks.
  QSize smallest;
  {
    THistogramWindow window(host);
    smallest = window.size();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.move(40, 30);
    window.resize(smallest + QSize(100, 50));
    window.hide();
  }
  // Built only after the first window is destroyed, and never shown: position and size must
  // already be restored by the constructor.
  THistogramWindow again(host);
  EXPECT_EQ(again.size(), smallest + QSize(100, 50));
  EXPECT_EQ(again.pos(), QPoint(40, 30));
  // The restored larger size must not become the new lower limit.
  EXPECT_EQ(again.minimumSize(), smallest);
}

}  // namespace
