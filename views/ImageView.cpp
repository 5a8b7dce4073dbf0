/*
 * Shows an image in a scrollable, zoomable window, rendering just the exposed part. Zoom commands,
 * clicks and the wheel end in SetZoom, which sets the zoom, then the scroll ranges, then the
 * scroll positions; painting turns the scroll offset and zoom back into a source rectangle and
 * keeps the last rendering for reuse. Scroll values and client sizes are in device pixels, while
 * Qt's events and widget sizes are in logical ones, so conversions sit at that border. The stretch
 * mode and its tables are shared with the preview window through signals. The image is held by
 * pointer, so SetImage must be called whenever it is replaced or changed.
 */
#include "views/ImageView.h"

#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "document/OutOfMemory.h"
#include "platform/Application.h"
#include "platform/Cursors.h"
#include "views/PreviewWindow.h"
#include "views/ReadoutLabel.h"
#include "views/ViewHost.h"
#include "views/WindowPlacement.h"
#include "views/core/DisplayBitmap.h"
#include "views/core/ZoomGeometry.h"

namespace {

const QColor Background(80, 80, 80);

// Clears an image's progress event for a scope: the view's renderings are neither reported
// nor abortable.
class SuspendedEvent {
 public:
  // A moved-from event has no dependable state, so the constructor also clears it explicitly. The
  // destructor puts the saved one back even when rendering throws.
  explicit SuspendedEvent(ProgressMonitor& monitor) : monitor_(monitor), saved_(std::move(monitor.Event)) {
    monitor_.Event = nullptr;
  }
  ~SuspendedEvent() { monitor_.Event = std::move(saved_); }
  // A copy would restore the event a second time.
  SuspendedEvent(const SuspendedEvent&) = delete;
  SuspendedEvent& operator=(const SuspendedEvent&) = delete;

 private:
  ProgressMonitor& monitor_;
  ProgressEvent saved_;
};

}  // namespace

TImageView::TImageView(ViewHost& host, TPreviewWindow& preview, QWidget* parent)
    : QAbstractScrollArea(parent), host_(host), preview_(preview) {
  setWindowFlags(Qt::Window);
  setObjectName("ImageView");
  setWindowTitle("ImageView");
  resize(400, 400);
  FormCreate();
}

TImageView::~TImageView() {
  // At shutdown the window is destroyed without being hidden first.
  if (isVisible()) SaveWindowPlacement(*this, "ImageView");
}

void TImageView::FormCreate() {
  setFrameShape(QFrame::NoFrame);
  // The paint covers every pixel of the exposed area itself.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);
  // The palette gives the area outside the viewport, such as the corner between the scroll bars,
  // the same colour that paintEvent uses.
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Background);
  setPalette(colours);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setMouseTracking(true);  // the readout follows the pointer
  readout_ = new TReadoutLabel(viewport());

  popupMenu_ = new QMenu(this);
  popupMenu_->setObjectName("PopupMenu1");
  auto item = [this](const char* name, const char* caption, QKeySequence shortcut, auto handler) {
    QAction* action = popupMenu_->addAction(caption);
    action->setObjectName(name);
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, handler);
    addAction(action);  // the shortcuts work without the menu open
  };
  item("GoToMainWindow_MenuItem", "Goto Main Window", QKeySequence(Qt::CTRL | Qt::Key_M),
       [this] { Goto(mainWindow_, "MainForm"); });
  // No name is needed for a lookup here, as the preview is a reference fixed at construction.
  item("GoToPreviewWindow_MenuItem", "Goto Preview Window", QKeySequence(Qt::CTRL | Qt::Key_P),
       [this] { Goto(&preview_, nullptr); });
  item("GotoHistogramWindow_MenuItem", "Goto Histogram Window", QKeySequence(Qt::CTRL | Qt::Key_H),
       [this] { Goto(histogramWindow_, "HistogramWindow"); });
  popupMenu_->addSeparator()->setObjectName("N1");
  item("ZoomIn_MenuItem", "Zoom In", QKeySequence(Qt::CTRL | Qt::Key_Up), [this] { ZoomIn(); });
  item("ZoomOut_MenuItem", "Zoom Out", QKeySequence(Qt::CTRL | Qt::Key_Down), [this] { ZoomOut(); });
  item("ZoomToScreen_MenuItem", "Zoom To Screen", QKeySequence(Qt::CTRL | Qt::Key_0),
       [this] { ZoomToScreen(); });
  // The display stretch: one of the two is checked.
  popupMenu_->addSeparator()->setObjectName("N2");
  // An action group is exclusive by default, so checking one item unchecks the other.
  auto* stretches = new QActionGroup(this);
  auto stretchItem = [&](const char* name, const char* caption, DisplayStretchMode mode) {
    QAction* action = popupMenu_->addAction(caption);
    action->setObjectName(name);
    action->setCheckable(true);
    stretches->addAction(action);
    connect(action, &QAction::triggered, this, [this, mode] { SetDisplayStretch(mode); });
    return action;
  };
  linearItem_ = stretchItem("Linear_MenuItem", "Linear", DisplayStretchMode::Linear);
  autoStretchItem_ =
      stretchItem("AutoStretch_MenuItem", "Auto stretch", DisplayStretchMode::AutoStretch);
  linearItem_->setChecked(true);
  // The preview window shows the same stretch, chosen in either window; when the preview
  // forgets the image's stretch (the image changed), a stretched view is drawn again.
  connect(&preview_, &TPreviewWindow::DisplayStretchChanged, this, &TImageView::SetDisplayStretch);
  connect(this, &TImageView::DisplayStretchChanged, &preview_, &TPreviewWindow::SetDisplayStretch);
  connect(&preview_, &TPreviewWindow::StretchTablesInvalidated, this, [this] {
    // The linear tables never change.
    if (stretchMode_ == DisplayStretchMode::Linear) return;
    // A kept rendering is matched by stretch mode, not by the contents of the tables, so new
    // tables under the same mode would otherwise go unnoticed.
    ForgetRendering();
    viewport()->update();
  });
  // Takes over the preview's current mode. Both menu items must exist by now, because the call
  // checks one of them.
  SetDisplayStretch(preview_.StretchMode());

  viewport()->setCursor(LoadNamedCursor(NamedCursor::SelectPreview));
  RestoreWindowPlacement(*this, "ImageView", true);
}

