// The main window's transformation and statistics commands: Undo, Redo, Preview, Preview Mask,
// Apply, Image Statistics and Preview Statistics. Their logic is the document layer's; the
// window lends it its busy state, its status line and its auxiliary windows (CommandHost).

#include "document/ApplyCommand.h"
#include "document/ExchangeWithSwapFile.h"
#include "document/PreviewCommands.h"
#include "document/StatisticsCommands.h"
#include "platform/Application.h"
#include "shell/MainForm.h"
#include "views/HistogramWindow.h"
#include "views/ImageView.h"
#include "views/PreviewWindow.h"
#include "views/StatisticsDialog.h"

// ---------------------------------------------------------------------------------------------
// The commands

// One exchange does both; each item runs it only for its own direction.
void TMainForm::TransformationUndo_MenuItemClick() {
  if (document_.UndoAvailable) ExchangeWithSwapFile(document_, *this);
}
void TMainForm::TransformationRedo_MenuItemClick() {
  if (document_.RedoAvailable) ExchangeWithSwapFile(document_, *this);
}

void TMainForm::TransformationPreview_MenuItemClick() {
  if (preview_)
    Preview(document_, *this, preview_->Preview().PreviewImage, preview_->Preview().PreviewMasks,
            &preview_->Preview().PreviewFloats);
}

void TMainForm::TransformationPreviewMask_MenuItemClick() {
  if (preview_) PreviewMask(document_, *this, preview_->Preview().PreviewMasks);
}

void TMainForm::TransformationApply_MenuItemClick() { Apply(document_, *this); }

void TMainForm::ViewImageStatistics_MenuItemClick() { ShowImageStatistics(document_, *this); }

void TMainForm::ViewPreviewStatistics_MenuItemClick() {
  if (preview_)
    ShowPreviewStatistics(document_, *this, preview_->Preview().PreviewImage.get(),
                          preview_->Preview().PreviewFloats.get());
}

// ---------------------------------------------------------------------------------------------
// CommandHost

void TMainForm::ImageChanged() {
  const ValueCountsScope counts(document_);  // one pass for the mask levels and the histograms
  RefreshParameterControls();
  if (preview_) preview_->ResetPreview();
  if (histogram_) histogram_->ResetHistogram();
  if (imageView_) imageView_->SetImage(document_.OpenImage.get());
}

void TMainForm::ShowPreviewPage(PreviewPage page) {
  if (!preview_) return;
  if (!preview_->isVisible()) {
    preview_->show();
    ProcessPendingEvents();  // drawn and laid out before the region is measured
  }
  if (page == PreviewPage::ImagePreview) preview_->ShowImagePreviewPage();
  else preview_->ShowMaskPreviewPage();
}

void TMainForm::BuildPreviewData(bool withMasks) {
  if (preview_) preview_->BuildPreviewData(withMasks);
}

void TMainForm::RenderPreview(bool withMasks) {
  if (preview_) preview_->RenderPreview(withMasks);
}

void TMainForm::InvalidatePreviews() {
  if (preview_) preview_->InvalidatePreviews();
}

// The Preview command has filtered the region: its noise before and after is shown too.
void TMainForm::DisablePreviewButtons() {
  if (!preview_) return;
  preview_->DisablePreviewButtons();
  preview_->ShowNoiseReadout();
}

void TMainForm::DisableMaskPreviewButton() {
  if (preview_) preview_->DisableMaskPreviewButton();
}

void TMainForm::ShowStatistics(const std::string& caption,
                               const std::vector<ChannelStatistics>& records) {
  ShowStatisticsDialog(this, caption, records);
}
