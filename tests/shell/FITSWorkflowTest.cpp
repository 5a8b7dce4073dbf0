// The astronomer's workflow from end to end: a linear image out of an archive or a stacking
// program (a multi-extension float FITS with NaN and the observation cards in its primary
// header, a 16-bit FITS stored with BZERO, a 32-bit float TIFF) is opened as a desktop user
// opens it (named at start-up, dropped on the window, File > Open), described by File >
// Information as `zelor-cli info --json` describes it, shown in "Auto stretch" as it opens (and
// again from the View menu after Linear), previewed live while parameters are typed (with the before view and the split view),
// applied, undone and redone, saved as 32-bit float FITS and opened again. The saved samples
// must be those of `zelor-cli denoise --fits-float` with the same parameters, bit for bit,
// and the header must keep the input's cards and carry the run's HISTORY. Grabs:
// build/<kind>/grabs/FITSWorkflow-*.png.

#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "document/FITSHistory.h"
#include "engine/FloatRendition.h"
#include "engine/NoiseReduction.h"
#include "files/FITSReader.h"
#include "files/FileTypes.h"
#include "files/FloatOutputScale.h"
#include "platform/CanvasBox.h"
#include "shell/core/Version.h"
#include "tests/cli/CliRunner.h"
#include "tests/files/FITSTestSupport.h"
#include "tests/files/FloatTIFFTestSupport.h"
#include "tests/shell/MainFormTestSupport.h"
#include "tests/support/SampleCompare.h"
#include "tests/support/ShellCommand.h"
#include "views/FITSHeaderDialog.h"
#include "views/InformationDialog.h"
#include "views/core/DisplayBitmap.h"
#include "views/core/DisplayStretch.h"

