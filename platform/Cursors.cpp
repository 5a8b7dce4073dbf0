#include "platform/Cursors.h"

#include <QBitmap>
#include <QImage>
#include <QSize>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace {

constexpr int kSide = 32;

// One cursor being drawn: which pixels are black, and which are shown at all. Shown pixels
// that are not black are white; every black pixel gets a white rim one pixel wide, so the
// cursor stays visible over the dark sky and over bright stars alike.
struct CursorDrawing {
  std::array<std::array<bool, kSide>, kSide> black{};  // [y][x]

  void Set(int x, int y) {
    if (x >= 0 && x < kSide && y >= 0 && y < kSide) black[y][x] = true;
  }
  void HorizontalLine(int x0, int x1, int y) {
    for (int x = x0; x <= x1; ++x) Set(x, y);
  }
  void VerticalLine(int x, int y0, int y1) {
    for (int y = y0; y <= y1; ++y) Set(x, y);
  }
  // Pixels whose centres lie between radius `inner` and `outer` of (cx, cy).
  void Ring(int cx, int cy, double inner, double outer) {
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const double r = std::hypot(x - cx, y - cy);
        if (r >= inner && r <= outer) Set(x, y);
      }
  }
  // Pixels within `halfWidth` of the segment from (x0, y0) to (x1, y1).
  void ThickLine(double x0, double y0, double x1, double y1, double halfWidth) {
    const double dx = x1 - x0, dy = y1 - y0, length2 = dx * dx + dy * dy;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / length2, 0.0, 1.0);
        if (std::hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= halfWidth) Set(x, y);
      }
  }

  // The bitmap and mask rows in QImage::Format_Mono order (most significant bit first,
  // four bytes a row). Bitmap 1 with mask 1 is black, bitmap 0 with mask 1 white, mask 0
  // transparent; bitmap 1 with mask 0 (undefined outside Windows) never occurs.
  QCursor Cursor(int hotX, int hotY) const {
    constexpr int kRowBytes = kSide / 8;
    std::array<uint8_t, kSide * kRowBytes> bits{}, mask{};
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
        if (black[y][x]) bits[y * kRowBytes + x / 8] |= bit;
        if (Shown(x, y)) mask[y * kRowBytes + x / 8] |= bit;
      }
    const QSize size(kSide, kSide);
    return QCursor(QBitmap::fromData(size, bits.data(), QImage::Format_Mono),
                   QBitmap::fromData(size, mask.data(), QImage::Format_Mono), hotX, hotY);
  }

 private:
  bool Shown(int x, int y) const {
    for (int v = std::max(0, y - 1); v <= std::min(kSide - 1, y + 1); ++v)
      for (int u = std::max(0, x - 1); u <= std::min(kSide - 1, x + 1); ++u)
        if (black[v][u]) return true;
    return false;
  }
};

constexpr int kHot = 15;

// The centre cross-hair: four arms round a dot on the hot spot, open between them so the
// pixel beside the hot spot stays visible.
void CrossHair(CursorDrawing& drawing) {
  drawing.VerticalLine(kHot, kHot - 6, kHot - 3);
  drawing.VerticalLine(kHot, kHot + 3, kHot + 6);
  drawing.HorizontalLine(kHot - 6, kHot - 3, kHot);
  drawing.HorizontalLine(kHot + 3, kHot + 6, kHot);
  drawing.Set(kHot, kHot);
}

// An arrowhead with its tip at (x, y), its two barbs running `barb` pixels along the x and
// y directions dx and dy, and a short shaft along the diagonal between them.
void Arrowhead(CursorDrawing& drawing, int x, int y, int dx, int dy, int barb, int shaft) {
  for (int i = 0; i <= barb; ++i) {
    drawing.Set(x + dx * i, y);
    drawing.Set(x, y + dy * i);
  }
  for (int i = 1; i <= shaft; ++i) drawing.Set(x + dx * i, y + dy * i);
}

// A square outline round the centre cross-hair: the region the click centres the preview on.
QCursor SelectPreviewCursor() {
  CursorDrawing drawing;
  drawing.HorizontalLine(kHot - 10, kHot + 10, kHot - 10);
  drawing.HorizontalLine(kHot - 10, kHot + 10, kHot + 10);
  drawing.VerticalLine(kHot - 10, kHot - 10, kHot + 10);
  drawing.VerticalLine(kHot + 10, kHot - 10, kHot + 10);
  CrossHair(drawing);
  return drawing.Cursor(kHot, kHot);
}

// The centre cross-hair with an arrowhead in each corner: pointing out (tips in the corners)
// to zoom in, pointing in (tips towards the centre, shafts out) to zoom out.
QCursor ZoomCursor(bool in) {
  CursorDrawing drawing;
  CrossHair(drawing);
  for (int sx : {-1, 1})
    for (int sy : {-1, 1}) {
      if (in)
        Arrowhead(drawing, kHot + sx * 13, kHot + sy * 13, -sx, -sy, 5, 4);
      else
        Arrowhead(drawing, kHot + sx * 7, kHot + sy * 7, sx, sy, 5, 4);
    }
  return drawing.Cursor(kHot, kHot);
}

}  // namespace

const QCursor& LoadNamedCursor(NamedCursor cursor) {
  // Made on first use (a bitmap needs the application object) and never destroyed: a static
  // cursor destroyed after the application object would free its pixmaps too late.
  static const std::array<QCursor, 3>* const cursors = new std::array<QCursor, 3>{
      SelectPreviewCursor(), ZoomCursor(true), ZoomCursor(false)};
  switch (cursor) {
    case NamedCursor::ZoomIn: return (*cursors)[1];
    case NamedCursor::ZoomOut: return (*cursors)[2];
    case NamedCursor::SelectPreview: break;
  }
  return (*cursors)[0];
}
