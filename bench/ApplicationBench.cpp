// The running application (offscreen) on a 4000 x 3000 RGB 16-bit star field, against
// zelor-cli on the same file with the same (default) parameters:
// - Apply through the main window, against the command line's filter time plus the
//   swap-file write (goal: within 1.1 x); once more after Redo, when the previous swap file
//   is set aside and deleted;
// - Undo and Redo through the main window (goal: Undo under 0.5 s);
// - opening the file and showing it fitted to the screen, against the command line's read
//   time and one rendering of the fitted image view (goal: within 1.5 x read + rendering);
//   closing the document that had Undo (its swap file is deleted) is timed on its own.
// All cores and 2 threads; best of the repetitions. Runs in a temporary folder (the main
// window keeps its parameters and scratch files in the current directory).
//   zelor-application-bench [--quick] [--repetitions N]
// --quick measures on a 1000 x 750 image.

#include <QApplication>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "document/FileCommands.h"
#include "engine/EngineThreads.h"
#include "engine/SwapFile.h"
#include "files/TIFFWriter.h"
#include "platform/Application.h"
#include "shell/MainForm.h"
#include "tests/cli/CliRunner.h"
#include "tests/support/StarField.h"
#include "views/HistogramWindow.h"
#include "views/ImageView.h"
#include "views/PreviewWindow.h"

