/*
 * Keeps a lasting picture behind a widget. Drawing calls change canvas_ at once and mark the
 * touched rectangle with update(), so the screen follows when Qt next delivers a paint event. A
 * resize swaps canvas_ for a new image that carries the old pixels over. Mouse events leave as
 * signals in widget coordinates, which are also canvas coordinates.
 */
#include "platform/CanvasBox.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace {

// Qt's raster operations act on the colour bits only with an opaque source; the canvas is
// RGB32, so every pen mode is exact per bit.
void SetPen(QPainter& painter, PenMode mode) {
  switch (mode) {
    case PenMode::Copy:
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      break;
    case PenMode::Xor:
      painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      break;
    case PenMode::Merge:
      painter.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
      break;
  }
}

}  // namespace

CanvasBox::CanvasBox(QWidget* parent) : QWidget(parent) {
  // paintEvent covers the exposed area from the canvas, so Qt need not erase it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  canvas_ = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
  canvas_.fill(background_);
}

void CanvasBox::DrawLine(int x0, int y0, int x1, int y1, QColor color, PenMode mode) {
  // Lines are drawn pixel by pixel for axis-parallel runs so that both end points are set
  // exactly once (a painter's line join or antialiasing would touch some twice under XOR).
  if (x0 == x1 || y0 == y1) {
    // The + 1 counts both end points: from x 7 to x 3 at y 5 this fills x = 3, width 5, height 1,
    // pixels 3 to 7.
    FillRect(std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0) + 1, std::abs(y1 - y0) + 1,
             color, mode);
    return;
  }
  {
    QPainter painter(&canvas_);
    SetPen(painter, mode);
    painter.setPen(QPen(color, 1));
    painter.drawLine(x0, y0, x1, y1);
  }
  // A QRect made from two corner points includes both, so no + 1 is needed here.
  update(QRect(QPoint(std::min(x0, x1), std::min(y0, y1)), QPoint(std::max(x0, x1), std::max(y0, y1))));
}

void CanvasBox::FillRect(int x, int y, int w, int h, QColor color, PenMode mode) {
  if (w <= 0 || h <= 0) return;
  {
    QPainter painter(&canvas_);
    SetPen(painter, mode);
    painter.fillRect(QRect(x, y, w, h), color);
  }
  update(QRect(x, y, w, h));
}

void CanvasBox::DrawImage(int x, int y, const QImage& image) {
  {
    QPainter painter(&canvas_);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(x, y), image);
  }
  update(QRect(QPoint(x, y), image.size()));
}

void CanvasBox::Clear(QColor color) {
  canvas_.fill(color);
  update();
}

void CanvasBox::paintEvent(QPaintEvent* event) {
  // Runs before the copy below, so whatever the callback draws on the canvas shows in this same
  // paint.
  if (OnPaint) OnPaint(event->rect());
  QPainter painter(this);
  painter.drawImage(event->rect(), canvas_, event->rect());
}

void CanvasBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (canvas_.size() == size()) return;
  QImage grown(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
  grown.fill(background_);
  {
    // The inner scope ends the painter before its image is moved. Shrinking crops: pixels beyond
    // the new size are lost.
    QPainter painter(&grown);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, canvas_);
  }
  canvas_ = std::move(grown);
}

void CanvasBox::mousePressEvent(QMouseEvent* event) {
  emit MousePressed(event->button(), event->modifiers(), event->position().toPoint());
}

void CanvasBox::mouseMoveEvent(QMouseEvent* event) {
  emit MouseMoved(event->buttons(), event->modifiers(), event->position().toPoint());
}

void CanvasBox::mouseReleaseEvent(QMouseEvent* event) {
  emit MouseReleased(event->button(), event->modifiers(), event->position().toPoint());
}