namespace {

constexpr int Width = 200;
constexpr int Height = 150;

enum class Input { ArchiveFloatFITS, Unsigned16FITS, FloatTIFF };
enum class Opening { StartUpArgument, Drop, OpenMenu };

struct WorkflowCase {
  const char* Name;
  Input Source;
  Opening How;
  const char* FileName;
  // Typed into the edits, and the same values on zelor-cli's command line.
  const char* Radius;
  const char* UniformMask;
};

std::ostream& operator<<(std::ostream& out, const WorkflowCase& c) { return out << c.Name; }

// A sample of the star field every this many is NaN in the float inputs.
constexpr size_t NaNEvery = 997;

// The star field of `seed` made linear, as the camera saw it: each sample over the largest
// of the image, cubed, so that the sky sits near black and the stars far above it. Values
// 0 ... 1, plane after plane, each top row first.
std::vector<std::vector<double>> LinearStarField(int channels, uint64_t seed) {
  Image stars;
  MakeNoisyStarField(stars, Width, Height, channels, seed);
  unsigned short largest = 1;
  for (int c = 0; c < channels; ++c)
    largest =
        std::max(largest, *std::max_element(stars.Data[c], stars.Data[c] + stars.PlaneSize()));
  std::vector<std::vector<double>> planes(static_cast<size_t>(channels));
  for (int c = 0; c < channels; ++c)
    for (size_t i = 0; i < stars.PlaneSize(); ++i)
      planes[c].push_back(std::pow(static_cast<double>(stars.Data[c][i]) / largest, 3.0));
  return planes;
}

// Value (x, y) of a plane, y counted from the top row.
double At(const std::vector<double>& plane, int x, int y) {
  return plane[static_cast<size_t>(y) * Width + x];
}

// The 16-bit samples the unsigned FITS file holds: the linear field over the whole range.
unsigned short Unsigned16(double value) {
  return static_cast<unsigned short>(std::lround(value * 65535.0));
}

// As observatories ship it: an empty primary HDU with the observation cards, the image in
// extension 1 as physical floats (a dark sky over a negative bias) with a few NaN.
void WriteArchiveFITS(const std::string& path) {
  using fits_test::ValueCard;
  const std::vector<double> field = LinearStarField(1, 11)[0];
  std::vector<std::string> primary = fits_test::ImageCards(8, {});
  for (const auto& [keyword, value] :
       std::vector<std::pair<const char*, const char*>>{{"EXTEND", "T"},
                                                        {"OBJECT", "'NGC 7000'"},
                                                        {"TELESCOP", "'Test Scope'"},
                                                        {"INSTRUME", "'WFC3    '"},
                                                        {"DATE-OBS", "'2024-09-01T22:10:00'"},
                                                        {"EXPTIME", "300.0"},
                                                        {"FILTER", "'F656N   '"}})
    primary.push_back(ValueCard(keyword, value));
  std::vector<std::string> extension = fits_test::ExtensionCards(-32, Width, Height);
  extension.push_back(ValueCard("EXTNAME", "'SCI     '"));
  std::vector<float> values;  // FITS order: the bottom row first
  for (int y = Height; y-- > 0;)
    for (int x = 0; x < Width; ++x)
      values.push_back(static_cast<float>(At(field, x, y) * 4000 - 12));
  for (size_t i = 5; i < values.size(); i += NaNEvery)
    values[i] = std::numeric_limits<float>::quiet_NaN();
  fits_test::Bytes file = fits_test::RawFITS(primary);
  const fits_test::Bytes image = fits_test::RawFITS(extension, fits_test::BigEndianFloats(values));
  file.insert(file.end(), image.begin(), image.end());
  WriteBytes(path, file);
}

constexpr uint64_t Unsigned16Seed = 12;

// Unsigned 16-bit samples as FITS stores them: signed integers with BZERO 32768, in a cube of
// three planes, the observation cards in the same header.
void WriteUnsigned16FITS(const std::string& path) {
  const std::vector<std::vector<double>> field = LinearStarField(3, Unsigned16Seed);
  fits_test::Fixture f;
  f.BitPix = 16;
  f.Axes = {Width, Height, 3};
  f.Cards = {"BZERO   =                32768", "BSCALE  =                    1",
             "OBJECT  = 'M 42    '", "EXPTIME =                 60.0"};
  for (int c = 0; c < 3; ++c)
    for (int y = Height; y-- > 0;)
      for (int x = 0; x < Width; ++x) f.Raw.push_back(Unsigned16(At(field[c], x, y)) - 32768.0);
  fits_test::WriteFixture(path, f);
}

// A stacking program's result: RGB floats within 0 ... 1, a few NaN.
void WriteFloatTIFF(const std::string& path) {
  const std::vector<std::vector<double>> field = LinearStarField(3, 13);
  float_tiff_test::FloatPlanes planes;
  planes.Width = Width;
  planes.Height = Height;
  for (int c = 0; c < 3; ++c) {
    planes.Planes.emplace_back(field[c].begin(), field[c].end());
    for (size_t i = 7 + c; i < field[c].size(); i += NaNEvery)
      planes.Planes.back()[i] = std::numeric_limits<float>::quiet_NaN();
  }
  ASSERT_TRUE(float_tiff_test::WriteFloatTIFF(path, planes, {}));
}

// Pixels of `shown` (from its top left) that differ from `expected` from column `fromX` on,
// leaving out a border of `frame` pixels all round.
int DifferingPixels(const QImage& shown, const DisplayBitmap& expected, int frame = 0,
                    int fromX = 0) {
  const QImage picture = shown.convertToFormat(QImage::Format_RGB32);
  const int w = std::min(picture.width(), expected.Width - fromX);
  const int h = std::min(picture.height(), expected.Height);
  if (w <= 2 * frame || h <= 2 * frame) return -1;
  int differing = 0;
  for (int y = frame; y < h - frame; ++y)
    for (int x = frame; x < w - frame; ++x) {
      const uint8_t* bgr = expected.Row(y) + 3 * (x + fromX);
      differing += (picture.pixel(x, y) & 0xFFFFFF) != (qRgb(bgr[2], bgr[1], bgr[0]) & 0xFFFFFF);
    }
  return differing;
}

// Equal floats, NaN equal to NaN.
int64_t FirstFloatDifference(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return static_cast<int64_t>(i);
  return -1;
}

// The samples of every plane of a float image, one after the other.
std::vector<double> PlaneValues(const PixelData<float>& image) {
  std::vector<double> values;
  for (int c = 0; c < image.NumberOfChannels; ++c) values.insert(values.end(), image.Data[c], image.Data[c] + image.PlaneSize());
  return values;
}

std::vector<std::string> CardsOf(const std::vector<std::string>& cards,
                                 const std::string& keyword) {
  std::vector<std::string> found;
  for (const std::string& card : cards)
    if (card.compare(0, keyword.size(), keyword) == 0) found.push_back(card);
  return found;
}

// While it lives, answers the information dialog: its sample rows are read and it is grabbed,
// its FITS header button (when enabled) opens the header view, which is read, grabbed and
// closed, and then the dialog is closed.
class InformationAnswers {
 public:
  explicit InformationAnswers(std::string grabPrefix) : prefix_(std::move(grabPrefix)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
    timer_.start(5);
  }
  std::map<std::string, std::string> Rows;  // by label name
  bool HeaderEnabled = false;
  std::string HeaderText;  // empty: the header view was not shown
  bool Closed = false;

