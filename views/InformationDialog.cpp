/*
 * Fills a modal dialog from ready-made texts and runs it. ShowInformationDialog estimates the
 * noise first, has the texts made from the document, the memory figures and that noise, and hands
 * them to SetTexts before exec. The labels hold copies, so the dialog shows the state at its
 * opening. The header cards are kept as a member, because they are needed again when the header
 * button opens its own dialog.
 */
#include "views/InformationDialog.h"

#include <QScrollBar>

#include <new>

#include "engine/BackgroundNoise.h"
#include "ui_InformationDialog.h"
#include "views/FITSHeaderDialog.h"
#include "views/core/InformationTexts.h"

TInformationDialog::TInformationDialog(QWidget* owner)
    : QDialog(owner), ui_(std::make_unique<Ui::InformationDialog>()) {
  ui_->setupUi(this);
  // The path memo is one line high with its scroll bar, in the colour of the buttons.
  QPlainTextEdit& memo = *ui_->FilePath_Memo;
  // The palette is changed in a copy and set back on this memo, so other controls keep their base
  // colour.
  QPalette colours = memo.palette();
  colours.setColor(QPalette::Base, colours.color(QPalette::Button));
  memo.setPalette(colours);
  // Frame and document margin count twice, for top and bottom: a line spacing of 16, a scroll bar
  // of 14, a frame of 1 and a margin of 4 give 16 + 14 + 2 + 8 = 40.
  memo.setFixedHeight(memo.fontMetrics().lineSpacing() + memo.horizontalScrollBar()->sizeHint().height() +
                      2 * memo.frameWidth() + 2 * static_cast<int>(memo.document()->documentMargin()));
  connect(ui_->Ok_Button, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->FITSHeader_Button, &QPushButton::clicked, this, &TInformationDialog::ShowHeader);
  ui_->Ok_Button->setFocus();
}

// Defined here because deleting ui_ needs the complete Ui::InformationDialog, which the header
// only declares.
TInformationDialog::~TInformationDialog() = default;

void TInformationDialog::SetTexts(const InformationTexts& texts) {
  ui_->FilePath_Memo->setPlainText(QString::fromStdString(texts.FilePath));
  // The table points into texts and is used up within this call, so nothing here outlives the
  // caller's object.
  const std::pair<QLabel*, const std::string*> fields[] = {
      {ui_->Width_Label, &texts.Width},
      {ui_->Height_Label, &texts.Height},
      {ui_->NumberOfChannels_Label, &texts.NumberOfChannels},
      {ui_->Megapixels_Label, &texts.Megapixels},
      {ui_->BitsPerSample_Label, &texts.BitsPerSample},
      {ui_->TotalDataSize_Label, &texts.TotalDataSize},
      {ui_->ImageModified_Label, &texts.ImageModified},
      {ui_->SampleMapping_Label, &texts.SampleMapping},
      {ui_->LowestValue_Label, &texts.LowestValue},
      {ui_->HighestValue_Label, &texts.HighestValue},
      {ui_->NonFiniteSamples_Label, &texts.NonFiniteSamples},
      {ui_->Noise_Label, &texts.Noise},
      {ui_->TotalPhysicalMemory_Label, &texts.TotalPhysicalMemory},
      {ui_->PhysicalMemoryFree_Label, &texts.PhysicalMemoryFree},
      {ui_->TotalPagedMemory_Label, &texts.TotalPagedMemory},
      {ui_->PagedMemoryFree_Label, &texts.PagedMemoryFree},
  };
  for (const auto& [label, text] : fields) label->setText(QString::fromStdString(*text));
  headerCards_ = texts.HeaderCards;
  ui_->FITSHeader_Button->setEnabled(!headerCards_.empty());
}

void TInformationDialog::ShowHeader() {
  TFITSHeaderDialog header(headerCards_, this);
  header.exec();
}

void ShowInformationDialog(QWidget* owner, Document& document, const MemoryStatus& memory) {
  std::vector<NoiseSigma> noise;
  // Some tens of milliseconds for a large image; without the memory for it the row reads n/a.
  if (document.HasImage()) {
    // Only a lack of memory is caught here; other exceptions go on to the caller.
    try {
      // A float document's noise from its planes, in 16-bit steps of its full scale.
      noise = document.IsFloat()
                  ? EstimateBackgroundNoiseOfChannels(*document.OpenFloats, document.OpenFloats->Scale)
                  : EstimateBackgroundNoiseOfChannels(*document.OpenImage);
    } catch (const std::bad_alloc&) {
      noise.clear();
    }
  }
  TInformationDialog dialog(owner);
  dialog.SetTexts(MakeInformationTexts(document, memory, noise));
  dialog.exec();
}
