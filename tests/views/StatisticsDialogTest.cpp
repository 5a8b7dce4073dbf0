// The statistics and information dialogs.

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "tests/support/gui/WindowGrab.h"
#include "views/InformationDialog.h"
#include "views/StatisticsDialog.h"
#include "views/core/InformationTexts.h"

namespace {

QString Text(QWidget& dialog, const char* name) { return dialog.findChild<QLabel*>(name)->text(); }

// Runs `check` on the modal dialog once it is up, then closes it with its Ok button.
void WhileModal(std::function<void(QDialog&)> check) {
  QTimer::singleShot(0, [check] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    check(*dialog);
    dialog->findChild<QPushButton*>("Ok_Button")->click();
  });
}

std::vector<ChannelStatistics> Records(int channels) {
  std::vector<ChannelStatistics> records(channels);
  for (int c = 0; c < channels; ++c)
    records[c] = ChannelStatistics{0.5f, 0.25f * (c + 1), 0.125f, 0.0625f, 0.001f, 1.0f};
  return records;
}

TEST(StatisticsDialog, ScalesChangeOnlyTheDisplay) {
  const std::vector<ChannelStatistics> records = Records(3);
  TStatisticsDialog dialog;
  dialog.SetChannelCount(3);
  dialog.SetStatistics(&records);
  dialog.setWindowTitle("Image Statistics");
  dialog.show();
  EXPECT_EQ(Text(dialog, "RedCaption_Label"), "Red");
  EXPECT_EQ(Text(dialog, "MeanRed_Label"), "0.50000");
  EXPECT_EQ(Text(dialog, "MedianBlue_Label"), "0.75000");
  EXPECT_EQ(Text(dialog, "ShadowsLimitGreen_Label"), "0.00100");
  SaveGrab(dialog, "views-statistics-normalized");

  dialog.findChild<QRadioButton*>("EightBits_RadioButton")->click();
  EXPECT_EQ(Text(dialog, "MeanRed_Label"), "127.500");
  EXPECT_EQ(Text(dialog, "ShadowsLimitGreen_Label"), "1");
  EXPECT_EQ(Text(dialog, "HighlightsLimitBlue_Label"), "255");
  dialog.findChild<QRadioButton*>("SixteenBits_RadioButton")->click();
  EXPECT_EQ(Text(dialog, "MeanRed_Label"), "32767.50");
  EXPECT_EQ(Text(dialog, "StdDevGreen_Label"), "8191.88");
  EXPECT_EQ(Text(dialog, "ShadowsLimitGreen_Label"), "66");
  SaveGrab(dialog, "views-statistics-16bits");
  dialog.findChild<QRadioButton*>("Normalized_RadioButton")->click();
  EXPECT_EQ(Text(dialog, "AvgDevRed_Label"), "0.06250");
}

TEST(StatisticsDialog, GrayImageShowsOneColumn) {
  const std::vector<ChannelStatistics> records = Records(1);
  bool shown = false;
  WhileModal([&](QDialog& dialog) {
    shown = true;
    EXPECT_EQ(dialog.windowTitle(), "Preview Statistics");
    EXPECT_EQ(Text(dialog, "RedCaption_Label"), "Gray");
    EXPECT_EQ(Text(dialog, "GreenCaption_Label"), "n/a");
    EXPECT_EQ(Text(dialog, "BlueCaption_Label"), "n/a");
    for (const char* row : {"Mean", "Median", "StdDev", "AvgDev", "ShadowsLimit", "HighlightsLimit"}) {
      EXPECT_NE(Text(dialog, (std::string(row) + "Red_Label").c_str()), "n/a") << row;
      EXPECT_EQ(Text(dialog, (std::string(row) + "Green_Label").c_str()), "n/a") << row;
      EXPECT_EQ(Text(dialog, (std::string(row) + "Blue_Label").c_str()), "n/a") << row;
    }
    SaveGrab(dialog, "views-statistics-gray");
  });
  ShowStatisticsDialog(nullptr, "Preview Statistics", records);
  EXPECT_TRUE(shown);
}

TEST(InformationDialog, ShowsTheImageAndTheMemory) {
  Document document;
  document.OpenImage = std::make_unique<Image>();
  document.OpenImage->Allocate(3000, 2000, 3);
  document.OpenImage->BitsPerSample = 16;
  document.ImagePath = "/home/astro/pictures/2026-12-21/NGC 7000 North America Nebula, 40 x 300 s.tif";
  document.ModifiedCount = 2;
  const MemoryStatus memory{16ull << 30, 5ull << 30, 2ull << 30, 1ull << 29};
  bool shown = false;
  WhileModal([&](QDialog& dialog) {
    shown = true;
    EXPECT_EQ(dialog.windowTitle(), "Information");
    EXPECT_EQ(dialog.findChild<QPlainTextEdit*>("FilePath_Memo")->toPlainText().toStdString(), document.ImagePath);
    EXPECT_EQ(Text(dialog, "Width_Label"), "3000");
    EXPECT_EQ(Text(dialog, "Height_Label"), "2000");
    EXPECT_EQ(Text(dialog, "NumberOfChannels_Label"), "3");
    EXPECT_EQ(Text(dialog, "Megapixels_Label"), "6.000");
    EXPECT_EQ(Text(dialog, "BitsPerSample_Label"), "16");
    EXPECT_EQ(Text(dialog, "TotalDataSize_Label"), "34.332");
    EXPECT_EQ(Text(dialog, "ImageModified_Label"), "Yes");
    EXPECT_EQ(Text(dialog, "TotalPhysicalMemory_Label"), "16384.000");
    EXPECT_EQ(Text(dialog, "PagedMemoryFree_Label"), "512.000");
    EXPECT_EQ(dialog.focusWidget(), dialog.findChild<QPushButton*>("Ok_Button"));
    SaveGrab(dialog, "views-information-image");
  });
  ShowInformationDialog(nullptr, document, memory);
  EXPECT_TRUE(shown);
}

TEST(InformationDialog, WithoutImageShowsNotAvailable) {
  TInformationDialog dialog;
  dialog.SetTexts(MakeInformationTexts(Document{}, ReadMemoryStatus()));
  dialog.show();
  for (const char* label : {"Width_Label", "Height_Label", "NumberOfChannels_Label", "Megapixels_Label",
                            "BitsPerSample_Label", "TotalDataSize_Label", "ImageModified_Label"})
    EXPECT_EQ(Text(dialog, label), "n/a") << label;
  EXPECT_EQ(dialog.findChild<QPlainTextEdit*>("FilePath_Memo")->toPlainText(), "n/a");
  EXPECT_NE(Text(dialog, "TotalPhysicalMemory_Label"), "n/a");
  SaveGrab(dialog, "views-information-none");
}

}  // namespace