 private:
  void Answer() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* header = qobject_cast<TFITSHeaderDialog*>(modal)) {
      HeaderText = header->findChild<QPlainTextEdit*>()->toPlainText().toStdString();
      SaveGrab(*header, prefix_ + "-FITSHeader");
      header->accept();
    } else if (auto* information = qobject_cast<TInformationDialog*>(modal)) {
      auto* button = information->findChild<QPushButton*>("FITSHeader_Button");
      if (Rows.empty()) {
        for (const char* name : {"SampleMapping_Label", "LowestValue_Label", "HighestValue_Label",
                                 "NonFiniteSamples_Label", "BitsPerSample_Label"})
          Rows[name] = information->findChild<QLabel*>(name)->text().toStdString();
        HeaderEnabled = button->isEnabled();
        SaveGrab(*information, prefix_ + "-Information");
        // Clicked once this slot has returned: the header view runs its own loop.
        if (HeaderEnabled) QTimer::singleShot(0, button, &QPushButton::click);
      } else if (!HeaderEnabled || !HeaderText.empty()) {
        Closed = true;
        information->accept();
      }
    }
  }

  std::string prefix_;
  QTimer timer_;
};

class FITSWorkflowTest : public MainFormTest, public testing::WithParamInterface<WorkflowCase> {
 protected:
  void Grab(QWidget& widget, const std::string& what) {
    QApplication::processEvents();
    SaveGrab(widget, std::string("FITSWorkflow-") + GetParam().Name + "-" + what);
  }
  QImage ViewPicture() { return windows_.ImageView->viewport()->grab().toImage(); }
  QImage PreviewPicture() {
    return windows_.Preview->findChild<CanvasBox*>("ImagePreview_PaintBox")->Canvas();
  }
  // The whole image as the renderer draws it at the view's zoom through `stretch`.
  std::unique_ptr<DisplayBitmap> Rendered(const DisplayStretch& stretch) {
    Image& image = *windows_.Main->CurrentDocument().OpenImage;
    return CreateDisplayBitmap(image, 0, 0, image.Width, image.Height, windows_.ImageView->Zoom(),
                               stretch.Tables());
  }
  // The preview's visible region of `region` (a copy with margins) through `stretch`.
  std::unique_ptr<DisplayBitmap> RenderedRegion(Image& region, const DisplayStretch& stretch) {
    const PreviewData& data = windows_.Preview->Preview();
    return CreateDisplayBitmap(region, data.MarginLeft, data.MarginTop,
                               windows_.Preview->VisibleWidth(), windows_.Preview->VisibleHeight(),
                               windows_.Preview->Zoom(), stretch.Tables());
  }
  // Both windows show the open image through the auto stretch measured on the whole of it,
  // which is not what the linear view shows.
  void ExpectStretchedPictures(const char* when) {
    SCOPED_TRACE(when);
    QApplication::processEvents();
    Image& image = *windows_.Main->CurrentDocument().OpenImage;
    const DisplayStretch stretch = DisplayStretch::Auto(image);
    ASSERT_EQ(windows_.ImageView->Zoom(), 1);
    const auto expected = Rendered(stretch);
    EXPECT_EQ(DifferingPixels(ViewPicture(), *expected), 0);
    const int linearDiffers = DifferingPixels(ViewPicture(), *Rendered(DisplayStretch()));
    EXPECT_GT(linearDiffers, image.Width * image.Height / 2);
    ASSERT_NE(windows_.Preview->Preview().PreviewImage, nullptr);
    // The picture sits at the box's top left under a one-pixel frame.
    EXPECT_EQ(
        DifferingPixels(PreviewPicture(),
                        *RenderedRegion(*windows_.Preview->Preview().PreviewImage, stretch), 1),
        0);
  }
};

