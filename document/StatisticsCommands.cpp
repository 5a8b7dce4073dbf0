/*
 * Computes one record per channel, then hands the records to the host for display. Computing and
 * showing sit in separate try blocks, so a failed computation returns before the dialog, and the
 * busy scope has closed by the time the dialog opens.
 */
#include "document/StatisticsCommands.h"

#include <vector>

#include "document/CommandReport.h"
#include "engine/AssignedEvent.h"
#include "platform/system/Dialogs.h"

namespace {

std::vector<ChannelStatistics> ComputeAllChannels(Image& image, CommandHost& host) {
  // Detaches the progress event on return and on a throw, so the image does not keep it after the
  // computation.
  AssignedEvent assigned(image, ProgressReceiverOf(host));
  std::vector<ChannelStatistics> records(static_cast<size_t>(image.NumberOfChannels));
  for (int c = 0; c < image.NumberOfChannels; ++c) ComputeStatistics(image, records[c], c);
  return records;
}

// Unlike the filter commands, the statistics show an abort too ("Process aborted").
void ReportStatisticsFailure() {
  try {
    // Rethrows the exception being handled to sort it by type, so call this only from inside a
    // catch block; with none active, throw ends the program.
    throw;
  } catch (const Image::Exception& e) {
    try {
      ShowMessage(e.ErrorText(), e.ErrorCaption(), MessageIcon::Warning, MessageButtons::Ok);
    } catch (...) {
    }
  } catch (...) {
    ReportCommandException();
  }
}

}  // namespace

void ShowImageStatistics(Document& document, CommandHost& host) {
  if (!document.HasImage()) return;
  {
    BusySection busy(host);
    if (document.StatisticsCache.empty()) {
      AbortModeSection abortMode(host);
      try {
        abortMode.Enter();
        document.StatisticsCache = ComputeAllChannels(*document.OpenImage, host);
      } catch (...) {
        // Both states end before the message box appears; left to the destructors, they would last
        // until the user had closed it.
        abortMode.Leave();
        busy.End();
        document.StatisticsCache.clear();
        ReportStatisticsFailure();
        return;
      }
    }
  }
  try {
    host.ShowStatistics("Image Statistics", document.StatisticsCache);
  } catch (...) {
    ReportCommandException();
  }
}

void ShowPreviewStatistics(Document& document, CommandHost& host, Image* previewImage) {
  if (!document.HasImage() || previewImage == nullptr) return;
  std::vector<ChannelStatistics> records;
  {
    BusySection busy(host);
    try {
      records = ComputeAllChannels(*previewImage, host);
    } catch (...) {
      busy.End();
      ReportCommandException();
      return;
    }
  }
  try {
    host.ShowStatistics("Preview Statistics", records);
  } catch (...) {
    ReportCommandException();
  }
}
