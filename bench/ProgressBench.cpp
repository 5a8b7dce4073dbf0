// What the main window's progress receiver costs a long run, and how live the window stays:
// RunNoiseReduction on a 4000 x 3000 RGB 16-bit star field with the real ReportProgress
// (status text, progress columns, event processing) against the same run with no receiver,
// on all cores and on 2 threads; and how often events were processed, with the longest gap.
//   zelor-progress-bench [width height] [--repetitions N]
// Runs offscreen unless QT_QPA_PLATFORM says otherwise, in a temporary folder (the main window
// keeps its parameters file in the current directory).

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/EngineThreads.h"
#include "engine/NoiseReduction.h"
#include "platform/Application.h"
#include "shell/MainForm.h"
#include "tests/support/SampleCompare.h"
#include "tests/support/StarField.h"
#include "views/HistogramWindow.h"
#include "views/ImageView.h"
#include "views/PreviewWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Liveness {
  int Reports = 0;
  double LongestGap = 0;  // seconds between two event rounds
  double Seconds = 0;
  double InReceiver = 0;  // seconds the calling thread spent in ReportProgress
};

// One run with the main window's receiver, inside its busy state and abort mode, as a command
// runs it. Every report processes events once.
Liveness RunWithReceiver(TMainForm& form, Image& image) {
  Document& document = form.CurrentDocument();
  Liveness live;
  Clock::time_point last;
  form.BeginBusy();
  form.EnterAbortMode();
  const Clock::time_point start = Clock::now();
  last = start;
  RunNoiseReduction(image, document.Kernel, document.Parameters, document.Levels,
                    [&](ProgressMonitor& monitor) {
                      const Clock::time_point before = Clock::now();
                      const int result = form.ReportProgress(monitor);
                      const Clock::time_point now = Clock::now();
                      live.InReceiver += Seconds(now - before);
                      live.LongestGap = std::max(live.LongestGap, Seconds(now - last));
                      last = now;
                      ++live.Reports;
                      return result;
                    });
  live.Seconds = Seconds(Clock::now() - start);
  form.LeaveAbortMode();
  form.EndBusy();
  return live;
}

double RunWithout(TMainForm& form, Image& image) {
  Document& document = form.CurrentDocument();
  const Clock::time_point start = Clock::now();
  RunNoiseReduction(image, document.Kernel, document.Parameters, document.Levels, ProgressEvent{});
  return Seconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  int width = 4000, height = 3000, repetitions = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repetitions") == 0 && i + 1 < argc) {
      repetitions = std::max(1, std::atoi(argv[++i]));
    } else if (i + 1 < argc) {
      width = std::atoi(argv[i]);
      height = std::atoi(argv[++i]);
    }
  }
  if (width <= 0 || height <= 0) {
    std::fprintf(stderr, "usage: %s [width height] [--repetitions N]\n", argv[0]);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  InitialiseApplication(application);

  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("zelor-progress-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  {
    TMainForm form;
    TPreviewWindow preview(form);
    THistogramWindow histogram(form);
    TImageView imageView(form, preview);
    form.AttachViews(&preview, &histogram, &imageView);
    form.show();

    Image source;
    MakeNoisyStarField(source, width, height, 3);
    Image image;
    std::printf(
        "ZELOR progress bench: RunNoiseReduction on a %d x %d RGB 16-bit star field, default "
        "parameters (kernel %d x %d), best of %d runs\n",
        width, height, form.CurrentDocument().Kernel.Size, form.CurrentDocument().Kernel.Size,
        repetitions);
    std::printf("%-10s %14s %16s %9s %13s %9s %14s %16s\n", "threads", "no receiver", "main window",
                "overhead", "in receiver", "reports", "events per s", "longest gap");
    for (const int threads : {0, 2}) {
      SetEngineThreads(threads);
      double bestWithout = 1e30, bestWith = 1e30, leastInReceiver = 1e30;
      Liveness worst;  // the liveness figures of the slowest-reacting run
      worst.LongestGap = 0;
      for (int r = 0; r < repetitions; ++r) {
        CopySamples(source, image);
        bestWithout = std::min(bestWithout, RunWithout(form, image));
        CopySamples(source, image);
        const Liveness live = RunWithReceiver(form, image);
        bestWith = std::min(bestWith, live.Seconds);
        leastInReceiver = std::min(leastInReceiver, live.InReceiver);
        if (live.LongestGap >= worst.LongestGap) worst = live;
      }
      const std::string label =
          threads == 0 ? "all (" + std::to_string(EngineThreads()) + ")" : std::to_string(threads);
      std::printf("%-10s %12.3f s %14.3f s %8.1f%% %10.1f ms %9d %14.1f %13.1f ms\n", label.c_str(),
                  bestWithout, bestWith, (bestWith / bestWithout - 1.0) * 100.0,
                  leastInReceiver * 1000.0, worst.Reports, worst.Reports / worst.Seconds,
                  worst.LongestGap * 1000.0);
    }
    std::printf(
        "goals: overhead within 3%%, at least 20 event rounds per second, longest gap at most 100 "
        "ms on 2 threads\n");
  }
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(folder);
  return 0;
}
