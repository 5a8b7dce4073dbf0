// The file commands from the main window's menu: Open shows the image with its name in the
// caption and the auxiliary windows, Save As proposes the open file's name, Revert asks
// before it reloads, and damaged files give a message box (the previous bitmap or JPEG
// document stays open).

#include <QDialog>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <set>

#include "document/DocumentError.h"
#include "document/FITSHistory.h"
#include "document/InputImage.h"
#include "files/FITSReader.h"
#include "files/FITSWriter.h"
#include "files/FileTypes.h"
#include "shell/core/Version.h"
#include "tests/shell/MainFormTestSupport.h"
#include "views/core/ZoomGeometry.h"

namespace {

const char* const LoseChanges = "The image has been modified and is unsaved. Ok to lose changes?";

// While it lives, every modal dialog that comes up (the TIFF options dialog of a save) is
// closed with OK or cancelled.
class AnswerModalDialogs {
 public:
  explicit AnswerModalDialogs(bool ok) {
    QObject::connect(&timer_, &QTimer::timeout, [ok] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        if (ok) dialog->accept();
        else dialog->reject();
      }
    });
    timer_.start(10);
  }

 private:
  QTimer timer_;
};

class MainFormFileCommandsTest : public MainFormTest {
 protected:
  // Opens `path` through the menu's dialog.
  void OpenThroughMenu(TMainForm& form, const std::string& path) {
    dialogs_.ExpectFileDialog(path);
    form.FileOpen_MenuItemClick();
  }
  bool WindowsShown() const {
    return windows_.Preview->isVisible() && windows_.Histogram->isVisible() &&
           windows_.ImageView->isVisible();
  }
  bool WindowsHidden() const {
    return !windows_.Preview->isVisible() && !windows_.Histogram->isVisible() &&
           !windows_.ImageView->isVisible();
  }
};

TEST_F(MainFormFileCommandsTest, OpenShowsTheImageItsNameAndTheAuxiliaryWindows) {
  TMainForm& form = Start();
  form.show();
  OpenThroughMenu(form, SourcePath("samples/hubble_deep_field.jpg"));
  ASSERT_TRUE(dialogs_.Done());
  ASSERT_TRUE(dialogs_.Messages.empty());
  ASSERT_EQ(dialogs_.FileDialogs.size(), 1u);
  EXPECT_EQ(dialogs_.FileDialogs[0].Title, "Open File");
  EXPECT_EQ(dialogs_.FileDialogs[0].InitialFolder, "");

  const Document& document = form.CurrentDocument();
  ASSERT_TRUE(document.HasImage());
  EXPECT_EQ(document.OpenImage->NumberOfChannels, 3);
  EXPECT_EQ(form.windowTitle().toStdString(), ApplicationTitle() + " - hubble_deep_field.jpg");
  EXPECT_EQ(document.TIFFOptions.SoftwareDescription, ApplicationTitle());
  EXPECT_TRUE(WindowsShown());
  EXPECT_EQ(form.UpdateLock(), 0);
  EXPECT_FALSE(form.CommandAction(Command::FileSave)->isEnabled());
  EXPECT_FALSE(form.CommandAction(Command::FileRevert)->isEnabled());
  EXPECT_TRUE(form.CommandAction(Command::FileSaveAs)->isEnabled());
  EXPECT_TRUE(Form().ApplyAbort_Button->isEnabled());
  QApplication::processEvents();
  SaveGrab(form, "MainForm-hubble-opened");
  // The image view fitted around the whole image at its zoom.
  const int zoom = windows_.ImageView->Zoom();
  EXPECT_LT(zoom, 0);
  EXPECT_EQ(windows_.ImageView->ClientSize(),
            QSize(ZoomGeometry::Scaled(document.OpenImage->Width, zoom),
                  ZoomGeometry::Scaled(document.OpenImage->Height, zoom)));
  SaveGrab(*windows_.ImageView, "ImageView-hubble-opened");
  SaveGrab(*windows_.Preview, "PreviewWindow-hubble-opened");

  // The next Open starts in the folder of the open image; cancelled, it changes nothing.
  dialogs_.ExpectFileDialog(std::nullopt);
  form.FileOpen_MenuItemClick();
  EXPECT_EQ(dialogs_.FileDialogs.back().InitialFolder, SourcePath("samples"));
  EXPECT_TRUE(document.HasImage());
}

