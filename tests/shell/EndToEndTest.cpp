// The whole user workflow through the menus and dialogs, on the bundled JPEG sample and on a
// 16-bit TIFF: open, set the parameters in the controls, preview, preview the masks, apply,
// undo, redo, look at the statistics, save as LZW TIFF, open the saved file again. The pixels
// must be those of `zelor-cli denoise` with the same parameters, bit for bit. Every window is
// grabbed along the way (build/<kind>/grabs/EndToEnd-*.png).

#include <QDialog>
#include <QTimer>

#include <filesystem>
#include <functional>

#include "files/TIFFReader.h"
#include "files/TIFFWriter.h"
#include "shell/core/Version.h"
#include "tests/cli/CliRunner.h"
#include "tests/shell/MainFormTestSupport.h"
#include "tests/support/SampleCompare.h"
#include "views/StatisticsDialog.h"
#include "views/TIFFFileOptionsDialog.h"

namespace {

enum class Input { HubbleJpeg, StarField16 };

struct EndToEndCase {
  const char* Name;
  Input Source;
  bool ImageMasks;
  int Iterations;
  int Bits;  // of the saved file
  // Typed into the edits, and the same values on zelor-cli's command line.
  const char* Radius;
  const char* UniformMask;
  const char* HighlightsClip;
  const char* Midtones;
};

std::ostream& operator<<(std::ostream& out, const EndToEndCase& c) { return out << c.Name; }

// While it lives, answers the modal dialogs the commands open: the TIFF options dialog of a
// save gets the case's bit depth and LZW compression and is confirmed; the statistics dialog
// is grabbed and closed.
class ModalDialogAnswers {
 public:
  ModalDialogAnswers(int bits, std::string grabPrefix)
      : bits_(bits), prefix_(std::move(grabPrefix)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
    timer_.start(5);
  }
  int StatisticsShown = 0;
  int OptionsConfirmed = 0;
  std::string LastStatisticsCaption;

 private:
  void Answer() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* options = qobject_cast<TTIFFFileOptionsDialog*>(modal)) {
      SetChecked(*options, "SixteenBitsPerChannel_CheckBox", bits_ == 16);
      SetChecked(*options, "LZWCompression_CheckBox", true);
      SaveGrab(*options, prefix_ + "-TIFFOptions");
      ++OptionsConfirmed;
      QTest::mouseClick(options->findChild<QPushButton*>("Ok_Button"), Qt::LeftButton);
    } else if (auto* statistics = qobject_cast<TStatisticsDialog*>(modal)) {
      LastStatisticsCaption = statistics->windowTitle().toStdString();
      SaveGrab(*statistics, prefix_ + "-" + LastStatisticsCaption);
      ++StatisticsShown;
      statistics->accept();
    }
  }
  static void SetChecked(QWidget& dialog, const char* name, bool on) {
    auto* box = dialog.findChild<QCheckBox*>(name);
    ASSERT_NE(box, nullptr) << name;
    if (box->isChecked() != on) box->click();
  }

  int bits_;
  std::string prefix_;
  QTimer timer_;
};

class EndToEndTest : public MainFormTest, public testing::WithParamInterface<EndToEndCase> {
 protected:
  std::string Grab(QWidget& widget, const std::string& what) {
    QApplication::processEvents();
    return SaveGrab(widget, std::string("EndToEnd-") + GetParam().Name + "-" + what);
  }
};

