// A seeded random session of user actions on the running program: open, parameter changes in
// the controls, previews, drags in the image view and the preview window, Apply from the menu,
// F9 or the button, aborts answered Yes or No, Undo, Redo, Save, Save As, Revert, Close, the
// statistics, and refused entries left by a menu's or a page's mnemonic. After every step the
// invariants hold: no command is left busy, the swap file exists exactly while Undo or Redo is
// available (and no temporary file at all), and the image in memory and the one in the swap
// file are the model's. The model keeps checksums: what an
// Apply makes is the engine's result for the image before it, what Open makes is the file's
// content.
//
// ZELOR_SOAK_STEPS sets the number of steps per seed (scripts/soak.sh runs thousands), and
// ZELOR_SOAK_SEED adds a seed of its own.

#include <QDialog>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>

#include "engine/NoiseReduction.h"
#include "engine/SwapFile.h"
#include "files/TIFFReader.h"
#include "files/TIFFWriter.h"
#include "image/ConversionTables.h"
#include "tests/shell/MainFormTestSupport.h"
#include "tests/support/SampleCompare.h"
#include "views/StatisticsDialog.h"
#include "views/TIFFFileOptionsDialog.h"

namespace {

const char* const LoseChanges = "The image has been modified and is unsaved. Ok to lose changes?";

// FNV-1a over the geometry and the samples.
uint64_t Checksum(const PixelData<unsigned short>& image) {
  uint64_t hash = 1469598103934665603ull;
  auto mix = [&hash](uint64_t value) {
    hash ^= value;
    hash *= 1099511628211ull;
  };
  mix(static_cast<uint64_t>(image.Width));
  mix(static_cast<uint64_t>(image.Height));
  mix(static_cast<uint64_t>(image.NumberOfChannels));
  for (int c = 0; c < image.NumberOfChannels; ++c)
    for (size_t i = 0; i < image.PlaneSize(); ++i) mix(image.Data[c][i]);
  return hash;
}

int StepsPerSeed() {
  const char* steps = std::getenv("ZELOR_SOAK_STEPS");
  return steps != nullptr ? std::max(1, std::atoi(steps)) : 150;
}

std::vector<uint64_t> Seeds() {
  std::vector<uint64_t> seeds = {11, 12};
  if (const char* seed = std::getenv("ZELOR_SOAK_SEED")) seeds = {std::strtoull(seed, nullptr, 10)};
  return seeds;
}

// What the program should hold.
struct SessionModel {
  bool Open = false;
  uint64_t Current = 0;  // checksum of the image in memory
  uint64_t Other = 0;    // of the image in the swap file, while Undo or Redo is available
  int ModifiedCount = 0;
  bool Undo = false, Redo = false;
  bool TIFFPath = false;  // the image's path names a TIFF file (Save writes there)
};

class RandomSessionTest : public MainFormTest, public testing::WithParamInterface<uint64_t> {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    // The files a session opens: small, so that each Apply takes milliseconds.
    WriteInput("rgb16.tif", 64, 48, 3, 16, false, 1);
    WriteInput("gray8.tif", 56, 40, 1, 8, true, 2);
    WriteInput("rgb8.tif", 72, 36, 3, 8, true, 3);
    for (const char* name : {"rgb16.tif", "gray8.tif", "rgb8.tif"})
      inputs_.push_back(folder_.File(name));
    // The modal dialogs of the commands: the TIFF options dialog of a save is confirmed with
    // the options chosen for this step (or cancelled), the statistics dialog closed.
    QObject::connect(&modalAnswers_, &QTimer::timeout, [this] { AnswerModalDialog(); });
    modalAnswers_.start(2);
  }

  void WriteInput(const char* name, int width, int height, int channels, int bits, bool lzw,
                  uint64_t seed) {
    Image image;
    MakeNoisyStarField(image, width, height, channels, seed);
    Image::TIFFOptions options;
    options.SixteenBitsPerChannel = bits == 16;
    options.LZWCompression = lzw;
    WriteTIFF(image, folder_.File(name), &options, nullptr);
  }

