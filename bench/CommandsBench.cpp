// The document commands on a 4000 x 3000 RGB 16-bit noisy star field: Apply against the bare
// filter step with the same parameters, the swap-file write inside it, and Undo and Redo.
// Runs in a temporary folder (the scratch files go to the current directory), with all cores
// and with 2 threads; prints every figure.
//   zelor-commands-bench [--quick]
// --quick measures on a 1000 x 750 image.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "document/ApplyCommand.h"
#include "document/ExchangeWithSwapFile.h"
#include "engine/EngineThreads.h"
#include "engine/NoiseReduction.h"
#include "engine/SwapFile.h"
#include "platform/system/Dialogs.h"
#include "tests/support/SampleCompare.h"
#include "tests/support/StarField.h"

namespace {

// Times the document commands with no window behind them, next to the two costs they are compared
// with. One noisy source image is made once and only copied from or written out, so both thread
// settings measure the same samples. Each setting gets its own document, whose kernel and mask
// levels are built before any timing starts. The filter alone, the swap-file write, and then
// Apply, Undo and Redo are each run three times, and the shortest time is reported.
double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A main window that only counts: the commands' own cost, without drawing.
class QuietHost final : public CommandHost {
 public:
  void BeginBusy() override {}
  void EndBusy() override {}
  void EnterAbortMode() override {}
  void LeaveAbortMode() override {}
  int ReportProgress(ProgressMonitor&) override { return 0; }
  void ClearStatusLine() override {}
  // Keeps just the latest text, so the line printed at the end is from whichever command set it
  // last.
  void SetStatusText(const std::string& text) override { Status = text; }
  void UpdateControlStates() override {}
  void ImageChanged() override {}
  void ShowPreviewPage(PreviewPage) override {}
  void BuildPreviewData(bool) override {}
  void RenderPreview(bool) override {}
  void InvalidatePreviews() override {}
  void DisablePreviewButtons() override {}
  void DisableMaskPreviewButton() override {}
  void ShowStatistics(const std::string&, const std::vector<ChannelStatistics>&) override {}
  std::string Status;
};

class PrintedMessages final : public DialogServices {
 public:
  MessageAnswer ShowMessage(const MessageRequest& request) override {
    std::fprintf(stderr, "message: %s\n", request.Text.c_str());
    return MessageAnswer::Ok;
  }
  std::optional<FileDialogResult> ChooseFile(const FileDialogRequest&) override { return std::nullopt; }
};

}  // namespace

int main(int argc, char** argv) {
  // The option is recognised only as the first argument; anything else is ignored and the full
  // size is measured.
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const int width = quick ? 1000 : 4000, height = quick ? 750 : 3000;

  // A writable array, because mkdtemp replaces the X characters in place; the resulting name is
  // used again for the clean-up.
  char folder[] = "/tmp/zelor-commands-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  PrintedMessages messages;
  SetDialogs(&messages);

  Image source;
  MakeNoisyStarField(source, width, height, 3);
  std::printf("%d x %d RGB 16-bit, default parameters\n", width, height);

  for (const int threads : {0, 2}) {
    SetEngineThreads(threads);
    Document document;
    // A reference into the document, so the kernel, the levels and the bare filter use the very
    // parameters the document holds.
    const ProcessingParameters& p = document.Parameters;
    document.Kernel.Build(p.FilterRadius, p.FilterOrder, p.KernelCutoff);
    ComputeMaskLevels(source, p, document.Levels, {});
    document.OpenImage = std::make_unique<Image>();
    QuietHost host;

    // The bare filter step, best of three on fresh copies.
    double filter = 1e300;
    for (int run = 0; run < 3; ++run) {
      // The filter overwrites its image, so each run needs fresh samples; the copy stays outside
      // the timed part.
      CopySamples(source, *document.OpenImage);
      filter = std::min(filter, Seconds([&] {
                          RunNoiseReduction(*document.OpenImage, document.Kernel, p, document.Levels, {});
                        }));
    }
    double swapWrite = 1e300;
    for (int run = 0; run < 3; ++run)
      swapWrite = std::min(swapWrite, Seconds([&] { WriteSwapFile(source, "bench.swp"); }));
    std::filesystem::remove("bench.swp");

    double apply = 1e300, undo = 1e300, redo = 1e300;
    for (int run = 0; run < 3; ++run) {
      // Clears what the previous run left, files and flags, so that each Apply starts from the
      // same state.
      document.Scratch.DeleteAll();
      CopySamples(source, *document.OpenImage);
      document.UndoAvailable = document.RedoAvailable = false;
      apply = std::min(apply, Seconds([&] { Apply(document, host); }));
      // Undo and Redo are the same exchange: the first call after Apply is the undo, the second
      // the redo, so the order of these three lines matters.
      undo = std::min(undo, Seconds([&] { ExchangeWithSwapFile(document, host); }));
      redo = std::min(redo, Seconds([&] { ExchangeWithSwapFile(document, host); }));
    }
    document.Scratch.DeleteAll();

    std::printf("threads %s:\n", threads == 0 ? "all cores" : "2");
    std::printf("  filter step alone   %8.3f s\n", filter);
    std::printf("  swap-file write     %8.3f s\n", swapWrite);
    // With filter 0.8 s, swap write 0.2 s and Apply 1.1 s, the ratio prints as 1.100 x.
    std::printf("  Apply               %8.3f s  (%.3f x of filter + swap write)\n", apply, apply / (filter + swapWrite));
    std::printf("  Undo                %8.3f s\n", undo);
    std::printf("  Redo                %8.3f s\n", redo);
    std::printf("  status line: %s\n", host.Status.c_str());
  }

  // Unregisters the local object before it goes out of scope.
  SetDialogs(nullptr);
  // Leaves the temporary folder before deleting it.
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(folder);
  return 0;
}