TEST_F(MainFormFileCommandsTest, SaveAsProposesTheFileNameWithoutExtensionInItsFolder) {
  TMainForm& form = Start();
  const std::string path = folder_.File("M31.jpg");
  std::filesystem::copy_file(SourcePath("samples/hubble_deep_field.jpg"), path);
  OpenThroughMenu(form, path);
  const std::string caption = form.windowTitle().toStdString();

  dialogs_.ExpectFileDialog(std::nullopt);
  form.FileSaveAs_MenuItemClick();
  ASSERT_EQ(dialogs_.FileDialogs.size(), 2u);
  const FileDialogRequest& request = dialogs_.FileDialogs[1];
  EXPECT_EQ(request.Title, "Save File As");
  EXPECT_EQ(request.Kind, FileDialogKind::Save);
  EXPECT_EQ(request.InitialFolder, folder_.Path().string());
  EXPECT_EQ(request.FileName, "M31");
  EXPECT_EQ(
      request.Filter,
      "TIFF Files (*.tif;*.tiff)|*.tif;*.tiff|FITS Files (*.fits;*.fit;*.fts)|*.fits;*.fit;*.fts"
      "|FITS Files, gzip-compressed (*.fits.gz;*.fit.gz;*.fts.gz)|*.fits.gz;*.fit.gz;*.fts.gz"
      "|FITS Files, tile-compressed (*.fits.fz;*.fz)|*.fits.fz;*.fz"
      "|XISF Files (*.xisf)|*.xisf");
  EXPECT_TRUE(request.OverwritePrompt);

  // A cancelled TIFF options dialog writes nothing and keeps the document as it was.
  AnswerModalDialogs cancel(false);
  form.CurrentDocument().ModifiedCount = 1;
  dialogs_.ExpectFileDialog(folder_.File("M31.tif"));
  form.FileSaveAs_MenuItemClick();
  EXPECT_TRUE(dialogs_.Done());
  EXPECT_FALSE(std::filesystem::exists(folder_.File("M31.tif")));
  EXPECT_EQ(form.CurrentDocument().ImagePath, path);
  EXPECT_EQ(form.CurrentDocument().ModifiedCount, 1);
  EXPECT_EQ(form.windowTitle().toStdString(), caption);
  EXPECT_EQ(form.UpdateLock(), 0);
}

// Saved with OK in the options dialog: the file is written, the caption shows the whole
// path, nothing is modified or undoable, and a second save over it leaves no backup behind.
TEST_F(MainFormFileCommandsTest, SaveAsWritesTheFileAndShowsItsWholePath) {
  TMainForm& form = Start();
  const std::string source = folder_.File("M31.jpg");
  std::filesystem::copy_file(SourcePath("samples/hubble_deep_field.jpg"), source);
  OpenThroughMenu(form, source);
  Document& document = form.CurrentDocument();
  document.ModifiedCount = 1;
  form.UpdateControlStates();

  AnswerModalDialogs ok(true);
  const std::string path = folder_.File("M31.tif");
  dialogs_.ExpectFileDialog(path);
  form.FileSaveAs_MenuItemClick();
  EXPECT_TRUE(dialogs_.Done());
  EXPECT_TRUE(dialogs_.Messages.empty());
  EXPECT_EQ(document.ImagePath, path);
  EXPECT_EQ(form.windowTitle().toStdString(), ApplicationTitle() + " - " + path);
  EXPECT_EQ(document.ModifiedCount, 0);
  EXPECT_FALSE(form.CommandAction(Command::FileSave)->isEnabled());
  EXPECT_FALSE(form.CommandAction(Command::TransformationUndo)->isEnabled());
  EXPECT_EQ(form.UpdateLock(), 0);

  document.ModifiedCount = 1;
  form.UpdateControlStates();
  form.FileSave_MenuItemClick();
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Path()))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"M31.jpg", "M31.tif", "default.ZELOR-p", "~zelor.lock"}));

  // Reopened, it names this program in its Software text.
  const int width = document.OpenImage->Width;
  form.FileClose_MenuItemClick();
  InputImage input;
  ReadInputImage(path, input, nullptr);
  EXPECT_EQ(input.Options.SoftwareDescription, ApplicationTitle());
  EXPECT_EQ(input.Image.Width, width);
}

