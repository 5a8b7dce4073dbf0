#pragma once
// The preview window: a small region of the image at 1:1 to 8:1, as the image (before or
// after a trial run of the noise reduction) or as its protection masks. The region's data
// lives in a PreviewData that the Preview and Preview Mask commands filter in place.

#include <QImage>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QWidget>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "document/LivePreviewJob.h"
#include "document/PreviewData.h"
#include "views/LivePreview.h"
#include "views/core/DisplayBitmap.h"
#include "views/core/DisplayStretch.h"
#include "views/core/DisplayStretchCache.h"
#include "views/core/PixelReadout.h"

class ViewHost;
class CanvasBox;
namespace Ui {
class PreviewWindowForm;
}

class TPreviewWindow : public QWidget {
  Q_OBJECT
 public:
  explicit TPreviewWindow(ViewHost& host, QWidget* parent = nullptr);
  ~TPreviewWindow() override;

  /// Frees the preview data, resets channels, zoom, region and margins, disables both
  /// Preview buttons; with an image, lays out, builds and renders afresh.
  void ResetPreview();
  void EnableImagePreviewButton();
  void EnablePreviewButtons();
  void DisablePreviewButtons();
  void DisableMaskPreviewButton();
  /// Both channel boxes are enabled only for a three-channel image.
  void UpdateChannelControls();
  /// Repaints both paint boxes from the current bitmaps.
  void InvalidatePreviews();
  /// Shared with the main window: sets both windows' stay-on-top style and check boxes.
  void SetStayOnTop(bool on);
  /// Moves the region so that it is centred on source pixel (sx, sy), then rebuilds,
  /// renders and repaints (the image view's click).
  void CentrePreviewOn(int sx, int sy);

  /// A fresh copy of the region (and, `withMasks`, fresh masks) from the open image.
  void BuildPreviewData(bool withMasks);
  /// Renders the copy (and, `withMasks`, the masks) for the paint boxes; builds the copy
  /// first when there is none. Enables the Preview buttons it renders for.
  void RenderPreview(bool withMasks);
  /// BuildPreviewData, RenderPreview, repaint.
  void RefreshPreview(bool withMasks);
  /// Sizes and centres both paint boxes in their pages: at most the image size x Zoom.
  void LayoutPaintBoxes();
  /// Brings the image or the mask page to the front (the previews show their result there).
  void ShowImagePreviewPage();
  void ShowMaskPreviewPage();

  /// The region data; the Preview and Preview Mask commands filter and transform it.
  PreviewData& Preview() { return data_; }
  int Zoom() const { return zoom_; }
  /// The visible region in source pixels: paint box size div Zoom, limited to the image.
  int VisibleWidth() const;
  int VisibleHeight() const;

  /// Shows the image preview with `mode` ("Linear" or "Auto stretch", the combo box follows)
  /// and emits DisplayStretchChanged when the mode changed. The region, its data (a previewed
  /// result too) and the Preview buttons stay as they are; only the picture is drawn again.
  /// The masks are always drawn linear: they are weights, not image data.
  void SetDisplayStretch(DisplayStretchMode mode);
  DisplayStretchMode StretchMode() const { return stretchMode_; }
  /// The display tables of the open image, shared with the image view so that both show the
  /// same stretch: measured on the whole image, forgotten by ResetPreview (every change of
  /// the image passes there).
  DisplayStretchCache& StretchTables() { return stretchTables_; }

  /// A parameter changed: with "Live preview" on, the image preview runs again after a short
  /// pause (a run under way is aborted). The main window calls it with every parameter change.
  void ParametersChanged();
  /// "Live preview" on or off (the check box follows; kept in the settings).
  void SetLivePreview(bool on);
  bool LivePreviewOn() const { return live_.Enabled(); }
  /// The live preview's timing, to be waited on (or its pause shortened) by tests and benchmarks.
  LivePreview& LivePreviewTiming() { return live_; }
  /// Starts a live run on the region now (what the pause ends in); nothing without a region,
  /// while the window is hidden or while the main window is busy.
  void RunLivePreview();

  /// The preview region was filtered: the noise readout shows the noise of the visible region
  /// before and after, per channel.
  void ShowNoiseReadout();
  /// "Noise R 12.3 → 4.5  G ...  B ..." (or "Noise K ..." for gray) from the noise of
  /// each channel before and after filtering, in 16-bit units; no-break spaces within the
  /// entry of a channel.
  static std::string NoiseReadoutText(const std::vector<double>& before,
                                      const std::vector<double>& after);

