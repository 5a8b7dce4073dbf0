/*
 * Answers two questions about a main-window command from one constant table: whether it is
 * available and what its control is called. Both functions cast the Command value to a row index;
 * the first then tests the row's rule against the caller's context. Nothing is kept between calls,
 * and a row out of enumeration order would give a command another's rule and name.
 */
#include "shell/core/CommandStates.h"

namespace {

// Always must stay first: a row missing from the table is zero-filled, which reads as Always with
// an empty name.
enum class Rule { Always, Image, NotFITSImage, Modified, Undo, Redo };

struct CommandRow {
  std::string_view Name;
  Rule Enabled;
};

// In the order of the Command enumeration.
constexpr CommandRow commandTable[CommandCount] = {
    {"FileOpen_MenuItem", Rule::Always},
    {"FileRevert_MenuItem", Rule::Modified},
    {"FileSave_MenuItem", Rule::Modified},
    {"FileSaveAs_MenuItem", Rule::Image},
    {"FileInformation_MenuItem", Rule::Always},
    {"FileIPTCPhotoInfo_MenuItem", Rule::NotFITSImage},
    {"FileTIFFSpecific_MenuItem", Rule::Image},
    {"FileClose_MenuItem", Rule::Image},
    {"FileExit_MenuItem", Rule::Always},
    {"TransformationUndo_MenuItem", Rule::Undo},
    {"TransformationRedo_MenuItem", Rule::Redo},
    {"TransformationPreview_MenuItem", Rule::Image},
    {"TransformationPreviewMask_MenuItem", Rule::Image},
    {"TransformationApply_MenuItem", Rule::Image},
    {"TransformationSaveParameters_MenuItem", Rule::Always},
    {"TransformationLoadParameters_MenuItem", Rule::Always},
    {"TransformationRestoreDefaultParameters_MenuItem", Rule::Always},
    {"TransformationAuto_MenuItem", Rule::Image},
    {"ViewMainWindow_MenuItem", Rule::Always},
    {"ViewPreviewWindow_MenuItem", Rule::Image},
    {"ViewHistogramWindow_MenuItem", Rule::Image},
    {"ViewImageWindow_MenuItem", Rule::Image},
    {"ViewArrangeAuxiliaryWindows_MenuItem", Rule::Image},
    {"ViewParameters_MenuItem", Rule::Always},
    {"ViewImageStatistics_MenuItem", Rule::Image},
    {"ViewPreviewStatistics_MenuItem", Rule::Image},
    {"HelpIndex_MenuItem", Rule::Always},
    {"HelpAbout_MenuItem", Rule::Always},
    {"ApplyAbort_Button", Rule::Image},
};

}  // namespace

bool CommandEnabled(Command command, const CommandContext& context) {
  switch (commandTable[static_cast<int>(command)].Enabled) {
    case Rule::Always: return true;
    case Rule::Image: return context.HasImage;
    // HasImage is tested too because FITSFile is false by default, even with nothing open.
    case Rule::NotFITSImage: return context.HasImage && !context.FITSFile;
    // Any nonzero count enables Save and Revert, so -1 works as 1 does.
    case Rule::Modified: return context.ModifiedCount != 0;
    case Rule::Undo: return context.UndoAvailable;
    case Rule::Redo: return context.RedoAvailable;
  }
  // Reached only by a value outside Rule; leaving out a default case lets compilers warn of an
  // unhandled rule.
  return false;
}

// The view points at a string literal, so it stays valid for the whole run.
std::string_view CommandObjectName(Command command) {
  return commandTable[static_cast<int>(command)].Name;
}
