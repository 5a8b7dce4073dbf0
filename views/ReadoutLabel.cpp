#include "views/ReadoutLabel.h"

#include <algorithm>

TReadoutLabel::TReadoutLabel(QWidget* picture) : QLabel(picture) {
  setObjectName("PixelReadout_Label");
  setAttribute(Qt::WA_TransparentForMouseEvents);  // clicks and moves reach the picture
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::ToolTipBase);
  setForegroundRole(QPalette::ToolTipText);
  setMargin(3);
  hide();
}

void TReadoutLabel::ShowText(const QString& text, int pointerY) {
  if (text.isEmpty()) return Clear();
  if (this->text() != text) {
    setText(text);
    setAccessibleName(text);
    adjustSize();
  }
  const QWidget* picture = parentWidget();
  const int below = std::max(picture->height() - height(), 0);
  move(0, pointerY >= below - 8 ? 0 : below);
  show();
  raise();
}

void TReadoutLabel::Clear() {
  hide();
  clear();
  setAccessibleName(QString());
}