TEST_F(MainFormFileCommandsTest, RevertAsksBeforeItReloadsTheFile) {
  TMainForm& form = Start();
  const std::string path = folder_.File("M31.jpg");
  std::filesystem::copy_file(SourcePath("samples/hubble_deep_field.jpg"), path);
  OpenThroughMenu(form, path);
  Document& document = form.CurrentDocument();
  const unsigned short first = document.OpenImage->Data[0][0];
  document.OpenImage->Data[0][0] = static_cast<unsigned short>(first ^ 0xffff);
  document.ModifiedCount = 1;
  form.UpdateControlStates();
  ASSERT_TRUE(form.CommandAction(Command::FileRevert)->isEnabled());

  dialogs_.ExpectMessage(LoseChanges, MessageAnswer::No);
  form.FileRevert_MenuItemClick();
  EXPECT_TRUE(dialogs_.Done());
  EXPECT_EQ(document.ModifiedCount, 1);
  EXPECT_NE(document.OpenImage->Data[0][0], first);

  dialogs_.ExpectMessage(LoseChanges, MessageAnswer::Yes);
  form.FileRevert_MenuItemClick();
  EXPECT_TRUE(dialogs_.Done());
  EXPECT_EQ(document.ModifiedCount, 0);
  EXPECT_EQ(document.OpenImage->Data[0][0], first);
  EXPECT_FALSE(form.CommandAction(Command::FileRevert)->isEnabled());
  EXPECT_EQ(form.windowTitle().toStdString(), ApplicationTitle() + " - M31.jpg");
}

TEST_F(MainFormFileCommandsTest, OpenAsksAboutUnsavedChangesAfterTheFileWasChosen) {
  TMainForm& form = Start();
  OpenThroughMenu(form, SourcePath("samples/hubble_deep_field.jpg"));
  form.CurrentDocument().ModifiedCount = 1;
  dialogs_.ExpectFileDialog(SourcePath("samples/hubble_deep_field.jpg"));
  dialogs_.ExpectMessage(LoseChanges, MessageAnswer::No);
  form.FileOpen_MenuItemClick();
  EXPECT_TRUE(dialogs_.Done());
  EXPECT_EQ(form.CurrentDocument().ModifiedCount, 1);
}

