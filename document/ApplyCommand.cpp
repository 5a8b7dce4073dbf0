#include "document/ApplyCommand.h"

#include <chrono>
#include <cstdint>
#include <new>
#include <optional>

#include "document/CommandReport.h"
#include "document/DocumentError.h"
#include "document/FITSHistory.h"
#include "document/ScratchFileSteps.h"
#include "engine/AssignedEvent.h"
#include "engine/NoiseReduction.h"
#include "engine/ParallelSamples.h"
#include "engine/SwapFile.h"
#include "platform/system/Dialogs.h"
#include "platform/system/FileAttributes.h"
#include "platform/system/MemoryStatus.h"
#include "platform/system/ProcessSignals.h"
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
  // The instance has scratch files (ScratchFiles::Usable): without them no swap file is
  // written, the run filters a copy, and nothing is kept for Undo.
  bool KeepsUndo;
  ApplyStage Stage = ApplyStage::SettingAside;
  bool SwapFileComplete = false;
  // A copy is filtered while the swap file is written: the image itself is left alone
  // until both have succeeded, so a failed run has nothing to read back.
  bool FiltersACopy = false;
};

// Filtering a copy while the swap file is written takes as much memory again as the image;
// it is done only while the machine has room for it and as much to spare (the filter's own
// buffers, the rest of the system), so that it never pushes the machine into swapping.
template <class T>
bool RoomForACopy(const PixelData<T>& image) {
  const uint64_t bytes =
      static_cast<uint64_t>(image.PlaneSize()) * sizeof(T) * image.NumberOfChannels;
  return ReadMemoryStatus().AvailablePhysical / 2 >= bytes;
}

// The copy that Apply filters (allocated by the caller), taken while the swap file is being
// written, with the progress
// of the swap file's write: one advance per plane, as WriteSwapFile reports, so the event
// calls (and where an abort or a failing event can stop the run) are those of writing it.
// Without a swap file the same steps are shown as "Copying image".
template <class T>
void CopyForFiltering(PixelData<T>& image, PixelData<T>& copy, const char* text) {
  const size_t planeBytes = image.PlaneSize() * sizeof(T);
  image.Monitor.BeginProgress(text, static_cast<int64_t>(planeBytes) * image.NumberOfChannels);
  for (int c = 0; c < image.NumberOfChannels; ++c) {
    const T* from = image.Data[c];
    T* to = copy.Data[c];
    ForEachSample(0, static_cast<int64_t>(image.PlaneSize()), [&](int64_t i) { to[i] = from[i]; });
    if (image.Monitor.ProgressAdvance(static_cast<int64_t>(planeBytes)))
      throw typename PixelData<T>::AbortProcessEvent(&image);
  }
}

// The filter step on the document's data: its 16-bit image, or a float document's planes on
// their full scale.
int64_t FilterSamples(Image& target, const Document& document, const ProgressEvent& event) {
  return RunNoiseReduction(target, document.Kernel, document.Parameters, document.Levels, event,
                           document.Border);
}
int64_t FilterSamples(FloatImage& target, const Document& document, const ProgressEvent& event) {
  return RunNoiseReduction(target, document.Kernel, document.Parameters, document.Levels, event,
                           document.Border, document.OpenFloats->Scale);
}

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
  // Undo brings back the image before this Apply, and its history with it.
  doc.SwapHistory = doc.History;
  // The views show what the data now holds.
  try {
    doc.RenderDisplayImage();
  } catch (...) {
    ReportCommandException();
  }
  ShowMessage("Unable to restore the image after the failed Apply (" + reason +
                  "); the image in memory is partly filtered.\nThe image before Apply is kept in " +
                  FullScratchPath(run.Swap) + "; Undo brings it back.",
              ApplicationTitle(), MessageIcon::Warning, MessageButtons::Ok);
  run.Host.ImageChanged();
}

