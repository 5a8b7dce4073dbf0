#pragma once
// A main window as the image view and preview window see it, for their tests: it holds the
// document and records what the windows ask of it.

#include <QSettings>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "views/ViewHost.h"

class ImageWindowsHost final : public ViewHost {
 public:
  // Settings go to a folder of this test process (not $HOME, and not shared with the test
  // processes running beside it), and every test starts without stored window placements.
  ImageWindowsHost() {
    static QTemporaryDir folder;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
    QSettings().remove("Windows");
  }

  Document& CurrentDocument() override { return document; }
  int ReportProgress(ProgressMonitor&) override { return 0; }
  void BeginBusy() override { ++busy; }
  void EndBusy() override { --busy; }
  void SetMainStayOnTop(bool on) override { stayOnTopCalls.push_back(on); }
  void RunImagePreview() override { ++imagePreviews; }
  void RunMaskPreview() override { ++maskPreviews; }

  /// A width x height image whose channel c at (x, y) holds `sample(c, x, y)`.
  template <class Sample>
  Image& Open(int width, int height, int channels, Sample sample, std::string path = "/data/test.tif") {
    document.OpenImage = std::make_unique<Image>();
    document.OpenImage->Allocate(width, height, channels);
    for (int c = 0; c < channels; ++c)
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          document.OpenImage->Data[c][static_cast<size_t>(y) * width + x] =
              static_cast<unsigned short>(sample(c, x, y));
    document.ImagePath = std::move(path);
    document.Kernel.Build(document.Parameters.FilterRadius, document.Parameters.FilterOrder,
                          document.Parameters.KernelCutoff);
    return *document.OpenImage;
  }

  Document document;
  int busy = 0;
  int imagePreviews = 0;
  int maskPreviews = 0;
  std::vector<bool> stayOnTopCalls;
};