// A damaged JPEG file leaves the open document and its windows; a damaged TIFF file closes
// the document before it is read, and the window is left without one.
TEST_F(MainFormFileCommandsTest, ADamagedFileGivesAMessageBox) {
  TMainForm& form = Start();
  form.show();
  OpenThroughMenu(form, SourcePath("samples/hubble_deep_field.jpg"));
  const std::string caption = form.windowTitle().toStdString();
  std::vector<unsigned char> bytes = ReadWholeFile(SourcePath("samples/hubble_deep_field.jpg"));
  bytes.resize(bytes.size() / 3);

  const std::string jpeg = folder_.File("cut.jpg");
  WriteWholeFile(jpeg, bytes);
  dialogs_.ExpectFileDialog(jpeg);
  dialogs_.ExpectMessage(ReadFailureText(jpeg), MessageAnswer::Ok);
  form.FileOpen_MenuItemClick();
  EXPECT_TRUE(dialogs_.Done());
  EXPECT_TRUE(form.CurrentDocument().HasImage());
  EXPECT_EQ(form.windowTitle().toStdString(), caption);
  EXPECT_TRUE(WindowsShown());
  EXPECT_EQ(form.UpdateLock(), 0);

  const std::string tiff = folder_.File("cut.tif");
  WriteWholeFile(tiff, {'I', 'I', 42, 0, 8, 0, 0, 0, 0xff, 0xff});
  dialogs_.ExpectFileDialog(tiff);
  dialogs_.ExpectMessage(ReadFailureText(tiff), MessageAnswer::Ok);
  form.FileOpen_MenuItemClick();
  EXPECT_TRUE(dialogs_.Done());
  EXPECT_FALSE(form.CurrentDocument().HasImage());
  EXPECT_EQ(form.windowTitle().toStdString(), ApplicationTitle());
  EXPECT_TRUE(WindowsHidden());
  EXPECT_FALSE(form.CommandAction(Command::FileSaveAs)->isEnabled());
  EXPECT_EQ(form.UpdateLock(), 0);
}

// Every image file of the fuzz corpora, whole and cut in half, opened through the menu over
// an open JPEG document: a file that cannot be read gives the reader's message box; a bitmap,
// JPEG or FITS file that fails leaves the previous document and its windows, a TIFF file that
// fails leaves none. The busy state always ends.
TEST_F(MainFormFileCommandsTest, EveryDamagedCorpusFileGivesAMessageBox) {
  TMainForm& form = Start();
  const std::string previous = SourcePath("fuzz/corpus/JPEGFuzz/rgb-420.jpg");
  std::vector<std::filesystem::path> sources;
  for (const char* corpus : {"TIFFReaderFuzz", "JPEGFuzz", "BitmapFuzz", "FITSReaderFuzz"})
    for (const auto& entry :
         std::filesystem::directory_iterator(SourcePath("fuzz/corpus/") + corpus))
      sources.push_back(entry.path());
  std::sort(sources.begin(), sources.end());
  int refused = 0;
  for (const std::filesystem::path& source : sources) {
    std::vector<unsigned char> bytes = ReadWholeFile(source.string());
    for (const bool cut : {false, true}) {
      if (cut) bytes.resize(bytes.size() / 2);
      const std::string path = folder_.File((cut ? "cut-" : "") + source.filename().string());
      WriteWholeFile(path, bytes);
      const std::string what = path;
      // The previous document again, unless a failed open left it.
      if (form.CurrentDocument().ImagePath != previous) OpenThroughMenu(form, previous);
      ASSERT_TRUE(form.CurrentDocument().HasImage());
      const std::string text = ReadFailureText(path);
      dialogs_.ExpectFileDialog(path);
      if (text != "no failure") dialogs_.ExpectMessage(text, MessageAnswer::Ok);
      form.FileOpen_MenuItemClick();
      ASSERT_TRUE(dialogs_.Done()) << what;
      EXPECT_EQ(form.UpdateLock(), 0) << what;
      const Document& document = form.CurrentDocument();
      if (text == "no failure") {
        EXPECT_EQ(document.ImagePath, path) << what;
        continue;
      }
      ++refused;
      if (ClassifyInputFile(path) == InputFileType::TIFF) {
        EXPECT_FALSE(document.HasImage()) << what;
        EXPECT_TRUE(WindowsHidden()) << what;
      } else {
        EXPECT_EQ(document.ImagePath, previous) << what;
        EXPECT_TRUE(document.HasImage()) << what;
        EXPECT_EQ(form.windowTitle().toStdString(), ApplicationTitle() + " - rgb-420.jpg") << what;
      }
      std::filesystem::remove(path);
    }
  }
  EXPECT_GT(refused, 10);
}

// The HISTORY cards of a FITS file, joined.
std::string HistoryOf(const FITSInfo& info) {
  std::string history;
  for (const std::string& card : info.HeaderCards)
    if (card.rfind("HISTORY ", 0) == 0) history += card.substr(8);
  return history;
}

