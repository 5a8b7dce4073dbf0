// The file commands without windows: the reader chosen by the extension in any letter case,
// which failures close the open document, the caption, Software text and IPTC notices after
// an open, the Save As proposal, the backup names, and saves that fail at any point of the
// write leaving the previous file byte for byte and nothing else behind. Every damaged file of
// the test corpora gives a message box, never a crash.

#include "document/FileCommands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <filesystem>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "document/BackupFile.h"
#include "document/OutputFile.h"
#include "files/FileTypes.h"
#include "files/TIFFReader.h"
#include "files/TIFFWriter.h"
#include "shell/core/Version.h"
#include "tests/document/FileCommandsFixture.h"
#include "tests/support/ScratchFiles.h"

namespace {

using namespace file_commands_test;

// ---- Open ------------------------------------------------------------------------------------

struct OpenCase {
  // Becomes the last part of the test's name, so it must be unique within the suite and made of
  // letters, digits and underscores.
  const char* Name;
  const char* Source;  // below the source root
  // The copy gets this name in the scratch folder. Its extension is what the command has to go by,
  // and its spelling comes back unchanged in the caption.
  const char* As;      // the name it is opened under
};
// GoogleTest prints a parameter through this operator. Without it, a failure would show the raw
// bytes of the struct, which are mere pointer values.
std::ostream& operator<<(std::ostream& out, const OpenCase& c) { return out << c.Name; }

// Joins the shared fixture with a parameter, so that each case gets a new document, host, dialog
// queue and scratch folder.
class OpenByExtensionTest : public FileCommandsTest,
                            public ::testing::WithParamInterface<OpenCase> {};

// Fills the document with leftovers of an earlier image, opens a sample under another name, and
// checks that the leftovers are gone and that the host was called in the right order.
TEST_P(OpenByExtensionTest, ReadsTheFileWhateverTheLetterCaseOfItsExtension) {
  const OpenCase& c = GetParam();
  const std::string path = dir.File(c.As);
  fs::copy_file(SourceRoot / c.Source, path);
  // These three values differ from what is expected after the open. The zero, the false and the
  // empty description below therefore prove a reset and not merely untouched defaults.
  document.ModifiedCount = 3;
  document.UndoAvailable = true;
  document.TIFFOptions.ImageDescription = "of the previous document";

  ASSERT_TRUE(OpenImageFile(document, host, path));
  // The streamed text is evaluated only when the check fails, so front() is never called on an
  // empty vector.
  EXPECT_TRUE(dialogs.Messages.empty()) << dialogs.Messages.front().Text;
  ASSERT_TRUE(document.HasImage());
  EXPECT_GT(document.OpenImage->Width, 0);
  // The progress hook is set only for the duration of the command. An image that kept it could
  // still report to the host long after the open.
  EXPECT_TRUE(document.OpenImage->Monitor.Event == nullptr);
  EXPECT_EQ(document.ImagePath, path);
  // After an open the caption carries the bare file name. After a save it carries the full path,
  // as the save test below expects.
  EXPECT_EQ(host.Caption, ApplicationTitle() + " - " + c.As);
  EXPECT_EQ(document.TIFFOptions.SoftwareDescription, ApplicationTitle());
  EXPECT_EQ(document.TIFFOptions.ImageDescription, "");
  EXPECT_EQ(document.ModifiedCount, 0);
  EXPECT_FALSE(document.UndoAvailable);
  EXPECT_EQ(host.BusyDepth, 0);
  // The whole log is compared, so an extra call fails as well. The old image closes inside the
  // busy section, and the focus returns only once that section has ended. No question about
  // changes appears, although three were pending: asking is left to the menu command that calls
  // this function.
  EXPECT_EQ(host.Log, (std::vector<std::string>{"BeginBusy", "CloseImage", "ShowOpenedImage",
                                                "EndBusy", "FocusMainWindow"}));
}

// The cases cover the four formats, with extensions in upper, lower and mixed case.
INSTANTIATE_TEST_SUITE_P(
    Names, OpenByExtensionTest,
    ::testing::Values(
        OpenCase{"UpperTIF", "fuzz/corpus/TIFFReaderFuzz/gray8-none-le.tif", "IMG.TIF"},
        OpenCase{"MixedTiff", "fuzz/corpus/TIFFReaderFuzz/rgb16-lzw-chunky.tif", "img.Tiff"},
        OpenCase{"UpperJPEG", "fuzz/corpus/JPEGFuzz/rgb-420.jpg", "x.JPEG"},
        OpenCase{"Jpg", "samples/hubble_deep_field.jpg", "hubble.jpg"},
        OpenCase{"UpperBMP", "fuzz/corpus/BitmapFuzz/rgb24-top-down.bmp", "x.BMP"},
        OpenCase{"Fits", "fuzz/corpus/FITSReaderFuzz/u16-bzero.fits", "m31.Fits"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FileCommandsTest, AnUnknownExtensionIsRefusedAndTheOpenDocumentStays) {
  OpenPattern(dir.File("m31.tif"));
  document.ModifiedCount = 2;
  const std::vector<unsigned short> before = Samples(*document.OpenImage);
  // The content is a readable TIFF file, so the refusal can come only from the name.
  fs::copy_file(SourceRoot / "fuzz/corpus/TIFFReaderFuzz/gray8-none-le.tif", dir.File("x.tga"));

  EXPECT_FALSE(OpenImageFile(document, host, dir.File("x.tga")));
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_EQ(dialogs.Messages[0].Text, "Unsupported/unknown input file type:\n" + dir.File("x.tga"));
  EXPECT_EQ(dialogs.Messages[0].Caption, ApplicationTitle());
  EXPECT_EQ(dialogs.Messages[0].Icon, MessageIcon::Warning);
  // The type is settled before anything is closed, which is why the samples and the change count
  // below survive.
  EXPECT_EQ(host.Count("CloseImage"), 0);
  ASSERT_TRUE(document.HasImage());
  EXPECT_EQ(Samples(*document.OpenImage), before);
  EXPECT_EQ(document.ModifiedCount, 2);
  EXPECT_EQ(host.BusyDepth, 0);
}

// A TIFF file closes the document before it is read; the other formats are read first, so a
// file that cannot be read leaves the open document as it was.
struct DamagedCase {
  const char* Name;
  const char* File;
  // Selects which half of the test applies: the document is gone after the failure (true), or it
  // is untouched (false).
  bool ClosesFirst;
};
std::ostream& operator<<(std::ostream& out, const DamagedCase& c) { return out << c.Name; }

class DamagedOpenTest : public FileCommandsTest,
                        public ::testing::WithParamInterface<DamagedCase> {};

// Opens the same twelve bytes of text under four extensions and compares the document before and
// after. The extension alone decides which reader fails, and so whether the old image is still
// there.
TEST_P(DamagedOpenTest, ReportsTheFailureAndClosesTheDocumentOnlyForTIFF) {
  const DamagedCase& c = GetParam();
  WriteWholeFile(dir.File(c.File), {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  OpenPattern(dir.File("m31.tif"));
  document.ModifiedCount = 1;
  // The host's CloseImage deletes the scratch files. A swap file that still exists afterwards
  // shows that the undo data of the open document was not lost to a failed open.
  WriteWholeFile(document.Scratch.SwapPath(), {1, 2, 3});
  const std::vector<unsigned short> before = Samples(*document.OpenImage);

  EXPECT_FALSE(OpenImageFile(document, host, dir.File(c.File)));
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_EQ(dialogs.Messages[0].Icon, MessageIcon::Warning);
  EXPECT_EQ(dialogs.Messages[0].Buttons, MessageButtons::Ok);
  // The box has to name the file that failed. The position is not checked, because the wording
  // around it differs by reader.
  EXPECT_NE(dialogs.Messages[0].Text.find(dir.File(c.File)), std::string::npos)
      << dialogs.Messages[0].Text;
  EXPECT_EQ(host.BusyDepth, 0);
  // A failed open must not reach the step that displays an image, even where the old one was
  // already closed.
  EXPECT_EQ(host.Count("ShowOpenedImage"), 0);
  if (c.ClosesFirst) {
    EXPECT_EQ(host.Count("CloseImage"), 1);
    EXPECT_FALSE(document.HasImage());
    EXPECT_EQ(document.ImagePath, "");
  } else {
    EXPECT_EQ(host.Count("CloseImage"), 0);
    ASSERT_TRUE(document.HasImage());
    EXPECT_EQ(Samples(*document.OpenImage), before);
    EXPECT_EQ(document.ImagePath, dir.File("m31.tif"));
    EXPECT_EQ(document.ModifiedCount, 1);
    EXPECT_TRUE(fs::exists(document.Scratch.SwapPath()));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, DamagedOpenTest,
                         ::testing::Values(DamagedCase{"TIFF", "bad.tif", true},
                                           DamagedCase{"JPEG", "bad.jpg", false},
                                           DamagedCase{"Bitmap", "bad.bmp", false},
                                           DamagedCase{"FITS", "bad.fits", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FileCommandsTest, AnIPTCRecordIsAnnouncedAndItsCopyrightShownAfterTheImage) {
  IPTCPhotoInfo iptc;
  iptc.AddValue(IPTCPhotoInfo::DescriptionByName("CopyrightNotice"), "(c) 2026 Observatory");
  iptc.AddValue(IPTCPhotoInfo::DescriptionByName("ObjectName"), "M31");
  WritePatternTIFF(dir.File("m31.tif"), 1, &iptc, "another program 1.0");
  // A text left by an earlier action, which the IPTC notice has to replace.
  host.StatusText = "Parameters saved to file: default.ZELOR-p";

  ASSERT_TRUE(OpenImageFile(document, host, dir.File("m31.tif")));
  EXPECT_EQ(host.StatusText, "File includes IPTC PhotoInfo data");
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_EQ(dialogs.Messages[0].Text, "(c) 2026 Observatory");
  EXPECT_EQ(dialogs.Messages[0].Caption, "Kestrova ZELOR: File is copyrighted");
  EXPECT_EQ(dialogs.Messages[0].Icon, MessageIcon::Information);
  EXPECT_EQ(dialogs.Messages[0].Buttons, MessageButtons::Ok);
  EXPECT_EQ(document.PhotoInfo.FindValue("ObjectName"), "M31");
  // The file names another program, but the document takes this application's title, so that a
  // later save does not credit the program that wrote the original.
  EXPECT_EQ(document.TIFFOptions.SoftwareDescription, ApplicationTitle());
  // The depth comes from the file just read: the host's CloseImage had put the options back to
  // their defaults before.
  EXPECT_TRUE(document.TIFFOptions.SixteenBitsPerChannel);
}

TEST_F(FileCommandsTest, AnIPTCRecordWithoutCopyrightOnlySetsTheStatusText) {
  IPTCPhotoInfo iptc;
  iptc.AddValue(IPTCPhotoInfo::DescriptionByName("ObjectName"), "M31");
  WritePatternTIFF(dir.File("m31.tif"), 1, &iptc);
  ASSERT_TRUE(OpenImageFile(document, host, dir.File("m31.tif")));
  EXPECT_EQ(host.StatusText, "File includes IPTC PhotoInfo data");
  EXPECT_TRUE(dialogs.Messages.empty());

  // The second file has no record, so the status text must stay as set here. The first image is
  // still open at this point, which also tests that its record does not pass to the next document.
  host.StatusText = "unchanged";
  WritePatternTIFF(dir.File("plain.tif"), 2);
  ASSERT_TRUE(OpenImageFile(document, host, dir.File("plain.tif")));
  EXPECT_EQ(host.StatusText, "unchanged");
  EXPECT_EQ(document.PhotoInfo.ItemCount, 0);
}

// ---- The commands and their dialogs ----------------------------------------------------------

TEST_F(FileCommandsTest, OpenAsksAboutChangesOnlyAfterAFileWasChosen) {
  WritePatternTIFF(dir.File("new.tif"), 2);
  OpenPattern(dir.File("sub/old.tif"));
  document.ModifiedCount = 1;

  dialogs.Files = {std::nullopt};
  FileOpenCommand(document, host);
  EXPECT_EQ(host.Count("ConfirmDiscardChanges"), 0);
  ASSERT_EQ(dialogs.FileDialogs.size(), 1u);
  const FileDialogRequest& request = dialogs.FileDialogs[0];
  EXPECT_EQ(request.Kind, FileDialogKind::Open);
  EXPECT_EQ(request.Title, "Open File");
  // Every name the reader opens is listed, the compressed FITS names among them.
  EXPECT_EQ(request.Filter,
            "Known formats (*.tif;*.tiff;*.jpg;*.jpeg;*.bmp;*.fit;*.fits;*.fts;*.fit.gz;*.fits.gz;"
            "*.fts.gz;*.fz;*.xisf)|*.tif;*.tiff;*.jpg;*.jpeg;*.bmp;*.fit;*.fits;*.fts;*.fit.gz;*.fits.gz;"
            "*.fts.gz;*.fz;*.xisf|TIFF files (*.tif;*.tiff)|*.tif;*.tiff|JPEG files "
            "(*.jpg;*.jpeg)|*.jpg;*.jpeg|Bitmap files (*.bmp)|*.bmp|FITS files "
            "(*.fit;*.fits;*.fts;*.fit.gz;*.fits.gz;*.fts.gz;*.fz)|*.fit;*.fits;*.fts;*.fit.gz;"
            "*.fits.gz;*.fts.gz;*.fz|XISF files (*.xisf)|*.xisf");
  // ... and every pattern of the "Known formats" names a file the reader takes.
  const std::string known = request.Filter.substr(0, request.Filter.find(')'));
  for (size_t at = known.find("*."); at != std::string::npos; at = known.find("*.", at + 1)) {
    const std::string pattern = known.substr(at + 1, known.find_first_of(";)", at) - at - 1);
    EXPECT_NO_THROW(ClassifyInputFile("m42" + pattern)) << pattern;
  }
  EXPECT_EQ(request.DefaultExtension, "tif");
  EXPECT_EQ(request.InitialFolder, dir.File("sub"));
  EXPECT_EQ(request.FileName, "");
  EXPECT_TRUE(request.FileMustExist);

  host.ConfirmAnswer = false;
  dialogs.Files = {dir.File("new.tif")};
  FileOpenCommand(document, host);
  EXPECT_EQ(host.Count("ConfirmDiscardChanges"), 1);
  EXPECT_EQ(document.ImagePath, dir.File("sub/old.tif"));

  host.ConfirmAnswer = true;
  dialogs.Files = {dir.File("new.tif")};
  FileOpenCommand(document, host);
  EXPECT_EQ(document.ImagePath, dir.File("new.tif"));
  EXPECT_EQ(document.ModifiedCount, 0);

  // Without an image the dialog shows the folder it showed last.
  document.ResetImageState();
  FileOpenCommand(document, host);
  EXPECT_EQ(dialogs.FileDialogs.back().InitialFolder, "");
}

// Changes one sample in memory, then reverts twice, first with the question declined and then with
// it accepted. Only the second may bring back the samples of the file.
TEST_F(FileCommandsTest, RevertReloadsTheFileAfterTheQuestion) {
  WritePatternTIFF(dir.File("m31.tif"), 5);
  ASSERT_TRUE(OpenImageFile(document, host, dir.File("m31.tif")));
  const std::vector<unsigned short> original = Samples(*document.OpenImage);
  // Flipping all 16 bits changes the sample whatever its value was, so the image surely differs
  // from the file.
  document.OpenImage->Data[0][0] ^= 0xffff;
  document.ModifiedCount = 1;

  host.ConfirmAnswer = false;
  FileRevertCommand(document, host);
  EXPECT_NE(Samples(*document.OpenImage), original);
  EXPECT_EQ(document.ModifiedCount, 1);

  host.ConfirmAnswer = true;
  FileRevertCommand(document, host);
  EXPECT_EQ(Samples(*document.OpenImage), original);
  EXPECT_EQ(document.ModifiedCount, 0);
  EXPECT_EQ(document.ImagePath, dir.File("m31.tif"));
}

TEST_F(FileCommandsTest, SaveAsProposesTheNameWithoutExtensionInItsFolder) {
  OpenPattern(dir.File("M31.fits"));
  dialogs.Files = {std::nullopt};
  FileSaveAsCommand(document, host);
  ASSERT_EQ(dialogs.FileDialogs.size(), 1u);
  const FileDialogRequest& request = dialogs.FileDialogs[0];
  EXPECT_EQ(request.Kind, FileDialogKind::Save);
  EXPECT_EQ(request.Title, "Save File As");
  EXPECT_EQ(
      request.Filter,
      "TIFF Files (*.tif;*.tiff)|*.tif;*.tiff|FITS Files (*.fits;*.fit;*.fts)|*.fits;*.fit;*.fts"
      "|FITS Files, gzip-compressed (*.fits.gz;*.fit.gz;*.fts.gz)|*.fits.gz;*.fit.gz;*.fts.gz"
      "|FITS Files, tile-compressed (*.fits.fz;*.fz)|*.fits.fz;*.fz"
      "|XISF Files (*.xisf)|*.xisf");
  EXPECT_EQ(request.DefaultExtension, "tif");
  EXPECT_EQ(request.InitialFolder, dir.Path().string());
  EXPECT_EQ(request.FileName, "M31");
  EXPECT_TRUE(request.OverwritePrompt);
  EXPECT_EQ(host.Count("EditTIFFOptions"), 0);

  dialogs.Files = {dir.File("M31.tif")};
  FileSaveAsCommand(document, host);
  EXPECT_TRUE(fs::exists(dir.File("M31.tif")));
  EXPECT_EQ(document.ImagePath, dir.File("M31.tif"));

  // Without an image there is nothing to save and no dialog.
  document.ResetImageState();
  FileSaveAsCommand(document, host);
  FileSaveCommand(document, host);
  EXPECT_EQ(dialogs.FileDialogs.size(), 2u);
}

// ---- Save ------------------------------------------------------------------------------------

TEST_F(FileCommandsTest, ASaveWritesTheFileAndEndsTheUndoHistory) {
  OpenPattern(dir.File("m31.jpg"));
  document.ModifiedCount = 2;
  document.UndoAvailable = true;
  document.RedoAvailable = true;
  // The swap file is made read-only on the next line and must still go. Deleting a file on a POSIX
  // system needs write permission on its folder, not on the file.
  WriteWholeFile(document.Scratch.SwapPath(), {1, 2, 3});
  ::chmod(document.Scratch.SwapPath().c_str(), 0444);
  host.LZW = true;

  const std::string path = dir.File("m31.tif");
  ASSERT_TRUE(SaveImageFile(document, host, path));
  EXPECT_TRUE(dialogs.Messages.empty());
  EXPECT_EQ(document.ImagePath, path);
  EXPECT_EQ(host.Caption, ApplicationTitle() + " - " + path);
  EXPECT_EQ(document.ModifiedCount, 0);
  EXPECT_FALSE(document.UndoAvailable);
  EXPECT_FALSE(document.RedoAvailable);
  EXPECT_FALSE(fs::exists(document.Scratch.SwapPath()));
  // The options dialog runs inside the busy section. EndBusy is last, after the window has shown
  // the saved state.
  EXPECT_EQ(host.Log, (std::vector<std::string>{"BeginBusy", "EditTIFFOptions", "ShowSavedImage",
                                                "EndBusy"}));
  // One entry is left: no temporary file, no backup and no swap file.
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"m31.tif"}));
  EXPECT_GT(host.Calls, 0);  // the progress went to the status line
  EXPECT_TRUE(document.OpenImage->Monitor.Event == nullptr);

  Image back;
  Image::TIFFOptions options;
  ReadTIFF(back, path, &options, nullptr);
  EXPECT_TRUE(options.LZWCompression);  // as the options dialog left them
  // The samples in memory have 16 bits, but the options did not ask for 16 bits per channel, so
  // the file holds 8.
  EXPECT_EQ(back.BitsPerSample, 8);
}

TEST_F(FileCommandsTest, AnOutputNameOtherThanTIFFOrFITSIsRefusedBeforeTheOptionsDialog) {
  for (const char* name : {"out.png", "out.tif.gz", "out"}) {
    OpenPattern(dir.File("m31.tif"));
    dialogs.Messages.clear();
    host.Log.clear();
    WriteWholeFile(dir.File(name), {7});
    EXPECT_FALSE(SaveImageFile(document, host, dir.File(name)));
    ASSERT_EQ(dialogs.Messages.size(), 1u) << name;
    EXPECT_EQ(dialogs.Messages[0].Text, "Unsupported/unknown output file type:\n" + dir.File(name));
    EXPECT_EQ(dialogs.Messages[0].Caption, ApplicationTitle());
    EXPECT_EQ(host.Count("EditTIFFOptions"), 0);
    EXPECT_EQ(ReadWholeFile(dir.File(name)), std::vector<unsigned char>{7});
    EXPECT_EQ(host.BusyDepth, 0);
    fs::remove(dir.File(name));
  }
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

// Cancelling is not an error: the save returns false without a box. File, document, caption and
// swap file are each compared with their state before.
TEST_F(FileCommandsTest, CancellingTheOptionsDialogWritesNothingAndChangesNothing) {
  const std::string path = dir.File("a.tif");
  WriteWholeFile(path, {1, 2, 3});
  OpenPattern(path);
  document.ModifiedCount = 4;
  document.UndoAvailable = true;
  WriteWholeFile(document.Scratch.SwapPath(), {9});
  host.Caption = "as it was";
  host.TIFFOptionsAnswer = false;

  EXPECT_FALSE(SaveImageFile(document, host, path));
  EXPECT_TRUE(dialogs.Messages.empty());
  EXPECT_EQ(ReadWholeFile(path), (std::vector<unsigned char>{1, 2, 3}));
  EXPECT_EQ(document.ImagePath, path);
  EXPECT_EQ(host.Caption, "as it was");
  EXPECT_EQ(document.ModifiedCount, 4);
  EXPECT_TRUE(document.UndoAvailable);
  EXPECT_TRUE(fs::exists(document.Scratch.SwapPath()));
  // Just the target and the swap file are left, so the cancelled save has left behind neither a
  // backup nor a temporary file.
  EXPECT_EQ(Entries(dir.Path()),
            (std::set<std::string>{"a.tif", fs::path(document.Scratch.SwapPath()).filename()}));
  EXPECT_EQ(host.BusyDepth, 0);
}

TEST_F(FileCommandsTest, AReadOnlyFileIsNotOverwritten) {
  const std::string path = dir.File("a.tif");
  WriteWholeFile(path, {1, 2, 3});
  ::chmod(path.c_str(), 0444);
  OpenPattern(path);
  document.ModifiedCount = 1;
  EXPECT_FALSE(SaveImageFile(document, host, path));
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  // The permission of the file has to be checked explicitly. Renaming needs write permission only
  // on the folder, so moving the old file aside and a new one into its place would succeed on a
  // read-only file.
  EXPECT_EQ(dialogs.Messages[0].Text, "File is read-only: cannot overwrite.");
  EXPECT_EQ(dialogs.Messages[0].Caption, ApplicationTitle());
  EXPECT_EQ(ReadWholeFile(path), (std::vector<unsigned char>{1, 2, 3}));
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"a.tif"}));
  EXPECT_EQ(document.ModifiedCount, 1);
}

// BackupFileName only computes a free name and creates nothing. The test writes the files itself
// to make the next call go one tilde further.
TEST_F(FileCommandsTest, BackupNamesTakeOneMoreTildeWhileSuchAFileExists) {
  EXPECT_EQ(BackupFileName(dir.File("m.tif")), dir.File("m.~tif"));
  WriteWholeFile(dir.File("m.~tif"), {1});
  EXPECT_EQ(BackupFileName(dir.File("m.tif")), dir.File("m.~~tif"));
  WriteWholeFile(dir.File("m.~~tif"), {1});
  EXPECT_EQ(BackupFileName(dir.File("m.tif")), dir.File("m.~~~tif"));
  // The tilde goes in front of the extension, whose letter case is kept.
  EXPECT_EQ(BackupFileName(dir.File("M.TIFF")), dir.File("M.~TIFF"));
  // The dot in the folder name does not count as the start of an extension. A name without one
  // gets a dot and a tilde at its end. In the next line only the last of two dots counts.
  EXPECT_EQ(BackupFileName("dir.d/name"), "dir.d/name.~");
  EXPECT_EQ(BackupFileName("a.b.tif"), "a.b.~tif");
}

// Steps of the save seen from the test: the hook is a plain function.
std::function<void(SaveStep)> onSaveStep;
void CallOnSaveStep(SaveStep step) {
  if (onSaveStep) onSaveStep(step);
}

// Runs `seen` at every step of the saves made while it lives.
class SaveSteps {
 public:
  explicit SaveSteps(std::function<void(SaveStep)> seen) {
    onSaveStep = std::move(seen);
    SetSaveStepHook(CallOnSaveStep);
  }
  ~SaveSteps() {
    SetSaveStepHook(nullptr);
    onSaveStep = nullptr;
  }
  SaveSteps(const SaveSteps&) = delete;
  SaveSteps& operator=(const SaveSteps&) = delete;
};

// Saving over a.tif while a.~tif exists: a.tif holds the old file while the new one is
// written, the old file takes a.~~tif as a second name only once the new one is complete, and
// that name goes after the new file took a.tif; a.~tif is never touched.
TEST_F(FileCommandsTest, TheBackupNameLivesOnlyFromTheCompleteWriteToTheRename) {
  const std::string path = dir.File("a.tif");
  WritePatternTIFF(path, 1);
  const std::vector<unsigned char> old = ReadWholeFile(path);
  WriteWholeFile(dir.File("a.~tif"), {4, 5, 6});
  OpenPattern(path, 9);

  bool seen = false;
  host.OnProgress = [&] {
    if (seen) return;
    seen = true;
    EXPECT_EQ(ReadWholeFile(path), old);
    EXPECT_FALSE(fs::exists(dir.File("a.~~tif")));
  };
  std::vector<SaveStep> steps;
  std::vector<unsigned char> renamed;
  SaveSteps hook([&](SaveStep step) {
    steps.push_back(step);
    if (step == SaveStep::BackupMade) {
      EXPECT_EQ(ReadWholeFile(path), old);
      EXPECT_EQ(ReadWholeFile(dir.File("a.~~tif")), old);
    }
    if (step == SaveStep::Renamed) {
      EXPECT_EQ(ReadWholeFile(dir.File("a.~~tif")), old);
      renamed = ReadWholeFile(path);
    }
  });
  ASSERT_TRUE(SaveImageFile(document, host, path));
  EXPECT_TRUE(seen);
  EXPECT_EQ(steps, (std::vector<SaveStep>{SaveStep::TemporaryWritten, SaveStep::BackupMade,
                                          SaveStep::Renamed, SaveStep::BackupRemoved}));
  EXPECT_EQ(renamed, ReadWholeFile(path));
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"a.tif", "a.~tif"}));
  EXPECT_EQ(ReadWholeFile(dir.File("a.~tif")), (std::vector<unsigned char>{4, 5, 6}));
  Image back;
  ReadTIFF(back, path, nullptr, nullptr);
  EXPECT_EQ(back.Width, 40);
  EXPECT_EQ(back.Height, 30);
}

