#include "document/FileCommands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "document/BackupFile.h"
#include "document/CommandReport.h"
#include "document/DocumentError.h"
#include "document/FITSHistory.h"
#include "document/InputImage.h"
#include "document/OutputFile.h"
#include "document/OutputImage.h"
#include "document/SaveRecord.h"
#include "document/UnexpectedException.h"
#include "engine/AssignedEvent.h"
#include "engine/FloatRendition.h"
#include "engine/RowValueCounter.h"
#include "files/FITSReader.h"
#include "files/FileTypes.h"
#include "platform/system/FileAttributes.h"
#include "shell/core/Version.h"

namespace {

// The FITS patterns include the compressed names archives ship (gzip-wrapped and .fz), which
// the reader opens like the plain ones: a dialog that hid them could not open them.
constexpr const char* OpenFilter =
    "Known formats (*.tif;*.tiff;*.jpg;*.jpeg;*.bmp;*.fit;*.fits;*.fts;*.fit.gz;*.fits.gz;"
    "*.fts.gz;*.fz;*.xisf)"
    "|*.tif;*.tiff;*.jpg;*.jpeg;*.bmp;*.fit;*.fits;*.fts;*.fit.gz;*.fits.gz;*.fts.gz;*.fz;*.xisf"
    "|TIFF files (*.tif;*.tiff)|*.tif;*.tiff"
    "|JPEG files (*.jpg;*.jpeg)|*.jpg;*.jpeg"
    "|Bitmap files (*.bmp)|*.bmp"
    "|FITS files (*.fit;*.fits;*.fts;*.fit.gz;*.fits.gz;*.fts.gz;*.fz)"
    "|*.fit;*.fits;*.fts;*.fit.gz;*.fits.gz;*.fts.gz;*.fz"
    "|XISF files (*.xisf)|*.xisf";
// Each FITS filter's first pattern gives the extension a name typed without one receives.
constexpr const char* SaveFilter =
    "TIFF Files (*.tif;*.tiff)|*.tif;*.tiff"
    "|FITS Files (*.fits;*.fit;*.fts)|*.fits;*.fit;*.fts"
    "|FITS Files, gzip-compressed (*.fits.gz;*.fit.gz;*.fts.gz)|*.fits.gz;*.fit.gz;*.fts.gz"
    "|FITS Files, tile-compressed (*.fits.fz;*.fz)|*.fits.fz;*.fz"
    "|XISF Files (*.xisf)|*.xisf";

// The save dialog's filter (counting from 1) and extension for a FITS image stored as `storage`.
struct SaveFormat {
  int FilterIndex;
  const char* Extension;
};
SaveFormat FITSSaveFormat(FITSStorage storage) {
  switch (storage) {
    case FITSStorage::Gzip: return {3, "fits.gz"};
    case FITSStorage::Tiles: return {4, "fits.fz"};
    case FITSStorage::Plain: break;
  }
  return {2, "fits"};
}

std::string FolderPart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string FileNamePart(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1);
}

// BeginBusy for a scope: EndBusy at End() or, at the latest, when the scope is left.
class Busy {
 public:
  explicit Busy(FileCommandHost& host) : host_(host) { host_.BeginBusy(); }
  ~Busy() { End(); }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;
  void End() {
    if (!busy_) return;
    busy_ = false;
    host_.EndBusy();
  }

 private:
  FileCommandHost& host_;
  bool busy_ = true;
};

// Reports the exception being handled: image exceptions with their own text and title,
// document errors with their text (and the library's reason below it) titled by their
// caption or the application title, an abort not at all, anything else through the
// unexpected-exception report. Inside a catch handler only; never throws.
void ReportFailure() {
  using Image = PixelData<unsigned short>;
  try {
    try {
      throw;
    } catch (const Image::AbortProcessEvent&) {
      // the status line already says so
    } catch (const PixelData<float>::AbortProcessEvent&) {
    } catch (const Image::Exception& error) {
      ShowMessage(error.ErrorText(), error.ErrorCaption(), MessageIcon::Warning,
                  MessageButtons::Ok);
    } catch (const PixelData<float>::Exception& error) {
      ShowMessage(error.ErrorText(), error.ErrorCaption(), MessageIcon::Warning,
                  MessageButtons::Ok);
    } catch (const DocumentError& error) {
      ShowMessage(error.Message(), error.Caption().empty() ? ApplicationTitle() : error.Caption(),
                  MessageIcon::Warning, MessageButtons::Ok);
    } catch (...) {
      ReportOutOfMemoryOrUnexpected();
    }
  } catch (...) {
    // A report that fails itself has nobody left to tell.
  }
}