  void AnswerModalDialog() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* options = qobject_cast<TTIFFFileOptionsDialog*>(modal)) {
      if (!saveConfirmed_) {
        options->reject();
        return;
      }
      for (auto [name, on] : {std::pair{"SixteenBitsPerChannel_CheckBox", saveSixteenBits_},
                              std::pair{"LZWCompression_CheckBox", saveLZW_}}) {
        auto* box = options->findChild<QCheckBox*>(name);
        if (box->isChecked() != on) box->click();
      }
      options->accept();
    } else if (auto* statistics = qobject_cast<TStatisticsDialog*>(modal)) {
      statistics->accept();
    }
  }

  // A shortcut of the main window's menus: they work while it is the active window.
  void PressInMainWindow(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    Main().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Main()));
    QTest::keyClick(&Main(), key, modifiers);
  }

  int Pick(int n) { return static_cast<int>(random_() % static_cast<uint64_t>(n)); }
  bool Coin() { return Pick(2) == 0; }
  TMainForm& Main() { return *windows_.Main; }
  Document& Doc() { return windows_.Main->CurrentDocument(); }

  // The discard question, when the document is modified: answered at random; true when the
  // command goes on.
  bool ExpectDiscardQuestion() {
    if (!model_.Open || model_.ModifiedCount == 0) return true;
    const bool yes = Coin();
    dialogs_.ExpectMessage(LoseChanges, yes ? MessageAnswer::Yes : MessageAnswer::No);
    return yes;
  }

  // After a file became the document.
  void ModelOpened(const std::string& path) {
    Image file;
    ReadTIFF(file, path, nullptr, nullptr);
    model_ = SessionModel{};
    model_.Open = true;
    model_.Current = Checksum(file);
    model_.TIFFPath = true;
  }

  void ModelApplied(uint64_t result) {
    model_.Other = model_.Current;
    model_.Current = result;
    model_.ModifiedCount += 1;
    model_.Undo = true;
    model_.Redo = false;
  }

  // What Apply makes of the image now in memory (which the invariants showed is the model's).
  uint64_t ExpectedApplyResult() {
    Image copy;
    CopySamples(*Doc().OpenImage, copy);
    RunNoiseReduction(copy, Doc().Kernel, Doc().Parameters, Doc().Levels, {});
    return Checksum(copy);
  }

  // ---- The actions --------------------------------------------------------------------------

  std::string OpenFile() {
    std::vector<std::string> candidates = inputs_;
    candidates.insert(candidates.end(), saved_.begin(), saved_.end());
    const std::string path = candidates[Pick(static_cast<int>(candidates.size()))];
    dialogs_.ExpectFileDialog(path);
    const bool goOn = ExpectDiscardQuestion();
    Main().CommandAction(Command::FileOpen)->trigger();
    if (goOn) ModelOpened(path);
    return "open " + std::filesystem::path(path).filename().string();
  }

  std::string ChangeParameter() {
    Ui::MainForm& form = Form();
    switch (Pick(6)) {
      case 0: {
        // Small kernels keep the filter fast.
        char value[16];
        std::snprintf(value, sizeof value, "%.2f", 0.5 + 0.01 * Pick(200));
        form.PageControl->setCurrentIndex(0);
        TypeAndCommit(*form.FilterRadius_Edit, value);
        return std::string("radius ") + value;
      }
      case 1: {
        const int iterations = 1 + Pick(2);
        Main().SetIterations(iterations);
        return "iterations " + std::to_string(iterations);
      }
      case 2:
        form.PageControl->setCurrentIndex(1);
        (Coin() ? form.EnableEdgesProtectionDark_CheckBox
                : form.EnableEdgesProtectionBright_CheckBox)
            ->click();
        return "edge protection flag";
      case 3: {
        // The shadows clip stays 0, so no pair of clips is ever refused.
        form.PageControl->setCurrentIndex(2);
        form.EnableImageMasks_CheckBox->click();
        return std::string("image masks ") + (Doc().Parameters.EnableImageMasks ? "on" : "off");
      }
      case 4: {
        form.PageControl->setCurrentIndex(2);
        const bool masks = Doc().Parameters.EnableImageMasks;
        QLineEdit& edit = masks ? (Coin() ? *form.HighlightsClip_Edit : *form.MidtonesBalance_Edit)
                                : *form.UniformMask_Edit;
        const std::string value = "0." + std::to_string(30 + Pick(60));
        TypeAndCommit(edit, QString::fromStdString(value));
        return edit.objectName().toStdString() + " " + value;
      }
      default: {
        // A track bar dragged by the keyboard.
        form.PageControl->setCurrentIndex(1);
        QSlider& bar = Coin() ? *form.EdgesProtectionDarkAmount_TrackBar
                              : *form.EdgesProtectionBrightThreshold_TrackBar;
        bar.setValue(bar.minimum() + Pick(bar.maximum() - bar.minimum() + 1));
        return bar.objectName().toStdString();
      }
    }
  }

  // An entry the parser refuses, left by a menu's mnemonic or a page's: its message comes in a
  // real modal box once the key's event has returned, then the edit shows the value in force.
  std::string RefusedEntry() {
    const std::pair<const char*, const char*> entries[] = {
        {"abc", "Invalid character(s) in floating-point number."},
        {"-1", "Floating-point value out of range."},
        {"2,5", "Invalid character(s) in floating-point number."},
        {"", "Digit(s) expected."}};
    const std::pair<Qt::Key, const char*> keys[] = {
        {Qt::Key_V, "V"}, {Qt::Key_T, "T"}, {Qt::Key_L, "L"}, {Qt::Key_E, "E"}};
    const auto& [typed, message] = entries[Pick(4)];
    const auto& [key, keyName] = keys[Pick(4)];
    Form().PageControl->setCurrentIndex(0);
    QLineEdit& edit = Coin() ? *Form().FilterRadius_Edit : *Form().FilterOrder_Edit;
    const QString before = edit.text();
    Main().activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&Main()));
    edit.setFocus();
    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_Delete);
    QTest::keyClicks(&edit, typed);
    dialogs_.RealModalBoxes = true;
    dialogs_.ExpectMessage(message, MessageAnswer::Ok);
    QTest::keyClick(&edit, key, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([this] { return dialogs_.Done(); }, 2000));
    dialogs_.RealModalBoxes = false;
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(edit.text(), before);
    return std::string("refused ") + edit.objectName().toStdString() + " \"" + typed + "\" Alt+" +
           keyName;
  }

  std::string RunPreview() {
    const bool mask = Coin();
    if (Coin()) {
      Main()
          .CommandAction(mask ? Command::TransformationPreviewMask : Command::TransformationPreview)
          ->trigger();
    } else {
      // The preview window's own buttons, when the preview is stale.
      auto* button = windows_.Preview->findChild<QPushButton*>(mask ? "MaskPreview_Button"
                                                                    : "ImagePreview_Button");
      if (button->isEnabled() && button->isVisible()) button->click();
    }
    return mask ? "preview mask" : "preview";
  }

  std::string Drag() {
    if (!model_.Open) return "drag (no image)";
    if (Coin()) {
      // A click in the image view moves the preview region there.
      QWidget* viewport = windows_.ImageView->viewport();
      const QPoint at(Pick(std::max(1, viewport->width())), Pick(std::max(1, viewport->height())));
      QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
      return "image view click";
    }
    auto* box = windows_.Preview->findChild<QWidget*>(Coin() ? "ImagePreview_PaintBox"
                                                             : "MaskPreview_PaintBox");
    if (!box->isVisible()) return "drag (box hidden)";
    auto send = [box](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
      QMouseEvent event(type, QPointF(at), box->mapToGlobal(QPointF(at)), button, held,
                        Qt::NoModifier);
      QApplication::sendEvent(box, &event);
    };
    QPoint at(Pick(std::max(1, box->width())), Pick(std::max(1, box->height())));
    send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    for (int i = 0, moves = 1 + Pick(4); i < moves; ++i) {
      at += QPoint(Pick(61) - 30, Pick(61) - 30);
      send(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
    }
    send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    return "preview drag";
  }

  std::string ApplyFilter() {
    if (!model_.Open) {
      Main().CommandAction(Command::TransformationApply)->trigger();
      return "apply (no image)";
    }
    const uint64_t expected = ExpectedApplyResult();
    switch (Pick(3)) {
      case 0: Main().CommandAction(Command::TransformationApply)->trigger(); break;
      case 1: PressInMainWindow(Qt::Key_F9); break;
      default: QTest::mouseClick(Form().ApplyAbort_Button, Qt::LeftButton); break;
    }
    ModelApplied(expected);
    return "apply";
  }

  // Apply or Preview with the Abort button or Escape pressed once the run is abortable, and
  // the question answered at random.
  std::string Abort() {
    if (!model_.Open) return "abort (no image)";
    const bool apply = Coin();
    const bool yes = Coin();
    const bool escape = Coin();
    QTimer user;
    user.setInterval(0);
    bool acted = false;
    QObject::connect(&user, &QTimer::timeout, [&] {
      if (acted || !Main().AbortEnabled()) return;
      acted = true;
      if (escape) QTest::keyClick(&Main(), Qt::Key_Escape);
      else QTest::mouseClick(Form().ApplyAbort_Button, Qt::LeftButton);
    });
    user.start();
    dialogs_.ExpectMessage("Abort process?", yes ? MessageAnswer::Yes : MessageAnswer::No);
    const uint64_t expected = apply ? ExpectedApplyResult() : 0;
    Main()
        .CommandAction(apply ? Command::TransformationApply : Command::TransformationPreview)
        ->trigger();
    user.stop();
    if (apply && !yes) ModelApplied(expected);
    return std::string(apply ? "apply" : "preview") + (escape ? " Escape " : " Abort ") +
           (yes ? "Yes" : "No");
  }

  std::string UndoOrRedo() {
    const bool undo = Coin();
    if (Coin())
      Main()
          .CommandAction(undo ? Command::TransformationUndo : Command::TransformationRedo)
          ->trigger();
    else PressInMainWindow(undo ? Qt::Key_Z : Qt::Key_Y, Qt::ControlModifier);
    if (undo ? model_.Undo : model_.Redo) {
      std::swap(model_.Current, model_.Other);
      model_.ModifiedCount += undo ? -1 : 1;
      std::swap(model_.Undo, model_.Redo);
    }
    return undo ? "undo" : "redo";
  }

  std::string Save() {
    if (!model_.Open) return "save (no image)";
    saveConfirmed_ = Pick(5) != 0;
    saveSixteenBits_ = Coin();
    saveLZW_ = Coin();
    const bool saveAs = !model_.TIFFPath || Doc().ModifiedCount == 0 || Coin();
    std::string path = Doc().ImagePath;
    if (saveAs) {
      path = folder_.File("saved" + std::to_string(Pick(3)) + ".tif");
      dialogs_.ExpectFileDialog(path);
      Main().CommandAction(Command::FileSaveAs)->trigger();
    } else {
      Main().CommandAction(Command::FileSave)->trigger();
    }
    if (saveConfirmed_) {
      // The file holds the image as saved; memory keeps all 16 bits.
      Image file;
      ReadTIFF(file, path, nullptr, nullptr);
      Image expected;
      CopySamples(*Doc().OpenImage, expected);
      if (!saveSixteenBits_)
        for (int c = 0; c < expected.NumberOfChannels; ++c)
          for (size_t i = 0; i < expected.PlaneSize(); ++i)
            expected.Data[c][i] = Table8To16()[Table16To8()[expected.Data[c][i]] & 0xFF];
      EXPECT_TRUE(SameSamples(file, expected)) << path;
      if (std::find(saved_.begin(), saved_.end(), path) == saved_.end()) saved_.push_back(path);
      model_.ModifiedCount = 0;
      model_.Undo = model_.Redo = false;
      model_.TIFFPath = true;
    }
    return std::string(saveAs ? "save as" : "save") + (saveConfirmed_ ? "" : " cancelled") +
           (saveSixteenBits_ ? " 16" : " 8") + (saveLZW_ ? " LZW" : "");
  }

  std::string Revert() {
    const bool possible = model_.Open && model_.ModifiedCount != 0;
    const bool goOn = possible && ExpectDiscardQuestion();
    const std::string path = Doc().ImagePath;
    Main().CommandAction(Command::FileRevert)->trigger();
    if (goOn) ModelOpened(path);
    return "revert";
  }

  std::string Close() {
    const bool goOn = model_.Open && ExpectDiscardQuestion();
    Main().CommandAction(Command::FileClose)->trigger();
    if (goOn) model_ = SessionModel{};
    return "close";
  }

  std::string Statistics() {
    const bool image = Coin();
    Main()
        .CommandAction(image ? Command::ViewImageStatistics : Command::ViewPreviewStatistics)
        ->trigger();
    return image ? "image statistics" : "preview statistics";
  }

  // ---- The invariants -----------------------------------------------------------------------

  void CheckInvariants() {
    Document& doc = Doc();
    ASSERT_TRUE(dialogs_.Done()) << "a question or dialog the step expected did not come";
    ASSERT_EQ(Main().UpdateLock(), 0);
    ASSERT_FALSE(Main().AbortEnabled());
    ASSERT_EQ(Form().ApplyAbort_Button->text(), "Apply");
    ASSERT_EQ(Form().ApplyAbort_Button->isEnabled(), model_.Open);
    ASSERT_EQ(doc.HasImage(), model_.Open);
    ASSERT_EQ(doc.UndoAvailable, model_.Undo);
    ASSERT_EQ(doc.RedoAvailable, model_.Redo);
    ASSERT_EQ(doc.ModifiedCount, model_.ModifiedCount);
    ASSERT_EQ(Main().CommandAction(Command::TransformationUndo)->isEnabled(), model_.Undo);
    ASSERT_EQ(Main().CommandAction(Command::TransformationRedo)->isEnabled(), model_.Redo);
    ASSERT_EQ(std::filesystem::exists(doc.Scratch.SwapPath()),
              doc.UndoAvailable || doc.RedoAvailable);
    ASSERT_FALSE(std::filesystem::exists(doc.Scratch.TemporaryPath()));
    if (model_.Open) {
      ASSERT_EQ(Checksum(*doc.OpenImage), model_.Current);
    }
    if (model_.Undo || model_.Redo) {
      Image swapped;
      ReadSwapFile(swapped, doc.Scratch.SwapPath());
      ASSERT_EQ(Checksum(swapped), model_.Other);
    }
  }

  std::mt19937_64 random_;
  SessionModel model_;
  std::vector<std::string> inputs_, saved_;
  QTimer modalAnswers_;
  bool saveConfirmed_ = true, saveSixteenBits_ = true, saveLZW_ = false;
};

