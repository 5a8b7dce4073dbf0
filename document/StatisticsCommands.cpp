/*
 * Computes one statistics record per channel and hands the records to the host to show. Those of
 * the whole image are cached in the document and computed in abort mode, while those of the
 * preview are computed afresh on each call without it. In both commands the busy state ends before
 * a result or an error message appears.
 */
#include "document/StatisticsCommands.h"

#include <vector>

#include "document/CommandReport.h"
#include "engine/AssignedEvent.h"
#include "platform/system/Dialogs.h"

namespace {

std::vector<ChannelStatistics> ComputeAllChannels(Image& image, CommandHost& host) {
  AssignedEvent assigned(image, ProgressReceiverOf(host));
  std::vector<ChannelStatistics> records(static_cast<size_t>(image.NumberOfChannels));
  for (int c = 0; c < image.NumberOfChannels; ++c) ComputeStatistics(image, records[c], c);
  return records;
}

// A float image's channels, as fractions of its full scale.
std::vector<ChannelStatistics> ComputeAllChannels(FloatImage& image, CommandHost& host) {
  AssignedEvent assigned(image, ProgressReceiverOf(host));
  std::vector<ChannelStatistics> records(static_cast<size_t>(image.NumberOfChannels));
  for (int c = 0; c < image.NumberOfChannels; ++c)
    ComputeStatistics(image, image.Scale, records[c], c);
  return records;
}

// Unlike the filter commands, the statistics show an abort too ("Process aborted").
void ReportStatisticsFailure() {
  const std::optional<ImageExceptionText> image = CurrentImageException();
  if (!image) return ReportCommandException();
  // This already runs inside a catch block, so a failure to show the message is dropped rather
  // than thrown out of the command.
  try {
    ShowMessage(image->Text, image->Caption, MessageIcon::Warning, MessageButtons::Ok);
  } catch (...) {
  }
}

}  // namespace

void ShowImageStatistics(Document& document, CommandHost& host) {
  if (!document.HasImage()) return;
  {
    BusySection busy(host);
    // Cached records are reused without a check against the image, so whatever alters the image
    // has to empty the cache.
    if (document.StatisticsCache.empty()) {
      AbortModeSection abortMode(host);
      try {
        abortMode.Enter();
        // Assigned only once every channel is done, so an abort between two channels stores no
        // partial set.
        document.StatisticsCache = document.IsFloat()
                                       ? ComputeAllChannels(*document.OpenFloats, host)
                                       : ComputeAllChannels(*document.OpenImage, host);
      } catch (...) {
        // Ended by hand, because the destructors of both sections would run only after the message
        // had been shown.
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

void ShowPreviewStatistics(Document& document, CommandHost& host, Image* previewImage,
                           FloatImage* previewFloats) {
  if (!document.HasImage() || previewImage == nullptr) return;
  std::vector<ChannelStatistics> records;
  {
    BusySection busy(host);
    try {
      records = document.IsFloat() && previewFloats != nullptr
                    ? ComputeAllChannels(*previewFloats, host)
                    : ComputeAllChannels(*previewImage, host);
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