ProgressEvent ReceiverOf(FileCommandHost& host) {
  return [&host](ProgressMonitor& monitor) { return host.ReportProgress(monitor); };
}

// Hands the items of `from` over to `to` (the records cannot be copied).
void TakeItems(IPTCPhotoInfo& to, IPTCPhotoInfo& from) {
  to.Clear();
  std::swap(to.Items, from.Items);
  std::swap(to.ItemCount, from.ItemCount);
}

// The sample format of a save: for FITS always asked (16-bit unsigned or 32-bit float), for
// TIFF only of an image that came from floats (else the TIFF options' depth). Float is
// proposed for an image that came from floats. True for float samples, nullopt when cancelled.
std::optional<bool> ChooseFloatSamples(const Document& document, OutputFileType type) {
  // Floats first where the 16-bit samples are only a stretch of the file's values, as the
  // command line's default output.
  const ImageSource& source = document.Source;
  const bool fromFloats =
      document.IsFloat() || StretchedSamples(source.Type, source.FITS, source.Float);
  if (type == OutputFileType::TIFF && !fromFloats) return false;
  // XISF holds either kind as it is: Float32 for a float document, UInt8 or UInt16 otherwise.
  if (type == OutputFileType::XISF) return document.IsFloat();
  ChoiceRequest request;
  request.Caption = "&Samples:";
  if (type == OutputFileType::FITS) {
    request.Title = "FITS Sample Format";
    request.Options = {"16-bit unsigned integers", "32-bit floating point (the input's range)"};
  } else {
    request.Title = "TIFF Sample Format";
    request.Options = {"Integers (the depth of the TIFF options)",
                       "32-bit floating point (the input's range)"};
  }
  request.Proposed = fromFloats ? 1 : 0;
  const std::optional<int> chosen = Dialogs().ChooseOption(request);
  if (!chosen) return std::nullopt;
  return *chosen == 1;
}

// A name the file system cannot take at all (longer than its names may be, say) is refused
// before any question, with the system's reason.
void RefuseUnusableName(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0 || errno == ENOENT) return;
  throw DocumentError("Unable to create file: " + path, {}, std::strerror(errno));
}

// A symbolic link whose file is gone: the dialog sees no file there, but saving replaces the
// link.
bool DanglingLink(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode) &&
         ::stat(path.c_str(), &status) != 0;
}

SaveStepHook saveStepHook = nullptr;

void Step(SaveStep step) {
  if (saveStepHook != nullptr) saveStepHook(step);
}

void DeleteSwapFile(const Document& document) {
  // An instance without scratch files has no swap file; the folder's are other instances'.
  if (!document.Scratch.Usable()) return;
  const std::string& swap = document.Scratch.SwapPath();
  if (!FileExists(swap)) return;
  SetArchiveOnly(swap);
  DeleteFileFreeingLater(swap);
}

}  // namespace

FileDialogRequest OpenDialogRequest(const Document& document) {
  FileDialogRequest request;
  request.Kind = FileDialogKind::Open;
  request.Title = "Open File";
  request.Filter = OpenFilter;
  request.DefaultExtension = "tif";
  if (document.HasImage()) request.InitialFolder = FolderPart(document.ImagePath);
  request.FileMustExist = true;
  request.PathMustExist = true;
  return request;
}

