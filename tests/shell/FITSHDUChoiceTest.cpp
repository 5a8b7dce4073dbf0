// A FITS file with several images opened from the menu: the question which one (answered
// through the scripted dialogs), the caption naming it, Revert reading the same one without
// asking again, a cancelled question leaving the open document alone, and the header the
// information dialog shows after a Save As: that of the file written. Grabs:
// build/<kind>/grabs/FITSHDUChoice-*.png.

#include <QPushButton>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/core/Version.h"
#include "tests/files/FITSTestSupport.h"
#include "tests/shell/MainFormTestSupport.h"
#include "views/FITSHeaderDialog.h"
#include "views/core/InformationTexts.h"

namespace {

const char* const LoseChanges = "The image has been modified and is unsaved. Ok to lose changes?";

class FITSHDUChoiceTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    path_ = folder_.File("several.fits");
    fits_test::WriteSeveralHDUs(path_);
  }
  // Opens the file through the menu's dialog, answering the question with `answer`.
  void OpenAnswering(TMainForm& form, std::optional<int> answer) {
    const size_t messages = dialogs_.Messages.size();
    dialogs_.ExpectFileDialog(path_);
    dialogs_.ExpectChoice(answer);
    form.FileOpen_MenuItemClick();
    ASSERT_TRUE(dialogs_.Done());
    ASSERT_EQ(dialogs_.Messages.size(), messages) << dialogs_.Messages.back().Text;
  }
  std::string Caption(TMainForm& form) { return form.windowTitle().toStdString(); }
  std::string path_;
};

TEST_F(FITSHDUChoiceTest, AsksWhichImageNamesItInTheCaptionAndRevertReadsItAgain) {
  TMainForm& form = Start();
  form.show();
  OpenAnswering(form, 1);
  ASSERT_EQ(dialogs_.Choices.size(), 1u);
  const ChoiceRequest& question = dialogs_.Choices[0];
  EXPECT_EQ(question.Title, "FITS Image");
  EXPECT_EQ(question.Caption, "&Image HDU:");
  EXPECT_EQ(question.Options, (std::vector<std::string>{"HDU 1 (SCI): 4 x 3, BITPIX 16",
                                                        "HDU 3 (ERR): 5 x 2, BITPIX -32"}));
  EXPECT_EQ(question.Proposed, 0);

  Document& document = form.CurrentDocument();
  ASSERT_TRUE(document.HasImage());
  EXPECT_EQ(document.OpenImage->Width, 5);
  EXPECT_EQ(document.Source.FITS.HDU, 3);
  EXPECT_EQ(document.ImageHDU, 3);
  EXPECT_EQ(Caption(form), ApplicationTitle() + " - several.fits [ERR]");
  QApplication::processEvents();
  SaveGrab(form, "FITSHDUChoice-OpenedERR");

  // Revert reads HDU 3 again without asking.
  ASSERT_TRUE(document.IsFloat());  // a FITS image is held as its float values
  document.OpenFloats->Data[0][0] = 1;
  document.ModifiedCount = 1;
  form.UpdateControlStates();
  dialogs_.ExpectMessage(LoseChanges, MessageAnswer::Yes);
  form.FileRevert_MenuItemClick();
  EXPECT_TRUE(dialogs_.Done());
  EXPECT_EQ(dialogs_.Choices.size(), 1u);
  EXPECT_EQ(document.ModifiedCount, 0);
  EXPECT_EQ(document.OpenImage->Width, 5);
  EXPECT_EQ(document.OpenFloats->Data[0][0], 0.25f);
  EXPECT_EQ(document.Source.FITS.HDU, 3);
  EXPECT_EQ(Caption(form), ApplicationTitle() + " - several.fits [ERR]");

  // The proposed answer is the image read by default; the observation cards come along.
  OpenAnswering(form, 0);
  EXPECT_EQ(document.OpenImage->Width, 4);
  EXPECT_EQ(document.Source.FITS.HDU, 1);
  EXPECT_EQ(Caption(form), ApplicationTitle() + " - several.fits [SCI]");
  const std::vector<std::string>& cards = document.Source.FITS.HeaderCards;
  EXPECT_TRUE(std::any_of(cards.begin(), cards.end(),
                          [](const std::string& c) { return c.rfind("OBJECT  = 'M42", 0) == 0; }));
}

TEST_F(FITSHDUChoiceTest, CancellingTheQuestionLeavesTheOpenDocumentAlone) {
  TMainForm& form = Start();
  OpenTestImage(96, 64, folder_.File("M31.tif"));
  const std::string caption = Caption(form);
  OpenAnswering(form, std::nullopt);
  const Document& document = form.CurrentDocument();
  ASSERT_TRUE(document.HasImage());
  EXPECT_EQ(document.OpenImage->Width, 96);
  EXPECT_EQ(document.ImagePath, folder_.File("M31.tif"));
  EXPECT_EQ(Caption(form), caption);
}

// After a Save As the header shown is the saved file's (its own structure and the HISTORY
// card of the save), not the extension's header read at opening; after a save to TIFF there
// is no FITS header to show.
TEST_F(FITSHDUChoiceTest, TheHeaderShownAfterSaveAsIsThatOfTheFileWritten) {
  TMainForm& form = Start();
  OpenAnswering(form, 0);
  const Document& document = form.CurrentDocument();
  const std::string opened = MakeInformationTexts(document, MemoryStatus{}).HeaderCards;
  ASSERT_EQ(opened.rfind("XTENSION= 'IMAGE", 0), 0u) << opened;
  EXPECT_EQ(opened.find("HISTORY"), std::string::npos);

  dialogs_.ExpectFileDialog(folder_.File("saved.fits"), 2);
  dialogs_.ExpectChoice(0);
  form.FileSaveAs_MenuItemClick();
  ASSERT_TRUE(dialogs_.Done());
  ASSERT_TRUE(dialogs_.Messages.empty()) << dialogs_.Messages.front().Text;
  EXPECT_EQ(Caption(form), ApplicationTitle() + " - " + folder_.File("saved.fits"));
  EXPECT_EQ(document.ImageHDU, -1);
  const std::string saved = MakeInformationTexts(document, MemoryStatus{}).HeaderCards;
  EXPECT_EQ(saved.rfind("SIMPLE  =", 0), 0u) << saved;
  EXPECT_NE(saved.find("\nHISTORY " + ApplicationTitle()), std::string::npos) << saved;
  EXPECT_NE(saved.find("\nOBJECT  = 'M42"), std::string::npos) << saved;
  TFITSHeaderDialog header(saved);
  header.show();
  QApplication::processEvents();
  SaveGrab(header, "FITSHDUChoice-HeaderAfterSaveAs");
  header.close();

  // Revert reads the saved file, which holds one image: no question.
  form.FileRevert_MenuItemClick();
  EXPECT_EQ(dialogs_.Choices.size(), 2u);
  EXPECT_EQ(document.OpenImage->Width, 4);
  EXPECT_EQ(MakeInformationTexts(document, MemoryStatus{}).HeaderCards, saved);
}

}  // namespace
