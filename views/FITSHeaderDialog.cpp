/*
 * Builds a read-only viewer for header cards in code, without a form file. The constructor does
 * all the work: it creates the widgets, copies the text into the memo, lays everything out and
 * connects the button that closes the dialog.
 */
#include "views/FITSHeaderDialog.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFITSHeaderDialog::TFITSHeaderDialog(const std::string& cards, QWidget* owner)
    : QDialog(owner), caption_(new QLabel("Header &cards", this)), memo_(new QPlainTextEdit(this)),
      ok_(new QPushButton("Ok", this)) {
  setObjectName("FITSHeaderDialog");
  setWindowTitle("FITS Header");
  caption_->setObjectName("HeaderCards_Caption");
  memo_->setObjectName("HeaderCards_Memo");
  ok_->setObjectName("Ok_Button");
  // With the buddy set, the caption's mnemonic, Alt+C, moves the focus to the memo.
  caption_->setBuddy(memo_);

  memo_->setReadOnly(true);
  // Keeps each card on one line, so that its columns stay aligned in the fixed font.
  memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo_->setTabChangesFocus(true);
  memo_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  memo_->setPlainText(QString::fromStdString(cards));
  // Room for a whole 80-column card and about 24 of them.
  const QFontMetrics metrics(memo_->font());
  // Measured with the memo's own font, so setFont must come first. 82 columns leave two to spare
  // beside an 80-column card.
  memo_->setMinimumSize(metrics.horizontalAdvance(QString(82, 'M')) + 2 * memo_->frameWidth() + 24,
                        metrics.lineSpacing() * 24);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(6);
  layout->addWidget(caption_);
  // The stretch gives the memo the extra height when the dialog is enlarged.
  layout->addWidget(memo_, 1);
  layout->addLayout(buttons);

  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  ok_->setFocus();
}