FileDialogRequest SaveAsDialogRequest(const Document& document) {
  FileDialogRequest request;
  request.Kind = FileDialogKind::Save;
  request.Title = "Save File As";
  request.Filter = SaveFilter;
  // A FITS image is proposed as FITS again, compressed as its file is.
  const bool fits = document.Source.Type == InputFileType::FITS;
  const FITSStorage storage = FITSNameStorage(document.ImagePath).value_or(FITSStorage::Plain);
  request.FilterIndex = fits ? FITSSaveFormat(storage).FilterIndex : 1;
  request.DefaultExtension = fits ? FITSSaveFormat(storage).Extension : "tif";
  request.InitialFolder = FolderPart(document.ImagePath);
  const std::string name = FileNamePart(document.ImagePath);
  // A compressed FITS name loses both its extensions.
  request.FileName = storage != FITSStorage::Plain ? FileStem(name)
                                                   : name.substr(0, name.size() - FileExtension(name).size());
  request.OverwritePrompt = true;
  request.PathMustExist = true;
  return request;
}

std::string OpenedCaption(const std::string& path) {
  return ApplicationTitle() + " - " + FileNamePart(path);
}

std::string SavedCaption(const std::string& path) { return ApplicationTitle() + " - " + path; }

// The HDU of the FITS file `path` to read: `choice` when one is given, else, when the file
// holds several images, the one the user chooses (the first, which a file is read with by
// default, proposed). Nullopt when the user cancels. `label` names the HDU read when the file
// holds several images, and stays empty otherwise. A file that cannot be listed is left to
// the reader to report.
std::optional<FITSHDUChoice> ChooseImageHDU(const std::string& path, FITSHDUChoice choice, std::string& label) {
  std::vector<FITSHDUSummary> images;
  try {
    int unreadableFrom = -1;
    images = ImageHDUs(ListFITSHDUs(path, unreadableFrom));
  } catch (const Image::Exception&) {
    return choice;
  }
  if (images.size() < 2) return choice;
  if (choice.Default()) {
    ChoiceRequest request;
    request.Title = "FITS Image";
    request.Caption = "&Image HDU:";
    for (const FITSHDUSummary& hdu : images) request.Options.push_back(HDUDescription(hdu));
    request.Proposed = 0;
    const std::optional<int> chosen = Dialogs().ChooseOption(request);
    if (!chosen || *chosen < 0 || *chosen >= static_cast<int>(images.size())) return std::nullopt;
    choice = FITSHDUChoice{images[static_cast<size_t>(*chosen)].Index, {}};
  }
  for (const FITSHDUSummary& hdu : images)
    if (choice.Selects(hdu.Index, hdu.ExtName)) label = HDULabel(hdu);
  return choice;
}

// The header the header dialog shows after a save to `path`: that of the file just written.
std::vector<std::string> SavedHeader(const std::string& path, OutputFileType type) {
  if (type != OutputFileType::FITS) return {};
  try {
    return ReadFITSHeader(path);
  } catch (const Image::Exception&) {
    return {};
  }
}

