// The statistics and information dialogs.

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <random>

#include "platform/system/MemoryStatus.h"
#include "tests/support/gui/WindowGrab.h"
#include "views/InformationDialog.h"
#include "views/StatisticsDialog.h"
#include "views/core/InformationTexts.h"

namespace {

// Finds the label by object name anywhere below the dialog. The result is dereferenced unchecked,
// so the name must belong to an existing QLabel.
QString Text(QWidget& dialog, const char* name) { return dialog.findChild<QLabel*>(name)->text(); }

// Runs `check` on the modal dialog once it is up, then closes it with its Ok button.
void WhileModal(std::function<void(QDialog&)> check) {
  // Has to be called before the code that opens the dialog: the timer fires only once the dialog's
  // own event loop runs, while the caller is still blocked in it. `check` is copied into the
  // timer's lambda, but whatever it captures by reference must live until the modal call returns.
  QTimer::singleShot(0, [check] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    check(*dialog);
    // An ASSERT that fails inside `check` returns from `check` only, so the click still happens
    // and the blocked caller gets control back.
    dialog->findChild<QPushButton*>("Ok_Button")->click();
  });
}

// Only the second value, the median, differs between channels (0.25, 0.5, 0.75), so a mix-up of
// columns shows in the median row; the other rows can't reveal it.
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
  // The dialog is given a pointer. `records` is declared before the dialog and is therefore
  // destroyed after it.
  dialog.SetStatistics(&records);
  dialog.setWindowTitle("Image Statistics");
  dialog.show();
  EXPECT_EQ(Text(dialog, "RedCaption_Label"), "Red");
  EXPECT_EQ(Text(dialog, "MeanRed_Label"), "0.50000");
  // Blue is channel 2, so its median is 0.25 * 3 = 0.75.
  EXPECT_EQ(Text(dialog, "MedianBlue_Label"), "0.75000");
  EXPECT_EQ(Text(dialog, "ShadowsLimitGreen_Label"), "0.00100");
  SaveGrab(dialog, "views-statistics-normalized");

  // Eight bits scale by 255: the mean is 0.5 * 255 = 127.5. The shadows limit is 0.001 * 255 =
  // 0.255 but is expected as 1, the next whole number up; rounding to nearest would give 0.
  dialog.findChild<QRadioButton*>("EightBits_RadioButton")->click();
  EXPECT_EQ(Text(dialog, "MeanRed_Label"), "127.500");
  EXPECT_EQ(Text(dialog, "ShadowsLimitGreen_Label"), "1");
  EXPECT_EQ(Text(dialog, "HighlightsLimitBlue_Label"), "255");
  // Sixteen bits scale by 65535 and show two decimals: 0.125 * 65535 = 8191.875 appears as
  // 8191.88, and the shadows limit 65.535 as 66.
  dialog.findChild<QRadioButton*>("SixteenBits_RadioButton")->click();
  EXPECT_EQ(Text(dialog, "MeanRed_Label"), "32767.50");
  EXPECT_EQ(Text(dialog, "StdDevGreen_Label"), "8191.88");
  EXPECT_EQ(Text(dialog, "ShadowsLimitGreen_Label"), "66");
  SaveGrab(dialog, "views-statistics-16bits");
  // Going back after two other scales must give the plain 0.0625 again, which would fail if a
  // switch scaled the stored records themselves.
  dialog.findChild<QRadioButton*>("Normalized_RadioButton")->click();
  EXPECT_EQ(Text(dialog, "AvgDevRed_Label"), "0.06250");
}

TEST(StatisticsDialog, GrayImageShowsOneColumn) {
  const std::vector<ChannelStatistics> records = Records(1);
  // Set by the callback and tested at the end. Without it the test would pass with no expectation
  // run if the dialog never became modal.
  bool shown = false;
  WhileModal([&](QDialog& dialog) {
    shown = true;
    EXPECT_EQ(dialog.windowTitle(), "Preview Statistics");
    EXPECT_EQ(Text(dialog, "RedCaption_Label"), "Gray");
    EXPECT_EQ(Text(dialog, "GreenCaption_Label"), "n/a");
    EXPECT_EQ(Text(dialog, "BlueCaption_Label"), "n/a");
    // Label names are put together from row, colour and "_Label". The temporary string lives until
    // the whole expression ends, so its c_str() stays valid during the lookup.
    for (const char* row : {"Mean", "Median", "StdDev", "AvgDev", "ShadowsLimit", "HighlightsLimit"}) {
      EXPECT_NE(Text(dialog, (std::string(row) + "Red_Label").c_str()), "n/a") << row;
      EXPECT_EQ(Text(dialog, (std::string(row) + "Green_Label").c_str()), "n/a") << row;
      EXPECT_EQ(Text(dialog, (std::string(row) + "Blue_Label").c_str()), "n/a") << row;
    }
    SaveGrab(dialog, "views-statistics-gray");
  });
  // Blocks until the callback has clicked Ok. The single record is what makes this the gray case.
  ShowStatisticsDialog(nullptr, "Preview Statistics", records);
  EXPECT_TRUE(shown);
}

