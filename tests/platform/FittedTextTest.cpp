// A text fitted to a box of a few lines: broken between words, within a word only when it is
// wider than the box, shortened only when the lines cannot hold it.

#include <QApplication>
#include <QFontMetrics>
#include <QStringList>

#include <gtest/gtest.h>

#include "platform/FittedText.h"

namespace {

// The tests state the width of their box as a text that just fills it.
int WidthOf(const QFont& font, const QString& sample) {
  return QFontMetrics(font).horizontalAdvance(sample);
}

// The text without its blanks and line breaks: what a fitting may not change.
QString Letters(QString text) {
  text.remove(' ');
  text.remove('\n');
  return text;
}

struct FitCase {
  const char* Name;
  QString Text;
  QString Box;  ///< a text as wide as the box
  int MaxLines;
  QStringList Lines;  ///< the lines expected; empty: see Shortened
  bool Shortened;
};

std::ostream& operator<<(std::ostream& out, const FitCase& c) { return out << c.Name; }

class FitTextTest : public testing::TestWithParam<FitCase> {};

TEST_P(FitTextTest, LinesHoldTheTextWithinTheBox) {
  const FitCase& c = GetParam();
  const QFont font = QApplication::font();
  const int width = WidthOf(font, c.Box);
  const FittedText fitted = FitTextToLines(c.Text, font, width, c.MaxLines);
  EXPECT_EQ(fitted.Shortened, c.Shortened) << fitted.Text.toStdString();
  const QStringList lines = fitted.Text.split('\n');
  EXPECT_LE(lines.size(), std::max(c.MaxLines, 1));
  if (c.Text.size() > 20 && c.MaxLines > 1) {
    EXPECT_EQ(lines.size(), 2);
  }
  for (const QString& line : lines)
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(line), width) << line.toStdString();
  if (!c.Lines.isEmpty()) {
    EXPECT_EQ(lines, c.Lines);
  }
  if (!c.Shortened) {
    EXPECT_EQ(Letters(fitted.Text), Letters(c.Text));
  } else {
    // The start and the end stay; the middle gives way.
    EXPECT_TRUE(fitted.Text.contains(QChar(0x2026))) << fitted.Text.toStdString();
    EXPECT_TRUE(fitted.Text.startsWith(c.Text.left(3))) << fitted.Text.toStdString();
    EXPECT_TRUE(fitted.Text.endsWith(c.Text.right(3))) << fitted.Text.toStdString();
  }
}

// About the status line's width: the text below takes two such lines.
const QString Wide = "Auto parameters for noise sigma 163.70, 150.22, 170.10";
const QString Long = "Auto parameters for noise sigma 163.70, 150.22, 170.10 (16-bit samples), "
                     "strength 3.00";

INSTANTIATE_TEST_SUITE_P(
    Cases, FitTextTest,
    testing::Values(
        FitCase{"FitsOnOneLine", "Process aborted.", Wide, 2, {"Process aborted."}, false},
        FitCase{"EmptyIsNoLine", "", Wide, 2, {""}, false},
        FitCase{"BrokenBetweenWords", "alpha beta gamma", "alpha beta g", 2,
                {"alpha beta", "gamma"}, false},
        FitCase{"LongTextOnTwoLines", Long, Wide, 2, {}, false},
        FitCase{"LineBreakKept", "Not enough memory.\nIt needed 480.0 MB.", Wide, 2,
                {"Not enough memory.", "It needed 480.0 MB."}, false},
        FitCase{"WordWiderThanTheBoxIsBroken", QString(30, 'w'), QString(20, 'w'), 2, {}, false},
        // Between words it would take three lines: the long word starts on the first.
        FitCase{"LongWordBeginsWhereThereIsRoom", "alpha " + QString(30, 'w'), QString(20, 'w'), 2,
                {}, false},
        FitCase{"TooLongIsShortenedInTheLastLine", Long + " " + Long, Wide, 2, {}, true},
        FitCase{"OneLineBox", Long, Wide, 1, {}, true},
        FitCase{"NoLinesIsOneLine", Long, Wide, 0, {}, true}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
