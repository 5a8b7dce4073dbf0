#pragma once
// When the main window's commands are available: the enabling column of the command table,
// as a function of the document state alone. The window applies it to its menu items and the
// Apply button after every state change and at the end of every busy section.

#include <string_view>

/// Every command of the main menu, in menu order, and the Apply button.
enum class Command {
  FileOpen,
  FileRevert,
  FileSave,
  FileSaveAs,
  FileInformation,
  FileIPTCPhotoInfo,
  FileTIFFSpecific,
  FileClose,
  FileExit,
  TransformationUndo,
  TransformationRedo,
  TransformationPreview,
  TransformationPreviewMask,
  TransformationApply,
  TransformationSaveParameters,
  TransformationLoadParameters,
  TransformationRestoreDefaultParameters,  ///< the submenu with "All" and "Current Page"
  TransformationAuto,  ///< the parameters from the image's noise (also the Auto button)
  ViewMainWindow,
  ViewPreviewWindow,
  ViewHistogramWindow,
  ViewImageWindow,
  ViewArrangeAuxiliaryWindows,
  ViewParameters,  ///< the submenu with the three pages
  ViewImageStatistics,
  ViewPreviewStatistics,
  HelpIndex,
  HelpAbout,
  ApplyAbortButton,
};
inline constexpr int CommandCount = static_cast<int>(Command::ApplyAbortButton) + 1;

/// What the enabling rules read.
struct CommandContext {
  bool HasImage = false;
  int ModifiedCount = 0;
  bool UndoAvailable = false;
  bool RedoAvailable = false;
  /// The document's file (the one opened, or the one saved last) is a FITS file, which holds
  /// no IPTC record.
  bool FITSFile = false;
};

/// The enabling rule of `command`: always; an image is open; an image is open whose file is
/// not a FITS file (IPTC Photo Info); modified (ModifiedCount != 0); UndoAvailable;
/// RedoAvailable.
bool CommandEnabled(Command command, const CommandContext& context);

/// The object name of the command's menu item or button ("FileOpen_MenuItem",
/// "ApplyAbort_Button").
std::string_view CommandObjectName(Command command);
