#include "document/ApplyCommand.h"

#include <cstdint>

#include "document/CommandReport.h"
#include "document/DocumentError.h"
#include "document/ScratchFileSteps.h"
#include "engine/AssignedEvent.h"
#include "engine/NoiseReduction.h"
#include "engine/SwapFile.h"
#include "platform/system/Dialogs.h"
#include "platform/system/FileAttributes.h"
#include "platform/system/SystemTime.h"
#include "shell/core/ElapsedTimeText.h"
#include "shell/core/Version.h"

namespace {

// How far a run got with the scratch files, for the clean-up after a failure.
enum class ApplyStage {
  SettingAside,      // the previous swap file is being set aside (or there is none)
  WritingSwapFile,   // from the start of writing the new swap file
};

struct ApplyRun {
  Document& Doc;
  CommandHost& Host;
  ProgressEvent Event;
  const std::string& Swap;       // this instance's swap file
  const std::string& Temporary;  // and its temporary file
  bool HadSwapFile;  // Undo or Redo was available: a swap file from an earlier Apply exists
  ApplyStage Stage = ApplyStage::SettingAside;
  bool SwapFileComplete = false;
};

// The previous swap file becomes "~zelor.tmp" until the run succeeds or fails.
void SetPreviousSwapFileAside(const ApplyRun& run) {
  if (!FileExists(run.Swap)) throw DocumentError("Cannot apply: swap file deleted!!!");
  DeleteScratchFile(run.Temporary);
  SetArchiveOnly(run.Swap);
  if (!RenameFileNoReplace(run.Swap, run.Temporary)) {
    SetReadOnlyFile(run.Swap);
    throw DocumentError("Cannot apply: unable to rename swap file!!!");
  }
}

// The image could not be read back: it is partly filtered, and the image before Apply exists
// only in "~zelor.swp". Keep that file and make it the undo state, so that nothing is lost and
// Undo can bring the image back once whatever stopped the read is mended.
void KeepSwapFileAsUndoState(ApplyRun& run, const std::string& reason) {
  SetReadOnlyFile(run.Swap);
  DeleteScratchFile(run.Temporary);
  Document& doc = run.Doc;
  // Counted as an Apply, so that Undo comes back to the count before it; but the image in
  // memory is changed whatever the count was, so it must not read as unmodified, nor may the
  // image that Undo brings back when it was modified (a count below zero: an Undo after a
  // save). Only whether the count is zero matters.
  doc.ModifiedCount = doc.ModifiedCount >= 0 ? doc.ModifiedCount + 1 : doc.ModifiedCount - 1;
  doc.UndoAvailable = true;
  doc.RedoAvailable = false;
  doc.StatisticsCache.clear();
  ShowMessage("Unable to restore the image after the failed Apply (" + reason +
                  "); the image in memory is partly filtered.\nThe image before Apply is kept in " +
                  FullScratchPath(run.Swap) + "; Undo brings it back.",
              ApplicationTitle(), MessageIcon::Warning, MessageButtons::Ok);
  run.Host.ImageChanged();
}

// Whether the exception being handled is the user's abort; inside a catch handler only.
bool IsAbort() {
  try {
    throw;
  } catch (const Image::AbortProcessEvent&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Puts image, scratch files and undo state back as they were before the run.
void CleanUpAfterFailure(ApplyRun& run) {
  Image& image = *run.Doc.OpenImage;
  if (run.Stage == ApplyStage::WritingSwapFile) {
    if (run.SwapFileComplete) {
      try {
        AssignedEvent assigned(image, run.Event);
        ReadSwapFile(image, run.Swap);
      } catch (...) {
        KeepSwapFileAsUndoState(run, CurrentExceptionText());
        return;
      }
    }
    // The new swap file, complete or partial, holds nothing the undo state needs.
    DeleteScratchFile(run.Swap);
  }
  if (run.HadSwapFile && FileExists(run.Temporary) && !FileExists(run.Swap)) {
    RenameFileNoReplace(run.Temporary, run.Swap);
    SetReadOnlyFile(run.Swap);
  }
}

}  // namespace

void Apply(Document& document, CommandHost& host) {
  if (!document.HasImage()) return;
  Image& image = *document.OpenImage;
  BusySection busy(host);
  AbortModeSection abortMode(host);
  ApplyRun run{document, host, ProgressReceiverOf(host), document.Scratch.SwapPath(),
               document.Scratch.TemporaryPath(), document.UndoAvailable || document.RedoAvailable};

  int64_t samples = 0, startTicks = 0, endTicks = 0;
  bool failed = false, aborted = false;
  try {
    if (run.HadSwapFile) SetPreviousSwapFileAside(run);

    run.Stage = ApplyStage::WritingSwapFile;
    {
      AssignedEvent assigned(image, run.Event);
      WriteSwapFile(image, run.Swap);
    }
    run.SwapFileComplete = true;
    SetReadOnlyFile(run.Swap);

    // Only the filter can be aborted, never the write of the swap file.
    abortMode.Enter();
    startTicks = SystemTime100ns();
    samples = RunNoiseReduction(image, document.Kernel, document.Parameters, document.Levels, run.Event,
                                document.Border);
    endTicks = SystemTime100ns();
    abortMode.Leave();
  } catch (...) {
    aborted = IsAbort();
    ReportCommandException();
    failed = true;
  }
  if (failed) {
    abortMode.Leave();
    try {
      CleanUpAfterFailure(run);
    } catch (...) {
      ReportCommandException();
    }
    // Reading the image back drew its own progress over the abort's status text.
    if (aborted) {
      host.ClearStatusLine();
      host.SetStatusText("Process aborted.");
    }
    return;
  }

  // The run succeeded: the set-aside state is no longer reachable.
  if (run.HadSwapFile) DeleteScratchFile(run.Temporary);
  document.ModifiedCount += 1;
  document.UndoAvailable = true;
  document.RedoAvailable = false;
  document.StatisticsCache.clear();
  try {
    host.ImageChanged();
    host.ClearStatusLine();
    host.SetStatusText(ProcessedSamplesText(samples, startTicks, endTicks));
  } catch (...) {
    ReportCommandException();
  }
}
