/*
 * Shows per-channel image statistics as a grid of six measures by three channels, in a modal
 * dialog. The channel count and the statistics are set first, and from then on each switch of the
 * scale radio buttons rewrites the grid's texts from the same numbers. The statistics are held by
 * pointer, not copied, so they must outlive their use by the dialog.
 */
#include "views/StatisticsDialog.h"

#include "ui_StatisticsDialog.h"
#include "views/core/StatisticsTable.h"

TStatisticsDialog::TStatisticsDialog(QWidget* owner)
    : QDialog(owner), ui_(std::make_unique<Ui::StatisticsDialog>()) {
  ui_->setupUi(this);
  // Row and column order must match the cells that FillValues copies in by index; swapping two
  // rows here would put values beside the wrong caption.
  ValueLabels_ = {{{ui_->MeanRed_Label, ui_->MeanGreen_Label, ui_->MeanBlue_Label},
                   {ui_->MedianRed_Label, ui_->MedianGreen_Label, ui_->MedianBlue_Label},
                   {ui_->StdDevRed_Label, ui_->StdDevGreen_Label, ui_->StdDevBlue_Label},
                   {ui_->AvgDevRed_Label, ui_->AvgDevGreen_Label, ui_->AvgDevBlue_Label},
                   {ui_->ShadowsLimitRed_Label, ui_->ShadowsLimitGreen_Label, ui_->ShadowsLimitBlue_Label},
                   {ui_->HighlightsLimitRed_Label, ui_->HighlightsLimitGreen_Label,
                    ui_->HighlightsLimitBlue_Label}}};
  for (QRadioButton* button : {ui_->Normalized_RadioButton, ui_->EightBits_RadioButton, ui_->SixteenBits_RadioButton})
    connect(button, &QRadioButton::toggled, this, [this](bool checked) {
      // Switching scale toggles two buttons, one off and one on; reacting only to the checked one
      // fills the grid once.
      if (checked) FillValues();
    });
  connect(ui_->Ok_Button, &QPushButton::clicked, this, &QDialog::accept);
}

TStatisticsDialog::~TStatisticsDialog() = default;

void TStatisticsDialog::SetChannelCount(int channelCount) {
  // Any count other than 1 is laid out as three channels, so 4 gives 3.
  ChannelCount_ = channelCount == 1 ? 1 : 3;
  const std::array<std::string, 3> captions = StatisticsColumnCaptions(ChannelCount_);
  ui_->RedCaption_Label->setText(QString::fromStdString(captions[0]));
  ui_->GreenCaption_Label->setText(QString::fromStdString(captions[1]));
  ui_->BlueCaption_Label->setText(QString::fromStdString(captions[2]));
  FillValues();
}

void TStatisticsDialog::SetStatistics(const std::vector<ChannelStatistics>* statistics) {
  Statistics_ = statistics;
  FillValues();
}

StatisticsScale TStatisticsDialog::Scale() const {
  if (ui_->EightBits_RadioButton->isChecked()) return StatisticsScale::EightBits;
  if (ui_->SixteenBits_RadioButton->isChecked()) return StatisticsScale::SixteenBits;
  return StatisticsScale::Normalized;
}

void TStatisticsDialog::FillValues() {
  // SetChannelCount gets here before the statistics are set.
  if (Statistics_ == nullptr) return;
  const auto cells = StatisticsCells(*Statistics_, ChannelCount_, Scale());
  for (size_t row = 0; row < 6; ++row)
    for (size_t column = 0; column < 3; ++column)
      ValueLabels_[row][column]->setText(QString::fromStdString(cells[row][column]));
}

void ShowStatisticsDialog(QWidget* owner, const std::string& caption,
                          const std::vector<ChannelStatistics>& statistics) {
  TStatisticsDialog dialog(owner);
  dialog.SetChannelCount(static_cast<int>(statistics.size()));
  dialog.SetStatistics(&statistics);
  dialog.setWindowTitle(QString::fromStdString(caption));
  // Blocks until the dialog closes, which keeps the caller's vector valid throughout.
  dialog.exec();
}
