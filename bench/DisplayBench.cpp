// Screen rendering speed on a 4000 x 3000 RGB 16-bit star field: CreateDisplayBitmap at the
// image view's and preview's zooms on one thread and on all cores, next to a plain copy of
// the same source bytes; a full repaint of the image view at 1:4; and the time from a click
// in the image view to the finished preview repaint at 4:1 on two threads (building the
// region copy and masks, rendering them, repainting); the auto display stretch against the
// linear view at 1:1 and 1:4, and the time to measure its tables (median and MAD of every
// channel); a live-preview re-run at 4:1 on two threads. Offscreen; best of a few runs.
//   zelor-display-bench [--runs N]

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "document/LivePreviewJob.h"
#include "engine/EngineThreads.h"
#include "platform/Application.h"
#include "platform/CanvasBox.h"
#include "tests/support/StarField.h"
#include "views/ImageView.h"
#include "views/LivePreview.h"
#include "views/PreviewWindow.h"
#include "views/ViewHost.h"
#include "views/core/ChannelLevels.h"
#include "views/core/DisplayBitmap.h"
#include "views/core/DisplayStretch.h"

namespace {

double BestMilliseconds(int runs, const std::function<void()>& work) {
  double best = 1e300;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

class BenchHost final : public ViewHost {
 public:
  Document& CurrentDocument() override { return document; }
  int ReportProgress(ProgressMonitor&) override { return 0; }
  void BeginBusy() override {}
  void EndBusy() override {}
  void SetMainStayOnTop(bool) override {}
  void RunImagePreview() override {}
  void RunMaskPreview() override {}
  Document document;
};

// The view on a screen the size of the 1:4 image, so zoom to screen picks 1:4.
class BenchView : public TImageView {
 public:
  using TImageView::TImageView;
  QSize AvailableScreenSize() const override { return QSize(1000, 750) + (frameGeometry().size() - geometry().size()); }
  QWidget* Viewport() { return viewport(); }
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // Window placements go to a scratch folder, not into the user's settings.
  QTemporaryDir settings;
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  InitialiseApplication(application);

  BenchHost host;
  host.document.OpenImage = std::make_unique<Image>();
  Image& image = *host.document.OpenImage;
  MakeNoisyStarField(image, 4000, 3000, 3);
  host.document.ImagePath = "star-field.tif";
  host.document.Kernel.Build(host.document.Parameters.FilterRadius, host.document.Parameters.FilterOrder,
                             host.document.Parameters.KernelCutoff);
  const size_t bytes = image.PlaneSize() * 3 * sizeof(unsigned short);
  std::printf("CreateDisplayBitmap, 4000 x 3000 RGB 16-bit (%.0f MB of samples), best of %d runs\n",
              bytes / 1e6, runs);

  // The copy reads the same source bytes and writes as many.
  std::vector<unsigned short> copy(image.PlaneSize() * 3);
  const double copyMs = BestMilliseconds(runs, [&] {
    for (int c = 0; c < 3; ++c)
      std::memcpy(copy.data() + c * image.PlaneSize(), image.Data[c], image.PlaneSize() * sizeof(unsigned short));
  });
  std::printf("  memcpy of the source samples: %8.2f ms\n", copyMs);
  std::printf("  %6s %12s %12s %10s %10s\n", "zoom", "1 thread", "all cores", "1 thr/copy", "speed-up");
  const int cores = EngineThreads();
  for (int zoom : {1, 2, -2, -4, -16}) {
    double ms[2];
    for (int t = 0; t < 2; ++t) {
      SetEngineThreads(t == 0 ? 1 : 0);
      ms[t] = BestMilliseconds(runs, [&] { CreateDisplayBitmap(image, 0, 0, image.Width, image.Height, zoom); });
    }
    std::printf("  %6s %9.2f ms %9.2f ms %9.2fx %9.2fx\n",
                (zoom >= 1 ? std::to_string(zoom) + ":1" : "1:" + std::to_string(-zoom)).c_str(), ms[0], ms[1],
                ms[0] / copyMs, ms[0] / ms[1]);
  }
  std::printf("  (all cores: %d threads)\n", cores);
  SetEngineThreads(0);

  // The auto stretch reads one table per channel where the linear view reads one for all.
  const DisplayStretch stretch = DisplayStretch::Auto(image);
  std::printf("Auto stretch against linear (same image):\n");
  std::printf("  %6s %10s %12s %12s %10s\n", "zoom", "threads", "linear", "auto", "auto/lin");
  for (int t = 0; t < 4; ++t) {
    const int zoom = t % 2 == 0 ? 1 : -4;
    SetEngineThreads(t < 2 ? 1 : 0);
    auto render = [&](const DisplayTables& tables) {
      return BestMilliseconds(1, [&] {
        CreateDisplayBitmap(image, 0, 0, image.Width, image.Height, zoom, tables);
      });
    };
    // Interleaved runs, so that both see the same machine load.
    double linear = 1e300, stretched = 1e300;
    for (int run = 0; run < runs; ++run) {
      linear = std::min(linear, render(LinearDisplayTables()));
      stretched = std::min(stretched, render(stretch.Tables()));
    }
    std::printf("  %6s %10s %9.2f ms %9.2f ms %9.3fx\n", zoom >= 1 ? "1:1" : "1:4",
                t < 2 ? "1" : "all cores", linear, stretched, stretched / linear);
  }
  // Measuring the stretch: the three histograms, then median, MAD and the tables.
  for (int t = 0; t < 2; ++t) {
    SetEngineThreads(t == 0 ? 0 : 1);
    const double levelsMs = BestMilliseconds(runs, [&] { MeasureChannelLevels(image); });
    const double tablesMs = BestMilliseconds(runs, [&] { DisplayStretch::Auto(image); });
    std::printf("Auto stretch of the 12 MP RGB image, %s: median and MAD %8.2f ms, "
                "with the tables %8.2f ms\n",
                t == 0 ? "all cores" : "1 thread", levelsMs, tablesMs);
  }
  SetEngineThreads(0);

  // The image view at 1:4: the whole client area repainted.
  TPreviewWindow preview(host);
  BenchView view(host, preview);
  view.show();
  preview.show();
  view.SetImage(&image);
  ProcessPendingEvents();
  const double repaintMs = BestMilliseconds(runs, [&] { view.Viewport()->repaint(); });
  std::printf("Image view, full repaint at 1:%d, client %d x %d, all cores: %8.2f ms\n", -view.Zoom(),
              view.ClientSize().width(), view.ClientSize().height(), repaintMs);

  // A click in the image view to the finished preview repaint, at 4:1 on two threads.
  SetEngineThreads(2);
  preview.ResetPreview();
  preview.findChild<QComboBox*>("PreviewZoom_ComboBox")->setCurrentIndex(2);
  auto* imageBox = preview.findChild<CanvasBox*>("ImagePreview_PaintBox");
  int click = 0;
  const double clickMs = BestMilliseconds(runs, [&] {
    const QPointF at(200 + 40 * (click % 5), 150 + 30 * (click % 4));
    ++click;
    QMouseEvent press(QEvent::MouseButtonPress, at, view.Viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.Viewport(), &press);
    imageBox->repaint();
  });
  std::printf("Click in the image view to the repainted preview at %d:1 (%d x %d source pixels, kernel %d), "
              "2 threads: %8.2f ms\n",
              preview.Zoom(), preview.VisibleWidth(), preview.VisibleHeight(), host.document.Kernel.Size, clickMs);

  // A live-preview re-run at 4:1 on two threads, default parameters: from the end of the pause
  // to the filtered region drawn (copying the region, filtering it on the worker thread,
  // taking the result back, rendering, repainting), and the filter step alone.
  // The same at 1:1 (the largest region) for comparison.
  LivePreview& live = preview.LivePreviewTiming();
  live.SetEnabled(true);  // not through the check box: the settings stay as they are
  bool finished = false;
  QObject::connect(&live, &LivePreview::Finished, [&](LivePreview::Outcome) { finished = true; });
  for (int zoomIndex : {2, 0}) {
    preview.findChild<QComboBox*>("PreviewZoom_ComboBox")->setCurrentIndex(zoomIndex);
    live.Cancel();  // the zoom change asked for a run of its own
    const double liveMs = BestMilliseconds(runs, [&] {
      finished = false;
      preview.RunLivePreview();
      while (!finished) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      imageBox->repaint();
    });
    const auto job = LivePreviewJob::From(host.document, preview.Preview());
    const double filterMs = BestMilliseconds(runs, [&] {
      auto again = LivePreviewJob::From(host.document, preview.Preview());
      again->Run({});
    });
    std::printf(
        "Live-preview re-run at %d:1 (%d x %d source pixels, copy %d x %d), default parameters, "
        "2 threads: %8.2f ms (copy and filter step alone %8.2f ms)\n",
        preview.Zoom(), preview.VisibleWidth(), preview.VisibleHeight(), job->Region->Width,
        job->Region->Height, liveMs, filterMs);
  }
  live.SetEnabled(false);
  return 0;
}