bool OpenImageFile(Document& document, FileCommandHost& host, const std::string& path, const FITSHDUChoice& hdu) {
  Busy busy(host);
  try {
    auto input = std::make_unique<InputImage>();
    InputFileType type;
    try {
      type = ClassifyInputFile(path);
    } catch (const UnsupportedInputFileType& error) {
      throw DocumentError(error.what());
    }
    // A TIFF file closes the open document first (its memory is free for the new image); the
    // other formats are read completely first, so that one that cannot be read changes nothing.
    if (type == InputFileType::TIFF) host.CloseImage();
    FITSHDUChoice choice = hdu;
    std::string hduLabel;
    if (type == InputFileType::FITS) {
      const std::optional<FITSHDUChoice> chosen = ChooseImageHDU(path, hdu, hduLabel);
      if (!chosen) return false;
      choice = *chosen;
    }
    // The samples are counted (for the mask levels and the histograms) as the rows come in,
    // on the engine's workers while the file is read.
    SampleValueCounts readCounts;
    {
      RowValueCounter rowCounter;
      ReadInputImage(path, *input, ReceiverOf(host), &rowCounter, choice);
      rowCounter.Finish(input->Image, readCounts);
    }
    if (type != InputFileType::TIFF) host.CloseImage();

    // A float image's planes are the document's data, shown through their rendition.
    std::unique_ptr<FloatImage> floats;
    auto image = std::make_unique<Image>();
    if (input->IsFloat()) {
      floats = std::make_unique<FloatImage>();
      floats->AdoptPlanes(input->Floats);
      floats->BitsPerSample = input->Floats.BitsPerSample;
      floats->Scale = input->Floats.Scale;
      RenderFloatImage(*floats, floats->Scale, *image);
      image->BitsPerSample = floats->BitsPerSample;
    } else {
      image->AdoptPlanes(input->Image);
      image->BitsPerSample = input->Image.BitsPerSample;
    }
    document.TIFFOptions = input->Options;
    TakeItems(document.PhotoInfo, input->IPTC);
    document.Source.Type = input->Type;
    document.Source.FITS = std::move(input->FITS);
    document.Source.Float = std::move(input->Float);
    document.Source.XISF = std::move(input->XISF);
    document.ImageHDU = input->Type == InputFileType::FITS ? document.Source.FITS.HDU : -1;
    document.SavedHeaderCards.reset();
    document.History.clear();
    document.SwapHistory.clear();
    input.reset();  // the planes are the document's now
    document.OpenImage = std::move(image);
    document.OpenFloats = std::move(floats);
    document.ImagePath = path;
    host.SetCaption(OpenedCaption(path) + (hduLabel.empty() ? "" : " [" + hduLabel + "]"));
    // A later save names this program in the Software tag, whatever the file said.
    document.TIFFOptions.SoftwareDescription = ApplicationTitle();
    // The rows counted while reading are those of a 16-bit image; a float document's
    // rendition is counted afresh.
    if (!document.IsFloat()) {
      const ValueCountsScope counts(document, std::move(readCounts));
      host.ShowOpenedImage();
    } else {
      const ValueCountsScope counts(document);
      host.ShowOpenedImage();
    }
  } catch (...) {
    ReportFailure();
    return false;
  }
  busy.End();
  host.FocusMainWindow();
  if (document.PhotoInfo.ItemCount > 0) {
    host.ClearStatusLine();
    host.SetStatusText("File includes IPTC PhotoInfo data");
    if (const std::optional<std::string> notice = document.PhotoInfo.FindValue("CopyrightNotice"))
      ShowMessage(*notice, "Kestrova ZELOR: File is copyrighted", MessageIcon::Information,
                  MessageButtons::Ok);
  }
  return true;
}

