#include "views/ReadoutLabel.h"

#include <QFontMetrics>
#include <QRegularExpression>

#include <algorithm>

TReadoutLabel::TReadoutLabel(QWidget* picture) : QLabel(picture) {
  setObjectName("PixelReadout_Label");
  setAttribute(Qt::WA_TransparentForMouseEvents);  // clicks and moves reach the picture
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::ToolTipBase);
  setForegroundRole(QPalette::ToolTipText);
  setMargin(3);
  setWordWrap(true);  // a picture narrower than the text gets more lines, not a cut
  hide();
}

void TReadoutLabel::ShowText(const QString& text, int pointerY) {
  if (text.isEmpty()) return Clear();
  const QWidget* picture = parentWidget();
  if (accessibleName() != text || width() > picture->width()) {
    // Lines break only between the fields (two spaces apart), never inside "K 23.10".
    static const QRegularExpression single("(?<! ) (?! )");
    const QString shown = QString(text).replace(single, QString(QChar(0x00A0)));
    setText(shown);
    setAccessibleName(text);
    const int natural = fontMetrics().boundingRect(QRect(), 0, shown).width() + 2 * margin() + 2;
    const int w = std::max(std::min(natural, picture->width()), 1);
    resize(w, heightForWidth(w));
  }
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