TEST(InformationDialog, ShowsTheImageAndTheMemory) {
  Document document;
  document.OpenImage = std::make_unique<Image>();
  document.OpenImage->Allocate(3000, 2000, 3);
  document.OpenImage->BitsPerSample = 16;
  document.ImagePath = "/home/astro/pictures/2026-12-21/NGC 7000 North America Nebula, 40 x 300 s.tif";
  // Any count above zero would do here; the dialog turns it into "Yes".
  document.ModifiedCount = 2;
  // Sizes in bytes, shown in units of 2^20: 16 << 30 reads 16384.000, and the last value, 1 << 29,
  // is the free paged memory and reads 512.000.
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
    // 3000 * 2000 pixels * 3 channels * 2 bytes = 36,000,000 bytes, divided by 1,048,576 gives
    // 34.332.
    EXPECT_EQ(Text(dialog, "TotalDataSize_Label"), "34.332");
    EXPECT_EQ(Text(dialog, "ImageModified_Label"), "Yes");
    EXPECT_EQ(Text(dialog, "TotalPhysicalMemory_Label"), "16384.000");
    EXPECT_EQ(Text(dialog, "PagedMemoryFree_Label"), "512.000");
    // The path memo can take focus too, so this makes sure the dialog opens with Ok focused.
    EXPECT_EQ(dialog.focusWidget(), dialog.findChild<QPushButton*>("Ok_Button"));
    SaveGrab(dialog, "views-information-image");
  });
  ShowInformationDialog(nullptr, document, memory);
  EXPECT_TRUE(shown);
}

TEST(InformationDialog, WithoutImageShowsNotAvailable) {
  TInformationDialog dialog;
  // The memory figures come from the machine running the test, so they can only be checked for
  // being present, not for a value.
  dialog.SetTexts(MakeInformationTexts(Document{}, ReadMemoryStatus()));
  dialog.show();
  for (const char* label : {"Width_Label", "Height_Label", "NumberOfChannels_Label", "Megapixels_Label",
                            "BitsPerSample_Label", "TotalDataSize_Label", "ImageModified_Label"})
    EXPECT_EQ(Text(dialog, label), "n/a") << label;
  EXPECT_EQ(dialog.findChild<QPlainTextEdit*>("FilePath_Memo")->toPlainText(), "n/a");
  EXPECT_NE(Text(dialog, "TotalPhysicalMemory_Label"), "n/a");
  SaveGrab(dialog, "views-information-none");
}

