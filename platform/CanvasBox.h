#pragma once
// A paint box that keeps what is drawn on it until it is drawn over: the widget owns a
// QImage canvas (Format_RGB32) in device-independent pixels; drawing goes to the canvas at
// any time, paintEvent only copies the exposed part. The exclusive-or pen (for rubber lines
// and the progress bar) and the merge (OR) pen (for overlaid curves) are raster operations
// on the canvas, not Porter-Duff composition.

#include <QColor>
#include <QImage>
#include <QWidget>

#include <functional>

enum class PenMode { Copy, Xor, Merge };

class CanvasBox : public QWidget {
  Q_OBJECT
 public:
  explicit CanvasBox(QWidget* parent = nullptr);

  /// The canvas, sized to the widget (resizing keeps the old pixels at the top left and
  /// fills new area with the background colour).
  QImage& Canvas() { return canvas_; }

  /// Lines include both end points. Each call repaints the touched rectangle.
  void DrawLine(int x0, int y0, int x1, int y1, QColor color, PenMode mode);
  /// Fills [x, x + w) × [y, y + h).
  void FillRect(int x, int y, int w, int h, QColor color, PenMode mode);
  /// Draws `image` with its top left at (x, y), copying pixels.
  void DrawImage(int x, int y, const QImage& image);
  /// Fills the whole canvas with `color`.
  void Clear(QColor color);

  /// Colour of area the canvas has not drawn yet.
  void SetBackground(QColor color) { background_ = color; }

  /// Called from paintEvent before the canvas is shown, for boxes that redraw on demand
  /// (the exposed rectangle is passed). Optional.
  std::function<void(const QRect& exposed)> OnPaint;

 signals:
  void MousePressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint position);
  void MouseMoved(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint position);
  void MouseReleased(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint position);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QImage canvas_;
  QColor background_ = Qt::white;
};
