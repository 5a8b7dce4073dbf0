#include "platform/Cursors.h"

#include <QBitmap>
#include <QImage>

#include <array>
#include <cstdlib>
#include <vector>

namespace {

constexpr int Side = 32;
constexpr int Hot = 15;

// A 32 x 32 shape as a set of pixels.
struct Shape {
  std::array<std::array<bool, Side>, Side> On{};
  void Set(int x, int y) {
    if (x >= 0 && x < Side && y >= 0 && y < Side) On[y][x] = true;
  }
  void Line(int x0, int y0, int x1, int y1) {
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= steps; ++i)
      Set(x0 + (steps ? (x1 - x0) * i / steps : 0), y0 + (steps ? (y1 - y0) * i / steps : 0));
  }
  // The centre cross-hair through the hot spot.
  void CrossHair(int arm) {
    Line(Hot - arm, Hot, Hot + arm, Hot);
    Line(Hot, Hot - arm, Hot, Hot + arm);
  }
  // An arrowhead with its tip at (x, y) and arms of `arm` pixels running along dx and dy.
  void Arrowhead(int x, int y, int dx, int dy, int arm) {
    Line(x, y, x + dx * arm, y);
    Line(x, y, x, y + dy * arm);
    Line(x, y, x + dx * arm, y + dy * arm);
  }
};

Shape SelectPreviewShape() {
  Shape s;
  // Square outline around a centre cross-hair.
  s.Line(Hot - 10, Hot - 10, Hot + 10, Hot - 10);
  s.Line(Hot - 10, Hot + 10, Hot + 10, Hot + 10);
  s.Line(Hot - 10, Hot - 10, Hot - 10, Hot + 10);
  s.Line(Hot + 10, Hot - 10, Hot + 10, Hot + 10);
  s.CrossHair(5);
  return s;
}

Shape ZoomShape(bool in) {
  Shape s;
  s.CrossHair(5);
  // Arrowheads in the four corners: tips at the corners pointing out, or pointing in
  // towards the centre.
  const int near = Hot - 13, far = Hot + 13;
  const int innerNear = Hot - 7, innerFar = Hot + 7;
  for (int sx : {-1, 1})
    for (int sy : {-1, 1}) {
      if (in) {
        s.Arrowhead(sx < 0 ? near : far, sy < 0 ? near : far, -sx, -sy, 5);
      } else {
        s.Arrowhead(sx < 0 ? innerNear : innerFar, sy < 0 ? innerNear : innerFar, sx, sy, 5);
        s.Line(sx < 0 ? near : far, sy < 0 ? near : far, sx < 0 ? innerNear : innerFar,
               sy < 0 ? innerNear : innerFar);
      }
    }
  return s;
}

// Black shape pixels with a one-pixel white rim, so that the cursor shows on dark and light
// images alike (an inverting cursor is not available on every windowing system).
QCursor MakeCursor(const Shape& shape) {
  QImage bits(Side, Side, QImage::Format_MonoLSB), mask(Side, Side, QImage::Format_MonoLSB);
  bits.fill(0);
  mask.fill(0);
  for (int y = 0; y < Side; ++y)
    for (int x = 0; x < Side; ++x) {
      if (!shape.On[y][x]) continue;
      bits.setPixel(x, y, 1);
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (x + dx >= 0 && x + dx < Side && y + dy >= 0 && y + dy < Side) mask.setPixel(x + dx, y + dy, 1);
    }
  return QCursor(QBitmap::fromImage(bits), QBitmap::fromImage(mask), Hot, Hot);
}

}  // namespace

const QCursor& LoadNamedCursor(NamedCursor cursor) {
  static const std::array<QCursor, 3> cursors{MakeCursor(SelectPreviewShape()), MakeCursor(ZoomShape(true)),
                                               MakeCursor(ZoomShape(false))};
  return cursors[static_cast<int>(cursor)];
}
