/*
 * Shows a magnified region of the open image and its masks, before and after filtering. data_
 * holds unfiltered copies of the region with margins; RenderPreview turns the copies into display
 * bitmaps, and PaintBox draws those onto the canvases. Dragging, zooming, resizing or choosing an
 * image channel rebuilds the copies, which drops a filtered result, and restarts the pause of
 * live_. After the pause RunLivePreview gives a job to the worker thread, and LiveFinished takes
 * its result if the region is still the same. updateLock_ is above zero while code sets the
 * controls, so that their handlers do nothing; sideMargin_ is negative until the first show, and
 * no layout is done before that.
 */
#include "views/PreviewWindow.h"

#include <QEvent>
#include <QPainter>
#include <QSettings>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "document/OutOfMemory.h"
#include "engine/BackgroundNoise.h"
#include "platform/CanvasBox.h"
#include "shell/core/NumericEntry.h"
#include "ui_PreviewWindow.h"
#include "views/ReadoutLabel.h"
#include "views/ViewHost.h"
#include "views/WindowPlacement.h"

namespace {

// Raises a window's update lock for a scope.
class LockGuard {
 public:
  // A counter rather than a flag, so that guards can nest: the handlers work again when the
  // outermost guard has gone and the count is back at 0.
  explicit LockGuard(int& lock) : lock_(lock) { ++lock_; }
  ~LockGuard() { --lock_; }
  // A copied guard would lower the counter twice for one raise.
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  int& lock_;
};

const QColor FrameColour(0, 0, 0);
const QColor DividerColour(255, 255, 255);
// The settings key of "Live preview".
const char* const LivePreviewKey = "Preview/LivePreview";
// How far from the divider a press takes the divider rather than the region, in box pixels.
constexpr int DividerReach = 4;

}  // namespace

// View uses the pixels of Bitmap without copying them, so both are replaced together and Bitmap
// must live as long as View is drawn. The bitmap must not be null. The bytes per line are passed
// because QImage would otherwise assume rows aligned to 32 bits.
void TPreviewWindow::Picture::Set(std::unique_ptr<DisplayBitmap> bitmap) {
  Bitmap = std::move(bitmap);
  View = QImage(Bitmap->Pixels.data(), Bitmap->Width, Bitmap->Height, Bitmap->BytesPerLine,
                QImage::Format_BGR888);
}

// With Qt::Window this is a window of its own even when it has a parent.
TPreviewWindow::TPreviewWindow(ViewHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window), host_(host), ui_(std::make_unique<Ui::PreviewWindowForm>()) {
  ui_->setupUi(this);
  FormCreate();
}

TPreviewWindow::~TPreviewWindow() {
  // Cancel also waits for the worker, which works through a plain pointer to the job in liveJob_.
  live_.Cancel();  // its job is freed before the timing
  // At shutdown the window is destroyed without being hidden first.
  if (isVisible()) SaveWindowPlacement(*this, "PreviewWindow");
}