TEST_P(EndToEndTest, WorkflowGivesThePixelsOfTheCommandLine) {
  const EndToEndCase& c = GetParam();
  std::string input = SourcePath("samples/hubble_deep_field.jpg");
  if (c.Source == Input::StarField16) {
    input = folder_.File("stars16.tif");
    Image stars;
    MakeNoisyStarField(stars, 480, 360, 3, 7);
    Image::TIFFOptions options;
    options.SixteenBitsPerChannel = true;
    WriteTIFF(stars, input, &options, nullptr);
  }

  TMainForm& form = Start();
  form.show();
  form.move(0, 0);
  dialogs_.ExpectFileDialog(input);
  Trigger(Command::FileOpen);
  Document& document = form.CurrentDocument();
  ASSERT_TRUE(document.HasImage());
  ASSERT_TRUE(dialogs_.Messages.empty());
  Image original;
  CopySamples(*document.OpenImage, original);

  // The parameters as a user sets them.
  TypeParameter(*Form().FilterRadius_Edit, c.Radius);
  for (int i = 1; i < c.Iterations; ++i) QTest::keyClick(Form().Iterations_ComboBox, Qt::Key_Down);
  if (c.ImageMasks) {
    // The clip and balance edits take input only while image masks are on.
    Form().ViewMasksParameters_MenuItem->trigger();
    Form().EnableImageMasks_CheckBox->click();
    TypeParameter(*Form().HighlightsClip_Edit, c.HighlightsClip);
    TypeParameter(*Form().MidtonesBalance_Edit, c.Midtones);
  } else {
    TypeParameter(*Form().UniformMask_Edit, c.UniformMask);
  }
  ASSERT_EQ(document.Parameters.Iterations, c.Iterations);
  ASSERT_EQ(document.Parameters.EnableImageMasks, c.ImageMasks);
  ASSERT_FLOAT_EQ(document.Parameters.FilterRadius, std::stof(c.Radius));
  if (c.ImageMasks) {
    ASSERT_FLOAT_EQ(document.Parameters.HighlightsClip, std::stof(c.HighlightsClip));
    ASSERT_FLOAT_EQ(document.Parameters.MidtonesBalance, std::stof(c.Midtones));
  } else {
    ASSERT_FLOAT_EQ(document.Parameters.UniformMask, std::stof(c.UniformMask));
  }

  // Preview: the region filtered, its button off until a parameter changes.
  TPreviewWindow& preview = *windows_.Preview;
  Trigger(Command::TransformationPreview);
  ASSERT_TRUE(dialogs_.Messages.empty());
  const PreviewData& region = preview.Preview();
  ASSERT_NE(region.PreviewImage, nullptr);
  EXPECT_FALSE(preview.findChild<QPushButton*>("ImagePreview_Button")->isEnabled());
  Image previewed;
  CopySamples(*region.PreviewImage, previewed);
  struct {
    int RegionX, RegionY, MarginLeft, MarginTop, MarginRight, MarginBottom;
  } const shownRegion{region.RegionX,   region.RegionY,     region.MarginLeft,
                      region.MarginTop, region.MarginRight, region.MarginBottom};
  Grab(preview, "PreviewImage");
  Trigger(Command::TransformationPreviewMask);
  ASSERT_TRUE(dialogs_.Messages.empty());
  EXPECT_FALSE(preview.findChild<QPushButton*>("MaskPreview_Button")->isEnabled());
  Grab(preview, "PreviewMask");

  // Apply, then Undo and Redo.
  Trigger(Command::TransformationApply);
  ASSERT_TRUE(dialogs_.Messages.empty());
  const int64_t samples = int64_t{original.Width} * original.Height * original.NumberOfChannels;
  EXPECT_EQ(form.StatusText().rfind("Processed " + std::to_string(samples) + " samples in ", 0), 0u)
      << form.StatusText();
  EXPECT_TRUE(document.UndoAvailable);
  EXPECT_EQ(document.ModifiedCount, 1);
  Image applied;
  CopySamples(*document.OpenImage, applied);
  EXPECT_FALSE(SameSamples(applied, original));
  // One pass: the margins give the region the neighbours it has in the image, so the preview
  // showed exactly what Apply made there.
  if (c.Iterations == 1) {
    const int w = previewed.Width - shownRegion.MarginLeft - shownRegion.MarginRight;
    const int h = previewed.Height - shownRegion.MarginTop - shownRegion.MarginBottom;
    int differing = 0;
    for (int ch = 0; ch < applied.NumberOfChannels; ++ch)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          differing +=
              previewed.Data[ch][(y + shownRegion.MarginTop) * previewed.Width + x +
                                 shownRegion.MarginLeft] !=
              applied.Data[ch][(y + shownRegion.RegionY) * applied.Width + x + shownRegion.RegionX];
    EXPECT_EQ(differing, 0);
  }
  Grab(form, "MainForm-applied");
  Grab(*windows_.ImageView, "ImageView-applied");
  Grab(*windows_.Histogram, "Histogram-applied");
  Grab(preview, "Preview-applied");

  Trigger(Command::TransformationUndo);
  EXPECT_TRUE(SameSamples(*document.OpenImage, original));
  EXPECT_TRUE(document.RedoAvailable);
  EXPECT_EQ(document.ModifiedCount, 0);
  Trigger(Command::TransformationRedo);
  EXPECT_TRUE(SameSamples(*document.OpenImage, applied));
  EXPECT_TRUE(document.UndoAvailable);
  EXPECT_EQ(document.ModifiedCount, 1);
  ASSERT_TRUE(dialogs_.Messages.empty());

  // The statistics dialogs, and Save As with the case's bit depth and LZW.
  const std::string saved = folder_.File(std::string("saved-") + c.Name + ".tif");
  {
    ModalDialogAnswers answers(c.Bits, std::string("EndToEnd-") + c.Name);
    Trigger(Command::ViewImageStatistics);
    EXPECT_EQ(answers.LastStatisticsCaption, "Image Statistics");
    Trigger(Command::ViewPreviewStatistics);
    EXPECT_EQ(answers.LastStatisticsCaption, "Preview Statistics");
    EXPECT_EQ(answers.StatisticsShown, 2);
    ASSERT_EQ(document.StatisticsCache.size(), 3u);

    dialogs_.ExpectFileDialog(saved);
    Trigger(Command::FileSaveAs);
    EXPECT_EQ(answers.OptionsConfirmed, 1);
  }
  ASSERT_TRUE(dialogs_.Done());
  ASSERT_TRUE(dialogs_.Messages.empty());
  ASSERT_TRUE(std::filesystem::exists(saved));
  EXPECT_EQ(form.windowTitle().toStdString(), ApplicationTitle() + " - " + saved);
  EXPECT_EQ(document.ModifiedCount, 0);
  EXPECT_FALSE(document.UndoAvailable || document.RedoAvailable);
  EXPECT_FALSE(std::filesystem::exists(document.Scratch.SwapPath()));

  // Reopened from the menu: the bit depth and compression as saved.
  dialogs_.ExpectFileDialog(saved);
  Trigger(Command::FileOpen);
  ASSERT_TRUE(dialogs_.Messages.empty());
  ASSERT_TRUE(document.HasImage());
  EXPECT_EQ(document.OpenImage->BitsPerSample, c.Bits);
  EXPECT_TRUE(document.TIFFOptions.LZWCompression);
  Grab(form, "MainForm-reopened");
  Grab(*windows_.ImageView, "ImageView-reopened");
  Grab(*windows_.Histogram, "Histogram-reopened");

  // The command line with the same parameters.
  const std::string cliOutput = folder_.File(std::string("cli-") + c.Name + ".tif");
  std::vector<std::string> arguments = {"denoise",
                                        "-q",
                                        input,
                                        "-o",
                                        cliOutput,
                                        "--radius",
                                        c.Radius,
                                        "--iterations",
                                        std::to_string(c.Iterations),
                                        "--bits",
                                        std::to_string(c.Bits),
                                        "--lzw"};
  if (c.ImageMasks) {
    for (const char* a : {"--image-masks", "--highlights-clip"}) arguments.push_back(a);
    arguments.push_back(c.HighlightsClip);
    arguments.push_back("--midtones");
    arguments.push_back(c.Midtones);
  } else {
    arguments.push_back("--uniform-mask");
    arguments.push_back(c.UniformMask);
  }
  const cli_test::CliResult run = cli_test::RunCli(arguments);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  Image expected;
  ReadTIFF(expected, cliOutput, nullptr, nullptr);
  EXPECT_EQ(FirstDifference(*document.OpenImage, expected), -1);
  if (c.Bits == 16) {
    EXPECT_EQ(FirstDifference(applied, expected), -1);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEndTest,
                         testing::Values(EndToEndCase{"HubbleImageMasks8", Input::HubbleJpeg, true,
                                                      1, 8, "2.0", "", "0.5", "0.4"},
                                         EndToEndCase{"HubbleUniform16", Input::HubbleJpeg, false,
                                                      2, 16, "1.2", "0.6", "", ""},
                                         EndToEndCase{"Stars16ImageMasks16", Input::StarField16,
                                                      true, 2, 16, "1.8", "", "0.6", "0.55"},
                                         EndToEndCase{"Stars16Uniform8", Input::StarField16, false,
                                                      1, 8, "2.5", "0.9", "", ""}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
