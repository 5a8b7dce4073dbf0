// The status line shows its text whole: two lines high, broken between words, shortened only
// past two lines (then the tip over the line has it all); a screen reader gets the whole text
// as the line's name. Grabs: MainForm-status-*.png.

#include <QAccessible>
#include <QFontMetrics>

#include "document/AutoCommand.h"
#include "shell/core/ElapsedTimeText.h"
#include "tests/shell/MainFormTestSupport.h"

namespace {

struct StatusCase {
  const char* Name;
  std::string Text;
  int Lines;       ///< shown in this many lines
  bool Shortened;  ///< part of it left out of the line (the tip has it)
};

std::ostream& operator<<(std::ostream& out, const StatusCase& c) { return out << c.Name; }

QString WithoutBlanks(QString text) {
  text.remove(' ');
  text.remove('\n');
  return text;
}

// An RGB image's noise, as Auto reports it.
std::string AutoText() {
  std::vector<NoiseSigma> noise(3);
  noise[0].Samples = 163.7;
  noise[1].Samples = 150.22;
  noise[2].Samples = 1170.1;
  return AutoParametersText(noise, 3.0f);
}

class StatusLineTest : public MainFormTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(StatusLineTest, ShowsTheWholeText) {
  const StatusCase& c = GetParam();
  TMainForm& form = Start();
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.ClearStatusLine();
  form.SetStatusText(c.Text);
  EXPECT_EQ(form.StatusText(), c.Text);

  QLabel& label = *Form().Status_Label;
  const QFontMetrics metrics(label.font());
  const QRect area = label.contentsRect();
  const QStringList lines = label.text().split('\n');
  EXPECT_EQ(lines.size(), c.Lines) << label.text().toStdString();
  EXPECT_LE(lines.size() * metrics.lineSpacing(), area.height());
  for (const QString& line : lines)
    EXPECT_LE(metrics.horizontalAdvance(line), area.width()) << line.toStdString();
  const QString text = QString::fromStdString(c.Text);
  if (c.Shortened) {
    EXPECT_EQ(Form().Status_PaintBox->toolTip(), text);
  } else {
    EXPECT_EQ(WithoutBlanks(label.text()), WithoutBlanks(text));
    EXPECT_TRUE(Form().Status_PaintBox->toolTip().isEmpty());
  }
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&label);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->text(QAccessible::Name), text.isEmpty() ? QString("Status") : text);
  SaveGrab(form, std::string("MainForm-status-") + c.Name);

  // Cleared: nothing is left of it, in the line, the tip or the name.
  form.ClearStatusLine();
  EXPECT_EQ(label.text(), "");
  EXPECT_TRUE(Form().Status_PaintBox->toolTip().isEmpty());
  EXPECT_EQ(accessible->text(QAccessible::Name), "Status");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StatusLineTest,
    testing::Values(
        StatusCase{"Short", "Process aborted.", 1, false},
        StatusCase{"Empty", "", 1, false},
        StatusCase{"Processed", ProcessedSamplesText(216000000000, 0, 360123456789), 1, false},
        StatusCase{"AutoRGB", AutoText(), 2, false},
        StatusCase{"TwoLines", "Not enough memory for this operation.\nIt needed 480.0 MB.", 2,
                   false},
        StatusCase{"LongFileName",
                   "Parameters loaded from file: " + std::string(20, 'n') + "_" +
                       std::string(20, 'm') + ".ZELOR-p",
                   2, false},
        StatusCase{"LongerThanTwoLines",
                   "Parameters saved to file: " + std::string(200, 'n') + ".ZELOR-p", 2, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// The text of a real command: Auto on an RGB image names the noise of each channel.
TEST_F(MainFormTest, AutoStatusIsShownWhole) {
  TMainForm& form = Start();
  form.show();
  OpenTestImage();
  form.TransformationAuto_MenuItemClick();
  ASSERT_EQ(form.StatusText().rfind("Auto parameters for noise sigma ", 0), 0u);
  QLabel& label = *Form().Status_Label;
  EXPECT_EQ(WithoutBlanks(label.text()), WithoutBlanks(QString::fromStdString(form.StatusText())));
  const QFontMetrics metrics(label.font());
  for (const QString& line : label.text().split('\n'))
    EXPECT_LE(metrics.horizontalAdvance(line), label.contentsRect().width()) << line.toStdString();
  SaveGrab(form, "MainForm-status-AutoCommand");
}

}  // namespace
