#include "document/ExchangeWithSwapFile.h"

#include <utility>

#include "document/CommandReport.h"
#include "document/DocumentError.h"
#include "document/ScratchFileSteps.h"
#include "engine/SwapFile.h"
#include "platform/system/FileAttributes.h"
#include "platform/system/ProcessSignals.h"

namespace {

// The exchange of the document's data (its 16-bit image or a float document's planes) with
// the swap file; returns whether it took place (a failure is reported).
template <class T>
bool Exchange(Document& document, RGBImage<T>& image) {
  const std::string& swap = document.Scratch.SwapPath();
  const std::string& temporary = document.Scratch.TemporaryPath();
  try {
    if (!FileExists(swap)) throw DocumentError("Cannot undo/redo: swap file deleted!!!");
    const bool wasReadOnly = IsReadOnlyFile(swap);
    if (!SetArchiveOnly(swap))
      throw DocumentError("Cannot undo/redo: unable to set swap file attributes!!!");

    // The image from the swap file goes into a new image, so that a failed read leaves the
    // current one whole; the files change in one rename once both images are safe.
    RGBImage<T> restored;
    try {
      // A temporary file that is no business of ours may be in the way, read-only even.
      DeleteScratchFile(temporary);
      {
        // The swap file keeps the undo state whole until the rename: a program ended by a
        // second termination signal meanwhile leaves only that, not a half-written copy.
        EmergencyRemoval partial(temporary.c_str());
        WriteSwapFile(image, temporary);
        ReadSwapFile(restored, swap);
      }
      if (!ReplaceFileWith(swap, temporary))
        throw DocumentError("Cannot undo/redo: unable to replace swap file!!!");
    } catch (...) {
      if (wasReadOnly) SetReadOnlyFile(swap);
      DeleteScratchFile(temporary);
      throw;
    }
    SetReadOnlyFile(swap);
    image.Swap(restored);
  } catch (...) {
    ReportCommandException();
    return false;
  }
  return true;
}

}  // namespace

void ExchangeWithSwapFile(Document& document, CommandHost& host) {
  if (!document.UndoAvailable && !document.RedoAvailable) return;
  if (!document.HasImage() || !document.Scratch.Usable()) return;
  BusySection busy(host);
  if (!(document.IsFloat() ? Exchange(document, *document.OpenFloats)
                           : Exchange(document, *document.OpenImage)))
    return;

  document.ModifiedCount += document.UndoAvailable ? -1 : 1;
  std::swap(document.UndoAvailable, document.RedoAvailable);
  std::swap(document.History, document.SwapHistory);
  document.StatisticsCache.clear();
  try {
    document.RenderDisplayImage();
    host.ImageChanged();
  } catch (...) {
    ReportCommandException();
  }
}