// The target name taken by something else (here a folder) once the previous file also has
// its backup name: the complete temporary file is not renamed over it and goes, and since
// the previous file cannot take its name back either, the user is told where it is; it is
// never deleted.
TEST_F(FileCommandsTest, APreviousFileThatCannotGoBackIsKeptUnderItsBackupName) {
  const std::string path = dir.File("a.tif");
  WritePatternTIFF(path, 1);
  const std::vector<unsigned char> old = ReadWholeFile(path);
  OpenPattern(path, 9);
  document.ModifiedCount = 1;
  SaveSteps hook([&](SaveStep step) {
    if (step != SaveStep::BackupMade) return;
    fs::remove(path);
    fs::create_directory(path);
  });
  EXPECT_FALSE(SaveImageFile(document, host, path));
  ASSERT_EQ(dialogs.Messages.size(), 2u);
  EXPECT_EQ(dialogs.Messages[0].Text, "Unable to create file: " + path + "\nIs a directory");
  EXPECT_EQ(dialogs.Messages[1].Text,
            "The previous file could not be renamed back and is kept as:\n" + dir.File("a.~tif"));
  EXPECT_EQ(dialogs.Messages[1].Caption, ApplicationTitle());
  EXPECT_EQ(ReadWholeFile(dir.File("a.~tif")), old);
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"a.tif", "a.~tif"}));
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(document.ModifiedCount, 1);
  EXPECT_EQ(host.BusyDepth, 0);
}