// Puts image, scratch files and undo state back as they were before the run.
template <class T>
void CleanUpAfterFailure(ApplyRun& run, RGBImage<T>& image) {
  // Without scratch files only the copy was filtered, and no file is ours to touch.
  if (!run.KeepsUndo) return;
  if (run.Stage == ApplyStage::WritingSwapFile) {
    // A filtered copy left the image as it was: nothing to read back.
    if (run.SwapFileComplete && !run.FiltersACopy) {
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

namespace {

// Apply on the document's data: the 16-bit image, or the planes of a float document (whose
// display rendition is rendered again afterwards).
template <class T>
void ApplyTo(Document& document, CommandHost& host, RGBImage<T>& image) {
  using Planes = RGBImage<T>;
  BusySection busy(host);
  AbortModeSection abortMode(host);
  ApplyRun run{document, host, ProgressReceiverOf(host), document.Scratch.SwapPath(),
               document.Scratch.TemporaryPath(), document.UndoAvailable || document.RedoAvailable,
               document.Scratch.Usable()};

  int64_t samples = 0, startTicks = 0, endTicks = 0;
  bool failed = false, aborted = false;
  try {
    if (run.HadSwapFile) SetPreviousSwapFileAside(run);

    // Only the filter can be aborted, never the write of the swap file.
    auto filter = [&](Planes& target) {
      abortMode.Enter();
      startTicks = SystemTime100ns();
      samples = FilterSamples(target, document, run.Event);
      endTicks = SystemTime100ns();
      abortMode.Leave();
    };
    run.Stage = ApplyStage::WritingSwapFile;
    // Until it is complete the new swap file holds nothing anybody needs: a program ended by
    // a second termination signal meanwhile leaves no half of it behind.
    EmergencyRemoval partialSwap(run.KeepsUndo ? run.Swap.c_str() : nullptr);
    Planes copy;
    copy.Scale = image.Scale;
    if (!run.KeepsUndo) {
      // Nothing on disk to read the image back from: only a copy may be filtered.
      try {
        copy.Allocate(image.Width, image.Height, image.NumberOfChannels);
      } catch (const std::bad_alloc&) {
        throw DocumentError(
            "Cannot apply: not enough memory for a copy of the image.\nWithout a swap file "
            "the filter works on a copy, so that the image stays as it is until it succeeds.");
      }
      run.FiltersACopy = true;
    } else if (document.FilterCopyWhileSwapFileIsWritten && RoomForACopy(image)) {
      try {
        copy.Allocate(image.Width, image.Height, image.NumberOfChannels);
        run.FiltersACopy = true;
      } catch (const std::bad_alloc&) {
        // No room after all: the image is filtered in place, which needs no copy.
      }
    }
    if (run.FiltersACopy) {
      // The swap file is written from the image on a thread of its own while a copy of the
      // image is filtered: the write (bound by the disk) and the filter (bound by the
      // cores) overlap instead of following each other, and the image changes only once
      // both have succeeded (its planes and the copy's are exchanged).
      std::optional<SwapFileWriter> writer;
      if (run.KeepsUndo) writer.emplace(image, run.Swap);
      {
        AssignedEvent assigned(image, run.Event);
        CopyForFiltering(image, copy, run.KeepsUndo ? "Writing swap file" : "Copying image");
      }
      filter(copy);
      if (writer) {
        // A write slower than the filter (a slow disk, a large image): the status line says
        // what the run waits for, and the windows stay drawn meanwhile.
        if (!writer->WaitFor(std::chrono::milliseconds(0))) {
          host.SetStatusText("Writing swap file");
          while (!writer->WaitFor(std::chrono::milliseconds(20))) host.KeepWindowsDrawn();
        }
        writer->Finish(image);
        run.SwapFileComplete = true;
        partialSwap.Cancel();
        SetReadOnlyFile(run.Swap);
      }
      image.Swap(copy);  // the copy takes the planes before Apply away with it
    } else {
      {
        AssignedEvent assigned(image, run.Event);
        WriteSwapFile(image, run.Swap);
      }
      run.SwapFileComplete = true;
      partialSwap.Cancel();
      SetReadOnlyFile(run.Swap);

      filter(image);
    }
  } catch (...) {
    aborted = CurrentExceptionIsAbort();
    ReportCommandException();
    failed = true;
  }
  if (failed) {
    abortMode.Leave();
    try {
      CleanUpAfterFailure(run, image);
      // A float document's image read back: its rendition shows it again.
      if (run.SwapFileComplete && !run.FiltersACopy && document.IsFloat())
        document.RenderDisplayImage();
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
  document.UndoAvailable = run.KeepsUndo;
  document.RedoAvailable = false;
  document.StatisticsCache.clear();
  // The swap file now holds the image before this run, with the history it had.
  document.SwapHistory = document.History;
  document.History.push_back(DenoiseHistory(document.Parameters, document.Border));
  try {
    document.RenderDisplayImage();
    host.ImageChanged();
    host.ClearStatusLine();
    host.SetStatusText(ProcessedSamplesText(samples, startTicks, endTicks));
  } catch (...) {
    ReportCommandException();
  }
}

}  // namespace

void Apply(Document& document, CommandHost& host) {
  if (!document.HasImage()) return;
  if (document.IsFloat()) ApplyTo(document, host, *document.OpenFloats);
  else ApplyTo(document, host, *document.OpenImage);
}