void TPreviewWindow::FormCreate() {
  // Held to the end of the function: the check boxes and combo boxes set below would otherwise run
  // their handlers on a half-built window.
  LockGuard lock(updateLock_);
  // The paint boxes keep their pictures on their canvases; they are repainted from there.
  for (CanvasBox* box : {ui_->ImagePreview_PaintBox, ui_->MaskPreview_PaintBox}) {
    box->setCursor(Qt::CrossCursor);
    box->SetBackground(palette().color(QPalette::Window));
    // Leave, wheel, key and focus events of the boxes are handled in eventFilter.
    box->installEventFilter(this);
  }
  ui_->MaskPreview_PaintBox->setMouseTracking(true);  // the readout follows the mouse
  // The divider's cursor follows the mouse; Space on the focused picture shows the before view.
  ui_->ImagePreview_PaintBox->setMouseTracking(true);
  ui_->ImagePreview_PaintBox->setFocusPolicy(Qt::StrongFocus);
  pixelReadout_ = new TReadoutLabel(ui_->ImagePreview_PaintBox);

  // Client size from the design; the window may grow but never shrink below it.
  const QRect page = ui_->PageControl->geometry();
  const QRect zoom = ui_->PreviewZoom_ComboBox->geometry();
  // QRect::right() is the last column inside, hence the + 1; the left margin is repeated on the
  // right. A page at x = 8 that is 400 wide gives 407 + 1 + 8 = 416.
  resize(page.right() + 1 + page.left(), zoom.bottom() + 1 + page.top());
  setMinimumSize(size());
  // The size that resizeEvent measures its growth from; it must belong to the same moment as the
  // geometries AnchorControls records.
  designClient_ = size();
  ui_->StatusBar->setGeometry(rect());
  AnchorControls();

  connect(ui_->ImagePreview_PaintBox, &CanvasBox::MousePressed, this,
          [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint at) { ImagePreview_PaintBoxMouseDown(b, at); });
  connect(ui_->ImagePreview_PaintBox, &CanvasBox::MouseMoved, this,
          [this](Qt::MouseButtons b, Qt::KeyboardModifiers, QPoint at) { ImagePreview_PaintBoxMouseMove(b, at); });
  connect(ui_->MaskPreview_PaintBox, &CanvasBox::MousePressed, this,
          [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint at) { MaskPreview_PaintBoxMouseDown(b, at); });
  connect(ui_->MaskPreview_PaintBox, &CanvasBox::MouseMoved, this,
          [this](Qt::MouseButtons b, Qt::KeyboardModifiers, QPoint at) { MaskPreview_PaintBoxMouseMove(b, at); });
  connect(ui_->ImagePreview_PaintBox, &CanvasBox::MouseReleased, this,
          [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint) {
            // The right button ends the before view. A left release after a divider drag ends just
            // that drag; otherwise it ends a drag of the region, which rebuilds the preview.
            if (b == Qt::RightButton) ShowBefore(false);
            else if (b == Qt::LeftButton && dividerDrag_) dividerDrag_ = false;
            else Preview_PaintBoxMouseUp(b);
          });
  connect(ui_->MaskPreview_PaintBox, &CanvasBox::MouseReleased, this,
          [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint) { Preview_PaintBoxMouseUp(b); });
  // toggled is also emitted when code sets the box, so the lock tells a user's click from
  // setChecked in SetLivePreview.
  connect(ui_->LivePreview_CheckBox, &QCheckBox::toggled, this, [this](bool on) {
    if (updateLock_ == 0) SetLivePreview(on);
  });
  connect(ui_->SplitView_CheckBox, &QCheckBox::toggled, this, [this](bool on) {
    if (updateLock_ == 0) SetSplitView(on);
  });
  connect(&live_, &LivePreview::Due, this, &TPreviewWindow::RunLivePreview);
  connect(&live_, &LivePreview::Finished, this, &TPreviewWindow::LiveFinished);
  // currentIndexChanged also comes from setCurrentIndex; these handlers test the lock, and they
  // ignore the index -1 of a box with no item chosen.
  connect(ui_->PreviewZoom_ComboBox, &QComboBox::currentIndexChanged, this,
          &TPreviewWindow::PreviewZoom_ComboBoxChange);
  connect(ui_->ImagePreviewChannel_ComboBox, &QComboBox::currentIndexChanged, this,
          &TPreviewWindow::ImagePreviewChannel_ComboBoxChange);
  connect(ui_->MaskPreviewChannel_ComboBox, &QComboBox::currentIndexChanged, this,
          &TPreviewWindow::MaskPreviewChannel_ComboBoxChange);
  connect(ui_->DisplayStretch_ComboBox, &QComboBox::currentIndexChanged, this,
          &TPreviewWindow::DisplayStretch_ComboBoxChange);
  // clicked, unlike toggled, is not emitted by setChecked.
  connect(ui_->StayOnTop_CheckBox, &QCheckBox::clicked, this, &TPreviewWindow::StayOnTop_CheckBoxClick);
  connect(ui_->ImagePreview_Button, &QPushButton::clicked, this, &TPreviewWindow::ImagePreview_ButtonClick);
  connect(ui_->MaskPreview_Button, &QPushButton::clicked, this, &TPreviewWindow::MaskPreview_ButtonClick);

  // The state of a reset without an image.
  ui_->ImagePreviewChannel_ComboBox->setEnabled(false);
  ui_->MaskPreviewChannel_ComboBox->setEnabled(false);
  ui_->ImagePreview_Button->setEnabled(false);
  ui_->MaskPreview_Button->setEnabled(false);
  ui_->MaskReadout_Label->setText("");
  ui_->PreviewZoom_ComboBox->setEnabled(false);
  ui_->NoiseReadout_Label->setText("");
  const bool live = QSettings().value(LivePreviewKey, false).toBool();
  live_.SetEnabled(live);
  ui_->LivePreview_CheckBox->setChecked(live);
  // The pictures are still empty here, so this gives both canvases their background and frame.
  PaintBox(*ui_->ImagePreview_PaintBox, previewBitmap_, true);
  PaintBox(*ui_->MaskPreview_PaintBox, maskBitmaps_[0], true);

  // Last, so that designClient_ and anchored_ hold the design's geometry whatever placement is
  // restored here.
  RestoreWindowPlacement(*this, "PreviewWindow", true);
}

// The page control and both paint boxes follow all four sides; the channel boxes, readout,
// zoom box, check box and display stretch box keep their distance to the bottom; the buttons
// to bottom and right.
void TPreviewWindow::AnchorControls() {
  // The three flags stand for right, bottom and grow. The paint boxes are not in the list:
  // LayoutPaintBoxes places them, as their size also depends on the image and the zoom.
  anchored_ = {
      {ui_->StatusBar, ui_->StatusBar->geometry(), true, true, true},
      {ui_->PageControl, ui_->PageControl->geometry(), true, true, true},
      {ui_->ImagePreviewChannel_ComboBox, ui_->ImagePreviewChannel_ComboBox->geometry(), false, true, false},
      {ui_->MaskPreviewChannel_ComboBox, ui_->MaskPreviewChannel_ComboBox->geometry(), false, true, false},
      {ui_->MaskReadout_Label, ui_->MaskReadout_Label->geometry(), false, true, false},
      {ui_->LivePreview_CheckBox, ui_->LivePreview_CheckBox->geometry(), false, true, false},
      {ui_->SplitView_CheckBox, ui_->SplitView_CheckBox->geometry(), false, true, false},
      {ui_->NoiseReadout_Label, ui_->NoiseReadout_Label->geometry(), false, true, false},
      {ui_->PreviewZoom_ComboBox, ui_->PreviewZoom_ComboBox->geometry(), false, true, false},
      {ui_->StayOnTop_CheckBox, ui_->StayOnTop_CheckBox->geometry(), false, true, false},
      {ui_->DisplayStretch_Label, ui_->DisplayStretch_Label->geometry(), false, true, false},
      {ui_->DisplayStretch_ComboBox, ui_->DisplayStretch_ComboBox->geometry(), false, true, false},
      {ui_->ImagePreview_Button, ui_->ImagePreview_Button->geometry(), true, true, false},
      {ui_->MaskPreview_Button, ui_->MaskPreview_Button->geometry(), true, true, false},
  };
}

// Null without an image and also for an empty one, so callers need a single test. The image
// belongs to the document; the pointer is fetched anew for each use rather than kept.
const Image* TPreviewWindow::CurrentImage() const {
  Document& document = host_.CurrentDocument();
  return document.HasImage() && !document.OpenImage->Empty() ? document.OpenImage.get() : nullptr;
}

// The width of the visible region in source pixels. The division drops a partly visible pixel: a
// box 401 wide at zoom 4 gives 100. Without an image the result is at least 1, even for a box
// narrower than the zoom.
int TPreviewWindow::VisibleWidth() const {
  const Image* image = CurrentImage();
  const int w = ui_->ImagePreview_PaintBox->width() / zoom_;
  return image ? PreviewData::VisibleLength(w, image->Width) : std::max(w, 1);
}