TEST_P(FITSWorkflowTest, OpenStretchPreviewLiveApplyAndSaveAsFloatFITS) {
  const WorkflowCase& c = GetParam();
  const std::string input = folder_.File(c.FileName);
  switch (c.Source) {
    case Input::ArchiveFloatFITS: WriteArchiveFITS(input); break;
    case Input::Unsigned16FITS: WriteUnsigned16FITS(input); break;
    case Input::FloatTIFF: WriteFloatTIFF(input); break;
  }
  const bool fitsInput = c.Source != Input::FloatTIFF;
  const bool floatInput = c.Source != Input::Unsigned16FITS;

  TMainForm& form = Start();
  form.show();
  form.move(0, 0);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  switch (c.How) {
    case Opening::StartUpArgument: form.OpenStartUpFile({QString::fromStdString(input)}); break;
    case Opening::Drop: {
      const auto drag = DragOf({QUrl::fromLocalFile(QString::fromStdString(input))});
      EXPECT_EQ(DragAndDrop(form, *drag), std::make_pair(true, true));
      break;
    }
    case Opening::OpenMenu:
      dialogs_.ExpectFileDialog(input);
      Trigger(Command::FileOpen);
      break;
  }
  Document& document = form.CurrentDocument();
  ASSERT_TRUE(document.HasImage());
  ASSERT_TRUE(dialogs_.Messages.empty()) << dialogs_.Messages.front().Text;
  EXPECT_EQ(form.windowTitle().toStdString(), ApplicationTitle() + " - " + c.FileName);
  EXPECT_EQ(document.Source.Type, fitsInput ? InputFileType::FITS : InputFileType::TIFF);
  EXPECT_EQ(document.OpenImage->Width, Width);
  EXPECT_EQ(document.OpenImage->Height, Height);
  EXPECT_EQ(document.OpenImage->NumberOfChannels, c.Source == Input::ArchiveFloatFITS ? 1 : 3);
  // Every input here is held as float planes of its values; the image shown is their rendition.
  ASSERT_TRUE(document.IsFloat());
  if (c.Source == Input::Unsigned16FITS) {
    // Stored as signed with BZERO: the very values, FITS row 1 at the bottom.
    EXPECT_EQ(document.Source.FITS.Rule, FITSInfo::Physical);
    const std::vector<std::vector<double>> field = LinearStarField(3, Unsigned16Seed);
    int64_t differing = 0;
    const FloatImage& floats = *document.OpenFloats;
    for (int ch = 0; ch < 3; ++ch)
      for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
          differing += floats.Data[ch][static_cast<size_t>(y) * Width + x] != Unsigned16(At(field[ch], x, y));
    EXPECT_EQ(differing, 0);
  }
  const int64_t nonFinite =
      fitsInput ? document.Source.FITS.NonFinite : document.Source.Float.NonFinite;
  EXPECT_EQ(nonFinite > 0, floatInput);
  TImageView& view = *windows_.ImageView;
  TPreviewWindow& preview = *windows_.Preview;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
  Image original;
  CopySamples(*document.OpenImage, original);
  const FloatImage originalFloats(*document.OpenFloats, 0, 0, Width, Height);
  // Linear data opens in Auto stretch; Linear is a choice away.
  EXPECT_EQ(view.StretchMode(), DisplayStretchMode::AutoStretch);
  EXPECT_TRUE(Form().ViewDisplayStretchAuto_MenuItem->isChecked());
  ExpectStretchedPictures("as opened");
  Grab(view, "ImageView-as-opened");
  Form().ViewDisplayStretchLinear_MenuItem->trigger();
  EXPECT_EQ(view.StretchMode(), DisplayStretchMode::Linear);
  EXPECT_EQ(preview.StretchMode(), DisplayStretchMode::Linear);
  Grab(view, "ImageView-linear");
  // A FITS file holds no IPTC record; a TIFF file may.
  EXPECT_EQ(Form().FileIPTCPhotoInfo_MenuItem->isEnabled(), !fitsInput);
  EXPECT_TRUE(Form().FileTIFFSpecific_MenuItem->isEnabled());

  // File > Information: the mapping of the samples as `zelor-cli info --json` reports it, and
  // for a FITS file its header cards, the primary's observation cards among them.
  {
    InformationAnswers answers(std::string("FITSWorkflow-") + c.Name);
    Form().FileInformation_MenuItem->trigger();
    EXPECT_TRUE(answers.Closed);
    const cli_test::CliResult info = cli_test::RunCli({"info", "--json", input});
    ASSERT_EQ(info.ExitCode, 0) << info.Err;
    const std::string rule = answers.Rows["SampleMapping_Label"];
    ASSERT_GT(rule.size(), 8u);
    EXPECT_NE(info.Out.find("\"rule\": " + rule.substr(rule.size() - 2, 1) + ",\n"),
              std::string::npos)
        << rule << "\n"
        << info.Out;
    for (const auto& [row, key] :
         {std::pair("LowestValue_Label", "lo"), std::pair("HighestValue_Label", "hi"),
          std::pair("NonFiniteSamples_Label", "nonfinite")})
      EXPECT_NE(info.Out.find(std::string("\"").append(key).append("\": ").append(answers.Rows[row])),
                std::string::npos)
          << row << " " << answers.Rows[row] << "\n"
          << info.Out;
    EXPECT_EQ(answers.Rows["NonFiniteSamples_Label"], std::to_string(nonFinite));
    EXPECT_EQ(answers.HeaderEnabled, fitsInput);
    if (c.Source == Input::ArchiveFloatFITS) {
      EXPECT_NE(answers.HeaderText.find("OBJECT  = 'NGC 7000'"), std::string::npos)
          << answers.HeaderText;
      EXPECT_NE(answers.HeaderText.find("EXTNAME = 'SCI     '"), std::string::npos);
    }
    if (c.Source == Input::Unsigned16FITS) {
      EXPECT_NE(answers.HeaderText.find("OBJECT  = 'M 42    '"), std::string::npos)
          << answers.HeaderText;
    }
  }

  // Auto stretch from the View menu: both windows show the whole image's stretch.
  Form().ViewDisplayStretchAuto_MenuItem->trigger();
  EXPECT_EQ(view.StretchMode(), DisplayStretchMode::AutoStretch);
  EXPECT_EQ(preview.StretchMode(), DisplayStretchMode::AutoStretch);
  ExpectStretchedPictures("opened");
  EXPECT_TRUE(SameSamples(*document.OpenImage, original));
  EXPECT_FALSE(document.Modified());
  Grab(form, "MainForm-stretched");
  Grab(view, "ImageView-stretched");
  Grab(preview, "Preview-stretched");

  // Live preview on, two parameters typed: the preview shows the region filtered with both.
  auto* live = preview.findChild<QCheckBox*>("LivePreview_CheckBox");
  ASSERT_NE(live, nullptr);
  live->click();
  ASSERT_TRUE(preview.LivePreviewOn());
  QSignalSpy finished(&preview.LivePreviewTiming(), &LivePreview::Finished);
  TypeParameter(*Form().FilterRadius_Edit, c.Radius);
  TypeParameter(*Form().UniformMask_Edit, c.UniformMask);
  ASSERT_FLOAT_EQ(document.Parameters.FilterRadius, std::stof(c.Radius));
  ASSERT_FLOAT_EQ(document.Parameters.UniformMask, std::stof(c.UniformMask));
  // A run aborted by the second change ends without showing anything; wait for the last.
  while (preview.LivePreviewTiming().Waiting() || preview.LivePreviewTiming().Running() ||
         finished.isEmpty())
    ASSERT_TRUE(finished.wait(30000));
  EXPECT_EQ(finished.last().at(0).value<LivePreview::Outcome>(), LivePreview::Outcome::Completed);
  // The float engine's result on the whole image, and its rendition: the preview's region
  // is the rendition of the same pixels.
  FloatImage wholeFloats(originalFloats, 0, 0, Width, Height);
  RunNoiseReduction(wholeFloats, document.Kernel, document.Parameters, document.Levels, {}, document.Border,
                    wholeFloats.Scale);
  Image whole;
  RenderFloatImage(wholeFloats, wholeFloats.Scale, whole);
  EXPECT_EQ(PreviewRegionDifferences(preview, whole), 0);
  EXPECT_FALSE(preview.findChild<QPushButton*>("ImagePreview_Button")->isEnabled());
  EXPECT_NE(preview.findChild<QLabel*>("NoiseReadout_Label")->text().toStdString(), "");
  // The filtered region through the whole image's stretch, not the region's own.
  const DisplayStretch openedStretch = DisplayStretch::Auto(original);
  EXPECT_EQ(DifferingPixels(PreviewPicture(),
                            *RenderedRegion(*preview.Preview().PreviewImage, openedStretch), 1),
            0);
  Grab(preview, "Preview-live");

  // Space held on the picture shows the region before filtering; the split view shows it left
  // of the divider, the filtered region right of it.
  QWidget& box = *preview.findChild<CanvasBox*>("ImagePreview_PaintBox");
  ASSERT_NE(preview.Preview().UnfilteredImage, nullptr);
  const auto before = RenderedRegion(*preview.Preview().UnfilteredImage, openedStretch);
  const auto after = RenderedRegion(*preview.Preview().PreviewImage, openedStretch);
  QTest::keyPress(&box, Qt::Key_Space);
  EXPECT_TRUE(preview.ShowingBefore());
  EXPECT_EQ(DifferingPixels(PreviewPicture(), *before, 1), 0);
  Grab(preview, "Preview-before");
  QTest::keyRelease(&box, Qt::Key_Space);
  EXPECT_FALSE(preview.ShowingBefore());
  EXPECT_EQ(DifferingPixels(PreviewPicture(), *after, 1), 0);
  preview.findChild<QCheckBox*>("SplitView_CheckBox")->click();
  ASSERT_TRUE(preview.SplitView());
  const int divider = preview.DividerX();
  const QImage split = PreviewPicture();
  EXPECT_EQ(DifferingPixels(split.copy(0, 0, divider, split.height()), *before, 1), 0);
  EXPECT_EQ(DifferingPixels(split.copy(divider + 1, 0, split.width(), split.height()), *after, 1,
                            divider + 1),
            0);
  Grab(preview, "Preview-split");
  preview.findChild<QCheckBox*>("SplitView_CheckBox")->click();
  EXPECT_FALSE(preview.SplitView());

  // Apply: the image is the engine's result, shown through the stretch measured on it.
  Trigger(Command::TransformationApply);
  ASSERT_TRUE(dialogs_.Messages.empty()) << dialogs_.Messages.front().Text;
  EXPECT_EQ(FirstDifference(*document.OpenImage, whole), -1);
  EXPECT_EQ(document.ModifiedCount, 1);
  ExpectStretchedPictures("applied");
  Grab(form, "MainForm-applied");
  Grab(view, "ImageView-applied");
  Grab(preview, "Preview-applied");
  EXPECT_EQ(FirstFloatDifference(PlaneValues(*document.OpenFloats), PlaneValues(wholeFloats)), -1);
  Image applied;
  CopySamples(*document.OpenImage, applied);
  const ProcessingParameters used = document.Parameters;
  // Undo and Redo swap the image: each is shown through its own stretch.
  Trigger(Command::TransformationUndo);
  EXPECT_TRUE(SameSamples(*document.OpenImage, original));
  ExpectStretchedPictures("undone");
  Trigger(Command::TransformationRedo);
  EXPECT_TRUE(SameSamples(*document.OpenImage, applied));
  ExpectStretchedPictures("redone");
  ASSERT_TRUE(dialogs_.Messages.empty()) << dialogs_.Messages.front().Text;

  // Save As FITS, 32-bit floats chosen in the save step.
  const std::string saved = folder_.File(std::string("saved-") + c.Name + ".fits");
  dialogs_.ExpectFileDialog(saved);
  dialogs_.ExpectChoice(1);
  Trigger(Command::FileSaveAs);
  ASSERT_TRUE(dialogs_.Done());
  ASSERT_TRUE(dialogs_.Messages.empty()) << dialogs_.Messages.front().Text;
  ASSERT_EQ(dialogs_.Choices.size(), 1u);
  EXPECT_EQ(dialogs_.Choices[0].Title, "FITS Sample Format");
  // Floats proposed: the document holds the values themselves, integers of a FITS file too.
  EXPECT_EQ(dialogs_.Choices[0].Proposed, 1);
  ASSERT_TRUE(std::filesystem::exists(saved));
  EXPECT_EQ(form.windowTitle().toStdString(), ApplicationTitle() + " - " + saved);
  EXPECT_EQ(document.ModifiedCount, 0);
  // The document's file is a FITS file now, whatever it was opened from.
  EXPECT_FALSE(Form().FileIPTCPhotoInfo_MenuItem->isEnabled());
  // File > Open Recent: the saved file first, the opened one after it.
  EXPECT_EQ(form.StoredRecentFiles().Paths(), (std::vector<std::string>{saved, input}));

  // The command line with the same parameters.
  const std::string cliOutput = folder_.File(std::string("cli-") + c.Name + ".fits");
  const cli_test::CliResult run =
      cli_test::RunCli({"denoise", "-q", input, "-o", cliOutput, "--fits-float", "--radius",
                        c.Radius, "--uniform-mask", c.UniformMask});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const fits_test::CfitsioView mine = fits_test::ReadWithCfitsio(saved);
  const fits_test::CfitsioView theirs = fits_test::ReadWithCfitsio(cliOutput);
  EXPECT_EQ(mine.BitPix, -32);
  EXPECT_EQ(mine.Axes, theirs.Axes);
  EXPECT_EQ(FirstFloatDifference(mine.Values, theirs.Values), -1);
  EXPECT_EQ(mine.DataChecksum, 1);
  // The applied values as held, NaN where the input had none, FITS row 1 at the bottom.
  std::vector<double> held;
  for (int ch = 0; ch < wholeFloats.NumberOfChannels; ++ch)
    for (int y = Height; y-- > 0;)
      for (int x = 0; x < Width; ++x)
        held.push_back(wholeFloats.Data[ch][static_cast<size_t>(y) * Width + x]);
  EXPECT_EQ(FirstFloatDifference(mine.Values, held), -1);
  size_t nan = 0;
  for (double v : mine.Values) nan += std::isnan(v);
  EXPECT_EQ(static_cast<int64_t>(nan), floatInput ? nonFinite : 0);

  // The header: the input's observation cards (the primary's, for the archive file) and the
  // run's HISTORY, as the command line writes them.
  const std::string history = DenoiseHistory(used, document.Border);
  EXPECT_NE(history.find(std::string("--radius ") + c.Radius + " "), std::string::npos) << history;
  EXPECT_NE(history.find(std::string("--uniform-mask ") + c.UniformMask + " "), std::string::npos)
      << history;
  std::string historyText;
  for (const std::string& card : CardsOf(mine.Cards, "HISTORY ")) historyText += card.substr(8);
  EXPECT_EQ(historyText.substr(0, history.size()), history);
  EXPECT_EQ(historyText.find_first_not_of(' ', history.size()), std::string::npos);
  EXPECT_EQ(CardsOf(mine.Cards, "HISTORY "), CardsOf(theirs.Cards, "HISTORY "));
  switch (c.Source) {
    case Input::ArchiveFloatFITS:
      for (const char* keyword :
           {"OBJECT  ", "TELESCOP", "INSTRUME", "DATE-OBS", "EXPTIME ", "FILTER  ", "EXTNAME "})
        EXPECT_EQ(CardsOf(mine.Cards, keyword).size(), 1u) << keyword;
      EXPECT_EQ(mine.Find("OBJECT").substr(0, 20), "OBJECT  = 'NGC 7000'");
      break;
    case Input::Unsigned16FITS:
      EXPECT_EQ(mine.Find("OBJECT").substr(0, 20), "OBJECT  = 'M 42    '");
      EXPECT_EQ(mine.Count("BZERO"), 0u);  // floats are stored unscaled
      break;
    case Input::FloatTIFF: EXPECT_EQ(mine.Count("OBJECT"), 0u); break;
  }
  for (const char* keyword : {"OBJECT  ", "TELESCOP", "EXPTIME ", "DATE-OBS"})
    EXPECT_EQ(CardsOf(mine.Cards, keyword), CardsOf(theirs.Cards, keyword)) << keyword;

  // Opened again from the menu: the samples the command line's file opens with, stretched.
  dialogs_.ExpectFileDialog(saved);
  Trigger(Command::FileOpen);
  ASSERT_TRUE(dialogs_.Messages.empty()) << dialogs_.Messages.front().Text;
  ASSERT_TRUE(document.HasImage());
  EXPECT_EQ(document.Source.Type, InputFileType::FITS);
  EXPECT_EQ(document.Source.FITS.BitPix, -32);
  EXPECT_EQ(document.Source.FITS.HDU, 0);
  FloatImage expected;
  FITSInfo expectedInfo;
  ReadFITS(expected, cliOutput, expectedInfo);
  ASSERT_TRUE(document.IsFloat());
  EXPECT_EQ(FirstFloatDifference(PlaneValues(*document.OpenFloats), PlaneValues(expected)), -1);
  EXPECT_EQ(document.Source.FITS.NonFinite, expectedInfo.NonFinite);
  EXPECT_EQ(view.StretchMode(), DisplayStretchMode::AutoStretch);
  ExpectStretchedPictures("reopened");
  Grab(form, "MainForm-reopened");
  Grab(view, "ImageView-reopened");
  live->click();
  EXPECT_FALSE(preview.LivePreviewOn());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FITSWorkflowTest,
    testing::Values(WorkflowCase{"ArchiveFloatFITSAtStartUp", Input::ArchiveFloatFITS,
                                 Opening::StartUpArgument, "hst_sci.fits", "2.5", "0.8"},
                    WorkflowCase{"Unsigned16FITSDropped", Input::Unsigned16FITS, Opening::Drop,
                                 "orion.FIT", "1.8", "0.6"},
                    WorkflowCase{"FloatTIFFFromOpen", Input::FloatTIFF, Opening::OpenMenu,
                                 "stack.tif", "3", "0.9"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Ctrl+S on a document opened from a compressed FITS file writes that compression again under
// the same name, with the values Save As gives a plain FITS file and the input's cards.
struct CompressedSaveCase {
  const char* Name;
  const char* FileName;
  int Format;  // the answer to the sample-format question
};

std::ostream& operator<<(std::ostream& out, const CompressedSaveCase& c) { return out << c.Name; }

class FITSCompressedSaveTest : public MainFormTest, public testing::WithParamInterface<CompressedSaveCase> {};

TEST_P(FITSCompressedSaveTest, CtrlSKeepsTheCompressionOfTheFile) {
  const CompressedSaveCase& c = GetParam();
  const std::string input = folder_.File(c.FileName);
  const FITSStorage storage = FITSNameStorage(input).value();
  if (storage == FITSStorage::Gzip) {
    const std::string plain = folder_.File("archive.fits");
    WriteArchiveFITS(plain);
    ASSERT_TRUE(Shell("gzip -n -c " + Quoted(plain) + " > " + Quoted(input) + " && rm " + Quoted(plain)));
  } else {
    // 16-bit samples Rice-compressed by cfitsio in extension 1.
    fits_test::Fixture f;
    f.Axes = {Width, Height};
    f.Compression = RICE_1;
    f.InExtension = true;
    f.Cards = {"OBJECT  = 'M 42    '", "EXPTIME =                 60.0"};
    const std::vector<double> field = LinearStarField(1, Unsigned16Seed)[0];
    for (int y = Height; y-- > 0;)
      for (int x = 0; x < Width; ++x) f.Raw.push_back(std::lround(At(field, x, y) * 30000));
    fits_test::WriteFixture(input, f);
  }

  TMainForm& form = Start();
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.OpenStartUpFile({QString::fromStdString(input)});
  Document& document = form.CurrentDocument();
  ASSERT_TRUE(document.HasImage());
  Trigger(Command::TransformationApply);
  ASSERT_TRUE(dialogs_.Messages.empty()) << dialogs_.Messages.front().Text;
  ASSERT_GT(document.ModifiedCount, 0);

  dialogs_.ExpectChoice(c.Format);
  QTest::keyClick(&form, Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(dialogs_.Done());
  ASSERT_TRUE(dialogs_.Messages.empty()) << dialogs_.Messages.front().Text;
  ASSERT_EQ(dialogs_.Choices.size(), 1u);
  EXPECT_EQ(dialogs_.Choices[0].Title, "FITS Sample Format");
  EXPECT_EQ(document.ModifiedCount, 0);
  EXPECT_EQ(form.windowTitle().toStdString(), ApplicationTitle() + " - " + input);
  QApplication::processEvents();
  SaveGrab(form, std::string("FITSCompressedSave-") + c.Name + "-MainForm-saved");
  // Neither the temporary file nor the backup of the previous file is left.
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_NE(name.rfind(".zelor-", 0), 0u) << name;
    EXPECT_EQ(name.find(".~"), std::string::npos) << name;
  }
  const fits_test::Bytes bytes = ReadWholeFile(input);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes[0] == 0x1f && bytes[1] == 0x8b, storage == FITSStorage::Gzip);
  const int hdu = storage == FITSStorage::Tiles ? 2 : 1;
  const fits_test::CfitsioView mine = fits_test::ReadWithCfitsio(input, hdu);
  EXPECT_EQ(mine.Count("ZIMAGE"), storage == FITSStorage::Tiles ? 1u : 0u);
  EXPECT_EQ(mine.BitPix, c.Format == 1 ? -32 : 16);
  EXPECT_EQ(mine.DataChecksum, 1);

  // Save As a plain FITS file: the very same values.
  const std::string plain = folder_.File("plain.fits");
  dialogs_.ExpectFileDialog(plain, 2);
  dialogs_.ExpectChoice(c.Format);
  Trigger(Command::FileSaveAs);
  ASSERT_TRUE(dialogs_.Done());
  ASSERT_TRUE(dialogs_.Messages.empty()) << dialogs_.Messages.front().Text;
  EXPECT_EQ(FirstFloatDifference(mine.Values, fits_test::ReadWithCfitsio(plain).Values), -1);

  Image back;
  FITSInfo info;
  ReadFITS(back, input, info);
  EXPECT_EQ(CardsOf(info.HeaderCards, "OBJECT  ").size(), 1u);
  EXPECT_EQ(CardsOf(info.HeaderCards, "EXPTIME ").size(), 1u);
  EXPECT_FALSE(CardsOf(info.HeaderCards, "HISTORY ").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, FITSCompressedSaveTest,
                         testing::Values(CompressedSaveCase{"GzipFloat", "hst_sci.fits.gz", 1},
                                         CompressedSaveCase{"GzipUnsigned", "HST_SCI.FIT.GZ", 0},
                                         CompressedSaveCase{"TilesUnsigned", "orion.fits.fz", 0},
                                         CompressedSaveCase{"TilesFloat", "orion.fz", 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
