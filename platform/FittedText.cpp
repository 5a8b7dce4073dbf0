#include "platform/FittedText.h"

#include <QFontMetrics>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace {

QString WithoutTrailingBlanks(QString line) {
  while (!line.isEmpty() && line.back().isSpace()) line.chop(1);
  return line;
}

// The lines of `text` (line breaks as QChar::LineSeparator) in boxes `width` wide.
QStringList LaidOut(const QString& text, const QFont& font, int width, QTextOption::WrapMode wrap) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(wrap);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    lines << text.mid(line.textStart(), line.textLength());
  }
  layout.endLayout();
  return lines;
}

}  // namespace

FittedText FitTextToLines(const QString& text, const QFont& font, int width, int maxLines) {
  maxLines = std::max(maxLines, 1);
  QString flowing = text;
  flowing.replace('\n', QChar::LineSeparator);
  QStringList lines = LaidOut(flowing, font, width, QTextOption::WrapAtWordBoundaryOrAnywhere);
  // A word longer than a line (a long file name) is broken anyway: rather than on a line of
  // its own, it begins where the line has room.
  if (lines.size() > maxLines) lines = LaidOut(flowing, font, width, QTextOption::WrapAnywhere);

  FittedText fitted;
  if (lines.size() > maxLines) {
    // What the last line cannot hold goes from its middle, so that the start and the end
    // (a file's extension, the last figure) stay.
    QString rest = lines.mid(maxLines - 1).join(QString());
    rest.replace(QChar::LineSeparator, ' ');
    lines.resize(maxLines - 1);
    lines << QFontMetrics(font).elidedText(rest.simplified(), Qt::ElideMiddle, width);
    fitted.Shortened = true;
  }
  for (QString& line : lines) line = WithoutTrailingBlanks(line);
  fitted.Text = lines.join('\n');
  return fitted;
}
