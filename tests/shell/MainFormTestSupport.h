#pragma once
// The main window under test: each test works in a fresh current directory (the program keeps
// its parameters and scratch files there), answers every message box through a script, and
// builds the window with its three auxiliary windows as the program entry does.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>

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
    // The program's settings (border mode, Auto's strength, window places) in the test's
    // folder: every test starts from none, and the user's own stay untouched.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString(folder_.Path().string()));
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

  /// Types `text` into the edit (replacing its text) and presses Return.
  static void TypeAndCommit(QLineEdit& edit, const QString& text) {
    edit.setFocus();
    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_Delete);
    QTest::keyClicks(&edit, text);
    QTest::keyClick(&edit, Qt::Key_Return);
  }

  ScratchDirectory folder_;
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