int TPreviewWindow::VisibleHeight() const {
  const Image* image = CurrentImage();
  const int h = ui_->ImagePreview_PaintBox->height() / zoom_;
  return image ? PreviewData::VisibleLength(h, image->Height) : std::max(h, 1);
}

// ---- Operations ----------------------------------------------------------------------

void TPreviewWindow::ResetPreview() {
  // The image changed: its stretch is measured again when next drawn.
  stretchTables_.Invalidate();
  // The worker must have ended before the job it uses is freed on the next line.
  live_.Cancel();
  liveJob_.reset();
  data_.Reset();
  previewBitmap_.Reset();
  beforeBitmap_.Reset();
  showBefore_ = false;
  pixelReadout_->Clear();
  const Image* image = CurrentImage();
  readoutSource_ = image ? PixelReadout(host_.CurrentDocument().Source, image->Width, image->Height)
                         : PixelReadout();
  ui_->NoiseReadout_Label->setText("");
  for (Picture& p : maskBitmaps_) p.Reset();
  {
    // Setting the boxes back would otherwise call their handlers, which would refresh the preview
    // in the middle of the reset.
    LockGuard lock(updateLock_);
    imageChannel_ = 0;
    maskChannel_ = 0;
    ui_->ImagePreviewChannel_ComboBox->setCurrentIndex(0);
    ui_->MaskPreviewChannel_ComboBox->setCurrentIndex(0);
    ui_->ImagePreviewChannel_ComboBox->setEnabled(false);
    ui_->MaskPreviewChannel_ComboBox->setEnabled(false);
    DisablePreviewButtons();
    DisableMaskPreviewButton();
    ui_->MaskReadout_Label->setText("");
    zoom_ = 1;
    ui_->PreviewZoom_ComboBox->setCurrentIndex(0);
    ui_->PreviewZoom_ComboBox->setEnabled(false);
  }
  // The order matters: the visible size used for building comes from the paint box, so the boxes
  // are laid out for zoom 1 first, then the copies are made, then the pictures.
  if (CurrentImage()) {
    UpdateChannelControls();
    ui_->PreviewZoom_ComboBox->setEnabled(true);
    LayoutPaintBoxes();
    BuildPreviewData(true);
    RenderPreview(true);
  }
  InvalidatePreviews();
  // Emitted at the end, when this window already shows the new state.
  emit StretchTablesInvalidated();
}

void TPreviewWindow::EnableImagePreviewButton() { ui_->ImagePreview_Button->setEnabled(true); }

void TPreviewWindow::EnablePreviewButtons() {
  ui_->ImagePreview_Button->setEnabled(true);
  ui_->MaskPreview_Button->setEnabled(true);
}

// The button is off while the picture already shows the filtered result, see LiveFinished;
// RenderPreview turns it on again.
void TPreviewWindow::DisablePreviewButtons() { ui_->ImagePreview_Button->setEnabled(false); }

void TPreviewWindow::DisableMaskPreviewButton() { ui_->MaskPreview_Button->setEnabled(false); }

// The channel boxes need exactly three channels. With another count they stay off, at the index 0
// that ResetPreview gave them.
void TPreviewWindow::UpdateChannelControls() {
  const Image* image = CurrentImage();
  const bool colour = image && image->NumberOfChannels == 3;
  ui_->ImagePreviewChannel_ComboBox->setEnabled(colour);
  ui_->MaskPreviewChannel_ComboBox->setEnabled(colour);
}

void TPreviewWindow::InvalidatePreviews() {
  ImagePreview_PaintBoxPaint();
  MaskPreview_PaintBoxPaint();
}

void TPreviewWindow::SetStayOnTop(bool on) {
  // A call that comes back while the host or the check box is being set ends here.
  if (updateLock_ != 0) return;
  LockGuard lock(updateLock_);
  host_.SetMainStayOnTop(on);
  ui_->StayOnTop_CheckBox->setChecked(on);
  // Compared first, so that an unchanged flag does not make the window vanish and reappear.
  if (on != windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
    // Changing the flag re-creates the native window, which hides it.
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (shown) show();
  }
}

// Does nothing without an image. The region moves first, and the copies are then taken from its
// new place; the live run is asked for last, on those new copies.
void TPreviewWindow::CentrePreviewOn(int sx, int sy) {
  const Image* image = CurrentImage();
  if (!image) return;
  const int w = VisibleWidth(), h = VisibleHeight();
  data_.CentreOn(sx, sy, image->Width, image->Height, w, h);
  BuildPreviewData(true);
  RenderPreview(true);
  InvalidatePreviews();
  live_.Changed();
}

void TPreviewWindow::BuildPreviewData(bool withMasks) {
  // A new copy is unfiltered: the readout of the previous one no longer applies.
  ui_->NoiseReadout_Label->setText("");
  // It shows the previous region; PaintImageBox renders it again when the before view or the split
  // needs it.
  beforeBitmap_.Reset();
  data_.Build(host_.CurrentDocument(), VisibleWidth(), VisibleHeight(), withMasks);
}

// The old pictures go first, so an early return leaves them empty rather than showing another
// region. Existing copies are rendered as they are, filtered or not; a caller that wants fresh
// ones calls BuildPreviewData before.
void TPreviewWindow::RenderPreview(bool withMasks) {
  previewBitmap_.Reset();
  beforeBitmap_.Reset();
  if (withMasks)
    for (Picture& p : maskBitmaps_) p.Reset();
  if (!CurrentImage()) return;
  if (!data_.PreviewImage) BuildPreviewData(withMasks);
  if (!data_.PreviewImage) return;
  RenderImagePicture();
  EnableImagePreviewButton();
  const int w = VisibleWidth(), h = VisibleHeight();
  if (withMasks) {
    // A picture and its mask share the index. The margins are skipped by starting at MarginLeft
    // and MarginTop within the copy, so the picture holds the visible part alone.
    for (size_t c = 0; c < maskBitmaps_.size(); ++c)
      if (data_.PreviewMasks[c] && !data_.PreviewMasks[c]->Empty())
        maskBitmaps_[c].Set(CreateDisplayBitmap(*data_.PreviewMasks[c], data_.MarginLeft,
                                                data_.MarginTop, w, h, zoom_));
    ui_->MaskPreview_Button->setEnabled(true);
  }
}