void TImageView::SetDisplayStretch(DisplayStretchMode mode) {
  (mode == DisplayStretchMode::AutoStretch ? autoStretchItem_ : linearItem_)->setChecked(true);
  if (mode == stretchMode_) return;
  // Stored before the signal goes out, so that a call coming back from the preview finds nothing
  // to change. The kept rendering needs no clearing, since its mode no longer matches.
  stretchMode_ = mode;
  viewport()->update();
  emit DisplayStretchChanged(mode);
}

void TImageView::SetGotoTargets(QWidget* mainWindow, QWidget* histogramWindow) {
  mainWindow_ = mainWindow;
  histogramWindow_ = histogramWindow;
}

// Moves the focus only: a hidden window cannot take it, and the main window's View commands
// show the windows.
void TImageView::Goto(QWidget* window, const char* name) {
  // A target that was not set is looked up by object name among the top-level windows.
  if (!window && name)
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->objectName() == name) window = top;
  if (!window || !window->isVisible()) return;
  window->raise();
  window->activateWindow();
}

// ---- Geometry in device pixels ------------------------------------------------------------

double TImageView::Ratio() const { return viewport()->devicePixelRatioF(); }

// Rounds down rather than towards zero: at a ratio of 1.5, 10.5 becomes 15, and a point just left
// of the view, -0.5, becomes -1 instead of landing on pixel 0.
QPoint TImageView::DevicePoint(QPointF logical) const {
  return QPoint(static_cast<int>(std::floor(logical.x() * Ratio())),
                static_cast<int>(std::floor(logical.y() * Ratio())));
}

QSize TImageView::ClientSize() const {
  const double r = Ratio();
  return QSize(static_cast<int>(std::lround(viewport()->width() * r)),
               static_cast<int>(std::lround(viewport()->height() * r)));
}

// The size is in logical pixels; callers subtract the window frame and then multiply by the ratio.
// Without any screen it falls back to 1024 by 768.
QSize TImageView::AvailableScreenSize() const {
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  return s ? s->availableGeometry().size() : QSize(1024, 768);
}

// Adds the scroll offset and undoes the zoom. Nothing here limits the result to the image, so
// ShowReadout tests it against the width and height.
QPoint TImageView::SourceAt(QPoint client) const {
  return QPoint(ZoomGeometry::ToSource(client.x(), horizontalScrollBar()->value(), zoom_),
                ZoomGeometry::ToSource(client.y(), verticalScrollBar()->value(), zoom_));
}

