// The pixel readout under the pointer in the image view and the preview window: an 8-bit RGB
// image, a 16-bit gray TIFF and a stretched FITS frame with a sky coordinate system, the
// pointer moved over the real windows; the readout goes when the pointer leaves.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/CanvasBox.h"
#include "tests/support/gui/WindowGrab.h"
#include "tests/views/ImageWindowsHost.h"
#include "views/ImageView.h"
#include "views/PreviewWindow.h"

namespace {

std::string Card(const std::string& key, const std::string& value) {
  std::string card = key;
  card.resize(8, ' ');
  card += "= " + value;
  card.resize(80, ' ');
  return card;
}

class PixelReadoutViewsTest : public testing::Test {
 protected:
  void ShowBoth() {
    view.show();
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    view.SetImage(host.document.OpenImage.get());
    preview.ResetPreview();
    QApplication::processEvents();
    ASSERT_EQ(view.Zoom(), 1);
  }
  static QLabel& Readout(QWidget& window) {
    auto* label = window.findChild<QLabel*>("PixelReadout_Label");
    EXPECT_NE(label, nullptr);
    return *label;
  }
  // The readout as a screen reader has it: empty while hidden. The label shows the same text,
  // with no-break spaces inside its fields.
  static std::string Said(QWidget& window) {
    QLabel& label = Readout(window);
    EXPECT_EQ(QString(label.text()).replace(QChar(0x00A0), ' '), label.accessibleName());
    return label.isVisible() ? label.accessibleName().toStdString() : std::string();
  }
  QWidget& Viewport() { return *view.findChild<QWidget*>("qt_scrollarea_viewport"); }
  QWidget& PreviewBox() { return *preview.findChild<CanvasBox*>("ImagePreview_PaintBox"); }
  static void Leave(QWidget& widget) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&widget, &leave);
  }

  ImageWindowsHost host;
  TPreviewWindow preview{host};
  TImageView view{host, preview};
};

TEST_F(PixelReadoutViewsTest, AnEightBitRGBImageShowsItsSamples) {
  host.Open(120, 90, 3, [](int c, int x, int y) { return ((x + 2 * y + 50 * c) % 256) * 257; }, "/data/m31.jpg");
  host.document.Source.Type = InputFileType::JPEG;
  ShowBoth();
  QTest::mouseMove(&Viewport(), QPoint(40, 30));
  EXPECT_EQ(Said(view), "x 40  y 30 (from 0)   R 25700  G 38550  B 51400");
  SaveGrab(view, "ImageView_PixelReadout_RGB");
  QTest::mouseMove(&PreviewBox(), QPoint(5, 7));
  EXPECT_EQ(Said(preview), "x 5  y 7 (from 0)   R 4883  G 17733  B 30583");
  Leave(Viewport());
  Leave(PreviewBox());
  EXPECT_EQ(Said(view), "");
  EXPECT_EQ(Said(preview), "");
}

TEST_F(PixelReadoutViewsTest, ASixteenBitGrayTIFFShowsItsSamplesAndStepsAwayFromThePointer) {
  host.Open(300, 200, 1, [](int, int x, int y) { return 100 * x + y; });
  ShowBoth();
  QTest::mouseMove(&Viewport(), QPoint(250, 20));
  EXPECT_EQ(Said(view), "x 250  y 20 (from 0)   K 25020");
  QLabel& label = Readout(view);
  EXPECT_EQ(label.geometry().bottom(), Viewport().height() - 1);  // at the bottom, out of the way
  // Near the bottom edge the label goes to the top, so the pixel pointed at stays visible.
  const int bottom = std::min(Viewport().height(), 200) - 2;
  QTest::mouseMove(&Viewport(), QPoint(3, bottom));
  EXPECT_EQ(Said(view), "x 3  y " + std::to_string(bottom) + " (from 0)   K " + std::to_string(300 + bottom));
  EXPECT_EQ(label.y(), 0);
  SaveGrab(view, "ImageView_PixelReadout_Gray16_Top");
  // Outside the image (right of it, on a window wider than the image) nothing is shown.
  view.resize(400, 260);
  QTest::qWait(1);
  if (Viewport().width() > 300) {
    QTest::mouseMove(&Viewport(), QPoint(330, 20));
    EXPECT_EQ(Said(view), "");
  }
}