// A failure after the backup name was made (the rename refused): the backup name goes, the
// previous file never left its name.
TEST_F(FileCommandsTest, AFailedRenameLeavesThePreviousFileAndNoBackup) {
  const std::string path = dir.File("a.tif");
  WritePatternTIFF(path, 1);
  const std::vector<unsigned char> old = ReadWholeFile(path);
  OpenPattern(path, 9);
  SaveSteps hook([&](SaveStep step) {
    // The temporary file replaced by a stranger's: it is not renamed into place.
    if (step != SaveStep::BackupMade) return;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
      if (entry.path().filename().string().rfind(".zelor-", 0) == 0) {
        fs::remove(entry.path());
        WriteWholeFile(entry.path().string(), {7});
      }
  });
  EXPECT_FALSE(SaveImageFile(document, host, path));
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_EQ(dialogs.Messages[0].Text, "Unable to create file: " + path + "\n" +
                                          TemporaryReplacedReason);
  EXPECT_EQ(ReadWholeFile(path), old);
  const std::set<std::string> entries = Entries(dir.Path());
  EXPECT_EQ(entries.size(), 2u);  // the target and the stranger's file, left alone
  EXPECT_TRUE(entries.count("a.tif"));
  EXPECT_FALSE(entries.count("a.~tif"));
}