  /// Split view: the picture left of the divider before filtering, right of it after.
  void SetSplitView(bool on);
  bool SplitView() const { return split_; }
  /// The divider's column in the image paint box.
  int DividerX() const;
  /// The whole picture before filtering while on (the right mouse button or Space held).
  void ShowBefore(bool on);
  bool ShowingBefore() const { return showBefore_; }

 signals:
  /// The display stretch was set, from the combo box or by SetDisplayStretch.
  void DisplayStretchChanged(DisplayStretchMode mode);
  /// ResetPreview forgot the measured stretch: pictures drawn with it are out of date.
  void StretchTablesInvalidated();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  // A rendering and the QImage that shows it without a copy.
  struct Picture {
    std::unique_ptr<DisplayBitmap> Bitmap;
    QImage View;
    void Reset() {
      View = QImage();
      Bitmap.reset();
    }
    void Set(std::unique_ptr<DisplayBitmap> bitmap);
    bool Empty() const { return !Bitmap; }
  };

  void FormCreate();
  void ImagePreview_PaintBoxMouseDown(Qt::MouseButton button, QPoint at);
  void ImagePreview_PaintBoxMouseMove(Qt::MouseButtons buttons, QPoint at);
  void MaskPreview_PaintBoxMouseDown(Qt::MouseButton button, QPoint at);
  void MaskPreview_PaintBoxMouseMove(Qt::MouseButtons buttons, QPoint at);
  void Preview_PaintBoxMouseUp(Qt::MouseButton button);
  void ImagePreview_PaintBoxPaint();
  void MaskPreview_PaintBoxPaint();
  void PreviewZoom_ComboBoxChange(int index);
  void DisplayStretch_ComboBoxChange(int index);
  void ImagePreviewChannel_ComboBoxChange(int index);
  void MaskPreviewChannel_ComboBoxChange(int index);
  void StayOnTop_CheckBoxClick(bool checked);
  void ImagePreview_ButtonClick();
  void MaskPreview_ButtonClick();

  // The drag shared by both paint boxes: the mask box rebuilds the masks too.
  void DragDown(CanvasBox& box, bool masks, QPoint at);
  void DragMove(CanvasBox& box, bool masks, Qt::MouseButtons buttons, QPoint at);
  void ShowMaskValue(QPoint at);
  // The pixel readout over the image picture for box point `at`; hidden off the picture.
  void ShowPixelReadout(QPoint at);
  bool CtrlWheel(QWheelEvent& wheel);
  // Renders the image picture from the region copy, through the display stretch.
  void RenderImagePicture();
  // Renders the region before filtering, as RenderImagePicture renders the result.
  void RenderBeforePicture();
  std::unique_ptr<DisplayBitmap> RenderRegion(Image& region);
  // Draws a picture at the top left of a box, background beside it, and a black frame.
  void PaintBox(CanvasBox& box, const Picture& picture, bool frame);
  // The same with `left` over the columns left of dividerX and a divider line there.
  void PaintBox(CanvasBox& box, const Picture& picture, bool frame, const Picture* left,
                int dividerX);
  // The image paint box as the before/after modes show it: the result, the region before
  // filtering, or both beside the divider.
  void PaintImageBox(bool frame);
  void LiveFinished(LivePreview::Outcome outcome);
  bool NearDivider(QPoint at) const;
  const Image* CurrentImage() const;
  QSize SheetSize() const;
  void AnchorControls();

  ViewHost& host_;
  std::unique_ptr<Ui::PreviewWindowForm> ui_;
  PreviewData data_;
  Picture previewBitmap_;
  Picture beforeBitmap_;  // the unfiltered region, rendered when a before view needs it
  LivePreview live_;
  std::unique_ptr<LivePreviewJob> liveJob_;  // of the run under way
  bool split_ = false;
  bool showBefore_ = false;
  bool dividerDrag_ = false;
  double divider_ = 0.5;  // the divider's place as a fraction of the box width
  std::array<Picture, 3> maskBitmaps_;
  int imageChannel_ = 0;
  int maskChannel_ = 0;
  int zoom_ = 1;
  DisplayStretchMode stretchMode_ = DisplayStretchMode::Linear;
  DisplayStretchCache stretchTables_;
  int sideMargin_ = -1, topMargin_ = 0, bottomMargin_ = 0;  // -1: not measured yet
  int dragState_ = 0;
  int lastX_ = 0, lastY_ = 0, anchorX_ = 0, anchorY_ = 0;
  int updateLock_ = 0;
  // Design geometry of the anchored controls, to move them with the window.
  QSize designClient_;
  struct Anchored {
    QWidget* Control;
    QRect Design;
    bool Right, Bottom, Grow;
  };
  std::vector<Anchored> anchored_;
  class TReadoutLabel* pixelReadout_ = nullptr;  // floats over the image picture
  PixelReadout readoutSource_;
};
