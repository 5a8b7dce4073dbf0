#include "views/HistogramWindow.h"

#include <QEvent>
#include <QFontMetrics>

#include "engine/AssignedEvent.h"
#include "platform/Application.h"
#include "ui_HistogramWindow.h"
#include "platform/NumericEdit.h"
#include "views/ViewHost.h"
#include "views/WindowPlacement.h"

namespace {

const QColor kGray(176, 176, 176);  // gray image curve and cross-hair
const QColor kChannelColours[3] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 160, 255)};
const int kChannelBits[4] = {1, 2, 4, 7};

}  // namespace

THistogramWindow::THistogramWindow(ViewHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window), host_(host), ui_(std::make_unique<Ui::HistogramWindow>()) {
  ui_->setupUi(this);
  CanvasBox& box = *ui_->Histogram_PaintBox;
  box.SetBackground(Qt::black);
  box.Clear(Qt::black);
  // The cross-hair replaces the mouse pointer over the histogram.
  box.setCursor(Qt::BlankCursor);
  box.setMouseTracking(true);
  box.installEventFilter(this);
  // A resize changes both scales: draw again for the new size before it is shown.
  box.OnPaint = [this](const QRect&) {
    if (ui_->Histogram_PaintBox->Canvas().size() != drawnSize_) Histogram_PaintBoxPaint();
  };
  ui_->Controls_Layout->setAlignment(ui_->StatusBar, Qt::AlignBottom);

  // Room for the widest readouts, so the panel does not jump when they are filled in.
  const QFontMetrics metrics(font());
  for (QLabel* label : {ui_->XNormalized_Label, ui_->X256_Label, ui_->RValue_Label,
                        ui_->GValue_Label, ui_->BValue_Label})
    label->setMinimumWidth(metrics.horizontalAdvance("0.000") + 2);

  connect(ui_->Channel_ComboBox, &QComboBox::activated, this,
          &THistogramWindow::Channel_ComboBoxChange);
  connect(ui_->GraphicStyle_ComboBox, &QComboBox::activated, this,
          &THistogramWindow::GraphicStyle_ComboBoxChange);
  connect(&box, &CanvasBox::MouseMoved, this,
          [this](Qt::MouseButtons, Qt::KeyboardModifiers, QPoint position) {
            Histogram_PaintBoxMouseMove(position);
          });

  // The smallest window holds the 255 × 200 graph and the controls below it; growing the
  // window grows the graph.
  ResetHistogramControls();
  ClearReadout();
  adjustSize();
  setMinimumSize(size());
  RestoreWindowPlacement(*this, "HistogramWindow", true);
}

THistogramWindow::~THistogramWindow() {
  // At shutdown the window is destroyed without being hidden first.
  if (isVisible()) SaveWindowPlacement(*this, "HistogramWindow");
}

void THistogramWindow::hideEvent(QHideEvent* event) {
  SaveWindowPlacement(*this, "HistogramWindow");
  QWidget::hideEvent(event);
}

int THistogramWindow::ImageChannels() const {
  const Document& document = host_.CurrentDocument();
  return document.HasImage() ? document.OpenImage->NumberOfChannels : 0;
}

void THistogramWindow::ResetHistogram() {
  ResetHistogramControls();
  Document& document = host_.CurrentDocument();
  if (!document.HasImage()) {
    Histograms_.Channels = 0;
    Histogram_PaintBoxPaint();
    return;
  }
  Image& image = *document.OpenImage;
  try {
    const AssignedEvent assigned(image, [this](ProgressMonitor& monitor) {
      return host_.ReportProgress(monitor);
    });
    SampleValueCounts own;
    // A float document's histograms leave its missing samples out.
    if (document.IsFloat()) {
      FloatImage& floats = *document.OpenFloats;
      const AssignedEvent assignedFloats(floats, [this](ProgressMonitor& monitor) {
        return host_.ReportProgress(monitor);
      });
      ComputeHistograms(image, floats, floats.Scale, Histograms_);
    } else {
      ComputeHistograms(image, Histograms_, ValueCountsOf(document, own));
    }
  } catch (...) {
    // The set is empty now: show the black box rather than the previous image's curves.
    Histogram_PaintBoxPaint();
    throw;
  }
  if (Histograms_.Channels == 3) ChannelMask_ = 7;
  UpdateHistogramControls();
  Histogram_PaintBoxPaint();
}

void THistogramWindow::ResetHistogramControls() {
  ui_->GraphicStyle_ComboBox->setCurrentIndex(GraphicStyle_);
  ui_->Channel_ComboBox->setCurrentIndex(3);
  ChannelMask_ = 1;
}

void THistogramWindow::UpdateHistogramControls() {
  const int channels = ImageChannels();
  if (channels == 0) return;
  const bool rgb = channels == 3;
  ui_->Channel_ComboBox->setEnabled(rgb);
  ui_->GraphicStyle_ComboBox->setEnabled(true);
  for (QWidget* widget : std::initializer_list<QWidget*>{ui_->R_Label, ui_->B_Label, ui_->RValue_Label,
                                                         ui_->BValue_Label, ui_->RSample_Panel,
                                                         ui_->BSample_Panel})
    widget->setVisible(rgb);
  ui_->G_Label->setText(rgb ? "G :" : "K :");
}