// Names of 252 to 255 bytes (the longest a file system takes is 255) saved over, with
// backups of earlier saves in the way: where the backup name would be too long, a short one
// (the name cut to fit and ended by tildes) serves, and the save works like any other.
struct LongNameCase {
  size_t Length;          // bytes of the target's file name
  int ExistingBackups;    // backups of that name already there
};
std::ostream& operator<<(std::ostream& out, const LongNameCase& c) {
  return out << c.Length << "Bytes" << c.ExistingBackups << "Backups";
}

class LongNameSaveTest : public FileCommandsTest, public ::testing::WithParamInterface<LongNameCase> {};

TEST_P(LongNameSaveTest, SavesOverTheFileAndLeavesTheOtherBackupsAlone) {
  const std::string name = std::string(GetParam().Length - 4, 'n') + ".tif";
  const std::string path = dir.File(name);
  WritePatternTIFF(path, 1);
  std::set<std::string> expected = {name};
  for (int k = 0; k < GetParam().ExistingBackups; ++k) {
    const std::string backup = BackupFileName(path);
    const std::string backupName = fs::path(backup).filename().string();
    EXPECT_LE(backupName.size(), 255u) << backupName;
    EXPECT_NE(backup, path);
    WriteWholeFile(backup, {static_cast<unsigned char>(k)});
    expected.insert(backupName);
  }
  const std::string next = fs::path(BackupFileName(path)).filename().string();
  EXPECT_LE(next.size(), 255u);
  if (name.size() + GetParam().ExistingBackups + 1 > 255) {
    // the short form: the name cut to fit, ended by tildes
    EXPECT_EQ(next.size(), 255u);
    EXPECT_EQ(next.back(), '~');
    EXPECT_EQ(next.substr(0, 100), name.substr(0, 100));
  }
  OpenPattern(path, 9);
  document.TIFFOptions.SixteenBitsPerChannel = true;
  ASSERT_TRUE(SaveImageFile(document, host, path)) << (dialogs.Messages.empty() ? "" : dialogs.Messages[0].Text);
  EXPECT_TRUE(dialogs.Messages.empty());
  EXPECT_EQ(Entries(dir.Path()), expected);
  Image back;
  ReadTIFF(back, path, nullptr, nullptr);
  EXPECT_EQ(Samples(back), Samples(*document.OpenImage));
}