namespace {

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Message boxes are printed and answered Yes: none is expected.
class PrintedMessages final : public DialogServices {
 public:
  MessageAnswer ShowMessage(const MessageRequest& request) override {
    std::fprintf(stderr, "message: %s\n", request.Text.c_str());
    return MessageAnswer::Yes;
  }
  std::optional<FileDialogResult> ChooseFile(const FileDialogRequest&) override {
    return std::nullopt;
  }
};

// The read and filter times of one verbose zelor-cli run ("read 0.123 s, filter 1.234 s").
struct CliSplit {
  double Read = 1e300;
  double Filter = 1e300;
};

CliSplit RunCli(const std::vector<std::string>& arguments) {
  const cli_test::CliResult result = cli_test::RunCli(arguments);
  if (result.ExitCode != 0) {
    std::fprintf(stderr, "zelor-cli failed: %s\n", result.Err.c_str());
    std::exit(1);
  }
  const std::string text = result.Out + result.Err;
  CliSplit split;
  std::smatch match;
  if (std::regex_search(text, match,
                        std::regex(R"(: read ([0-9.]+) s, (filter ([0-9.]+) s, )?write)"))) {
    split.Read = std::stod(match[1]);
    if (match[3].matched) split.Filter = std::stod(match[3]);
  }
  return split;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  int repetitions = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) quick = true;
    else if (std::strcmp(argv[i], "--repetitions") == 0 && i + 1 < argc)
      repetitions = std::max(1, std::atoi(argv[++i]));
  }
  const int width = quick ? 1000 : 4000, height = quick ? 750 : 3000;

  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  char folder[] = "/tmp/zelor-application-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  PrintedMessages messages;
  SetDialogs(&messages);

  const std::string input = std::string(folder) + "/field.tif";
  {
    Image field;
    MakeNoisyStarField(field, width, height, 3);
    Image::TIFFOptions options;
    options.SixteenBitsPerChannel = true;
    WriteTIFF(field, input, &options, nullptr);
  }
  std::printf("%d x %d RGB 16-bit TIFF, default parameters, best of %d\n", width, height,
              repetitions);

  for (const int threads : {0, 2}) {
    const std::string threadsText = threads == 0 ? "all cores" : "2";
    SetEngineThreads(threads);

    // The command line: filter time of denoise, read time of convert.
    CliSplit cli;
    for (int run = 0; run < repetitions; ++run) {
      std::vector<std::string> denoise = {"-v", "denoise", input, "-o", "cli.tif", "--overwrite"};
      std::vector<std::string> convert = {"-v", "convert", input, "-o", "cli.tif", "--overwrite"};
      if (threads != 0) {
        for (auto* arguments : {&denoise, &convert}) {
          arguments->insert(arguments->begin(), "2");
          arguments->insert(arguments->begin(), "--threads");
        }
      }
      cli.Filter = std::min(cli.Filter, RunCli(denoise).Filter);
      cli.Read = std::min(cli.Read, RunCli(convert).Read);
    }
    std::filesystem::remove("cli.tif");

    // The application, as the program entry builds it.
    TMainForm form;
    TPreviewWindow preview(form);
    THistogramWindow histogram(form);
    TImageView imageView(form, preview);
    form.AttachViews(&preview, &histogram, &imageView);
    form.show();
    QApplication::processEvents();
    Document& document = form.CurrentDocument();

    double close = 1e300, open = 1e300, render = 1e300, swapWrite = 1e300, apply = 1e300,
           undo = 1e300, redo = 1e300, applyAgain = 1e300;
    std::string status;
    int zoom = 0;
    // What one change of the image costs the windows: the steps of ImageChanged.
    double busy = 1e300, refresh = 1e300, resetPreview = 1e300, resetHistogram = 1e300,
           setImage = 1e300;
    for (int run = 0; run < repetitions; ++run) {
      // Close (after the first run: the swap file of the last Apply is deleted), then Open
      // with no image open, as after the start: read, level histograms, preview, histogram
      // window, the fitted image view drawn.
      if (document.HasImage()) close = std::min(close, Seconds([&] { form.CloseImage(); }));
      open = std::min(open, Seconds([&] {
                        OpenImageFile(document, form, input);
                        imageView.viewport()->repaint();
                      }));
      // The view keeps what it rendered while nothing changed: the same image set again
      // makes it render anew.
      render = std::min(render, Seconds([&] {
                          imageView.SetImage(document.OpenImage.get());
                          imageView.viewport()->repaint();
                        }));
      zoom = imageView.Zoom();
      busy = std::min(busy, Seconds([&] {
                        form.BeginBusy();
                        form.EndBusy();
                      }));
      // Each step on its own (counting the samples itself; within a change they share one
      // count).
      refresh = std::min(refresh, Seconds([&] { form.RefreshParameterControls(); }));
      resetPreview = std::min(resetPreview, Seconds([&] { preview.ResetPreview(); }));
      resetHistogram = std::min(resetHistogram, Seconds([&] { histogram.ResetHistogram(); }));
      setImage = std::min(setImage, Seconds([&] {
                            imageView.SetImage(document.OpenImage.get());
                            imageView.viewport()->repaint();
                          }));
      swapWrite =
          std::min(swapWrite, Seconds([&] { WriteSwapFile(*document.OpenImage, "bench.swp"); }));
      std::filesystem::remove("bench.swp");

      apply = std::min(apply, Seconds([&] {
                         form.CommandAction(Command::TransformationApply)->trigger();
                         imageView.viewport()->repaint();
                       }));
      status = form.StatusText();
      undo = std::min(undo, Seconds([&] {
                        form.CommandAction(Command::TransformationUndo)->trigger();
                        imageView.viewport()->repaint();
                      }));
      redo = std::min(redo, Seconds([&] {
                        form.CommandAction(Command::TransformationRedo)->trigger();
                        imageView.viewport()->repaint();
                      }));
      applyAgain = std::min(applyAgain, Seconds([&] {
                              form.CommandAction(Command::TransformationApply)->trigger();
                              imageView.viewport()->repaint();
                            }));
    }
    form.CloseImage();
    form.AttachViews(nullptr, nullptr, nullptr);

    std::printf("threads %s:\n", threadsText.c_str());
    std::printf("  zelor-cli denoise filter   %8.3f s\n", cli.Filter);
    std::printf("  swap-file write            %8.3f s\n", swapWrite);
    std::printf("  Apply in the application   %8.3f s  (%.3f x of filter + swap write; goal 1.1)\n",
                apply, apply / (cli.Filter + swapWrite));
    std::printf("    status line: %s\n", status.c_str());
    std::printf("  Apply again (after Redo)   %8.3f s  (%.3f x; the previous swap file deleted)\n",
                applyAgain, applyAgain / (cli.Filter + swapWrite));
    std::printf("  Undo                       %8.3f s  (goal 0.5 s)\n", undo);
    std::printf("  Redo                       %8.3f s\n", redo);
    std::printf("  busy state on and off      %8.3f s\n", busy);
    std::printf(
        "  after a change: RefreshParameterControls %.3f s, ResetPreview %.3f s, "
        "ResetHistogram %.3f s, SetImage and repaint %.3f s\n",
        refresh, resetPreview, resetHistogram, setImage);
    std::printf("  zelor-cli convert read     %8.3f s\n", cli.Read);
    std::printf("  image view rendering       %8.3f s  (zoom %d)\n", render, zoom);
    std::printf("  Open, shown fitted         %8.3f s  (%.3f x of read + rendering; goal 1.5)\n",
                open, open / (cli.Read + render));
    std::printf("  Close with the swap file   %8.3f s\n", close);
  }

  SetDialogs(nullptr);
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(folder);
  return 0;
}
