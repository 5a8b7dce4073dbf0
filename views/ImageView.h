#pragma once
// The image view: the whole image at an integer zoom from 16:1 to 1:16, with scroll bars. A
// click moves the preview region there; Ctrl+click zooms in, Ctrl+Shift+click out, the wheel
// zooms around the pointer and the middle button pans. At 1:1 one image pixel is one device
// pixel, also on scaled screens: all positions here are in device pixels.

#include <QAbstractScrollArea>
#include <QPointer>

#include <memory>
#include <optional>

#include "document/Document.h"
#include "views/core/DisplayBitmap.h"
#include "views/core/DisplayStretch.h"
#include "views/core/PixelReadout.h"

class QAction;
class TReadoutLabel;
class QMenu;
class ViewHost;
class TPreviewWindow;

class TImageView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  TImageView(ViewHost& host, TPreviewWindow& preview, QWidget* parent = nullptr);
  ~TImageView() override;

  /// Shows `image` (null: none); a new image is zoomed to the screen. The image is not owned
  /// and must stay alive while shown.
  void SetImage(const Image* image);
  /// The smallest reduction (or 1:1) that shows the whole image on the screen, with the
  /// window fitted around it.
  void ZoomToScreen();

  /// Sets the zoom (0 and -1 mean 1) and either fits the window to the scaled image or
  /// scrolls so that source pixel (px, py) is in the middle of the window.
  void SetZoom(int px, int py, int zoom, bool fit);
  /// One zoom step, keeping the source pixel in the middle of the window there.
  void ZoomIn();
  void ZoomOut();
  int Zoom() const { return zoom_; }

  /// Shows the image with `mode` ("Linear" or "Auto stretch"; the menu's check follows) and
  /// emits DisplayStretchChanged when the mode changed. The view and the preview window keep
  /// the same mode: each follows the other's DisplayStretchChanged. The image is not changed.
  void SetDisplayStretch(DisplayStretchMode mode);
  DisplayStretchMode StretchMode() const { return stretchMode_; }

  /// The windows the "Goto" commands focus (by default the top-level windows named
  /// "MainForm" and "HistogramWindow").
  void SetGotoTargets(QWidget* mainWindow, QWidget* histogramWindow);

  /// The source pixel under window point `client` (device pixels).
  QPoint SourceAt(QPoint client) const;
  /// The window's client area (the part that shows the image), in device pixels.
  QSize ClientSize() const;

 signals:
  /// The display stretch was set, from the pop-up menu or by SetDisplayStretch.
  void DisplayStretchChanged(DisplayStretchMode mode);

 protected:
  /// The screen area a fitted window may take, in device-independent pixels (tests replace it).
  virtual QSize AvailableScreenSize() const;

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void FormCreate();
  void FormActivate();
  void FormDeactivate();
  void UpdateCaption();
  void UpdateCursor();
  void UpdateScrollBars();
  void SetClientSize(QSize device);
  // Zoom to `zoom` keeping source pixel `source` under window point `client`.
  void ZoomAround(QPoint client, QPoint source, int zoom);
  void Goto(QWidget* window, const char* name);
  // The readout of the pixel under window point `client` (device pixels); hidden off the image.
  void ShowReadout(QPoint client, QPointF logical);
  void HideReadout();
  double Ratio() const;
  QPoint DevicePoint(QPointF logical) const;
  // The last rendered rectangle is drawn again without rendering while nothing it shows has
  // changed (a repaint for the busy state, a window above it moved away).
  void ForgetRendering() { rendered_.reset(); }

  ViewHost& host_;
  TPreviewWindow& preview_;
  const Image* image_ = nullptr;
  int zoom_ = 1;
  struct Rendering {
    int X, Y, W, H, Zoom;
    DisplayStretchMode Stretch;
    std::unique_ptr<DisplayBitmap> Bitmap;
  };
  std::optional<Rendering> rendered_;
  bool ctrlDown_ = false;
  bool shiftDown_ = false;
  QMenu* popupMenu_ = nullptr;
  DisplayStretchMode stretchMode_ = DisplayStretchMode::Linear;
  QAction* linearItem_ = nullptr;
  QAction* autoStretchItem_ = nullptr;
  QPointer<QWidget> mainWindow_, histogramWindow_;
  // Middle-button panning: where it started and the scroll positions then.
  bool panning_ = false;
  QPoint panStart_, panScroll_;
  int wheelRemainder_ = 0;
  // Floats over the image, so the window's geometry and its fitting stay as they are.
  TReadoutLabel* readout_ = nullptr;
  PixelReadout readoutSource_;
};