// The region is drawn with the whole image's stretch, so that it looks as it does in the image
// view; one channel alone is drawn gray through that channel's table.
void TPreviewWindow::RenderImagePicture() {
  previewBitmap_.Set(RenderRegion(*data_.PreviewImage));
  // The before picture must match in stretch and channel, so it is dropped along with the old
  // result picture.
  beforeBitmap_.Reset();
}

// Without an unfiltered copy the picture stays empty, and PaintImageBox then shows the result
// instead.
void TPreviewWindow::RenderBeforePicture() {
  if (data_.UnfilteredImage) beforeBitmap_.Set(RenderRegion(*data_.UnfilteredImage));
}

// Needs a current image, which callers check. Choice 0 draws the copy with its channels together,
// and so does a choice above the copy's channel count; otherwise choice n takes channel n - 1, so
// 2 extracts channel 1 and uses that channel's table.
std::unique_ptr<DisplayBitmap> TPreviewWindow::RenderRegion(Image& copy) {
  const DisplayStretch& stretch = stretchTables_.For(stretchMode_, *CurrentImage());
  const int w = VisibleWidth(), h = VisibleHeight();
  if (imageChannel_ == 0 || imageChannel_ > copy.NumberOfChannels)
    return CreateDisplayBitmap(copy, data_.MarginLeft, data_.MarginTop, w, h, zoom_,
                               stretch.Tables());
  const auto channel = Image::ExtractChannel(copy, imageChannel_ - 1);
  return CreateDisplayBitmap(*channel, data_.MarginLeft, data_.MarginTop, w, h, zoom_,
                             stretch.ChannelTables(imageChannel_ - 1));
}

void TPreviewWindow::SetDisplayStretch(DisplayStretchMode mode) {
  // This ends the exchange with the image view: each follows the other's signal, and the echo
  // arrives here with the mode already set.
  if (mode == stretchMode_) return;
  stretchMode_ = mode;
  {
    LockGuard lock(updateLock_);
    ui_->DisplayStretch_ComboBox->setCurrentIndex(mode == DisplayStretchMode::AutoStretch ? 1 : 0);
  }
  // Only the picture is rendered again. The copies stay, so a filtered result survives a change of
  // stretch.
  if (CurrentImage() && data_.PreviewImage) {
    RenderImagePicture();
    PaintImageBox(true);
  }
  emit DisplayStretchChanged(mode);
}

// Goes back to an unfiltered copy of the region, paints it at once and asks for a live run to
// filter it. Without withMasks the mask pictures stay as they were.
void TPreviewWindow::RefreshPreview(bool withMasks) {
  BuildPreviewData(withMasks);
  RenderPreview(withMasks);
  ImagePreview_PaintBoxPaint();
  EnableImagePreviewButton();
  if (withMasks) {
    MaskPreview_PaintBoxPaint();
    ui_->MaskPreview_Button->setEnabled(true);
  }
  live_.Changed();
}

// The page's size: the real one once the page control has laid out its pages (it does so
// only while shown), otherwise the page control's size less the tab bar and frame it had
// when last measured.
QSize TPreviewWindow::SheetSize() const {
  return ui_->ImagePreview_TabSheet->size();
}

void TPreviewWindow::LayoutPaintBoxes() {
  const Image* image = CurrentImage();
  // The margins around the box are measured once the pages are laid out (first show).
  if (!image || sideMargin_ < 0) return;
  const QSize sheet = SheetSize();
  // The scaled image, or the room in the page if that is smaller, but at least 1. An image 300
  // wide at zoom 2 needs 600; a page of 500 with a side margin of 20 leaves 480.
  const int width = std::max(1, std::min(image->Width * zoom_, sheet.width() - sideMargin_));
  const int height =
      std::max(1, std::min(image->Height * zoom_, sheet.height() - topMargin_ - bottomMargin_));
  // Centred across the page and, vertically, in the part above the bottom margin: a page 400 high
  // with a bottom margin of 40 and a box 200 high gives y = (400 - 40 - 200) / 2 = 80.
  const QRect wanted((sheet.width() - width) / 2, (sheet.height() - bottomMargin_ - height) / 2, width, height);
  // Both boxes get the same rectangle, so changing the page shows the same region at the same
  // place.
  for (CanvasBox* box : {ui_->ImagePreview_PaintBox, ui_->MaskPreview_PaintBox})
    if (box->geometry() != wanted) box->setGeometry(wanted);
}

void TPreviewWindow::ShowImagePreviewPage() {
  if (ui_->PageControl->currentWidget() != ui_->ImagePreview_TabSheet)
    ui_->PageControl->setCurrentWidget(ui_->ImagePreview_TabSheet);
}

void TPreviewWindow::ShowMaskPreviewPage() {
  if (ui_->PageControl->currentWidget() != ui_->MaskPreview_TabSheet)
    ui_->PageControl->setCurrentWidget(ui_->MaskPreview_TabSheet);
}

// ---- Window events ---------------------------------------------------------------------

void TPreviewWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Anchored controls keep their distances to the sides they are anchored to.
  const QSize delta = size() - designClient_;
  // Each position is computed from the design, not from the last one, so repeated resizing adds up
  // no errors. With a growth of 100 by 60, a button designed at (300, 250) moves to (400, 310),
  // while the page control gets 100 wider and 60 higher.
  for (const Anchored& a : anchored_) {
    QRect r = a.Design;
    if (a.Grow) {
      r.setWidth(r.width() + delta.width());
      r.setHeight(r.height() + delta.height());
    } else {
      if (a.Right) r.translate(delta.width(), 0);
      if (a.Bottom) r.translate(0, delta.height());
    }
    a.Control->setGeometry(r);
  }
  // The boxes come first, as their new size decides how much of the image is copied. Before the
  // first show the margins are unknown, and showEvent does this instead.
  if (CurrentImage() && sideMargin_ >= 0) {
    LayoutPaintBoxes();
    RefreshPreview(true);
  }
}

void TPreviewWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The margins are already measured, so a later show keeps the layout and the filtered result.
  if (sideMargin_ >= 0) return;
  // The pages have their real size now: measure the box's slack in its page once, from the
  // design geometry, and lay out for the image shown.
  const QRect box = ui_->ImagePreview_PaintBox->geometry();
  const QSize sheet = SheetSize();
  // Measured before LayoutPaintBoxes changes the box. A page of 400 by 300 with a box 380 wide and
  // 250 high at y = 8 gives a side margin of 20, a top margin of 8 and a bottom margin of 300 -
  // 258 = 42.
  sideMargin_ = sheet.width() - box.width();
  topMargin_ = box.top();
  bottomMargin_ = sheet.height() - (box.bottom() + 1);
  if (CurrentImage()) {
    LayoutPaintBoxes();
    RefreshPreview(true);
  }
}

void TPreviewWindow::hideEvent(QHideEvent* event) {
  SaveWindowPlacement(*this, "PreviewWindow");
  QWidget::hideEvent(event);
}

bool TPreviewWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Leave && watched == ui_->MaskPreview_PaintBox) {
    // During a drag the mouse may leave the box, and the label is left alone.
    if (dragState_ == 0) ui_->MaskReadout_Label->setText("");
  } else if (event->type() == QEvent::Leave && watched == ui_->ImagePreview_PaintBox) {
    pixelReadout_->Clear();
  } else if (event->type() == QEvent::Wheel) {
    if (CtrlWheel(*static_cast<QWheelEvent*>(event))) return true;
  } else if (watched == ui_->ImagePreview_PaintBox &&
             (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Space) {
      // A held key repeats its press and release; acting on the repeats would make the before view
      // flicker. They are still swallowed, so the box does not see them.
      if (!key->isAutoRepeat()) ShowBefore(event->type() == QEvent::KeyPress);
      return true;
    }
  } else if (watched == ui_->ImagePreview_PaintBox && event->type() == QEvent::FocusOut) {
    ShowBefore(false);  // the key's release goes elsewhere now
  }
  return QWidget::eventFilter(watched, event);
}

// Ctrl+wheel steps the zoom box, one item per notch, anywhere in the window.
bool TPreviewWindow::CtrlWheel(QWheelEvent& wheel) {
  // False leaves the wheel to its usual handling. With Ctrl the event is used up even if the zoom
  // cannot change, so it goes no further.
  if (!(wheel.modifiers() & Qt::ControlModifier)) return false;
  // Qt reports 120 per notch. A delta of 240 means two items; from index 3 in a box of five items
  // the clamp stops at 4. The new index then runs PreviewZoom_ComboBoxChange.
  const int notches = wheel.angleDelta().y() / 120;
  QComboBox* zoom = ui_->PreviewZoom_ComboBox;
  if (notches != 0 && zoom->isEnabled())
    zoom->setCurrentIndex(std::clamp(zoom->currentIndex() + notches, 0, zoom->count() - 1));
  wheel.accept();
  return true;
}

void TPreviewWindow::keyPressEvent(QKeyEvent* event) {
  // Space arrives here when the focused control has not used it; on the image picture eventFilter
  // takes it first.
  if (event->key() != Qt::Key_Space) return QWidget::keyPressEvent(event);
  if (!event->isAutoRepeat()) ShowBefore(true);
}

void TPreviewWindow::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Space) return QWidget::keyReleaseEvent(event);
  if (!event->isAutoRepeat()) ShowBefore(false);
}

void TPreviewWindow::wheelEvent(QWheelEvent* event) {
  if (!CtrlWheel(*event)) QWidget::wheelEvent(event);
}

// ---- Painting ------------------------------------------------------------------------

void TPreviewWindow::PaintBox(CanvasBox& box, const Picture& picture, bool frame) {
  PaintBox(box, picture, frame, nullptr, 0);
}

