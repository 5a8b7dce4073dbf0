// The live preview (its pause, its abort by a new change, its result in the window), the
// before/after views (held and split, with the divider dragged) against the renderer's own
// pictures, the noise readout against the noise estimate, and grabs of the three views.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/BackgroundNoise.h"
#include "engine/NoiseReduction.h"
#include "files/BitmapImport.h"
#include "image/ResourceShortage.h"
#include "platform/CanvasBox.h"
#include "tests/support/gui/WindowGrab.h"
#include "tests/views/ImageWindowsHost.h"
#include "views/LivePreview.h"
#include "views/PreviewWindow.h"

namespace {

using Outcome = LivePreview::Outcome;

// ---- The timing on its own ----------------------------------------------------------------

// A run that reports progress every millisecond until it is aborted (or a second passes).
void ReportUntilAborted(const ProgressEvent& event, std::atomic<int>& reports) {
  ProgressMonitor monitor;
  monitor.Total = 1000;
  for (int i = 1; i <= 1000; ++i) {
    monitor.Count = i;
    ++reports;
    if (event(monitor) != 0) throw PixelData<unsigned short>::AbortProcessEvent(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(LivePreviewTimingTest, DueComesAWholePauseAfterTheLastChange) {
  LivePreview live;
  live.SetDelay(60);
  QSignalSpy due(&live, &LivePreview::Due);
  live.Changed();  // disabled: nothing
  QTest::qWait(100);
  EXPECT_EQ(due.count(), 0);

  live.SetEnabled(true);
  // Changes closer together than the pause; every Due comes a whole pause after the change
  // before it (a loaded machine may stretch a wait beyond the pause, which then ends).
  QElapsedTimer clock;
  clock.start();
  qint64 lastChange = 0;
  std::vector<qint64> pauses;
  QObject::connect(&live, &LivePreview::Due,
                   [&] { pauses.push_back(clock.elapsed() - lastChange); });
  for (int i = 0; i < 4; ++i) {
    lastChange = clock.elapsed();
    live.Changed();
    QTest::qWait(20);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return !live.Waiting(); }, 30000));
  QTest::qWait(100);
  ASSERT_GE(due.count(), 1);
  for (qint64 pause : pauses) EXPECT_GE(pause, 60);
  const int runs = due.count();
  QTest::qWait(100);
  EXPECT_EQ(due.count(), runs);  // nothing more without a change
}

TEST(LivePreviewTimingTest, ANewChangeAbortsTheRunAndTheNextOneCompletes) {
  LivePreview live;
  live.SetDelay(20);
  live.SetEnabled(true);
  QSignalSpy finished(&live, &LivePreview::Finished);
  QSignalSpy due(&live, &LivePreview::Due);
  std::atomic<int> reports{0};
  live.Start([&](const ProgressEvent& event) { ReportUntilAborted(event, reports); });
  EXPECT_TRUE(live.Running());
  QTest::qWait(30);
  live.Changed();
  ASSERT_TRUE(finished.wait(30000));
  EXPECT_EQ(finished.at(0).at(0).value<Outcome>(), Outcome::Aborted);
  EXPECT_LT(reports.load(), 500);  // stopped at the next report, not at the end
  EXPECT_FALSE(live.Running());

  // The pause the change started ends in the next run.
  ASSERT_TRUE(due.count() == 1 || due.wait(30000));
  live.Start([](const ProgressEvent& event) {
    ProgressMonitor monitor;
    monitor.Total = monitor.Count = 1;
    event(monitor);
  });
  ASSERT_TRUE(finished.wait(30000));
  EXPECT_EQ(finished.at(1).at(0).value<Outcome>(), Outcome::Completed);
}

TEST(LivePreviewTimingTest, SwitchedOffOrRestartedARunNeverReportsItsEnd) {
  LivePreview live;
  live.SetEnabled(true);
  QSignalSpy finished(&live, &LivePreview::Finished);
  std::atomic<int> reports{0};
  live.Start([&](const ProgressEvent& event) { ReportUntilAborted(event, reports); });
  live.SetEnabled(false);  // aborted and waited for
  EXPECT_FALSE(live.Running());
  live.SetEnabled(true);
  live.Start([&](const ProgressEvent& event) { ReportUntilAborted(event, reports); });
  live.Start([](const ProgressEvent&) { throw std::runtime_error("no memory"); });
  ASSERT_TRUE(finished.wait(30000));
  QTest::qWait(20);
  ASSERT_EQ(finished.count(), 1);  // only the last run's end
  EXPECT_EQ(finished.at(0).at(0).value<Outcome>(), Outcome::Failed);
}

// ---- The window ------------------------------------------------------------------------

// A sky with noise: a gradient and a hash per sample, different in every channel.
int NoisySky(int c, int x, int y) {
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
               static_cast<uint32_t>(c + 1) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return 12000 + 4000 * c + 20 * x + static_cast<int>(h % 3000);
}

class LivePreviewWindowTest : public testing::Test {
 protected:
  LivePreviewWindowTest() { QSettings().remove("Preview"); }

  template <class T>
  T* Find(const char* name) {
    T* child = window->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  void Show(int width = 400, int height = 300, int channels = 3) {
    host.Open(width, height, channels, NoisySky);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->ResetPreview();
  }
  CanvasBox& ImageBox() { return *Find<CanvasBox>("ImagePreview_PaintBox"); }
  bool ImageButton() { return Find<QPushButton>("ImagePreview_Button")->isEnabled(); }
  std::string Readout() { return Find<QLabel>("NoiseReadout_Label")->text().toStdString(); }
  void Mouse(QWidget& box, QEvent::Type type, QPoint at, Qt::MouseButton button,
             Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), box.mapToGlobal(QPointF(at)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(&box, &event);
  }
  // The region before filtering, filtered as the Preview command filters it.
  std::unique_ptr<Image> FilteredRegion() {
    const Image& region = *window->Preview().UnfilteredImage;
    auto copy = std::make_unique<Image>(region, 0, 0, region.Width, region.Height);
    RunNoiseReduction(*copy, host.document.Kernel, host.document.Parameters, host.document.Levels,
                      {});
    return copy;
  }
  // What the preview command leaves: the region filtered in place, rendered and shown.
  void FilterInPlace() {
    window->Preview().PreviewImage = FilteredRegion();
    window->RenderPreview(true);
    window->InvalidatePreviews();
    window->DisablePreviewButtons();
    window->ShowNoiseReadout();
  }
  // The renderer's picture of a region copy, as the window draws it (linear view).
  std::unique_ptr<DisplayBitmap> Rendered(Image& copy) {
    const PreviewData& data = window->Preview();
    return CreateDisplayBitmap(copy, data.MarginLeft, data.MarginTop, window->VisibleWidth(),
                               window->VisibleHeight(), window->Zoom(), LinearDisplayTables());
  }
  // Counts the canvas pixels in columns [x0, x1) (frame rows and columns left out) that differ
  // from the rendering.
  int Differences(const DisplayBitmap& picture, int x0, int x1) {
    const QImage& canvas = ImageBox().Canvas();
    int differ = 0;
    x0 = std::max(x0, 1);
    x1 = std::min({x1, picture.Width, canvas.width() - 1});
    const int rows = std::min(picture.Height, canvas.height() - 1);
    for (int y = 1; y < rows; ++y)
      for (int x = x0; x < x1; ++x) {
        const uint8_t* p = picture.Row(y) + 3 * x;
        if (canvas.pixel(x, y) != qRgb(p[2], p[1], p[0])) ++differ;
      }
    return differ;
  }
  bool SameImage(const Image& a, const Image& b) {
    if (a.Width != b.Width || a.Height != b.Height || a.NumberOfChannels != b.NumberOfChannels)
      return false;
    for (int c = 0; c < a.NumberOfChannels; ++c)
      for (size_t i = 0; i < static_cast<size_t>(a.Width) * a.Height; ++i)
        if (a.Data[c][i] != b.Data[c][i]) return false;
    return true;
  }

  ImageWindowsHost host;
  std::unique_ptr<TPreviewWindow> window = std::make_unique<TPreviewWindow>(host);
};

TEST_F(LivePreviewWindowTest, LivePreviewIsOffByDefaultAndKeptInTheSettings) {
  auto* box = Find<QCheckBox>("LivePreview_CheckBox");
  EXPECT_EQ(box->text().toStdString(), "Live preview");
  EXPECT_FALSE(box->isChecked());
  EXPECT_FALSE(window->LivePreviewOn());
  box->click();
  EXPECT_TRUE(window->LivePreviewOn());
  window = std::make_unique<TPreviewWindow>(host);  // as at the next start
  EXPECT_TRUE(window->LivePreviewOn());
  EXPECT_TRUE(Find<QCheckBox>("LivePreview_CheckBox")->isChecked());
  window->SetLivePreview(false);
  EXPECT_FALSE(QSettings().value("Preview/LivePreview").toBool());
}

TEST_F(LivePreviewWindowTest, OffAParameterChangeOnlyEnablesTheButton) {
  Show();
  window->DisablePreviewButtons();
  host.document.Parameters.FilterRadius = 2.5f;
  window->EnableImagePreviewButton();  // what the main window does, then:
  window->ParametersChanged();
  QTest::qWait(LivePreview::DefaultDelay + 100);
  EXPECT_FALSE(window->LivePreviewTiming().Running());
  EXPECT_TRUE(SameImage(*window->Preview().PreviewImage, *window->Preview().UnfilteredImage));
  EXPECT_TRUE(ImageButton());
  EXPECT_EQ(Readout(), "");
}

TEST_F(LivePreviewWindowTest, OnAParameterChangeFiltersTheRegionAfterThePause) {
  Show();
  window->SetLivePreview(true);
  QSignalSpy finished(&window->LivePreviewTiming(), &LivePreview::Finished);
  ASSERT_TRUE(finished.wait(30000));  // switching on runs at once for the region shown
  host.document.Parameters.FilterRadius = 2.5f;
  host.document.Kernel.Build(2.5f, host.document.Parameters.FilterOrder,
                             host.document.Parameters.KernelCutoff);
  window->ParametersChanged();
  EXPECT_TRUE(window->LivePreviewTiming().Waiting());
  ASSERT_TRUE(finished.wait(30000));
  EXPECT_EQ(finished.last().at(0).value<Outcome>(), Outcome::Completed);
  const auto expected = FilteredRegion();
  EXPECT_TRUE(SameImage(*window->Preview().PreviewImage, *expected));
  // The kernel grew, so the copy was made again with wider margins: the visible region is
  // what filtering the whole image gives there.
  const PreviewData& data = window->Preview();
  EXPECT_EQ(data.Allowance, host.document.Kernel.Size / 2 + 2);
  Image whole(*host.document.OpenImage, 0, 0, 400, 300);
  RunNoiseReduction(whole, host.document.Kernel, host.document.Parameters, host.document.Levels,
                    {});
  Image visible(*data.PreviewImage, data.MarginLeft, data.MarginTop, window->VisibleWidth(),
                window->VisibleHeight());
  EXPECT_TRUE(
      SameImage(visible, Image(whole, data.RegionX, data.RegionY, visible.Width, visible.Height)));
  EXPECT_FALSE(SameImage(*window->Preview().PreviewImage, *window->Preview().UnfilteredImage));
  EXPECT_FALSE(ImageButton());
  EXPECT_EQ(Differences(*Rendered(*window->Preview().PreviewImage), 0, 1000), 0);
  EXPECT_NE(Readout(), "");
}

// With mirrored borders a region at the image's corner shows what Apply gives there: the live
// run reads beyond the edges as the whole-image run does, not as zeros.
TEST_F(LivePreviewWindowTest, WithMirrorBordersTheCornerRegionIsWhatTheWholeImageRunGives) {
  Show();
  host.document.Border = BorderMode::Mirror;
  window->CentrePreviewOn(0, 0);
  window->SetLivePreview(true);
  QSignalSpy finished(&window->LivePreviewTiming(), &LivePreview::Finished);
  ASSERT_TRUE(finished.wait(30000));
  ASSERT_EQ(finished.last().at(0).value<Outcome>(), Outcome::Completed);
  const PreviewData& data = window->Preview();
  ASSERT_EQ(data.RegionX, 0);
  ASSERT_EQ(data.RegionY, 0);
  for (BorderMode border : {BorderMode::Mirror, BorderMode::Zero}) {
    Image whole(*host.document.OpenImage, 0, 0, 400, 300);
    RunNoiseReduction(whole, host.document.Kernel, host.document.Parameters,
                      host.document.Levels, {}, border);
    Image visible(*data.PreviewImage, data.MarginLeft, data.MarginTop, window->VisibleWidth(),
                  window->VisibleHeight());
    EXPECT_EQ(SameImage(visible, Image(whole, 0, 0, visible.Width, visible.Height)),
              border == BorderMode::Mirror);
  }
}

TEST_F(LivePreviewWindowTest, AChangeDuringARunAbortsItAndTheNextRunShowsTheNewParameters) {
  Show(1200, 900);  // 1:1 on the whole box with three passes: a run of some length
  host.document.Parameters.Iterations = 3;
  host.document.Parameters.EnableImageMasks = true;  // through the mask levels of the moment
  host.document.Levels.ShadowsLevel = {0.2f, 0.25f, 0.3f};
  host.document.Levels.HighlightsLevel = {0.7f, 0.8f, 0.9f};
  window->LivePreviewTiming().SetDelay(10);
  window->SetLivePreview(true);
  QSignalSpy finished(&window->LivePreviewTiming(), &LivePreview::Finished);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->LivePreviewTiming().Running(); }, 30000));
  host.document.Parameters.EdgesProtectionDarkAmount = 0.5f;
  window->ParametersChanged();
  // Done once the run the change started has ended and no other is due. The aborted run
  // reports its end only when that comes before the next run starts (a restart drops it):
  // a slow machine may see one end or two.
  LivePreview& timing = window->LivePreviewTiming();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !timing.Running() && !timing.Waiting() && !finished.isEmpty(); }, 30000));
  // The first run was aborted unless it had already passed its last report.
  const Outcome first = finished.at(0).at(0).value<Outcome>();
  EXPECT_TRUE(first == Outcome::Aborted || first == Outcome::Completed);
  EXPECT_EQ(finished.last().at(0).value<Outcome>(), Outcome::Completed);
  EXPECT_TRUE(SameImage(*window->Preview().PreviewImage, *FilteredRegion()));
}