INSTANTIATE_TEST_SUITE_P(Names, LongNameSaveTest,
                         ::testing::Values(LongNameCase{252, 0}, LongNameCase{252, 3}, LongNameCase{253, 0},
                                           LongNameCase{253, 1}, LongNameCase{254, 0}, LongNameCase{254, 2},
                                           LongNameCase{255, 0}, LongNameCase{255, 1}, LongNameCase{255, 3}),
                         [](const auto& info) {
                           return std::to_string(info.param.Length) + "Bytes" +
                                  std::to_string(info.param.ExistingBackups) + "Backups";
                         });

// The short backup name of a long UTF-8 name is cut between characters, never inside one.
TEST_F(FileCommandsTest, AShortBackupNameCutsBetweenCharacters) {
  std::string stem;
  for (int i = 0; i < 125; ++i) stem += "\xC3\xA9";  // é, two bytes
  const std::string path = dir.File(stem + "a.tif");   // 255 bytes
  WriteWholeFile(path, {1});
  std::set<std::string> seen;
  for (int k = 1; k <= 8; ++k) {
    const std::string backup = fs::path(BackupFileName(path)).filename().string();
    const size_t tildes = backup.size() - backup.find_last_not_of('~') - 1;
    EXPECT_EQ(tildes, static_cast<size_t>(k)) << backup;
    const std::string kept = backup.substr(0, backup.size() - tildes);
    EXPECT_LE(backup.size(), 255u);
    EXPECT_EQ((stem + "a.tif").rfind(kept, 0), 0u);
    // Ends with a whole character: an ASCII byte, or the last byte of an é.
    const unsigned char last = static_cast<unsigned char>(kept.back());
    EXPECT_TRUE(last < 0x80 || last == 0xA9) << k;
    EXPECT_TRUE(seen.insert(backup).second);
    WriteWholeFile(dir.File(backup), {2});
  }
}