bool SaveImageFile(Document& document, FileCommandHost& host, const std::string& path) {
  Busy busy(host);
  std::optional<TargetBackup> backup;
  std::optional<SaveRecord> record;
  try {
    if (!document.HasImage()) return false;
    const OutputFileType type = ClassifyOutputFile(path);
    RefuseUnusableName(path);
    const std::optional<bool> floats = ChooseFloatSamples(document, type);
    if (!floats) return false;
    if (type == OutputFileType::TIFF && !host.EditTIFFOptions(document.TIFFOptions)) return false;

    const bool existing = FileExists(path);
    if (existing) {
      if (std::filesystem::is_directory(path))
        throw DocumentError("Output path is a folder:\n" + path);
      if (IsReadOnlyFile(path)) throw DocumentError("File is read-only: cannot overwrite.");
    }
    // Noted before anything is made beside the target, so that a save cut short by the end
    // of the program is cleaned up at the next start.
    record.emplace(document.Scratch.SaveRecordPath(), path);
    // The image goes to a temporary file that takes the target's name only once complete, so
    // a failed write never leaves a partial file under that name; a file that appears under
    // a name that was free is not replaced.
    OutputFile output(path, existing);
    record->NoteTemporary(output.CreateTemporary());
    {
      AssignedEvent assigned(*document.OpenImage, ReceiverOf(host));
      std::optional<AssignedEvent> assignedFloats;
      if (document.IsFloat()) assignedFloats.emplace(*document.OpenFloats, ReceiverOf(host));
      const ImageSource& source = document.Source;
      OutputContent content;
      content.TIFFOptions = &document.TIFFOptions;
      content.IPTC = &document.PhotoInfo;
      // A FITS input's header travels on; float samples go back onto the input's range.
      content.FITSSource = source.Type == InputFileType::FITS ? &source.FITS : nullptr;
      content.FloatSource = source.Type == InputFileType::TIFF ? &source.Float : nullptr;
      content.XISFSource = source.Type == InputFileType::XISF ? &source.XISF : nullptr;
      content.FITSFloat = type == OutputFileType::FITS && *floats;
      content.TIFFFloat = type == OutputFileType::TIFF && *floats;
      content.History =
          document.History.empty() ? ConvertHistory() : JoinedHistory(document.History);
      // A float document is written from its planes (the values as held, NaN kept).
      if (document.IsFloat()) WriteOutputImage(*document.OpenFloats, type, output, content);
      else WriteOutputImage(*document.OpenImage, type, output, content);
    }
    Step(SaveStep::TemporaryWritten);
    if (existing) {
      // The previous file keeps the target's name until the new one is renamed over it.
      backup.emplace(path);
      backup->Make([&](const std::string& name) { record->NoteBackup(name); });
      Step(SaveStep::BackupMade);
    }
    try {
      output.Commit();
    } catch (const DocumentError& error) {
      // The name was taken meanwhile (the command line's wording would point to its option).
      throw DocumentError("Unable to create file: " + path, {},
                          error.Detail().empty() ? std::string("File exists") : error.Detail());
    }
    Step(SaveStep::Renamed);
  } catch (...) {
    // The previous file back under its own name first, so that it is there while the user
    // reads the message; the target name holds nothing of this save.
    std::string kept;
    if (backup && !backup->Restore()) kept = backup->Name();
    record.reset();
    ReportFailure();
    if (!kept.empty())
      ShowMessage("The previous file could not be renamed back and is kept as:\n" + kept,
                  ApplicationTitle(), MessageIcon::Warning, MessageButtons::Ok);
    return false;
  }

  // The file is complete under its name: the backup has served its purpose.
  if (backup) backup->Remove();
  Step(SaveStep::BackupRemoved);
  record.reset();
  try {
    document.ImagePath = path;
    document.ImageHDU = -1;
    document.SavedHeaderCards = SavedHeader(path, ClassifyOutputFile(path));
    host.SetCaption(SavedCaption(path));
    // After a save nothing can be undone.
    DeleteSwapFile(document);
    document.ModifiedCount = 0;
    document.UndoAvailable = false;
    document.RedoAvailable = false;
    host.ShowSavedImage();
  } catch (...) {
    ReportFailure();
  }
  return true;
}

void SetSaveStepHook(SaveStepHook hook) { saveStepHook = hook; }

void FileOpenCommand(Document& document, FileCommandHost& host) {
  const std::optional<FileDialogResult> chosen = Dialogs().ChooseFile(OpenDialogRequest(document));
  if (!chosen) return;
  // The question comes after the file was chosen.
  if (!host.ConfirmDiscardChanges()) return;
  OpenImageFile(document, host, chosen->Path);
}

void FileRevertCommand(Document& document, FileCommandHost& host) {
  if (!document.HasImage() || document.ImagePath.empty()) return;
  if (!host.ConfirmDiscardChanges()) return;
  // Copied: opening closes the document, and ImagePath with it.
  const std::string path = document.ImagePath;
  OpenImageFile(document, host, path, FITSHDUChoice{document.ImageHDU, {}});
}

void FileSaveCommand(Document& document, FileCommandHost& host) {
  if (!document.HasImage() || document.ImagePath.empty()) return;
  const std::string path = document.ImagePath;
  SaveImageFile(document, host, path);
}

void FileSaveAsCommand(Document& document, FileCommandHost& host) {
  if (!document.HasImage()) return;
  const std::optional<FileDialogResult> chosen =
      Dialogs().ChooseFile(SaveAsDialogRequest(document));
  if (!chosen) return;
  // The dialog asks before replacing a file, also through a link, but not a link to nothing.
  if (DanglingLink(chosen->Path) &&
      ShowMessage(FileNamePart(chosen->Path) + " already exists.\nDo you want to replace it?",
                  ApplicationTitle(), MessageIcon::Warning, MessageButtons::YesNo) != MessageAnswer::Yes)
    return;
  SaveImageFile(document, host, chosen->Path);
}