// A float FITS file opened, filtered and saved as FITS again from the menus: the output
// keeps the input's cards and records the run in HISTORY; after an Undo the history is that
// of the image Undo brought back.
TEST_F(MainFormFileCommandsTest, AFITSFileGoesBackAsFITSWithItsCardsAndTheRunInHistory) {
  TMainForm& form = Start();
  {
    Image field;
    MakeNoisyStarField(field, 64, 48, 1);
    FITSInfo source;
    source.HeaderCards = {"OBJECT  = 'NGC 7000'", "EXPTIME =                300.0"};
    for (std::string& card : source.HeaderCards) card.resize(80, ' ');
    WriteFITS(field, folder_.File("ngc7000.fits"), &source, true, "");
  }
  OpenThroughMenu(form, folder_.File("ngc7000.fits"));
  const Document& document = form.CurrentDocument();
  ASSERT_TRUE(document.HasImage());
  EXPECT_EQ(document.Source.FITS.BitPix, -32);

  form.TransformationApply_MenuItemClick();
  ASSERT_EQ(document.History.size(), 1u);
  const std::string run = DenoiseHistory(document.Parameters, BorderMode::Zero);
  EXPECT_EQ(document.History[0], run);

  // Save As proposes FITS, asks for the sample format (float proposed for float data).
  dialogs_.ExpectFileDialog(folder_.File("filtered.fits"), 2);
  dialogs_.ExpectChoice(1);
  form.FileSaveAs_MenuItemClick();
  ASSERT_TRUE(dialogs_.Done());
  ASSERT_TRUE(dialogs_.Messages.empty()) << dialogs_.Messages.front().Text;
  EXPECT_EQ(dialogs_.FileDialogs.back().FilterIndex, 2);
  ASSERT_EQ(dialogs_.Choices.size(), 1u);
  EXPECT_EQ(dialogs_.Choices[0].Title, "FITS Sample Format");
  EXPECT_EQ(dialogs_.Choices[0].Proposed, 1);
  Image saved;
  FITSInfo savedInfo;
  ReadFITS(saved, folder_.File("filtered.fits"), savedInfo);
  EXPECT_EQ(savedInfo.BitPix, -32);
  const auto has = [](const FITSInfo& info, const std::string& start) {
    return std::any_of(info.HeaderCards.begin(), info.HeaderCards.end(),
                       [&](const std::string& card) { return card.rfind(start, 0) == 0; });
  };
  EXPECT_TRUE(has(savedInfo, "OBJECT  = 'NGC 7000'"));
  EXPECT_TRUE(has(savedInfo, "EXPTIME ="));
  const std::string history = HistoryOf(savedInfo);
  EXPECT_EQ(history.find(run.substr(0, 60)), 0u) << history;
  EXPECT_NE(history.find("--border zero"), std::string::npos) << history;
  EXPECT_EQ(document.ImagePath, folder_.File("filtered.fits"));

  // A second run, undone: the next save records only the first.
  form.TransformationApply_MenuItemClick();
  EXPECT_EQ(document.History.size(), 2u);
  form.TransformationUndo_MenuItemClick();
  ASSERT_EQ(document.History, std::vector<std::string>{run});
  dialogs_.ExpectChoice(0);
  form.FileSave_MenuItemClick();
  ASSERT_TRUE(dialogs_.Done());
  Image again;
  FITSInfo againInfo;
  ReadFITS(again, folder_.File("filtered.fits"), againInfo);
  EXPECT_EQ(againInfo.BitPix, 16);
  EXPECT_EQ(HistoryOf(againInfo).find(run.substr(0, 60)), 0u);
  EXPECT_EQ(HistoryOf(againInfo).find(ApplicationTitle() + " denoise", 1), std::string::npos);
  EXPECT_TRUE(has(againInfo, "OBJECT  = 'NGC 7000'"));
}

}  // namespace