// A name longer than the folder takes is refused at once, before any question, with the
// system's reason.
TEST_F(FileCommandsTest, ANameTooLongForTheFileSystemIsRefusedWithTheReason) {
  const std::string path = dir.File(std::string(252, 'n') + ".tif");  // 256 bytes
  OpenPattern(dir.File("m.tif"));
  EXPECT_FALSE(SaveImageFile(document, host, path));
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_EQ(dialogs.Messages[0].Text, "Unable to create file: " + path + "\nFile name too long");
  EXPECT_EQ(dialogs.Messages[0].Caption, ApplicationTitle());
  EXPECT_EQ(host.Count("EditTIFFOptions"), 0);
  EXPECT_TRUE(Entries(dir.Path()).empty());
  EXPECT_EQ(host.BusyDepth, 0);
}

// Save As onto a symbolic link whose file is gone: the dialog sees no file, so the command
// asks before the link is replaced; the save replaces the link itself and writes nothing
// where it pointed.
TEST_F(FileCommandsTest, SaveAsOntoALinkToNothingAsksBeforeReplacingIt) {
  const std::string path = dir.File("a.tif");
  fs::create_symlink("gone.tif", path);
  OpenPattern(dir.File("m.tif"), 9);
  document.TIFFOptions.SixteenBitsPerChannel = true;
  for (const MessageAnswer answer : {MessageAnswer::No, MessageAnswer::Yes}) {
    dialogs.Messages.clear();
    dialogs.Files = {path};
    dialogs.Answers = {answer};
    FileSaveAsCommand(document, host);
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Text, "a.tif already exists.\nDo you want to replace it?");
    EXPECT_EQ(dialogs.Messages[0].Buttons, MessageButtons::YesNo);
    EXPECT_EQ(dialogs.Messages[0].Caption, ApplicationTitle());
    EXPECT_FALSE(fs::exists(dir.File("gone.tif")));
  }
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"a.tif"}));
  EXPECT_EQ(document.ImagePath, path);
  Image back;
  ReadTIFF(back, path, nullptr, nullptr);
  EXPECT_EQ(Samples(back), Samples(*document.OpenImage));
  // A link to a file that exists is asked about by the dialog itself, not again here.
  fs::remove(path);
  WritePatternTIFF(dir.File("there.tif"), 1);
  fs::create_symlink("there.tif", path);
  dialogs.Messages.clear();
  dialogs.Files = {path};
  FileSaveAsCommand(document, host);
  EXPECT_TRUE(dialogs.Messages.empty());
  EXPECT_FALSE(fs::is_symlink(path));
}