// The window resized so that its client area is `device` pixels (the scroll bars there now
// included in the frame).
void TImageView::SetClientSize(QSize device) {
  const double r = Ratio();
  const QSize bars = size() - viewport()->size();
  // Rounding up keeps the client area from falling short: at a ratio of 1.5, 400 device pixels
  // need 267 logical ones, as 266 would give 399 and leave one pixel to scroll.
  const QSize logical(static_cast<int>(std::ceil(device.width() / r)), static_cast<int>(std::ceil(device.height() / r)));
  resize(logical + bars);
}

// The range is the part of the scaled image that does not fit: 1000 pixels in a client width of
// 400 give 0 to 600, and an image that fits gives 0, which hides the bar. A bar that appears or
// goes resizes the viewport, and resizeEvent then calls this again.
void TImageView::UpdateScrollBars() {
  if (!image_) {
    horizontalScrollBar()->setRange(0, 0);
    verticalScrollBar()->setRange(0, 0);
    return;
  }
  const QSize client = ClientSize();
  const int sw = ZoomGeometry::Scaled(image_->Width, zoom_);
  const int sh = ZoomGeometry::Scaled(image_->Height, zoom_);
  // One step is 16 logical pixels, so 24 device pixels at a ratio of 1.5.
  const int step = std::max(1, static_cast<int>(16 * Ratio()));
  horizontalScrollBar()->setRange(0, std::max(0, sw - client.width()));
  horizontalScrollBar()->setPageStep(std::max(1, client.width()));
  horizontalScrollBar()->setSingleStep(step);
  verticalScrollBar()->setRange(0, std::max(0, sh - client.height()));
  verticalScrollBar()->setPageStep(std::max(1, client.height()));
  verticalScrollBar()->setSingleStep(step);
}

// ---- Operations --------------------------------------------------------------------------

void TImageView::SetImage(const Image* image) {
  // A kept rendering is matched by position, zoom and stretch only, so it could not tell that the
  // samples have changed.
  ForgetRendering();  // a new image, or the same one changed in place
  HideReadout();
  // Reads the host's current document, which must therefore already be the one this image belongs
  // to.
  readoutSource_ = image && !image->Empty()
                       ? PixelReadout(host_.CurrentDocument().Source, image->Width, image->Height)
                       : PixelReadout();
  // The same pointer keeps the zoom, with the scroll position limited to the new range; a
  // different image is fitted to the screen. A new image that is empty is stored as null, so the
  // other methods need only test for null.
  if (image == image_) {
    // The same image changed in place (apply, undo, redo): its size may have too.
    UpdateScrollBars();
    UpdateCaption();
  } else {
    image_ = image && !image->Empty() ? image : nullptr;
    if (image_) {
      ZoomToScreen();
    } else {
      UpdateScrollBars();
      UpdateCaption();
    }
  }
  viewport()->update();
}

// Without fit, source pixel (px, py) is brought as near to the middle of the view as the edges
// allow. With fit, the window is resized around the scaled image, the point is not used and
// scrolling starts at 0.
void TImageView::SetZoom(int px, int py, int zoom, bool fit) {
  if (!image_) return;
  zoom = ZoomGeometry::Normalise(std::clamp(zoom, ZoomGeometry::MinZoom, ZoomGeometry::MaxZoom));
  const int sw = ZoomGeometry::Scaled(image_->Width, zoom);
  const int sh = ZoomGeometry::Scaled(image_->Height, zoom);
  const int spx = ZoomGeometry::Scaled(px, zoom);
  const int spy = ZoomGeometry::Scaled(py, zoom);
  // Set before the window is resized, because resizeEvent works out the scroll ranges from zoom_.
  zoom_ = zoom;
  int scrollX = 0, scrollY = 0;
  if (fit) {
    // A maximised, full-screen or minimised window has its size set by its state, so it goes back
    // to normal before the resize.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
      setWindowState(Qt::WindowNoState);
    // At most the screen less the window's frame.
    const double r = Ratio();
    const QSize decoration = frameGeometry().size() - geometry().size();
    const QSize screen = (AvailableScreenSize() - decoration) * r;
    SetClientSize(QSize(std::min(screen.width(), sw), std::min(screen.height(), sh)));
  } else {
    const QSize client = ClientSize();
    scrollX = ZoomGeometry::CentredScroll(spx, client.width(), sw);
    scrollY = ZoomGeometry::CentredScroll(spy, client.height(), sh);
  }
  // The ranges come before the values: a scroll bar limits a value to its current range, so the
  // old range could cut off the new position.
  UpdateScrollBars();
  horizontalScrollBar()->setValue(scrollX);
  verticalScrollBar()->setValue(scrollY);
  UpdateCaption();
  viewport()->update();
}

