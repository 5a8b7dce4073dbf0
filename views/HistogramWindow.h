#pragma once
// The histogram window: 256-level histograms of the image, per channel or overlaid, drawn as
// lines, dots or bars, with a cross-hair readout of the level and the relative counts under
// the mouse.

#include <QSize>
#include <QWidget>

#include <memory>

#include "views/core/HistogramCurves.h"

class ViewHost;
namespace Ui {
class HistogramWindow;
}

class THistogramWindow : public QWidget {
  Q_OBJECT
 public:
  explicit THistogramWindow(ViewHost& host, QWidget* parent = nullptr);
  ~THistogramWindow() override;

  /// Recomputes the histograms of the current image (after open, close, undo, redo, apply)
  /// with the main window's progress receiver, and redraws. Throws AbortProcessEvent when the
  /// user aborts; the window then shows no histogram.
  void ResetHistogram();
  /// The style box to the kept style, the channel box to "RGB", only red drawn.
  void ResetHistogramControls();
  /// Enables the boxes and shows the readout rows the current image has channels for.
  void UpdateHistogramControls();

  /// Channels drawn: bit 0 red (or gray), 1 green, 2 blue.
  int ChannelMask() const { return ChannelMask_; }
  int GraphicStyle() const { return GraphicStyle_; }
  const HistogramSet& Histograms() const { return Histograms_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  /// Keeps the window's position and size for the next run.
  void hideEvent(QHideEvent* event) override;

 private:
  void Histogram_PaintBoxPaint();
  void Histogram_PaintBoxMouseMove(QPoint position);
  void Channel_ComboBoxChange(int index);
  void GraphicStyle_ComboBoxChange(int index);
  void DrawCrossHair();
  void ClearReadout();
  void SetSampleColour(QWidget& panel, const QColor& colour);
  int ImageChannels() const;

  ViewHost& host_;
  std::unique_ptr<Ui::HistogramWindow> ui_;
  HistogramSet Histograms_;
  int ChannelMask_ = 1;
  int GraphicStyle_ = 0;
  int CrossX_ = -1;
  int CrossY_ = -1;
  QSize drawnSize_;  // canvas size the curves were last drawn for
};