TEST_F(LivePreviewWindowTest, AResultOfAnOlderRegionIsDropped) {
  Show();
  window->LivePreviewTiming().SetDelay(1000);
  window->SetLivePreview(true);
  QSignalSpy finished(&window->LivePreviewTiming(), &LivePreview::Finished);
  window->RunLivePreview();
  window->BuildPreviewData(false);  // a new copy while the run goes on (the run is not aborted)
  window->RenderPreview(false);
  ASSERT_TRUE(finished.wait(30000));
  EXPECT_EQ(finished.at(0).at(0).value<Outcome>(), Outcome::Completed);
  EXPECT_TRUE(SameImage(*window->Preview().PreviewImage, *window->Preview().UnfilteredImage));
  EXPECT_TRUE(ImageButton());
}

// Without memory for its copy or a thread to run on, a live run does not happen (and nothing
// ends the program); once they are there again the next change runs as before.
TEST_F(LivePreviewWindowTest, NoMemoryOrThreadMeansNoRunNotAnEnd) {
  Show();
  window->LivePreviewTiming().SetDelay(10);
  window->SetLivePreview(true);
  QSignalSpy finished(&window->LivePreviewTiming(), &LivePreview::Finished);
  for (const bool threads : {false, true}) {
    SCOPED_TRACE(threads ? "threads" : "memory");
    if (threads) ResourceFaults::FailThreadStarts(true);
    else ResourceFaults::FailImageAllocationsFrom(1);
    finished.clear();
    window->RunLivePreview();
    QTest::qWait(50);
    ResourceFaults::FailThreadStarts(false);
    ResourceFaults::FailImageAllocationsFrom(0);
    for (const QList<QVariant>& end : finished)
      EXPECT_EQ(end.at(0).value<Outcome>(), Outcome::Failed);
    EXPECT_TRUE(SameImage(*window->Preview().PreviewImage, *window->Preview().UnfilteredImage));
  }
  finished.clear();
  window->RunLivePreview();
  ASSERT_TRUE(finished.wait(30000));
  EXPECT_EQ(finished.at(0).at(0).value<Outcome>(), Outcome::Completed);
}