// Keeps the source pixel in the middle of the view there, as ZoomOut does.
void TImageView::ZoomIn() {
  if (!image_) return;
  const QSize client = ClientSize();
  const QPoint source = SourceAt(QPoint(client.width() / 2, client.height() / 2));
  SetZoom(source.x(), source.y(), ZoomGeometry::StepUp(zoom_), false);
}

void TImageView::ZoomOut() {
  if (!image_) return;
  const QSize client = ClientSize();
  const QPoint source = SourceAt(QPoint(client.width() / 2, client.height() / 2));
  SetZoom(source.x(), source.y(), ZoomGeometry::StepDown(zoom_), false);
}

void TImageView::ZoomToScreen() {
  if (!image_) return;
  // Fitting again while the client area is larger than the scaled image (the scroll bars
  // went away); stops when a pass no longer changes the client size, which is the case
  // when the platform will not make the window as small as a tiny image.
  QSize before;
  for (int pass = 0; pass < 8; ++pass) {
    const double r = Ratio();
    const QSize decoration = frameGeometry().size() - geometry().size();
    const QSize available = (AvailableScreenSize() - decoration) * r;
    const int zoom = ZoomGeometry::FitZoom(image_->Width, image_->Height, available.width(), available.height());
    // Measured before the resize, so that the test below can tell whether this pass changed
    // anything.
    before = ClientSize();
    SetZoom(0, 0, zoom, true);
    // Lets the resize and the change of scroll bars take effect before the client size is measured
    // again.
    ProcessPendingEvents();
    const QSize client = ClientSize();
    const bool larger = ZoomGeometry::Scaled(image_->Width, zoom_) < client.width() ||
                        ZoomGeometry::Scaled(image_->Height, zoom_) < client.height();
    if (!larger || client == before) break;
  }
}

void TImageView::UpdateCaption() {
  setWindowTitle(QString::fromStdString(ZoomGeometry::Caption(zoom_, host_.CurrentDocument().ImagePath)));
}

// The three cases match what a left click does in mousePressEvent: Ctrl zooms in, Ctrl with Shift
// zooms out, and anything else, Shift alone included, centres the preview.
void TImageView::UpdateCursor() {
  const NamedCursor cursor = ctrlDown_ && shiftDown_ ? NamedCursor::ZoomOut
                             : ctrlDown_              ? NamedCursor::ZoomIn
                                                      : NamedCursor::SelectPreview;
  viewport()->setCursor(LoadNamedCursor(cursor));
}

// ---- Events --------------------------------------------------------------------------------

