#pragma once
// A text laid out to fit a fixed box of a few lines, as a status line shows it: broken at
// word boundaries (within a word only where one word is wider than the box), and shortened in
// its last line only when even that many lines cannot hold it.

#include <QFont>
#include <QString>

struct FittedText {
  QString Text;            ///< the lines, separated by '\n'
  bool Shortened = false;  ///< part of the text was left out ("…" in the last line)
};

/// `text` in at most `maxLines` lines (1 or more) of at most `width` pixels in `font`. A
/// line break in `text` starts a new line; blanks at the end of a line are dropped.
FittedText FitTextToLines(const QString& text, const QFont& font, int width, int maxLines);