// A save that fails at any point of the write: the file system full after so many bytes, or
// the progress receiver failing at each of its calls, for TIFF and for both FITS sample
// formats. The previous file (or none) stays byte for byte under its own name, nothing else
// is left behind, and the document is as it was.
struct FailingSaveCase {
  const char* Name;
  const char* Target;               // the file name saved to
  // Empty for the TIFF cases, which then queue no answer.
  std::optional<int> SampleFormat;  // the answer to the FITS sample-format question
  bool Existing;                    // a previous file of that name
};
std::ostream& operator<<(std::ostream& out, const FailingSaveCase& c) { return out << c.Name; }

class FailingSaveTest : public FileCommandsTest,
                        public ::testing::WithParamInterface<FailingSaveCase> {
 protected:
  // The base must run first: it makes the scratch folder the current one. The bytes in `old` are
  // compared only in cases with a previous file.
  void SetUp() override {
    FileCommandsTest::SetUp();
    path = dir.File(GetParam().Target);
    if (GetParam().Existing) WritePatternTIFF(path, 1);  // any bytes do; these are a TIFF file
    old = ReadWholeFile(path);
  }
  // Answers every sample-format question of the next saves as the case says.
  void AnswerSampleFormat(int saves) {
    // assign replaces what is left in the queue. A save that failed before it asked leaves its
    // answer unused, and that answer must not pile up for the next save.
    if (GetParam().SampleFormat)
      dialogs.Choices.assign(static_cast<size_t>(saves), GetParam().SampleFormat);
  }
  // Compares with fixed values: the path m31.jpg, two changes, undo available and the caption "as
  // it was". A test has to set these before its first failing save.
  void ExpectNothingChanged(const std::set<std::string>& entries, const std::string& what) {
    EXPECT_EQ(Entries(dir.Path()), entries) << what;
    if (GetParam().Existing) {
      EXPECT_EQ(ReadWholeFile(path), old) << what;
    }
    EXPECT_EQ(document.ImagePath, dir.File("m31.jpg")) << what;
    EXPECT_EQ(document.ModifiedCount, 2) << what;
    EXPECT_TRUE(document.UndoAvailable) << what;
    EXPECT_EQ(host.Caption, "as it was") << what;
    EXPECT_EQ(host.Count("ShowSavedImage"), 0) << what;
    EXPECT_EQ(host.BusyDepth, 0) << what;
    EXPECT_TRUE(document.OpenImage->Monitor.Event == nullptr) << what;
  }

  // What follows the stem of `name`: both extensions of a compressed FITS name.
  static std::string Extensions(const std::string& name) {
    const std::string file = fs::path(name).filename().string();
    return file.substr(FileStem(file).size());
  }

  std::string path;
  std::vector<unsigned char> old;
};

TEST_P(FailingSaveTest, TheFileSystemFullAtManyPointsLeavesThePreviousFile) {
  const std::string backup = BackupFileName(path);
  WriteWholeFile(backup, {4, 5, 6});
  OpenPattern(dir.File("m31.jpg"), 3);
  document.ModifiedCount = 2;
  document.UndoAvailable = true;
  WriteWholeFile(document.Scratch.SwapPath(), {9});
  const std::set<std::string> entries = Entries(dir.Path());
  host.Caption = "as it was";

  // Limits from nothing to one byte short of the complete file.
  uint64_t size = 0;
  {
    ScratchDirectory other;
    RecordingHost quiet(document);
    AnswerSampleFormat(1);
    const std::string sized = other.File("size" + Extensions(path));
    ASSERT_TRUE(SaveImageFile(document, quiet, sized));
    size = fs::file_size(sized);
    document.ImagePath = dir.File("m31.jpg");
    document.ModifiedCount = 2;
    document.UndoAvailable = true;
    WriteWholeFile(document.Scratch.SwapPath(), {9});
  }
  // A compressed file's length varies by a few bytes from save to save (its header's date
  // and checksum compress differently): its last limit keeps a margin below the measured size.
  const bool compressed = Extensions(path).find('.', 1) != std::string::npos ||
                          Extensions(path) == ".fz";
  std::vector<uint64_t> limits = {0, 1, 8, compressed ? size - size / 32 : size - 1};
  for (uint64_t k = 1; k < 16; ++k) limits.push_back(size * k / 16);
  for (uint64_t limit : limits) {
    dialogs.Messages.clear();
    host.Log.clear();
    AnswerSampleFormat(1);
    bool saved;
    {
      FileSizeLimit sizeLimit(limit);
      saved = SaveImageFile(document, host, path);
    }
    const std::string what = "limit " + std::to_string(limit);
    ASSERT_FALSE(saved) << what;
    ASSERT_EQ(dialogs.Messages.size(), 1u) << what;
    EXPECT_EQ(dialogs.Messages[0].Caption, "File I/O Error") << what;
    EXPECT_EQ(dialogs.Messages[0].Text.find(".zelor-"), std::string::npos)
        << dialogs.Messages[0].Text;
    EXPECT_NE(dialogs.Messages[0].Text.find(path), std::string::npos) << dialogs.Messages[0].Text;
    ExpectNothingChanged(entries, what);
  }
  // With room enough the very same save succeeds.
  AnswerSampleFormat(1);
  EXPECT_TRUE(SaveImageFile(document, host, path));
  EXPECT_EQ(ReadWholeFile(backup), (std::vector<unsigned char>{4, 5, 6}));
}

