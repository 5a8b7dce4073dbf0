// The canvas-backed paint box: what is drawn stays, and the three pens combine pixels as the
// status line, the drag lines and the histogram curves need.

#include <QImage>

#include <gtest/gtest.h>

#include "tests/support/gui/WindowGrab.h"
#include "platform/CanvasBox.h"

namespace {

// Masks off the alpha byte so that pixels compare with plain RGB literals: an opaque 0xFF102030
// becomes 0x102030.
QRgb At(CanvasBox& box, int x, int y) { return box.Canvas().pixel(x, y) & 0xFFFFFF; }

struct PenCase {
  PenMode Mode;
  QRgb Before;
  QRgb Pen;
  QRgb After;
};

class CanvasPenTest : public testing::TestWithParam<PenCase> {};

// The line runs down column 3 over the full height, both ends included, and columns 2 and 4 must
// keep their colour, so the pen is one pixel wide.
TEST_P(CanvasPenTest, CombinesPenWithCanvas) {
  const PenCase c = GetParam();
  CanvasBox box;
  box.resize(20, 10);
  box.Clear(QColor(c.Before));
  box.DrawLine(3, 0, 3, 9, QColor(c.Pen), c.Mode);
  for (int y = 0; y < 10; ++y) EXPECT_EQ(At(box, 3, y), c.After) << y;
  EXPECT_EQ(At(box, 2, 5), c.Before);
  EXPECT_EQ(At(box, 4, 5), c.Before);
}

// Xor flips the bits set in the pen: 0x102030 with 0xFFFFFF gives 0xEFDFCF. Merge is a bitwise or:
// 0x00FF00 with 0xFF0000 gives 0xFFFF00.
INSTANTIATE_TEST_SUITE_P(
    Pens, CanvasPenTest,
    testing::Values(PenCase{PenMode::Copy, 0x102030, 0xFF0000, 0xFF0000},
                    PenCase{PenMode::Xor, 0x102030, 0xFFFFFF, 0xEFDFCF},
                    PenCase{PenMode::Xor, 0x000000, 0xFFFFFF, 0xFFFFFF},
                    PenCase{PenMode::Merge, 0x00FF00, 0xFF0000, 0xFFFF00},
                    PenCase{PenMode::Merge, 0x0000FF, 0x00FF00, 0x00FFFF}));

TEST(CanvasBox, XorTwiceRestoresAndEndPointsAreDrawnOnce) {
  CanvasBox box;
  box.resize(30, 30);
  box.Clear(QColor(0x405060));
  const QImage before = box.Canvas().copy();
  // A horizontal and a diagonal line, each drawn twice: the canvas is as before.
  for (int pass = 0; pass < 2; ++pass) {
    // The two lines cross, so a shared pixel is flipped by both; the order does not matter, as
    // each line flips it twice in all.
    box.DrawLine(2, 5, 20, 5, Qt::white, PenMode::Xor);
    box.DrawLine(0, 0, 25, 17, Qt::white, PenMode::Xor);
  }
  EXPECT_EQ(box.Canvas(), before);
  // A single stroke now: an end point drawn twice within it would flip back to 0x405060. Pixel 20
  // belongs to the line, 21 does not.
  box.DrawLine(2, 5, 20, 5, Qt::white, PenMode::Xor);
  EXPECT_NE(At(box, 2, 5), 0x405060u);
  EXPECT_NE(At(box, 20, 5), 0x405060u);
  EXPECT_EQ(At(box, 21, 5), 0x405060u);
}

TEST(CanvasBox, KeepsDrawingAcrossResizeAndGrab) {
  CanvasBox box;
  box.SetBackground(QColor(80, 80, 80));
  box.resize(40, 20);
  box.Clear(QColor(80, 80, 80));
  box.FillRect(0, 0, 10, 10, Qt::yellow, PenMode::Copy);
  // Growing must keep the old pixels, and (55, 25), outside the former 40 by 20 area, must show
  // the background colour.
  box.resize(60, 30);
  EXPECT_EQ(At(box, 5, 5), QColor(Qt::yellow).rgb() & 0xFFFFFF);
  EXPECT_EQ(At(box, 55, 25), QColor(80, 80, 80).rgb() & 0xFFFFFF);
  SaveGrab(box, "platform-canvas-box");
}

}  // namespace
