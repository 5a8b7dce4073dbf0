#include "platform/Cursors.h"

#include <QBitmap>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPoint>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "tests/support/gui/WindowGrab.h"

namespace {

// Cursor bitmaps and masks as images: a set bit reads black (Qt::color1).
bool IsSet(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 128; }

struct CursorCase {
  const char* name;
  NamedCursor cursor;
  QPoint hotSpot;
  QPoint seeThrough;  // a pixel near the hot spot that must stay transparent
};

void PrintTo(const CursorCase& c, std::ostream* out) { *out << c.name; }

class NamedCursorTest : public ::testing::TestWithParam<CursorCase> {};

TEST_P(NamedCursorTest, IsA32By32BitmapWithItsHotSpotOnAVisiblePixel) {
  const QCursor& cursor = LoadNamedCursor(GetParam().cursor);
  EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
  EXPECT_EQ(cursor.bitmap().size(), QSize(32, 32));
  EXPECT_EQ(cursor.mask().size(), QSize(32, 32));
  EXPECT_EQ(cursor.hotSpot(), GetParam().hotSpot);
  const QImage bits = cursor.bitmap().toImage();
  const QImage mask = cursor.mask().toImage();
  EXPECT_TRUE(IsSet(bits, GetParam().hotSpot.x(), GetParam().hotSpot.y()));
  EXPECT_TRUE(IsSet(mask, GetParam().hotSpot.x(), GetParam().hotSpot.y()));
}

// A black bit outside the mask inverts the screen on Windows and is undefined elsewhere;
// every black pixel has a white rim, so the cursor shows on black sky and white stars.
TEST_P(NamedCursorTest, EveryBlackPixelIsShownAndRimmedInWhite) {
  const QCursor& cursor = LoadNamedCursor(GetParam().cursor);
  const QImage bits = cursor.bitmap().toImage();
  const QImage mask = cursor.mask().toImage();
  int black = 0, white = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      if (IsSet(bits, x, y)) {
        ++black;
        EXPECT_TRUE(IsSet(mask, x, y)) << x << "," << y;
        for (int v = std::max(0, y - 1); v <= std::min(31, y + 1); ++v)
          for (int u = std::max(0, x - 1); u <= std::min(31, x + 1); ++u)
            EXPECT_TRUE(IsSet(mask, u, v)) << "rim of " << x << "," << y;
      } else if (IsSet(mask, x, y)) {
        ++white;
      }
    }
  EXPECT_GT(black, 40);
  EXPECT_GT(white, black);
  // Open in the middle: the cursor must not hide the image round the point it picks.
  EXPECT_FALSE(IsSet(mask, GetParam().seeThrough.x(), GetParam().seeThrough.y()));
}

TEST_P(NamedCursorTest, IsTheSameObjectOnEveryCall) {
  EXPECT_EQ(&LoadNamedCursor(GetParam().cursor), &LoadNamedCursor(GetParam().cursor));
}

INSTANTIATE_TEST_SUITE_P(
    Cursors, NamedCursorTest,
    ::testing::Values(CursorCase{"SelectPreview", NamedCursor::SelectPreview, QPoint(15, 15), QPoint(13, 13)},
                      CursorCase{"ZoomIn", NamedCursor::ZoomIn, QPoint(15, 15), QPoint(13, 13)},
                      CursorCase{"ZoomOut", NamedCursor::ZoomOut, QPoint(15, 15), QPoint(13, 13)}),
    [](const ::testing::TestParamInfo<CursorCase>& info) { return std::string(info.param.name); });

// Zoom in: arrowheads with their tips in the four corners; zoom out: tips towards the
// centre. Select preview: a square outline round the cross-hair.
TEST(NamedCursorsTest, ArrowheadsPointOutToZoomInAndInToZoomOut) {
  const QImage in = LoadNamedCursor(NamedCursor::ZoomIn).bitmap().toImage();
  const QImage out = LoadNamedCursor(NamedCursor::ZoomOut).bitmap().toImage();
  const QImage select = LoadNamedCursor(NamedCursor::SelectPreview).bitmap().toImage();
  for (QPoint corner : {QPoint(2, 2), QPoint(28, 2), QPoint(2, 28), QPoint(28, 28)}) {
    EXPECT_TRUE(IsSet(in, corner.x(), corner.y())) << corner.x() << "," << corner.y();
    EXPECT_FALSE(IsSet(out, corner.x(), corner.y())) << corner.x() << "," << corner.y();
  }
  for (QPoint tip : {QPoint(8, 8), QPoint(22, 8), QPoint(8, 22), QPoint(22, 22)}) {
    EXPECT_TRUE(IsSet(out, tip.x(), tip.y())) << tip.x() << "," << tip.y();
    EXPECT_FALSE(IsSet(in, tip.x(), tip.y())) << tip.x() << "," << tip.y();
  }
  for (int i = 5; i <= 25; ++i) {
    EXPECT_TRUE(IsSet(select, i, 5) && IsSet(select, i, 25) && IsSet(select, 5, i) && IsSet(select, 25, i)) << i;
  }
  for (const QImage* cursor : {&in, &out, &select}) {
    EXPECT_TRUE(IsSet(*cursor, 15, 10));  // the cross-hair's arms
    EXPECT_TRUE(IsSet(*cursor, 20, 15));
  }
}

// The three cursors enlarged eight times over a split dark and light background, written
// under the build tree for a person to look at.
TEST(NamedCursorsTest, PictureOfTheCursorsIsWritten) {
  constexpr int kScale = 8;
  QImage picture(3 * 32 * kScale, 2 * 32 * kScale, QImage::Format_RGB32);
  QPainter painter(&picture);
  painter.fillRect(0, 0, picture.width(), 32 * kScale, QColor(20, 20, 40));
  painter.fillRect(0, 32 * kScale, picture.width(), 32 * kScale, QColor(235, 235, 235));
  int column = 0;
  for (NamedCursor named :
       {NamedCursor::SelectPreview, NamedCursor::ZoomIn, NamedCursor::ZoomOut}) {
    const QImage bits = LoadNamedCursor(named).bitmap().toImage();
    const QImage mask = LoadNamedCursor(named).mask().toImage();
    for (int row = 0; row < 2; ++row)
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
          if (IsSet(mask, x, y))
            painter.fillRect((column * 32 + x) * kScale, (row * 32 + y) * kScale, kScale, kScale,
                             IsSet(bits, x, y) ? Qt::black : Qt::white);
    ++column;
  }
  painter.end();
  QLabel label;
  label.setPixmap(QPixmap::fromImage(picture));
  label.resize(picture.size());
  SaveGrab(label, "platform-cursors");
}

}  // namespace