void TPreviewWindow::PaintBox(CanvasBox& box, const Picture& picture, bool frame,
                              const Picture* left, int dividerX) {
  QImage& canvas = box.Canvas();
  // The canvas always has at least one pixel, since QPainter cannot paint on a null image.
  if (canvas.size() != box.size()) canvas = QImage(box.size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  {
    QPainter painter(&canvas);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(canvas.rect(), palette().color(QPalette::Window));
    // Drawn one to one, as the zoom is already in the bitmap.
    if (!picture.Empty()) painter.drawImage(0, 0, picture.View);
    if (left && !left->Empty()) {
      // The left part covers columns 0 to dividerX - 1 of the picture already drawn, and the
      // divider takes column dividerX: with 100, the before view fills 0 to 99 and the result
      // starts at 101.
      painter.drawImage(QPoint(0, 0), left->View, QRect(0, 0, dividerX, left->View.height()));
      painter.fillRect(dividerX, 0, 1, canvas.height(), DividerColour);
    }
    if (frame) {
      painter.setPen(FrameColour);
      // A one-pixel outline reaches one pixel past the given size, so without the - 1 its right
      // and bottom edges would fall outside the canvas.
      painter.drawRect(0, 0, canvas.width() - 1, canvas.height() - 1);
    }
  }
  box.update();
}

void TPreviewWindow::ImagePreview_PaintBoxPaint() {
  // Renders a missing picture on demand; the mask pictures are not touched.
  if (previewBitmap_.Empty() && CurrentImage()) RenderPreview(false);
  PaintImageBox(true);
}

void TPreviewWindow::PaintImageBox(bool frame) {
  CanvasBox& box = *ui_->ImagePreview_PaintBox;
  // The before picture is rendered when first needed, so a user who never looks at it does not pay
  // for it.
  if ((showBefore_ || split_) && beforeBitmap_.Empty() && CurrentImage() && data_.UnfilteredImage)
    RenderBeforePicture();
  // The before view wins over the split. Without a before picture both fall back to the plain
  // result.
  if (showBefore_ && !beforeBitmap_.Empty()) PaintBox(box, beforeBitmap_, frame);
  else if (split_ && !beforeBitmap_.Empty())
    PaintBox(box, previewBitmap_, frame, &beforeBitmap_, DividerX());
  else PaintBox(box, previewBitmap_, frame);
}

int TPreviewWindow::DividerX() const {
  const int width = ui_->ImagePreview_PaintBox->width();
  // divider_ is a fraction of the width, so the divider keeps its relative place when the box is
  // resized. In a box 400 wide, 0.5 gives 200, and 1.0 gives 400, clamped to 399 so that the line
  // stays visible.
  return std::clamp(static_cast<int>(std::lround(divider_ * width)), 0, std::max(0, width - 1));
}

bool TPreviewWindow::NearDivider(QPoint at) const {
  // With the divider at 200, a press from 196 to 204 takes it.
  return split_ && std::abs(at.x() - DividerX()) <= DividerReach;
}

void TPreviewWindow::SetSplitView(bool on) {
  split_ = on;
  {
    LockGuard lock(updateLock_);
    ui_->SplitView_CheckBox->setChecked(on);
  }
  PaintImageBox(true);
}

void TPreviewWindow::ShowBefore(bool on) {
  // Releases and focus changes also call this while the view is off; they then cost no repaint.
  if (on == showBefore_) return;
  showBefore_ = on;
  PaintImageBox(true);
}

// ---- Live preview and the noise readout ----------------------------------------------------

void TPreviewWindow::SetLivePreview(bool on) {
  {
    LockGuard lock(updateLock_);
    ui_->LivePreview_CheckBox->setChecked(on);
  }
  // The check box is set in any case, but the setting is written and the timing switched only on a
  // real change.
  if (on == live_.Enabled()) return;
  QSettings().setValue(LivePreviewKey, on);
  live_.SetEnabled(on);
  // Turning it on asks for a run at once, without waiting for the next change.
  if (on && CurrentImage()) live_.Changed();
}

// The region itself is unchanged, so its copies and pictures stay; Changed does nothing while the
// live preview is off.
void TPreviewWindow::ParametersChanged() {
  if (CurrentImage()) live_.Changed();
}

void TPreviewWindow::RunLivePreview() {
  // Busy (the main window runs a command), the window is disabled: that command shows its
  // own result, and a change made meanwhile starts the pause again.
  if (!CurrentImage() || !isVisible() || !isEnabled() || !data_.UnfilteredImage) return;
  live_.Cancel();  // before its job is freed
  try {
    // The copies carry margins sized for the kernel they were built for, so they are compared with
    // what the present kernel needs.
    if (data_.Allowance != PreviewMarginAllowance(host_.CurrentDocument().Kernel)) {
      // The kernel changed its size: the margins must give it real neighbours again.
      BuildPreviewData(true);
      RenderPreview(true);
      InvalidatePreviews();
    }
    liveJob_ = LivePreviewJob::From(host_.CurrentDocument(), data_);
  } catch (...) {
    // No memory for the copies: no run in the background, where nobody asked for one; the
    // Preview button still offers it, with its message.
    liveJob_.reset();
    // Called inside the handler, so that any other exception can be thrown on unchanged.
    if (!OutOfMemoryMessage()) throw;
    return;
  }
  if (!liveJob_) return;
  // The work must be copyable for std::function, which a captured unique_ptr would prevent.
  // liveJob_ keeps the ownership, so it may be freed or replaced only after Cancel or once the run
  // has ended.
  LivePreviewJob* job = liveJob_.get();
  live_.Start([job](const ProgressEvent& event) { job->Run(event); });
}

void TPreviewWindow::LiveFinished(LivePreview::Outcome outcome) {
  // Taken over first, so the job is freed on each way out. The worker has ended by now, and
  // nothing else uses it.
  std::unique_ptr<LivePreviewJob> job = std::move(liveJob_);
  // A result of an older copy of the region, or one arriving inside a command, is dropped.
  if (outcome != LivePreview::Outcome::Completed || !job || !CurrentImage() || !isEnabled() ||
      !data_.PreviewImage || job->Generation != data_.Generation)
    return;
  // Only the result is replaced. The unfiltered copy stays for the before view, the split and the
  // noise comparison.
  data_.PreviewImage = std::move(job->Region);
  if (job->RegionFloats) data_.PreviewFloats = std::move(job->RegionFloats);
  // Not RenderPreview, which would turn the Preview button on again.
  RenderImagePicture();
  PaintImageBox(true);
  // A change that came too late to abort the run has its own run coming.
  if (!live_.Waiting()) DisablePreviewButtons();
  ShowNoiseReadout();
}

std::string TPreviewWindow::NoiseReadoutText(const std::vector<double>& before,
                                             const std::vector<double>& after) {
  static const char* const names[] = {"R", "G", "B"};
  std::string text = "Noise";
  // Stops at the shorter list and after three channels. A single channel is labelled K, several
  // are R, G, B in order; empty lists leave the word Noise alone.
  for (size_t c = 0; c < before.size() && c < after.size() && c < 3; ++c) {
    text += c == 0 ? " " : "  ";
    // No-break spaces inside a channel's entry: a long readout wraps between channels only.
    text += before.size() == 1 ? "K" : names[c];
    text.append("\u00a0").append(FloatText(static_cast<float>(before[c]), 1));
    text.append("\u00a0\u2192\u00a0").append(FloatText(static_cast<float>(after[c]), 1));
  }
  return text;
}

void TPreviewWindow::ShowNoiseReadout() {
  // Cleared first, so each early return and a lack of memory leave an empty label instead of old
  // figures.
  ui_->NoiseReadout_Label->setText("");
  if (!CurrentImage() || !data_.PreviewImage || !data_.UnfilteredImage) return;
  const int w = VisibleWidth(), h = VisibleHeight();
  try {
    std::vector<double> beforeNoise, afterNoise;
    if (host_.CurrentDocument().IsFloat() && data_.PreviewFloats && data_.UnfilteredFloats) {
      // A float document's noise, from its planes: in 16-bit steps of its full scale.
      FloatImage before(*data_.UnfilteredFloats, data_.MarginLeft, data_.MarginTop, w, h);
      FloatImage after(*data_.PreviewFloats, data_.MarginLeft, data_.MarginTop, w, h);
      for (int c = 0; c < before.NumberOfChannels; ++c) {
        beforeNoise.push_back(EstimateBackgroundNoise(before, c, before.Scale).Samples);
        afterNoise.push_back(EstimateBackgroundNoise(after, c, after.Scale).Samples);
      }
    } else {
      // Both are cut to the same visible rectangle without the margins, so the two figures
      // describe the same pixels.
      Image before(*data_.UnfilteredImage, data_.MarginLeft, data_.MarginTop, w, h);
      Image after(*data_.PreviewImage, data_.MarginLeft, data_.MarginTop, w, h);
      for (int c = 0; c < before.NumberOfChannels; ++c) {
        beforeNoise.push_back(EstimateBackgroundNoise(before, c).Samples);
        afterNoise.push_back(EstimateBackgroundNoise(after, c).Samples);
      }
    }
    ui_->NoiseReadout_Label->setText(
        QString::fromStdString(NoiseReadoutText(beforeNoise, afterNoise)));
  } catch (const std::bad_alloc&) {
    // No readout rather than no preview.
  }
}

void TPreviewWindow::MaskPreview_PaintBoxPaint() {
  // A mask that exists but has no picture yet is rendered now, together with the other pictures.
  if (maskBitmaps_[maskChannel_].Empty() && CurrentImage() && data_.PreviewMasks[maskChannel_])
    RenderPreview(true);
  PaintBox(*ui_->MaskPreview_PaintBox, maskBitmaps_[maskChannel_], true);
}

// ---- Dragging and the readout --------------------------------------------------------------

void TPreviewWindow::DragDown(CanvasBox& box, bool masks, QPoint at) {
  if (!CurrentImage()) return;
  // The anchor stays where the button went down, and the last position follows the mouse; DragMove
  // draws its line between the two.
  anchorX_ = lastX_ = at.x();
  anchorY_ = lastY_ = at.y();
  // dragState_ is 0 without a drag, -1 after the press while no line is drawn, and 1 once a line
  // is on the canvas.
  dragState_ = -1;
  // A filtered result holds for the old place alone, so the drag starts from an unfiltered copy.
  BuildPreviewData(masks);
  RenderPreview(masks);
  PaintBox(box, masks ? maskBitmaps_[maskChannel_] : previewBitmap_, false);
}

void TPreviewWindow::DragMove(CanvasBox& box, bool masks, Qt::MouseButtons buttons, QPoint at) {
  if (dragState_ == 0 || updateLock_ != 0) return;
  // The button was released where the box did not notice it, so the drag is ended as by a normal
  // release.
  if (!(buttons & Qt::LeftButton)) {
    Preview_PaintBoxMouseUp(Qt::LeftButton);
    return;
  }
  if (at.x() == lastX_ && at.y() == lastY_) return;
  const Image* image = CurrentImage();
  if (!image) return;
  LockGuard lock(updateLock_);
  // When the region moved, the canvas is painted anew and the old line goes with it. Otherwise the
  // line is still there and must be erased on its own, except on the first move, when none has
  // been drawn.
  if (data_.DragBy(lastX_, lastY_, at.x(), at.y(), image->Width, image->Height, VisibleWidth(),
                   VisibleHeight())) {
    BuildPreviewData(masks);
    RenderPreview(masks);
    PaintBox(box, masks ? maskBitmaps_[maskChannel_] : previewBitmap_, false);
  } else if (dragState_ > 0) {
    box.DrawLine(anchorX_, anchorY_, lastX_, lastY_, Qt::white, PenMode::Xor);  // erase
  }
  // Drawing with Xor twice restores the canvas: a value of 0x20 becomes 0xDF under white and 0x20
  // again. The erasing line must therefore have exactly the same end points.
  box.DrawLine(anchorX_, anchorY_, at.x(), at.y(), Qt::white, PenMode::Xor);
  lastX_ = at.x();
  lastY_ = at.y();
  dragState_ = 1;
}

void TPreviewWindow::ImagePreview_PaintBoxMouseDown(Qt::MouseButton button, QPoint at) {
  if (button == Qt::RightButton) {
    ShowBefore(true);
  } else if (button == Qt::LeftButton) {
    // The divider goes first, and dragState_ then stays 0, so the region does not move with it.
    if (NearDivider(at)) dividerDrag_ = true;
    else DragDown(*ui_->ImagePreview_PaintBox, false, at);
  }
}

void TPreviewWindow::ImagePreview_PaintBoxMouseMove(Qt::MouseButtons buttons, QPoint at) {
  CanvasBox& box = *ui_->ImagePreview_PaintBox;
  if (dividerDrag_) {
    if (!(buttons & Qt::LeftButton)) {
      dividerDrag_ = false;
      return;
    }
    // A mouse outside the box is clamped to its edge; x = 100 in a box 400 wide gives 0.25.
    divider_ = std::clamp(static_cast<double>(at.x()) / std::max(1, box.width()), 0.0, 1.0);
    PaintImageBox(true);
    return;
  }
  const Qt::CursorShape shape = NearDivider(at) ? Qt::SplitHCursor : Qt::CrossCursor;
  // The cursor stays as it is during a drag of the region, and is set only when its shape differs.
  if (dragState_ == 0 && box.cursor().shape() != shape) box.setCursor(shape);
  DragMove(box, false, buttons, at);
  ShowPixelReadout(at);
}

// The pixel of the picture under `at`: of the result, or of the region before filtering
// where the before view or the split's left part shows it.
void TPreviewWindow::ShowPixelReadout(QPoint at) {
  const CanvasBox& box = *ui_->ImagePreview_PaintBox;
  const bool before = showBefore_ || (split_ && at.x() < DividerX());
  const Image* shown = before ? data_.UnfilteredImage.get() : data_.PreviewImage.get();
  // A float document's values come from its planes, not from their rendition.
  const FloatImage* shownFloats = before ? data_.UnfilteredFloats.get() : data_.PreviewFloats.get();
  const Image* image = CurrentImage();
  // Negative positions are refused before the division, which would round -3 / 4 to 0 and read the
  // first pixel.
  if (dragState_ != 0 || updateLock_ != 0 || !image || !shown || at.x() < 0 || at.y() < 0 ||
      at.x() >= box.width() || at.y() >= box.height()) {
    pixelReadout_->Clear();
    return;
  }
  // Box pixels become region pixels: at zoom 4, (41, 10) gives (10, 2). With the region at (200,
  // 100) that is image pixel (210, 102).
  const int rx = at.x() / zoom_, ry = at.y() / zoom_;
  const int sx = data_.RegionX + rx, sy = data_.RegionY + ry;
  if (sx >= image->Width || sy >= image->Height) {
    pixelReadout_->Clear();
    return;
  }
  // The copy starts before the region by its margins: with margins of 8, region pixel (10, 2) lies
  // at (18, 10) in the copy.
  const int x = rx + data_.MarginLeft, y = ry + data_.MarginTop;
  const std::string text = host_.CurrentDocument().IsFloat() && shownFloats
                               ? readoutSource_.Text(*shownFloats, x, y, sx, sy)
                               : readoutSource_.Text(*shown, x, y, sx, sy);
  pixelReadout_->ShowText(QString::fromStdString(text), at.y());
}

void TPreviewWindow::MaskPreview_PaintBoxMouseDown(Qt::MouseButton button, QPoint at) {
  if (button == Qt::LeftButton) DragDown(*ui_->MaskPreview_PaintBox, true, at);
}

void TPreviewWindow::MaskPreview_PaintBoxMouseMove(Qt::MouseButtons buttons, QPoint at) {
  // While the region is dragged no mask value is shown.
  if (dragState_ != 0) {
    DragMove(*ui_->MaskPreview_PaintBox, true, buttons, at);
    return;
  }
  if (updateLock_ == 0) ShowMaskValue(at);
}

void TPreviewWindow::ShowMaskValue(QPoint at) {
  const CanvasBox& box = *ui_->MaskPreview_PaintBox;
  const auto& mask = data_.PreviewMasks[maskChannel_];
  if (at.x() < 0 || at.x() >= box.width() || at.y() < 0 || at.y() >= box.height() || !mask ||
      mask->Empty()) {
    ui_->MaskReadout_Label->setText("");
    return;
  }
  // Limited to the last column and row, so a position past the mask's edge reads its border pixel.
  const int mx = std::min(at.x() / zoom_ + data_.MarginLeft, mask->Width - 1);
  const int my = std::min(at.y() / zoom_ + data_.MarginTop, mask->Height - 1);
  // Row by row in the first channel, with the index widened before the multiplication. The
  // division maps 65535 to 1 and, for example, 13107 to 0.2.
  const float value = mask->Data[0][static_cast<size_t>(my) * mask->Width + mx] / 65535.0f;
  ui_->MaskReadout_Label->setText(QString::fromStdString(FloatText(value, 3)));
}

void TPreviewWindow::Preview_PaintBoxMouseUp(Qt::MouseButton button) {
  if (button != Qt::LeftButton || dragState_ == 0) return;
  // Cleared before the refresh. The moves asked for no live run, and a drag on the image left the
  // masks behind; the refresh makes up for both and paints over the line.
  dragState_ = 0;
  RefreshPreview(true);
}

// ---- Control handlers ------------------------------------------------------------------

void TPreviewWindow::PreviewZoom_ComboBoxChange(int index) {
  if (updateLock_ != 0 || index < 0) return;
  // Items 0, 1, 2, 3 mean zoom 1, 2, 4, 8. The boxes are laid out for the new zoom before the
  // refresh reads their size.
  zoom_ = 1 << index;
  LayoutPaintBoxes();
  RefreshPreview(true);
}

void TPreviewWindow::DisplayStretch_ComboBoxChange(int index) {
  if (updateLock_ != 0 || index < 0) return;
  SetDisplayStretch(index == 1 ? DisplayStretchMode::AutoStretch : DisplayStretchMode::Linear);
}

void TPreviewWindow::ImagePreviewChannel_ComboBoxChange(int index) {
  if (updateLock_ != 0 || index < 0) return;
  imageChannel_ = index;
  // Builds a fresh unfiltered copy, so a result on show is dropped and a live run is asked for
  // again.
  RefreshPreview(false);
}

void TPreviewWindow::MaskPreviewChannel_ComboBoxChange(int index) {
  if (updateLock_ != 0 || index < 0) return;
  maskChannel_ = index;
  // Another mask of the same region needs no new copy: its picture is normally there already and
  // is just painted.
  MaskPreview_PaintBoxPaint();
}

void TPreviewWindow::StayOnTop_CheckBoxClick(bool checked) {
  if (updateLock_ != 0) return;
  SetStayOnTop(checked);
}

// Both buttons pass the request to the host; no job is made and live_ is not started here.
void TPreviewWindow::ImagePreview_ButtonClick() { host_.RunImagePreview(); }

void TPreviewWindow::MaskPreview_ButtonClick() { host_.RunMaskPreview(); }