// A float FITS image: the mapping, the noise estimated as the dialog opens (about the sigma
// of the noise put in), and the header cards behind the Header button in a read-only
// monospace memo.
TEST(InformationDialog, ShowsTheSourceDataTheNoiseAndTheFITSHeader) {
  Document document;
  document.OpenImage = std::make_unique<Image>();
  Image& image = *document.OpenImage;
  image.Allocate(256, 192, 3);
  image.BitsPerSample = 16;
  // The fixed seed repeats the same generator sequence in each run, which keeps the noise estimate
  // from varying between runs.
  std::mt19937 random(7);
  for (int c = 0; c < 3; ++c) {
    // Sigmas are 100, 200 and 300 around 20000. Even the widest leaves more than 60 sigmas to 0
    // and to 65535, so the cast to unsigned short doesn't wrap.
    std::normal_distribution<double> noise(20000, 100.0 * (c + 1));
    for (size_t i = 0; i < image.PlaneSize(); ++i)
      image.Data[c][i] = static_cast<unsigned short>(noise(random));
  }
  document.ImagePath = "/data/archive/hst_10402_01_acs_wfc_f606w_drz.fits";
  document.Source.Type = InputFileType::FITS;
  FITSInfo& fits = document.Source.FITS;
  fits.BitPix = -32;
  fits.HDU = 1;
  fits.Rule = FITSInfo::MinimumToMaximum;
  // Both limits are exact binary fractions, so their text forms are short and can be compared
  // literally.
  fits.Lo = -0.0625;
  fits.Hi = 812.5;
  fits.NonFinite = 1834;
  for (const char* card :
       {"XTENSION= 'IMAGE   '           / Image extension", "BITPIX  =                  -32",
        "NAXIS   =                    2", "OBJECT  = 'NGC 7000'         / observation target",
        "TELESCOP= 'HST     '", "EXPTIME =               1200.0 / exposure duration (seconds)"}) {
    std::string padded = card;
    // FITS cards are 80 characters long, so the short literals are filled up with blanks. The memo
    // is later expected to show the OBJECT card without them.
    padded.resize(80, ' ');
    fits.HeaderCards.push_back(padded);
  }
  bool shown = false, headerShown = false;
  WhileModal([&](QDialog& dialog) {
    shown = true;
    EXPECT_EQ(Text(dialog, "SampleMapping_Label"), "minimum to maximum (rule 4)");
    EXPECT_EQ(Text(dialog, "LowestValue_Label"), "-0.0625");
    EXPECT_EQ(Text(dialog, "HighestValue_Label"), "812.5");
    EXPECT_EQ(Text(dialog, "NonFiniteSamples_Label"), "1834");
    const QStringList noise = Text(dialog, "Noise_Label").split(", ");
    // Must stop here on a wrong count, since the loop below indexes three entries.
    ASSERT_EQ(noise.size(), 3);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(noise[c].toDouble(), 100.0 * (c + 1), 4.0 * (c + 1)) << c;
    SaveGrab(dialog, "views-information-fits");

    auto* header = dialog.findChild<QPushButton*>("FITSHeader_Button");
    ASSERT_TRUE(header->isEnabled());
    // Scheduled before the click because the click opens a second modal dialog and returns only
    // when that one closes. By then the active modal widget is the header dialog, not the
    // information dialog.
    QTimer::singleShot(0, [&] {
      auto* shownHeader = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(shownHeader, nullptr);
      headerShown = true;
      EXPECT_EQ(shownHeader->objectName(), "FITSHeaderDialog");
      auto* memo = shownHeader->findChild<QPlainTextEdit*>("HeaderCards_Memo");
      ASSERT_NE(memo, nullptr);
      EXPECT_TRUE(memo->isReadOnly());
      // QFontInfo describes the font really in use, whereas QFont would only repeat what was
      // requested.
      EXPECT_TRUE(QFontInfo(memo->font()).fixedPitch());
      EXPECT_EQ(shownHeader->findChild<QLabel*>("HeaderCards_Caption")->buddy(), memo);
      const QStringList lines = memo->toPlainText().split('\n');
      ASSERT_GE(lines.size(), 6);
      EXPECT_EQ(lines[3], "OBJECT  = 'NGC 7000'         / observation target");
      SaveGrab(*shownHeader, "views-information-fits-header");
      // Closing the inner dialog lets the click on the Header button return; only then does
      // WhileModal press Ok on the outer one.
      shownHeader->findChild<QPushButton*>("Ok_Button")->click();
    });
    header->click();
  });
  ShowInformationDialog(nullptr, document,
                        MemoryStatus{16ull << 30, 5ull << 30, 2ull << 30, 1ull << 29});
  EXPECT_TRUE(shown);
  // Guards the nested callback in the same way as `shown` guards the outer one.
  EXPECT_TRUE(headerShown);
}

// Without FITS cards the Header button stays disabled.
TEST(InformationDialog, TheHeaderButtonNeedsHeaderCards) {
  TInformationDialog dialog;
  InformationTexts texts = MakeInformationTexts(Document{}, MemoryStatus{});
  dialog.SetTexts(texts);
  EXPECT_FALSE(dialog.findChild<QPushButton*>("FITSHeader_Button")->isEnabled());
  // The same dialog gets its texts a second time, so the button's state has to be worked out on
  // each SetTexts call and not just once.
  texts.HeaderCards = "SIMPLE  =                    T\n";
  dialog.SetTexts(texts);
  EXPECT_TRUE(dialog.findChild<QPushButton*>("FITSHeader_Button")->isEnabled());
}

}  // namespace