void TImageView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const double r = Ratio();
  const QRect exposed = event->rect();
  if (!image_ || image_->Empty()) {
    painter.fillRect(exposed, Background);
    return;
  }
  // The exposed rectangle in device pixels, widened to whole device pixels.
  const int left = static_cast<int>(std::floor(exposed.left() * r));
  const int top = static_cast<int>(std::floor(exposed.top() * r));
  // QRect::right() is the last column inside the rectangle, hence the 1. At a ratio of 1.5,
  // columns 3 to 9 cover device pixels from 4 up to, but not including, 15.
  const int right = static_cast<int>(std::ceil((exposed.right() + 1) * r));
  const int bottom = static_cast<int>(std::ceil((exposed.bottom() + 1) * r));
  // Takes edges in device pixels and converts them back for the painter. An empty or reversed
  // rectangle draws nothing, so the strips below need no tests of their own.
  auto fill = [&](int l, int t, int rr, int b) {
    if (rr > l && b > t) painter.fillRect(QRectF(l / r, t / r, (rr - l) / r, (b - t) / r), Background);
  };
  const ZoomGeometry::PaintArea area =
      ZoomGeometry::SourceForPaint(left, top, right, bottom, horizontalScrollBar()->value(),
                                   verticalScrollBar()->value(), zoom_, image_->Width, image_->Height);
  if (area.Background) {
    fill(left, top, right, bottom);
    return;
  }
  // Repainting the same area at the same scroll position, zoom and stretch draws the kept bitmap
  // again without rendering.
  if (!rendered_ || rendered_->X != area.X || rendered_->Y != area.Y || rendered_->W != area.W ||
      rendered_->H != area.H || rendered_->Zoom != zoom_ || rendered_->Stretch != stretchMode_) {
    // Frees the old bitmap before the new one is allocated. If rendering then fails, nothing is
    // kept and the next repaint starts afresh.
    rendered_.reset();
    auto& source = const_cast<Image&>(*image_);  // rendering only reads the samples
    SuspendedEvent suspended(source.Monitor);
    try {
      // The tables belong to the preview window, so both windows show the image with the same
      // stretch.
      const DisplayStretch& stretch = preview_.StretchTables().For(stretchMode_, source);
      std::unique_ptr<DisplayBitmap> bitmap =
          CreateDisplayBitmap(source, area.X, area.Y, area.W, area.H, zoom_, stretch.Tables());
      rendered_ = Rendering{area.X, area.Y, area.W, area.H, zoom_, stretchMode_, std::move(bitmap)};
    } catch (...) {
      // No memory or no worker for the picture: the background this time, and another try at
      // the next repaint; nothing may leave a paint event.
      if (!OutOfMemoryMessage()) throw;
      fill(left, top, right, bottom);
      return;
    }
  }
  const DisplayBitmap* bitmap = rendered_->Bitmap.get();
  // This QImage uses the bitmap's memory without copying it, so rendered_ must stay in place until
  // the drawing is done.
  QImage picture(bitmap->Pixels.data(), bitmap->Width, bitmap->Height, bitmap->BytesPerLine,
                 QImage::Format_BGR888);
  // With the ratio set, one bitmap pixel covers one device pixel, and Qt does not scale the
  // picture again.
  picture.setDevicePixelRatio(r);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(QPointF(area.Left / r, area.Top / r), picture);
  // Covers the strip to the right of the bitmap, and the next call the one below it, where the
  // scaled image ends before the exposed area does.
  fill(area.Left + bitmap->Width, area.Top, right, area.Top + bitmap->Height);
  fill(area.Left, area.Top + bitmap->Height, right, bottom);
  // The corner moved up and left may leave a strip before the exposed edge, never after it;
  // anything left of or above the bitmap within the exposed area is background.
  fill(left, top, area.Left, bottom);
  fill(area.Left, top, right, area.Top);
}

void TImageView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

// Changes of scroll position, whether from the bars, panning or SetZoom, arrive here. The whole
// viewport is repainted, and paintEvent reads the new offset itself.
void TImageView::scrollContentsBy(int, int) {
  HideReadout();  // the pixel under the pointer is another one now
  viewport()->update();
}

void TImageView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::MiddleButton && image_) {
    panning_ = true;
    panStart_ = DevicePoint(event->position());
    // The scroll position at the press is kept with the pointer position, so that each move is
    // measured from the start of the drag.
    panScroll_ = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    viewport()->setCursor(Qt::ClosedHandCursor);
    return;
  }
  if (event->button() != Qt::LeftButton || !image_) return;
  const QPoint source = SourceAt(DevicePoint(event->position()));
  // The event's own modifiers decide here; ctrlDown_ and shiftDown_ only choose the cursor.
  if (!(event->modifiers() & Qt::ControlModifier)) {
    preview_.CentrePreviewOn(source.x(), source.y());
    return;
  }
  const int zoom = event->modifiers() & Qt::ShiftModifier ? ZoomGeometry::StepDown(zoom_)
                                                          : ZoomGeometry::StepUp(zoom_);
  // The clicked pixel moves towards the middle of the view, whereas the wheel keeps it under the
  // pointer.
  SetZoom(source.x(), source.y(), zoom, false);
}

void TImageView::mouseMoveEvent(QMouseEvent* event) {
  if (!panning_) {
    ShowReadout(DevicePoint(event->position()), event->position());
    return;
  }
  const QPoint moved = DevicePoint(event->position()) - panStart_;
  // The image follows the pointer: a drag from 300 to 250 with a starting scroll of 120 gives 120
  // + 50 = 170. Measuring from the start keeps rounding from adding up, and the scroll bar stops
  // at its ends.
  horizontalScrollBar()->setValue(panScroll_.x() - moved.x());
  verticalScrollBar()->setValue(panScroll_.y() - moved.y());
}

void TImageView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::MiddleButton && panning_) {
    panning_ = false;
    // Replaces the closed hand with the cursor for the keys held now.
    UpdateCursor();
  }
}

void TImageView::ZoomAround(QPoint client, QPoint source, int zoom) {
  // At the smallest or largest zoom a step may change nothing; returning keeps the view from
  // jumping to a new centre.
  if (zoom == zoom_) return;
  SetZoom(source.x(), source.y(), zoom, false);
  // The pixel's new place on the scaled image goes back under the pointer.
  horizontalScrollBar()->setValue(ZoomGeometry::Scaled(source.x(), zoom_) - client.x());
  // If the pixel lies at 1000 on the scaled image and the pointer at 200, the scroll becomes 800.
  // Near an edge the range limits this and the pixel ends up beside the pointer. zoom_ is used
  // because SetZoom may have adjusted the requested value.
  verticalScrollBar()->setValue(ZoomGeometry::Scaled(source.y(), zoom_) - client.y());
}

