#pragma once
// The statistics dialog: six statistics per channel of the image or of the preview region,
// normalised or in 8- or 16-bit units.

#include <QDialog>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/Statistics.h"
#include "shell/core/StatisticsText.h"

class QLabel;
namespace Ui {
class StatisticsDialog;
}

class TStatisticsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TStatisticsDialog(QWidget* owner = nullptr);
  ~TStatisticsDialog() override;

  /// One channel: the columns read "Gray", "n/a", "n/a"; any other count: "Red", "Green",
  /// "Blue".
  void SetChannelCount(int channelCount);
  /// The records shown, one per channel (not owned; must outlive the dialog's use). Fills the
  /// value labels.
  void SetStatistics(const std::vector<ChannelStatistics>* statistics);
  /// The scale of the checked "Data range" button.
  StatisticsScale Scale() const;

 private:
  /// Writes all 18 value labels in the current scale; the statistics are not recomputed.
  void FillValues();

  std::unique_ptr<Ui::StatisticsDialog> ui_;
  const std::vector<ChannelStatistics>* Statistics_ = nullptr;
  int ChannelCount_ = 3;
  std::array<std::array<QLabel*, 3>, 6> ValueLabels_{};
};

/// Shows the statistics dialog modally with `caption` ("Image Statistics" or "Preview
/// Statistics") for `statistics`, one record per channel of the measured image.
void ShowStatisticsDialog(QWidget* owner, const std::string& caption,
                          const std::vector<ChannelStatistics>& statistics);
