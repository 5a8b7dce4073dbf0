#pragma once
// The main window under test: each test works in a fresh current directory (the program keeps
// its parameters and scratch files there), answers every message box through a script, and
// builds the window with its three auxiliary windows as the program entry does.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "document/DocumentError.h"
#include "document/InputImage.h"
#include "shell/MainForm.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/StarField.h"
#include "tests/support/gui/ScriptedDialogs.h"
#include "tests/support/gui/WindowGrab.h"
#include "ui_MainForm.h"
#include "views/HistogramWindow.h"
#include "views/ImageView.h"
#include "views/PreviewWindow.h"

/// The windows of one running program.
struct ProgramWindows {
  std::unique_ptr<TMainForm> Main;
  std::unique_ptr<TPreviewWindow> Preview;
  std::unique_ptr<THistogramWindow> Histogram;
  std::unique_ptr<TImageView> ImageView;

  /// Creates them in the entry's order; message boxes of the start-up go to the installed
  /// script.
  void Create() {
    Main = std::make_unique<TMainForm>();
    Preview = std::make_unique<TPreviewWindow>(*Main);
    Histogram = std::make_unique<THistogramWindow>(*Main);
    ImageView = std::make_unique<TImageView>(*Main, *Preview);
    Main->AttachViews(Preview.get(), Histogram.get(), ImageView.get());
  }
  /// Destroys them in reverse order (the main window last, as at the end of the program).
  void Destroy() {
    if (Main) Main->AttachViews(nullptr, nullptr, nullptr);
    ImageView.reset();
    Histogram.reset();
    Preview.reset();
    Main.reset();
  }
  ~ProgramWindows() { Destroy(); }
};

class MainFormTest : public testing::Test {
 protected:
  void SetUp() override {
    previousDirectory_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.Path());
    // The settings (window places, recent files) of this test alone, not the user's.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString(settingsFolder_.Path().string()));
  }
  void TearDown() override {
    windows_.Destroy();
    std::filesystem::current_path(previousDirectory_);
  }

  /// Starts the program in the test's folder; the script must expect the start-up's boxes.
  TMainForm& Start() {
    windows_.Create();
    return *windows_.Main;
  }

  /// A small RGB star field as the open document, as if just opened from `path`.
  void OpenTestImage(int width = 96, int height = 64, const std::string& path = "") {
    Document& document = windows_.Main->CurrentDocument();
    document.OpenImage = std::make_unique<Image>();
    MakeNoisyStarField(*document.OpenImage, width, height, 3);
    document.ImagePath = path.empty() ? folder_.File("M31.tif") : path;
    windows_.Main->UpdateCaption();
    windows_.Main->RefreshParameterControls();
    windows_.Main->UpdateControlStates();
  }

  Ui::MainForm& Form() { return windows_.Main->Form(); }
  const ProcessingParameters& Parameters() { return windows_.Main->CurrentDocument().Parameters; }

  /// Runs the command as its menu item does.
  void Trigger(Command command) { windows_.Main->CommandAction(command)->trigger(); }
  /// Brings the edit's parameter page to the front, then types `text` into it as TypeAndCommit.
  void TypeParameter(QLineEdit& edit, const char* text) {
    QTabWidget& pages = *Form().PageControl;
    for (int i = 0; i < pages.count(); ++i)
      if (pages.widget(i)->isAncestorOf(&edit)) pages.setCurrentIndex(i);
    TypeAndCommit(edit, text);
  }

  /// Types `text` into the edit (replacing its text) and presses Return; the message of a
  /// refused entry, which waits for the key's event to return, has come.
  static void TypeAndCommit(QLineEdit& edit, const QString& text) {
    edit.setFocus();
    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_Delete);
    QTest::keyClicks(&edit, text);
    QTest::keyClick(&edit, Qt::Key_Return);
    DeliverQueuedCalls();
  }

  /// The calls the program queued for the event loop (a refused entry's message) made.
  static void DeliverQueuedCalls() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }

  ScratchDirectory folder_;
  ScratchDirectory settingsFolder_;
  ScriptedDialogs dialogs_;
  ProgramWindows windows_;

 private:
  std::filesystem::path previousDirectory_;
};

inline void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

/// The message the open command shows for `path`, as the reader words it.
inline std::string ReadFailureText(const std::string& path) {
  try {
    InputImage input;
    ReadInputImage(path, input, nullptr);
  } catch (const DocumentError& error) {
    return error.Message();
  }
  return "no failure";
}

// The mime data of a drag from a file manager: URLs (and their text, as they send it).
inline std::unique_ptr<QMimeData> DragOf(const QList<QUrl>& urls) {
  auto data = std::make_unique<QMimeData>();
  data->setUrls(urls);
  return data;
}

// Sends a drag entering `widget`, then the drop; returns whether each was accepted. The
// drop's opening runs once pending events are processed.
inline std::pair<bool, bool> DragAndDrop(QWidget& widget, const QMimeData& data,
                                         Qt::DropActions actions = Qt::CopyAction |
                                                                   Qt::MoveAction) {
  const QPoint at(widget.width() / 2, widget.height() / 2);
  QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&widget, &enter);
  QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&widget, &drop);
  if (drop.isAccepted()) {
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
  }
  QApplication::processEvents();
  return {enter.isAccepted(), drop.isAccepted()};
}

/// Samples of the preview's visible region that differ from the same places of `filtered`, the
/// whole image filtered: 0 when the preview shows what Apply makes there.
inline int64_t PreviewRegionDifferences(TPreviewWindow& preview, const Image& filtered) {
  const PreviewData& data = preview.Preview();
  const Image& region = *data.PreviewImage;
  const int w = preview.VisibleWidth(), h = preview.VisibleHeight();
  int64_t differing = 0;
  for (int c = 0; c < filtered.NumberOfChannels; ++c)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        differing +=
            region.Data[c][static_cast<size_t>(y + data.MarginTop) * region.Width + x +
                           data.MarginLeft] !=
            filtered
                .Data[c][static_cast<size_t>(y + data.RegionY) * filtered.Width + x + data.RegionX];
  return differing;
}
