/*
 * Builds a small modal form from a ChoiceRequest. The buttons only set the result of exec(); the
 * caller reads Chosen() afterwards, while the dialog still exists.
 */
#include "platform/ChoiceDialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TChoiceDialog::TChoiceDialog(const ChoiceRequest& request, QWidget* owner)
    : QDialog(owner), caption_(new QLabel(QString::fromStdString(request.Caption), this)),
      options_(new QComboBox(this)), ok_(new QPushButton("OK", this)),
      cancel_(new QPushButton("Cancel", this)) {
  // The object names let the dialog and its controls be found with findChild.
  setObjectName("ChoiceDialog");
  setWindowTitle(QString::fromStdString(request.Title));
  caption_->setObjectName("Choice_Label");
  options_->setObjectName("Choice_ComboBox");
  ok_->setObjectName("Ok_Button");
  cancel_->setObjectName("Cancel_Button");
  caption_->setBuddy(options_);
  for (const std::string& option : request.Options)
    options_->addItem(QString::fromStdString(option));
  // With three options, a proposal of 2 is kept, while 3 or -1 selects the first. With no options
  // nothing can be selected and Chosen() gives -1.
  const bool proposed = request.Proposed >= 0 && request.Proposed < options_->count();
  options_->setCurrentIndex(proposed ? request.Proposed : 0);

  auto* choice = new QHBoxLayout;
  choice->setSpacing(6);
  choice->addWidget(caption_);
  choice->addWidget(options_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(10);
  // The window takes the layout's size hint and cannot be resized by the user.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addLayout(choice);
  layout->addLayout(buttons);

  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  options_->setFocus();
}

int TChoiceDialog::Chosen() const { return options_->currentIndex(); }