void TImageView::wheelEvent(QWheelEvent* event) {
  if (!image_) return;
  // A wheel notch is 120 units, but fine wheels and touchpads send less. The rest is carried over:
  // three events of 50 make 150, which is one notch with 30 left. Division rounds towards zero, so
  // turning back works alike: -150 gives -1 and leaves -30.
  wheelRemainder_ += event->angleDelta().y();
  const int notches = wheelRemainder_ / 120;
  wheelRemainder_ -= notches * 120;
  if (notches == 0) return;
  const QPoint client = DevicePoint(event->position());
  const QPoint source = SourceAt(client);
  int zoom = zoom_;
  for (int i = 0; i < std::abs(notches); ++i)
    zoom = notches > 0 ? ZoomGeometry::StepUp(zoom) : ZoomGeometry::StepDown(zoom);
  // Several notches are added up first, so the view changes zoom once per event.
  ZoomAround(client, source, zoom);
  event->accept();
}

void TImageView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Control) ctrlDown_ = true;
  if (event->key() == Qt::Key_Shift) shiftDown_ = true;
  UpdateCursor();
  // The base class still gets the key, which it needs for scrolling with the arrow keys.
  QAbstractScrollArea::keyPressEvent(event);
}

void TImageView::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Control) ctrlDown_ = false;
  if (event->key() == Qt::Key_Shift) shiftDown_ = false;
  UpdateCursor();
  QAbstractScrollArea::keyReleaseEvent(event);
}

void TImageView::contextMenuEvent(QContextMenuEvent* event) { popupMenu_->popup(event->globalPos()); }

void TImageView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange) {
    if (isActiveWindow())
      FormActivate();
    else
      FormDeactivate();
  }
  QAbstractScrollArea::changeEvent(event);
}

void TImageView::FormActivate() {
  // A key released while another window was active sent no release event here, so the flags could
  // be out of date.
  ctrlDown_ = shiftDown_ = false;
  UpdateCursor();
}

// Changes only the cursor; the key flags are reset on the next activation.
void TImageView::FormDeactivate() { viewport()->setCursor(LoadNamedCursor(NamedCursor::SelectPreview)); }

void TImageView::hideEvent(QHideEvent* event) {
  // Saves the placement each time the window is hidden; the destructor covers a window still
  // visible at the end.
  SaveWindowPlacement(*this, "ImageView");
  QAbstractScrollArea::hideEvent(event);
}

// The pixel readout under the pointer ("PixelReadout_Label"): position, values in the file's
// units and the sky position; hidden while the pointer is not over the image.
void TImageView::ShowReadout(QPoint client, QPointF logical) {
  const QPoint source = SourceAt(client);
  if (!image_ || !isEnabled() || source.x() < 0 || source.y() < 0 || source.x() >= image_->Width ||
      source.y() >= image_->Height) {
    return HideReadout();
  }
  // A float document's values come straight from its planes (the image drawn is their rendition).
  const Document& document = host_.CurrentDocument();
  // The planes are used only when the document's open image is the one shown and both sizes agree,
  // so the coordinates tested above are valid for them too. Otherwise the text comes from the
  // displayed image.
  const bool floats = document.IsFloat() && document.OpenImage.get() == image_ &&
                      document.OpenFloats->Width == image_->Width &&
                      document.OpenFloats->Height == image_->Height;
  const std::string text =
      floats ? readoutSource_.Text(*document.OpenFloats, source.x(), source.y(), source.x(), source.y())
             : readoutSource_.Text(*image_, source.x(), source.y(), source.x(), source.y());
  // The label is placed in logical pixels, unlike the point used to find the source pixel.
  readout_->ShowText(QString::fromStdString(text), static_cast<int>(logical.y()));
}

void TImageView::HideReadout() {
  if (readout_) readout_->Clear();
}

bool TImageView::viewportEvent(QEvent* event) {
  // Events of the viewport pass through here, and its Leave event is the sign that the pointer has
  // gone, as no further mouse move will report it.
  if (event->type() == QEvent::Leave) HideReadout();
  return QAbstractScrollArea::viewportEvent(event);
}