TEST_P(RandomSessionTest, KeepsTheInvariantsAfterEveryStep) {
  random_.seed(GetParam());
  TMainForm& form = Start();
  form.show();
  form.move(0, 0);
  const int steps = StepsPerSeed();
  std::vector<std::string> history;
  for (int step = 0; step < steps; ++step) {
    std::string action;
    // Open more often while nothing is open, so that most steps have an image to work on.
    const int kind = !model_.Open && Pick(3) != 0 ? 0 : Pick(15);
    switch (kind) {
      case 0: action = OpenFile(); break;
      case 1:
      case 2: action = ChangeParameter(); break;
      case 3: action = RunPreview(); break;
      case 4: action = Drag(); break;
      case 5:
      case 6: action = ApplyFilter(); break;
      case 7: action = Abort(); break;
      case 8:
      case 9: action = UndoOrRedo(); break;
      case 10: action = Save(); break;
      case 11: action = Pick(3) == 0 ? Close() : Revert(); break;
      case 12: action = Statistics(); break;
      case 13: action = RefusedEntry(); break;
      default: action = Drag(); break;
    }
    history.push_back(action);
    SCOPED_TRACE("step " + std::to_string(step) + ": " + action);
    CheckInvariants();
    if (HasFatalFailure() || HasNonfatalFailure()) {
      std::string recent;
      for (size_t i = history.size() > 12 ? history.size() - 12 : 0; i < history.size(); ++i)
        recent += "\n  " + history[i];
      FAIL() << "seed " << GetParam() << ", the last steps:" << recent;
    }
  }
  // What the session did, so that a change that makes it skip its actions shows.
  std::map<std::string, int> counts;
  for (const std::string& action : history) ++counts[action.substr(0, action.find(' '))];
  std::string summary;
  for (const auto& [name, count] : counts) summary += " " + name + "=" + std::to_string(count);
  std::cout << "seed " << GetParam() << ", " << steps << " steps:" << summary << "\n";
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomSessionTest, testing::ValuesIn(Seeds()));

}  // namespace