void THistogramWindow::Histogram_PaintBoxPaint() {
  CanvasBox& box = *ui_->Histogram_PaintBox;
  // Draw on a canvas of the box's own size, also before the box has been shown once.
  if (box.Canvas().size() != box.size()) {
    box.Canvas() = QImage(box.size(), QImage::Format_RGB32);
  }
  drawnSize_ = box.Canvas().size();
  box.Clear(Qt::black);
  CrossX_ = -1;
  CrossY_ = -1;
  const int channels = Histograms_.Channels;
  if (channels == 0 || channels != ImageChannels()) return;

  const int width = box.width();
  const int height = box.height();
  // The merge pen ORs each curve into the screen, so overlapping red, green and blue mix.
  for (int c = 0; c < channels; ++c) {
    if ((ChannelMask_ & (1 << c)) == 0) continue;
    const QColor colour = channels == 3 ? kChannelColours[c] : kGray;
    const float peak = ChannelMask_ == 7 ? Histograms_.RelativePeaks[c] : 1.0f;
    const std::vector<CurvePoint> curve = HistogramCurve(Histograms_.Histograms[c], peak, width, height);
    CurvePoint previous = curve.front();
    for (const CurvePoint& point : curve) {
      switch (GraphicStyle_) {
        case 0:
          box.DrawLine(previous.X, previous.Y, point.X, point.Y, colour, PenMode::Merge);
          break;
        case 1:
          box.FillRect(point.X, point.Y, 1, 1, colour, PenMode::Merge);
          break;
        default:
          box.DrawLine(point.X, height, point.X, point.Y, colour, PenMode::Merge);
          break;
      }
      previous = point;
    }
  }
}

void THistogramWindow::DrawCrossHair() {
  CanvasBox& box = *ui_->Histogram_PaintBox;
  box.DrawLine(0, CrossY_, box.width() - 1, CrossY_, kGray, PenMode::Xor);
  box.DrawLine(CrossX_, 0, CrossX_, box.height() - 1, kGray, PenMode::Xor);
}

void THistogramWindow::ClearReadout() {
  for (QLabel* label : {ui_->XNormalized_Label, ui_->X256_Label, ui_->RValue_Label,
                        ui_->GValue_Label, ui_->BValue_Label})
    label->clear();
  const QColor own = palette().color(QPalette::Window);
  for (QWidget* panel : {ui_->RSample_Panel, ui_->GSample_Panel, ui_->BSample_Panel})
    SetSampleColour(*panel, own);
}

void THistogramWindow::SetSampleColour(QWidget& panel, const QColor& colour) {
  QPalette colours = panel.palette();
  colours.setColor(QPalette::Window, colour);
  panel.setPalette(colours);
}

void THistogramWindow::Histogram_PaintBoxMouseMove(QPoint position) {
  // Erase the cross-hair on screen by drawing it again with the exclusive-or pen.
  if (CrossX_ >= 0) DrawCrossHair();
  CanvasBox& box = *ui_->Histogram_PaintBox;
  if (!box.rect().contains(position)) {
    ClearReadout();
    CrossX_ = -1;
    CrossY_ = -1;
    return;
  }
  CrossX_ = position.x();
  CrossY_ = position.y();
  DrawCrossHair();

  const int level = HistogramLevel(position.x(), box.width());
  SetFloatText(*ui_->XNormalized_Label, static_cast<float>(level) / 255.0f, 3);
  SetIntegerText(*ui_->X256_Label, level);
  // The readout gives each channel's count relative to its own peak, also in the RGB view.
  const int channels = Histograms_.Channels == ImageChannels() ? Histograms_.Channels : 0;
  if (channels == 3) {
    SetFloatText(*ui_->RValue_Label, Histograms_.Histograms[0][level], 3);
    SetFloatText(*ui_->GValue_Label, Histograms_.Histograms[1][level], 3);
    SetFloatText(*ui_->BValue_Label, Histograms_.Histograms[2][level], 3);
    SetSampleColour(*ui_->RSample_Panel, QColor(level, 0, 0));
    SetSampleColour(*ui_->GSample_Panel, QColor(0, level, 0));
    SetSampleColour(*ui_->BSample_Panel, QColor(0, 0, level));
  } else if (channels == 1) {
    SetFloatText(*ui_->GValue_Label, Histograms_.Histograms[0][level], 3);
    SetSampleColour(*ui_->GSample_Panel, QColor(level, level, level));
  }
}

bool THistogramWindow::eventFilter(QObject* watched, QEvent* event) {
  // Leaving the box clears the readout, as a move outside it would.
  if (watched == ui_->Histogram_PaintBox && event->type() == QEvent::Leave)
    Histogram_PaintBoxMouseMove(QPoint(-1, -1));
  return QWidget::eventFilter(watched, event);
}

void THistogramWindow::Channel_ComboBoxChange(int index) {
  if (index < 0 || index > 3) return;
  ChannelMask_ = kChannelBits[index];
  Histogram_PaintBoxPaint();
}

void THistogramWindow::GraphicStyle_ComboBoxChange(int index) {
  GraphicStyle_ = index;
  Histogram_PaintBoxPaint();
}
