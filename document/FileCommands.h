#pragma once
// The file commands of the main window: "Open...", "Revert", "Save" and "Save As...", and the
// two operations they run, opening a file as the document and saving the document as TIFF
// or FITS with a backup of the file it replaces. Qt-free: the windows are reached through a
// FileCommandHost, message boxes and file dialogs through Dialogs().

#include <string>

#include "document/Document.h"
#include "document/FileCommandHost.h"
#include "files/FITSHDUChoice.h"
#include "platform/system/Dialogs.h"

/// The open dialog: "Open File", the known formats first, the folder of the open image (when
/// one is open), no file name proposed.
FileDialogRequest OpenDialogRequest(const Document& document);
/// The save dialog: "Save File As", TIFF and FITS files (FITS selected, with the default
/// extension "fits", for an image that came from a FITS file), proposing the open image's
/// name without its extension in its folder.
FileDialogRequest SaveAsDialogRequest(const Document& document);

/// The caption after opening `path`: ApplicationTitle, " - " and the file name without folders.
std::string OpenedCaption(const std::string& path);
/// The caption after saving to `path`: ApplicationTitle, " - " and the whole path.
std::string SavedCaption(const std::string& path);

/// Loads `path` (the reader chosen by its extension, in any letter case) and makes it the
/// document, busy, the progress in the status line. A TIFF file closes the open document
/// before it is read; a bitmap, JPEG or FITS file is read first and closes it only once read,
/// so a file that cannot be read leaves the open document as it was. Afterwards the document
/// is unmodified with no undo, the TIFF options and IPTC record are the file's (the Software
/// text replaced by ApplicationTitle), Source holds what the reader reported (FITS header
/// and mapping, float TIFF mapping) and History is empty, the windows show it, and a file
/// with IPTC data says so in the status line and shows its copyright notice. Failures are
/// reported in a message box (the unexpected-exception report for anything but an image or
/// document error); returns whether the file became the document. Never throws.
///
/// A FITS file or a TIFF of floats or signed integers (InputImage::IsFloat) becomes a float
/// document: its planes are OpenFloats, and OpenImage is their rendition.
///
/// A FITS file is read from the HDU `hdu` names; by default, when the file holds more than
/// one image HDU, Dialogs().ChooseOption asks which (the first proposed, cancelling reads
/// nothing), and the caption names the HDU read after the file name ("M31.fits [SCI]", or
/// "[HDU 2]" without EXTNAME). ImageHDU keeps the HDU read.
bool OpenImageFile(Document& document, FileCommandHost& host, const std::string& path,
                   const FITSHDUChoice& hdu = {});

/// Writes the document image to the TIFF or FITS file `path` (by its extension, any letter
/// case), busy, the progress in the status line. FITS asks first, through
/// Dialogs().ChooseOption, for 16-bit unsigned or 32-bit float samples; TIFF asks the same
/// (integers or 32-bit float) only for an image that came from floats (every float document),
/// then shows the TIFF options dialog. A float document is written from its planes (the
/// values as held, NaN kept; a TIFF of integers holds their rendition). Float samples go back onto the input's range (FloatOutputScale, NaN where
/// the input had none). A FITS file carries a FITS input's header cards on (the primary's
/// observation cards included) and HISTORY cards of the document's History (each Apply's
/// parameters, or the convert text when nothing was applied). Cancelling either dialog
/// writes nothing. The image goes to a temporary file beside the target; once it is
/// complete, an existing file is given its backup name as well (TargetBackup), the temporary
/// file is renamed over the target and the backup name goes, so that the target's name holds
/// the previous file or the new one at every moment, even when the program is killed. The
/// save is noted in the instance's save record (SaveRecord) while it runs, for the next start
/// to clean up after a save cut short (CleanInterruptedSaves). A save that fails at any
/// point reports the failure in a message box and leaves no partial file, and the previous
/// file (if any) byte for byte under its own name. After a successful save the document is
/// unmodified, nothing can be undone (the swap file is gone), ImagePath is `path` and the
/// caption shows it in full; SavedHeaderCards holds the header of the FITS file written
/// (read back from it; empty for TIFF) and ImageHDU is -1. Returns whether the file was written. Never throws.
bool SaveImageFile(Document& document, FileCommandHost& host, const std::string& path);

/// The moments of a save at which the files beside the target change.
enum class SaveStep {
  TemporaryWritten,  ///< the new file is complete under its temporary name
  BackupMade,        ///< the previous file also has its backup name
  Renamed,           ///< the new file holds the target's name
  BackupRemoved,     ///< the backup name is gone; only the save record is left
};
/// Called at each step of every save (null: none, the default). For tests that stop a save
/// there as a kill would.
using SaveStepHook = void (*)(SaveStep step);
void SetSaveStepHook(SaveStepHook hook);

/// "Open...": the open dialog, then (after a file was chosen) ConfirmDiscardChanges, then
/// OpenImageFile.
void FileOpenCommand(Document& document, FileCommandHost& host);
/// "Revert": ConfirmDiscardChanges, then OpenImageFile on ImagePath (with an image open), from
/// the HDU read before (ImageHDU) without asking again.
void FileRevertCommand(Document& document, FileCommandHost& host);
/// "Save": SaveImageFile on ImagePath, with an image open and a path.
void FileSaveCommand(Document& document, FileCommandHost& host);
/// "Save As...": with an image open, the save dialog, then SaveImageFile on the chosen path.
void FileSaveAsCommand(Document& document, FileCommandHost& host);