TEST_F(LivePreviewWindowTest, BeforeAndSplitShowTheRegionBeforeFiltering) {
  Show();
  Find<QComboBox>("PreviewZoom_ComboBox")->setCurrentIndex(1);
  FilterInPlace();
  PreviewData& data = window->Preview();
  const auto after = Rendered(*data.PreviewImage);
  const auto before = Rendered(*data.UnfilteredImage);
  EXPECT_EQ(Differences(*after, 0, 1000), 0);
  ASSERT_GT(Differences(*before, 0, 1000), 1000) << "the filter changed nothing visible";

  // Held right button, then Space on the focused picture: all before, then all after again.
  Mouse(ImageBox(), QEvent::MouseButtonPress, QPoint(50, 50), Qt::RightButton, Qt::RightButton);
  EXPECT_TRUE(window->ShowingBefore());
  EXPECT_EQ(Differences(*before, 0, 1000), 0);
  Mouse(ImageBox(), QEvent::MouseButtonRelease, QPoint(50, 50), Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(Differences(*after, 0, 1000), 0);
  QTest::keyPress(&ImageBox(), Qt::Key_Space);
  EXPECT_EQ(Differences(*before, 0, 1000), 0);
  QTest::keyRelease(&ImageBox(), Qt::Key_Space);
  EXPECT_EQ(Differences(*after, 0, 1000), 0);

  // Split: before left of the divider, after right of it; the divider follows a drag.
  Find<QCheckBox>("SplitView_CheckBox")->click();
  ASSERT_TRUE(window->SplitView());
  int divider = window->DividerX();
  EXPECT_EQ(divider, (ImageBox().width() + 1) / 2);
  EXPECT_EQ(Differences(*before, 0, divider), 0);
  EXPECT_EQ(Differences(*after, divider + 1, 1000), 0);
  EXPECT_GT(Differences(*after, 0, divider), 0);
  const int regionX = data.RegionX;
  Mouse(ImageBox(), QEvent::MouseButtonPress, QPoint(divider + 2, 60), Qt::LeftButton,
        Qt::LeftButton);
  Mouse(ImageBox(), QEvent::MouseMove, QPoint(60, 60), Qt::NoButton, Qt::LeftButton);
  Mouse(ImageBox(), QEvent::MouseButtonRelease, QPoint(60, 60), Qt::LeftButton, Qt::NoButton);
  divider = window->DividerX();
  EXPECT_EQ(divider, 60);
  EXPECT_EQ(data.RegionX, regionX);  // the divider moved, not the region
  EXPECT_FALSE(ImageButton());       // and the result is still there
  EXPECT_EQ(Differences(*before, 0, divider), 0);
  EXPECT_EQ(Differences(*after, divider + 1, 1000), 0);
  EXPECT_EQ(qRed(ImageBox().Canvas().pixel(divider, 40)), 255);  // the divider line
}

TEST_F(LivePreviewWindowTest, ReadoutGivesTheNoiseOfTheVisibleRegionBeforeAndAfter) {
  for (int channels : {1, 3}) {
    SCOPED_TRACE(channels);
    Show(400, 300, channels);
    EXPECT_EQ(Readout(), "");
    FilterInPlace();
    PreviewData& data = window->Preview();
    const int w = window->VisibleWidth(), h = window->VisibleHeight();
    Image before(*data.UnfilteredImage, data.MarginLeft, data.MarginTop, w, h);
    Image after(*data.PreviewImage, data.MarginLeft, data.MarginTop, w, h);
    std::vector<double> noiseBefore, noiseAfter;
    for (int c = 0; c < channels; ++c) {
      noiseBefore.push_back(EstimateBackgroundNoise(before, c).Samples);
      noiseAfter.push_back(EstimateBackgroundNoise(after, c).Samples);
      EXPECT_LT(noiseAfter.back(), 0.8 * noiseBefore.back());
    }
    EXPECT_EQ(Readout(), TPreviewWindow::NoiseReadoutText(noiseBefore, noiseAfter));
    window->RefreshPreview(true);  // a fresh, unfiltered copy has no readout
    EXPECT_EQ(Readout(), "");
  }
}

// A flat sky of 20000 with white Gaussian noise of deviation 500, drawn from a hash of the
// sample's place (splitmix64, Box-Muller).
int FlatNoisySky(int c, int x, int y) {
  auto mix = [](uint64_t z) {
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  };
  const uint64_t key = (static_cast<uint64_t>(c) << 40) ^ (static_cast<uint64_t>(y) << 20) ^
                       static_cast<uint64_t>(x);
  const double u1 = (static_cast<double>(mix(2 * key) >> 11) + 0.5) / 9007199254740992.0;
  const double u2 = static_cast<double>(mix(2 * key + 1) >> 11) / 9007199254740992.0;
  return static_cast<int>(std::lround(
      20000 + 500 * std::sqrt(-2 * std::log(u1)) * std::cos(2 * 3.14159265358979 * u2)));
}
constexpr double FlatSkyMean = 20000;

// The readout's fall is the true fall of the deviation from the flat sky over the visible
// region, not that of the pixel-to-pixel noise (which smoothing removes first, about three
// times faster).
TEST_F(LivePreviewWindowTest, ReadoutFallsAsTheTrueNoiseOfTheRegion) {
  host.Open(800, 600, 3, FlatNoisySky);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  window->ResetPreview();
  window->CentrePreviewOn(400, 300);  // far from the image's edges, which the filter changes
  FilterInPlace();
  const PreviewData& data = window->Preview();
  const int w = window->VisibleWidth(), h = window->VisibleHeight();
  Image before(*data.UnfilteredImage, data.MarginLeft, data.MarginTop, w, h);
  Image after(*data.PreviewImage, data.MarginLeft, data.MarginTop, w, h);
  for (int c = 0; c < 3; ++c) {
    double squaresBefore = 0, squaresAfter = 0;
    for (size_t i = 0; i < before.PlaneSize(); ++i) {
      squaresBefore += (before.Data[c][i] - FlatSkyMean) * (before.Data[c][i] - FlatSkyMean);
      squaresAfter += (after.Data[c][i] - FlatSkyMean) * (after.Data[c][i] - FlatSkyMean);
    }
    const double trueFall = std::sqrt(squaresBefore / squaresAfter);
    const double shownFall = EstimateBackgroundNoise(before, c).Samples /
                             EstimateBackgroundNoise(after, c).Samples;
    EXPECT_GT(trueFall, 1.5) << c;
    EXPECT_NEAR(shownFall / trueFall, 1.0, 0.10) << "channel " << c << ", true fall " << trueFall;
  }
  // The readout shows those figures.
  const std::string readout = Readout();
  EXPECT_EQ(readout.rfind("Noise R\u00a0", 0), 0u) << readout;
  std::vector<double> shownBefore, shownAfter;
  for (int c = 0; c < 3; ++c) {
    shownBefore.push_back(EstimateBackgroundNoise(before, c).Samples);
    shownAfter.push_back(EstimateBackgroundNoise(after, c).Samples);
  }
  EXPECT_EQ(readout, TPreviewWindow::NoiseReadoutText(shownBefore, shownAfter));
}

TEST(NoiseReadoutTextTest, NamesTheChannels) {
  // No-break spaces within a channel's entry.
  EXPECT_EQ(TPreviewWindow::NoiseReadoutText({123.44}, {45.56}),
            "Noise K\u00a0123.4\u00a0\u2192\u00a045.6");
  EXPECT_EQ(TPreviewWindow::NoiseReadoutText({10, 20, 30}, {1, 2.26, 3}),
            "Noise R\u00a010.0\u00a0\u2192\u00a01.0  G\u00a020.0\u00a0\u2192\u00a02.3  "
            "B\u00a030.0\u00a0\u2192\u00a03.0");
}

TEST_F(LivePreviewWindowTest, GrabsOfTheNormalSplitAndBeforeViews) {
  Image& image = *(host.document.OpenImage = std::make_unique<Image>());
  ReadJPEG(image, SourcePath("samples/hubble_deep_field.jpg"));
  host.document.Kernel.Build(1.5f, 1.0f, 0.001f);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  window->ResetPreview();
  Find<QComboBox>("PreviewZoom_ComboBox")->setCurrentIndex(2);
  window->CentrePreviewOn(520, 300);
  host.document.Parameters.FilterRadius = 3.0f;
  host.document.Kernel.Build(3.0f, 1.0f, 0.001f);
  window->RefreshPreview(true);
  FilterInPlace();
  Find<QCheckBox>("LivePreview_CheckBox")->setChecked(true);
  window->LivePreviewTiming().Cancel();
  SaveGrab(*window, "PreviewWindow_Live_After");
  window->SetSplitView(true);
  SaveGrab(*window, "PreviewWindow_Live_Split");
  window->SetSplitView(false);
  window->ShowBefore(true);
  SaveGrab(*window, "PreviewWindow_Live_Before");
  window->ShowBefore(false);
  window->SetLivePreview(false);
}

}  // namespace