TEST_P(FailingSaveTest, AFailureAtEachProgressReportLeavesThePreviousFile) {
  OpenPattern(dir.File("m31.jpg"), 3);
  document.ModifiedCount = 2;
  document.UndoAvailable = true;
  const std::set<std::string> entries = Entries(dir.Path());
  host.Caption = "as it was";

  // How many reports a whole save makes.
  int64_t reports = 0;
  {
    ScratchDirectory other;
    Document copy;
    copy.OpenImage = std::make_unique<Image>();
    FillPattern(*copy.OpenImage, 40, 30, 3, 3);
    RecordingHost counter(copy);
    AnswerSampleFormat(1);
    ASSERT_TRUE(
        SaveImageFile(copy, counter, other.File("count" + Extensions(path))));
    reports = counter.Calls;
  }
  ASSERT_GT(reports, 3);
  for (int64_t call = 0; call < reports; ++call) {
    dialogs.Messages.clear();
    host.Calls = 0;
    host.ThrowAtCall = call;
    AnswerSampleFormat(1);
    ASSERT_FALSE(SaveImageFile(document, host, path)) << call;
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Caption, "Unexpected Exception");
    ExpectNothingChanged(entries, "report " + std::to_string(call));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Target, FailingSaveTest,
    ::testing::Values(FailingSaveCase{"TIFFToANewName", "a.tif", std::nullopt, false},
                      FailingSaveCase{"TIFFOverAnExistingFile", "a.tif", std::nullopt, true},
                      FailingSaveCase{"FITS16ToANewName", "a.fits", 0, false},
                      FailingSaveCase{"FITS16OverAnExistingFile", "a.FIT", 0, true},
                      FailingSaveCase{"FITSFloatOverAnExistingFile", "a.fts", 1, true},
                      FailingSaveCase{"GzipFITS16OverAnExistingFile", "a.fits.gz", 0, true},
                      FailingSaveCase{"GzipFITSFloatToANewName", "a.FIT.GZ", 1, false},
                      FailingSaveCase{"TiledFITS16OverAnExistingFile", "a.fz", 0, true},
                      FailingSaveCase{"TiledFITSFloatToANewName", "a.fits.fz", 1, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Damaged files ---------------------------------------------------------------------------

// Every file of the fuzz corpora, whole, cut short at several points and with bytes
// overwritten, opened under its own name and under each image extension: either it becomes
// the document, or one warning box says why. A bitmap, JPEG or FITS file that fails leaves
// the open document as it was; a TIFF file that fails leaves none. Never a crash.
TEST_F(FileCommandsTest, EveryDamagedFileOfTheCorporaGivesAMessageNeverACrash) {
  std::vector<fs::path> sources;
  for (const auto& folder : fs::directory_iterator(SourceRoot / "fuzz/corpus"))
    if (folder.is_directory())
      for (const auto& file : fs::directory_iterator(folder.path()))
        if (file.is_regular_file()) sources.push_back(file.path());
  // The order of a directory iteration is unspecified. Sorting makes the files come in the same
  // order in each run.
  std::sort(sources.begin(), sources.end());
  // Stops a missing or nearly empty corpus folder from passing as a success.
  ASSERT_GT(sources.size(), 40u);

  int opened = 0, refused = 0;
  // Opens one file over a fresh document with one pending change and checks the outcome. An ASSERT
  // in here leaves only the lambda, so the remaining files are still tried.
  const auto tryOpen = [&](const std::string& path, const std::string& what) {
    OpenPattern(dir.File("previous.tif"), 4);
    document.ModifiedCount = 1;
    const std::vector<unsigned short> before = Samples(*document.OpenImage);
    dialogs.Messages.clear();
    host.Log.clear();
    const bool ok = OpenImageFile(document, host, path);
    EXPECT_EQ(host.BusyDepth, 0) << what;
    if (ok) {
      ++opened;
      EXPECT_TRUE(document.HasImage() && !document.OpenImage->Empty()) << what;
      EXPECT_EQ(document.ModifiedCount, 0) << what;
      return;
    }
    ++refused;
    ASSERT_EQ(dialogs.Messages.size(), 1u) << what;
    EXPECT_EQ(dialogs.Messages[0].Icon, MessageIcon::Warning) << what;
    // Damage has to be recognised by the reader and reported as such. This caption would mean that
    // some other exception had got through to the general handler.
    EXPECT_NE(dialogs.Messages[0].Caption, "Unexpected Exception")
        << what << ": " << dialogs.Messages[0].Text;
    // The log tells whether the old image was closed before the failure. If not, it must be
    // intact. If so, the name must be a TIFF one, as no other format may close it first.
    if (host.Count("CloseImage") == 0) {
      ASSERT_TRUE(document.HasImage()) << what;
      EXPECT_EQ(Samples(*document.OpenImage), before) << what;
      EXPECT_EQ(document.ModifiedCount, 1) << what;
    } else {
      EXPECT_EQ(ClassifyInputFile(path), InputFileType::TIFF) << what;
      EXPECT_FALSE(document.HasImage()) << what;
    }
  };

  for (const fs::path& source : sources) {
    const std::vector<unsigned char> bytes = ReadWholeFile(source.string());
    std::vector<std::pair<std::string, std::vector<unsigned char>>> variants = {{"whole", bytes}};
    // A file of 30 bytes is cut to 0, 8, 10, 15 and 29. For an empty file the last value wraps
    // round to the largest size_t, and the test against the size drops it along with the others.
    for (size_t cut : {size_t{0}, size_t{8}, bytes.size() / 3, bytes.size() / 2, bytes.size() - 1})
      if (cut < bytes.size())
        variants.push_back({"cut " + std::to_string(cut), {bytes.begin(), bytes.begin() + cut}});
    std::vector<unsigned char> scribbled = bytes;
    // The first four bytes stay, so that a file can still pass for its format and the damage
    // reaches the code behind the signature check. In a file of 200 bytes the offsets 4, 101 and
    // 198 change.
    for (size_t i = 4; i < scribbled.size(); i += 97) scribbled[i] ^= 0x5a;
    variants.push_back({"scribbled", scribbled});

    const std::string own = source.filename().string();
    for (const auto& [kind, contents] : variants) {
      // Four of the names ignore the real format, so each reader also meets the content of the
      // other formats.
      for (const std::string& name : {own, std::string("as.tif"), std::string("as.jpg"),
                                      std::string("as.bmp"), std::string("as.fits")}) {
        const std::string path = dir.File(name);
        WriteWholeFile(path, contents);
        tryOpen(path, source.string() + " (" + kind + ") as " + name);
        fs::remove(path);
      }
    }
  }
  // Both counts must be above zero. If every file were refused, or every file accepted, one half
  // of the checks in tryOpen would never have run.
  EXPECT_GT(opened, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