TEST_F(PixelReadoutViewsTest, AStretchedFITSFrameShowsPhysicalValuesAndTheSkyPosition) {
  host.Open(200, 100, 1, [](int, int x, int y) { return 1000 + 10 * x + y; }, "/data/field.fits");
  ImageSource& source = host.document.Source;
  source.Type = InputFileType::FITS;
  source.FITS.BitPix = -32;
  source.FITS.Rule = FITSInfo::MinimumToMaximum;
  source.FITS.Lo = -5.5;
  source.FITS.Hi = -5.5 + 65535 * 0.02;
  source.FITS.HeaderCards = {Card("SIMPLE", "T"),          Card("BITPIX", "-32"),
                             Card("NAXIS", "2"),           Card("NAXIS1", "200"),
                             Card("NAXIS2", "100"),        Card("CTYPE1", "'RA---TAN'"),
                             Card("CTYPE2", "'DEC--TAN'"), Card("CRVAL1", "150.1191666"),
                             Card("CRVAL2", "2.2058333"),  Card("CRPIX1", "100.5"),
                             Card("CRPIX2", "50.5"),       Card("CD1_1", "-2.777E-4"),
                             Card("CD1_2", "1.0E-5"),      Card("CD2_1", "1.2E-5"),
                             Card("CD2_2", "2.777E-4")};
  ShowBoth();
  // Image pixel (40, 30) from the top left is FITS pixel (41, 70); the degrees are astropy's.
  QTest::mouseMove(&Viewport(), QPoint(40, 30));
  EXPECT_EQ(Said(view),
            "x 41  y 70 (FITS, from 1)   K 23.10\n"
            "RA 10:00:32.62  Dec +02:12:37.9  (150.135897°, +2.210534°)");
  SaveGrab(view, "ImageView_PixelReadout_FITS");
  QTest::mouseMove(&PreviewBox(), QPoint(10, 12));
  EXPECT_EQ(Said(preview),
            "x 11  y 88 (FITS, from 1)   K 16.74\n"
            "RA 10:00:34.66  Dec +02:12:54.6  (150.144415°, +2.215173°)");
  SaveGrab(preview, "PreviewWindow_PixelReadout_FITS");
  // The readout follows the region the image view's click moves the preview to (at 8:1).
  preview.findChild<QComboBox*>("PreviewZoom_ComboBox")->setCurrentIndex(3);
  QTest::mouseClick(&Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 60));
  QApplication::processEvents();  // the preview paints its new region
  // (sent as the platform sends it: the test's pointer is still the view's after the click)
  QMouseEvent move(QEvent::MouseMove, QPointF(17, 9), PreviewBox().mapToGlobal(QPointF(17, 9)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&PreviewBox(), &move);  // region pixel (2, 1)
  const PreviewData& data = preview.Preview();
  ASSERT_GT(data.RegionX, 0);
  const int sx = data.RegionX + 2, sy = data.RegionY + 1;
  EXPECT_EQ(Said(preview).substr(0, Said(preview).find('\n')),
            "x " + std::to_string(sx + 1) + "  y " + std::to_string(100 - sy) + " (FITS, from 1)   K " +
                PixelReadout(source, 200, 100).ValueText(static_cast<unsigned short>(1000 + 10 * sx + sy)));
  // A header without a sky system: no second line.
  source.FITS.HeaderCards.resize(5);
  view.SetImage(host.document.OpenImage.get());
  QTest::mouseMove(&Viewport(), QPoint(41, 30));
  QTest::mouseMove(&Viewport(), QPoint(40, 30));
  EXPECT_EQ(Said(view), "x 41  y 70 (FITS, from 1)   K 23.10");
}

}  // namespace
