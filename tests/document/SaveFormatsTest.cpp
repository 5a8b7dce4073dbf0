// Opening and saving FITS and float TIFF files through the file commands: the sample-format
// question of each save, round trips that give the very samples back (FITS row 1 at the
// bottom of the image), the header cards of a FITS input (its primary's observation cards
// included) and the HISTORY card in the output, floats back on the input's range with NaN
// where it had none, and what the document keeps of the input across Open, Revert and a
// failed open.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "document/FITSHistory.h"
#include "document/FileCommands.h"
#include "files/FileTypes.h"
#include "files/FloatOutputScale.h"
#include "tests/document/FileCommandsFixture.h"
#include "tests/files/FITSTestSupport.h"
#include "tests/files/FloatTIFFTestSupport.h"
#include "tests/support/ShellCommand.h"

namespace {

using namespace file_commands_test;
using fits_test::ReadWithCfitsio;

constexpr int Width = 8;
constexpr int Height = 6;
// The raw sample (FITS order) of the archive file that holds NaN.
constexpr size_t NaNAt = 13;

// An archive file as observatories ship it: the observation cards in an empty primary HDU,
// the image (BITPIX -32, physical values from -5 to 1000, one NaN) in extension 1 with its
// own EXPTIME. Row 1 (the bottom row) differs from every other row.
void WriteArchiveFITS(const std::string& path) {
  using fits_test::ValueCard;
  std::vector<std::string> primary = fits_test::ImageCards(8, {});
  primary.push_back(ValueCard("EXTEND", "T"));
  primary.push_back(ValueCard("OBJECT", "'M 31'"));
  primary.push_back(ValueCard("TELESCOP", "'Test Scope'"));
  std::vector<std::string> extension = fits_test::ExtensionCards(-32, Width, Height);
  extension.push_back(ValueCard("EXPTIME", "120.0"));
  std::vector<float> values(Width * Height);
  for (size_t i = 0; i < values.size(); ++i)
    values[i] = static_cast<float>(-5.0 + 1005.0 * ((i * 37) % 48) / 47.0);
  values[NaNAt] = std::numeric_limits<float>::quiet_NaN();
  fits_test::Bytes file = fits_test::RawFITS(primary);
  const fits_test::Bytes image = fits_test::RawFITS(extension, fits_test::BigEndianFloats(values));
  file.insert(file.end(), image.begin(), image.end());
  WriteWholeFile(path, file);
}

// A float TIFF from -2 to 30 with NaN and infinities.
void WriteFloatTIFF(const std::string& path) {
  const auto planes = float_tiff_test::MakeFloatPlanes(Width, Height, 3, -2.0, 30.0, 11);
  ASSERT_TRUE(float_tiff_test::WriteFloatTIFF(path, planes, {}));
}

void WriteIntegerTIFF(const std::string& path) { WritePatternTIFF(path, 5); }

// Integers scaled by BSCALE 0.25 and BZERO 1000 (physical 250 ... 4999.5), one of them BLANK.
void WriteScaledFITS(const std::string& path) {
  fits_test::Fixture f;
  f.Axes = {Width, Height};
  f.Cards = {"OBJECT  = 'M 31'", "TELESCOP= 'Test Scope'", "EXPTIME =                120.0",
             "BSCALE  =                 0.25", "BZERO   =               1000.0", "BLANK   =               -32768",
             "SATURATE=               4500.0"};
  for (int i = 0; i < Width * Height; ++i) f.Raw.push_back((i * 977) % 16000 - 3000);
  f.Raw[0] = -3000;
  f.Raw[1] = 15998;
  f.Raw[NaNAt] = -32768;
  fits_test::WriteFixture(path, f);
}

// The archive file gzip-compressed as a whole, as archives ship it.
void WriteGzipArchiveFITS(const std::string& path) {
  const std::string plain = path.substr(0, path.size() - 3);
  WriteArchiveFITS(plain);
  ASSERT_TRUE(Shell("gzip -n -c " + Quoted(plain) + " > " + Quoted(path) + " && rm " + Quoted(plain)));
}

// A 16-bit frame Rice-compressed in extension 1 by cfitsio, with its observation cards.
void WriteTiledFITS(const std::string& path) {
  fits_test::Fixture f;
  f.Axes = {Width, Height};
  f.Compression = RICE_1;
  f.InExtension = true;
  f.Cards = {"OBJECT  = 'M 31'", "TELESCOP= 'Test Scope'", "EXPTIME =                120.0"};
  for (int i = 0; i < Width * Height; ++i) f.Raw.push_back((i * 977) % 30000);
  fits_test::WriteFixture(path, f);
}

// The HDU of a FITS file that holds the image: extension 1 of a tile-compressed one.
int ImageHDU(const std::string& path) { return FITSNameStorage(path) == FITSStorage::Tiles ? 2 : 1; }

// A FITS file is stored as its name says: the gzip magic for a gzip-compressed name, a
// tile-compressed image (ZIMAGE) in extension 1 for ".fz", else a plain primary HDU.
void ExpectStoredAsNamed(const std::string& path) {
  const std::vector<unsigned char> bytes = ReadWholeFile(path);
  ASSERT_GE(bytes.size(), 6u) << path;
  const FITSStorage storage = FITSNameStorage(path).value();
  EXPECT_EQ(bytes[0] == 0x1f && bytes[1] == 0x8b, storage == FITSStorage::Gzip) << path;
  if (storage != FITSStorage::Gzip) {
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "SIMPLE") << path;
  }
  const fits_test::CfitsioView image = ReadWithCfitsio(path, ImageHDU(path));
  EXPECT_EQ(image.Count("ZIMAGE"), storage == FITSStorage::Tiles ? 1u : 0u) << path;
  if (storage == FITSStorage::Tiles) {
    EXPECT_TRUE(ReadWithCfitsio(path).Axes.empty()) << path;
  }
}

// What a reader said of the range and the non-finite samples, whichever file it was.
std::pair<double, double> Range(const ImageSource& s) {
  return s.Type == InputFileType::FITS ? std::pair(s.FITS.Lo, s.FITS.Hi)
                                       : std::pair(s.Float.Lo, s.Float.Hi);
}
int64_t NonFinite(const ImageSource& s) {
  return s.Type == InputFileType::FITS ? s.FITS.NonFinite : s.Float.NonFinite;
}

// The values a document holds: a float document's planes (NaN where missing), else its samples.
std::vector<double> Values(const Document& document) {
  std::vector<double> values;
  if (document.IsFloat()) {
    const FloatImage& floats = *document.OpenFloats;
    for (int c = 0; c < floats.NumberOfChannels; ++c)
      values.insert(values.end(), floats.Data[c], floats.Data[c] + floats.PlaneSize());
  } else {
    for (const unsigned short v : Samples(*document.OpenImage)) values.push_back(v);
  }
  return values;
}

// `back` holds the values `opened` held (`unit` x its values), NaN where it had them, each
// within `tolerance`.
void ExpectValuesBack(const std::vector<double>& opened, const Document& back, double tolerance, double unit = 1) {
  std::vector<double> read = Values(back);
  for (double& v : read) v *= unit;
  ASSERT_EQ(read.size(), opened.size());
  for (size_t i = 0; i < read.size(); ++i) {
    if (std::isnan(opened[i])) {
      ASSERT_TRUE(std::isnan(read[i])) << i;
    } else {
      ASSERT_NEAR(read[i], opened[i], tolerance) << i;
    }
  }
}

struct RoundTrip {
  const char* Name;
  void (*MakeInput)(const std::string& path);
  const char* Input;
  const char* Output;
  std::optional<int> Format;  // the answer to the sample-format question; nullopt: none asked
  int Proposed;               // the option the question proposes
  int BitPix;                 // of a FITS output; 0 for TIFF
  bool FloatTIFF;             // a TIFF output holds 32-bit floats
};
std::ostream& operator<<(std::ostream& out, const RoundTrip& c) { return out << c.Name; }

class SaveRoundTripTest : public FileCommandsTest,
                          public ::testing::WithParamInterface<RoundTrip> {};

// Open, Save As, open the result: the same values come back (the samples of a 16-bit image,
// the physical values of a float one, within a step of its range from a 16-bit FITS output,
// the rendition in a TIFF of integers), float outputs hold the input's range, and a FITS
// output carries the input's cards and a HISTORY card.
TEST_P(SaveRoundTripTest, GivesTheSamplesBackInTheChosenFormat) {
  const RoundTrip& c = GetParam();
  const std::string input = dir.File(c.Input);
  const std::string output = dir.File(c.Output);
  c.MakeInput(input);
  ASSERT_TRUE(OpenImageFile(document, host, input)) << dialogs.Messages.front().Text;
  const std::vector<unsigned short> opened = Samples(*document.OpenImage);
  const std::vector<double> openedValues = Values(document);
  // One 16-bit step of a float document's scale: what a 16-bit output may move a value by.
  const double scaleStep = document.IsFloat() ? document.OpenFloats->Scale.Span() / 65535 : 0;
  const ImageSource source = document.Source;

  dialogs.Files = {output};
  dialogs.Choices = {c.Format};
  FileSaveAsCommand(document, host);
  ASSERT_TRUE(dialogs.Messages.empty()) << dialogs.Messages.front().Text;
  ASSERT_EQ(document.ImagePath, output);
  ASSERT_EQ(dialogs.ChoiceRequests.size(), c.Format ? 1u : 0u);
  if (c.Format) {
    const ChoiceRequest& asked = dialogs.ChoiceRequests[0];
    EXPECT_EQ(asked.Title, c.BitPix != 0 ? "FITS Sample Format" : "TIFF Sample Format");
    EXPECT_EQ(asked.Options.size(), 2u);
    EXPECT_EQ(asked.Proposed, c.Proposed);
  }
  // FITS outputs skip the TIFF options.
  EXPECT_EQ(host.Count("EditTIFFOptions"), c.BitPix != 0 ? 0 : 1);
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{c.Input, c.Output}));

  // The document still describes the input it was opened from.
  EXPECT_EQ(document.Source.Type, source.Type);
  EXPECT_EQ(document.Source.FITS, source.FITS);

  Document back;
  RecordingHost backHost(back);
  ASSERT_TRUE(OpenImageFile(back, backHost, output));
  const bool floats = c.BitPix < 0 || c.FloatTIFF;
  if (!back.IsFloat()) {
    // A TIFF of integers: the samples shown, those of a float document's rendition.
    EXPECT_EQ(Samples(*back.OpenImage), opened);
  } else {
    // Float planes back: the values themselves, as floats hold them, or within half a step
    // of the range from a 16-bit FITS output.
    const double largest = *std::max_element(openedValues.begin(), openedValues.end(),
                                             [](double a, double b) { return std::fabs(a) < std::fabs(b) || std::isnan(a); });
    if (!document.IsFloat() && floats) {
      // The float output of 16-bit samples holds them as fractions of 65535, as it always did.
      ExpectValuesBack(openedValues, back, 65535 * 1e-7, 65535);
    } else {
      ExpectValuesBack(openedValues, back, floats ? std::fabs(largest) * 1e-7 : scaleStep * 0.5 + std::fabs(largest) * 1e-7);
    }
  }
  if (c.BitPix != 0) {
    ExpectStoredAsNamed(output);
    const fits_test::CfitsioView file = ReadWithCfitsio(output, ImageHDU(output));
    EXPECT_EQ(file.BitPix, c.BitPix);
    EXPECT_EQ(file.Count("HISTORY"), 1u);
    EXPECT_EQ(file.Find("HISTORY").substr(8, ConvertHistory().size()), ConvertHistory());
    EXPECT_EQ(file.DataChecksum, 1);
    if (source.Type == InputFileType::FITS) {
      for (const char* keyword : {"OBJECT", "TELESCOP", "EXPTIME"})
        EXPECT_EQ(file.Count(keyword), 1u) << keyword;
      EXPECT_EQ(file.Find("OBJECT").substr(0, 18), "OBJECT  = 'M 31'  ");
    }
    if (floats && source.Type == InputFileType::FITS) {
      EXPECT_TRUE(std::isnan(file.Values[NaNAt]));
    }
    // 16-bit samples of a stretched input come with the BSCALE and BZERO of its range, and
    // the cards in its units as they were.
    if (!floats && source.Type == InputFileType::FITS && source.FITS.Rule == FITSInfo::MinimumToMaximum) {
      const double step = (source.FITS.Hi - source.FITS.Lo) / 65535;
      double lo = file.Values[0], hi = file.Values[0];
      for (double v : file.Values) lo = std::min(lo, v), hi = std::max(hi, v);
      EXPECT_NEAR(lo, source.FITS.Lo, step);
      EXPECT_NEAR(hi, source.FITS.Hi, step);
    }
    for (const std::string& card : source.FITS.HeaderCards) {
      if (card.rfind("SATURATE", 0) == 0) {
        EXPECT_EQ(file.Find("SATURATE"), card);
      }
    }
  }
  // A float output goes back onto the input's range, within one 16-bit step, with NaN where
  // the input had no finite value; 16-bit outputs hold 0 there.
  // (A 16-bit FITS output keeps them as BLANK, which reads back as missing again.)
  EXPECT_EQ(NonFinite(back.Source), floats || c.BitPix != 0 ? NonFinite(source) : 0);
  const auto [lo, hi] = Range(source);
  if (floats && hi > 1) {
    const auto [backLo, backHi] = Range(back.Source);
    const double step = (hi - lo) / 65535;
    EXPECT_NEAR(backLo, lo, step);
    EXPECT_NEAR(backHi, hi, step);
  }
  if (c.BitPix == 0) {
    EXPECT_EQ(back.Source.Float.SampleFormat, c.FloatTIFF ? 3 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SaveRoundTripTest,
    ::testing::Values(
        RoundTrip{"ArchiveFITSToFloatFITS", WriteArchiveFITS, "hst.fits", "out.fits", 1, 1, -32,
                  false},
        RoundTrip{"ArchiveFITSToUnsignedFITS", WriteArchiveFITS, "hst.fits", "out.FIT", 0, 1, 16,
                  false},
        RoundTrip{"ArchiveFITSToFloatTIFF", WriteArchiveFITS, "hst.fits", "out.tif", 1, 1, 0, true},
        // Scaled integers are offered as floats first, TIFF outputs too.
        RoundTrip{"ScaledFITSToFloatFITS", WriteScaledFITS, "scaled.fits", "out.fits", 1, 1, -32,
                  false},
        RoundTrip{"ScaledFITSToUnsignedFITS", WriteScaledFITS, "scaled.fits", "out.fit", 0, 1, 16,
                  false},
        RoundTrip{"ScaledFITSToFloatTIFF", WriteScaledFITS, "scaled.fits", "out.tif", 1, 1, 0, true},
        RoundTrip{"IntegerTIFFToUnsignedFITS", WriteIntegerTIFF, "m31.tif", "out.fts", 0, 0, 16,
                  false},
        RoundTrip{"IntegerTIFFToFloatFITS", WriteIntegerTIFF, "m31.tif", "out.fits", 1, 0, -32,
                  false},
        RoundTrip{"IntegerTIFFToTIFFWithoutQuestion", WriteIntegerTIFF, "m31.tif", "out.tiff",
                  std::nullopt, 0, 0, false},
        RoundTrip{"FloatTIFFToFloatTIFF", WriteFloatTIFF, "stack.tif", "out.tif", 1, 1, 0, true},
        RoundTrip{"FloatTIFFToIntegerTIFF", WriteFloatTIFF, "stack.tif", "out.tif", 0, 1, 0, false},
        RoundTrip{"FloatTIFFToFloatFITS", WriteFloatTIFF, "stack.tif", "out.fits", 1, 1, -32,
                  false},
        // Compressed FITS: gzip as a whole, or tile-compressed, the float values exactly.
        RoundTrip{"ArchiveFITSToFloatFitsGz", WriteArchiveFITS, "hst.fits", "out.fits.gz", 1, 1,
                  -32, false},
        RoundTrip{"ArchiveFITSToUnsignedFz", WriteArchiveFITS, "hst.fits", "out.FZ", 0, 1, 16,
                  false},
        RoundTrip{"ArchiveFITSToFloatFitsFz", WriteArchiveFITS, "hst.fits", "out.fits.fz", 1, 1,
                  -32, false},
        RoundTrip{"IntegerTIFFToUnsignedFitGz", WriteIntegerTIFF, "m31.tif", "out.FIT.GZ", 0, 0,
                  16, false},
        RoundTrip{"IntegerTIFFToFloatFz", WriteIntegerTIFF, "m31.tif", "out.fz", 1, 0, -32,
                  false},
        RoundTrip{"FloatTIFFToFloatFtsGz", WriteFloatTIFF, "stack.tif", "out.fts.gz", 1, 1, -32,
                  false},
        RoundTrip{"FloatTIFFToUnsignedFitsFz", WriteFloatTIFF, "stack.tif", "out.fits.fz", 0, 1,
                  16, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// The bottom row of the image is FITS row 1, in the file and after reading it back.
TEST_F(FileCommandsTest, AFITSSaveWritesTheBottomRowAsRowOne) {
  OpenPattern(dir.File("m31.tif"));
  FillPattern(*document.OpenImage, 5, 4, 1, 2);
  const Image& image = *document.OpenImage;
  dialogs.Choices = {0};
  ASSERT_TRUE(SaveImageFile(document, host, dir.File("rows.fits")));
  const fits_test::CfitsioView file = ReadWithCfitsio(dir.File("rows.fits"));
  ASSERT_EQ(file.Axes, (std::vector<LONGLONG>{5, 4}));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(file.Values[static_cast<size_t>(3 - y) * 5 + x],
                image.Data[0][static_cast<size_t>(y) * 5 + x])
          << x << ", " << y;
}

// A cancelled sample-format question writes nothing and shows no further dialog.
TEST_F(FileCommandsTest, CancellingTheSampleFormatWritesNothing) {
  OpenPattern(dir.File("m31.tif"));
  document.ModifiedCount = 1;
  dialogs.Choices = {std::nullopt};
  EXPECT_FALSE(SaveImageFile(document, host, dir.File("m31.fits")));
  EXPECT_TRUE(dialogs.Messages.empty());
  EXPECT_EQ(host.Count("EditTIFFOptions"), 0);
  EXPECT_EQ(host.Count("ShowSavedImage"), 0);
  EXPECT_TRUE(fs::is_empty(dir.Path()));
  EXPECT_EQ(document.ImagePath, dir.File("m31.tif"));
  EXPECT_EQ(document.ModifiedCount, 1);
  EXPECT_EQ(host.BusyDepth, 0);
}

// The HISTORY cards hold each Apply's parameters in order, each run from a card of its own.
TEST_F(FileCommandsTest, TheHistoryOfTheAppliedRunsGoesIntoTheFITSFile) {
  OpenPattern(dir.File("m31.tif"));
  ProcessingParameters first, second;
  second.FilterRadius = 3.5f;
  second.EnableEdgesProtectionDark = false;
  document.History = {DenoiseHistory(first, BorderMode::Zero),
                      DenoiseHistory(second, BorderMode::Mirror)};
  dialogs.Choices = {0};
  ASSERT_TRUE(SaveImageFile(document, host, dir.File("runs.fits")));
  std::string history;
  for (const std::string& card : ReadWithCfitsio(dir.File("runs.fits")).Cards)
    if (card.rfind("HISTORY ", 0) == 0) history += card.substr(8);
  EXPECT_EQ(history, JoinedHistory(document.History) +
                         std::string((72 - JoinedHistory(document.History).size() % 72) % 72, ' '));
  const std::string title = ApplicationTitle() + " denoise --radius";
  EXPECT_EQ(history.find(title), 0u);
  EXPECT_EQ(history.find(title, 1) % 72, 0u);
  EXPECT_NE(history.find("--radius 3.5 "), std::string::npos);
  EXPECT_NE(history.find("--no-dark"), std::string::npos);
  EXPECT_NE(history.find("--border zero"), std::string::npos);
  EXPECT_NE(history.find("--border mirror"), std::string::npos);
}

// Open and Revert replace what the document keeps of the input; an open that fails keeps it.
TEST_F(FileCommandsTest, TheSourceRecordFollowsTheOpenFile) {
  WriteArchiveFITS(dir.File("hst.fits"));
  WriteFloatTIFF(dir.File("stack.tif"));
  ASSERT_TRUE(OpenImageFile(document, host, dir.File("hst.fits")));
  EXPECT_EQ(document.Source.Type, InputFileType::FITS);
  EXPECT_EQ(document.Source.FITS.BitPix, -32);
  EXPECT_EQ(document.Source.FITS.HDU, 1);
  EXPECT_EQ(document.Source.FITS.Rule, FITSInfo::Physical);
  EXPECT_EQ(document.Source.FITS.NonFinite, 1);
  EXPECT_TRUE(document.Source.FromFloats());
  const FITSInfo fits = document.Source.FITS;
  document.History = {"an earlier run"};

  // A FITS file that cannot be read leaves the document and its record alone.
  WriteWholeFile(dir.File("bad.fits"), {'S', 'I', 'M'});
  EXPECT_FALSE(OpenImageFile(document, host, dir.File("bad.fits")));
  EXPECT_EQ(document.Source.FITS, fits);
  EXPECT_EQ(document.History, std::vector<std::string>{"an earlier run"});

  ASSERT_TRUE(OpenImageFile(document, host, dir.File("stack.tif")));
  EXPECT_EQ(document.Source.Type, InputFileType::TIFF);
  EXPECT_EQ(document.Source.FITS, FITSInfo{});
  EXPECT_EQ(document.Source.Float.SampleFormat, 3);
  EXPECT_EQ(document.Source.Float.Rule, FloatSampleMapping::Physical);
  EXPECT_GT(document.Source.Float.NonFinite, 0);
  EXPECT_TRUE(document.History.empty());

  // Revert reads the file again, and the record with it.
  document.Source.Float.Lo = 99;
  FileRevertCommand(document, host);
  EXPECT_EQ(document.Source.Float.Lo, -2.0);

  // A TIFF file that cannot be read closes the document, and the record goes with it.
  WriteWholeFile(dir.File("bad.tif"), {'I', 'I', 42, 0});
  EXPECT_FALSE(OpenImageFile(document, host, dir.File("bad.tif")));
  EXPECT_FALSE(document.HasImage());
  EXPECT_EQ(document.Source.Float, FloatSampleMapping{});
}

// Save writes a document opened from a compressed FITS file in the same form, under the same
// name, in both sample formats; the header travels on and nothing else is left.
TEST_F(FileCommandsTest, SavingACompressedFITSDocumentKeepsItsCompression) {
  struct Case {
    const char* Name;
    void (*Make)(const std::string& path);
  };
  for (const Case& c : {Case{"hst.fits.gz", WriteGzipArchiveFITS}, Case{"HST.FIT.GZ", WriteGzipArchiveFITS},
                        Case{"hst.fz", WriteTiledFITS}, Case{"hst.fits.fz", WriteTiledFITS}}) {
    for (int format : {0, 1}) {
      SCOPED_TRACE(std::string(c.Name) + " format " + std::to_string(format));
      ScratchDirectory folder;
      const std::string path = folder.File(c.Name);
      c.Make(path);
      Document opened;
      RecordingHost openedHost(opened);
      ASSERT_TRUE(OpenImageFile(opened, openedHost, path));
      // A FITS document is its float planes: the edit goes there.
      ASSERT_TRUE(opened.IsFloat());
      opened.OpenFloats->Data[0][0] = static_cast<float>(opened.OpenFloats->Scale.ValueOf(0.1884));
      opened.ModifiedCount = 1;
      const std::vector<double> edited = Values(opened);
      const double step = opened.OpenFloats->Scale.Span() / 65535;
      dialogs.Messages.clear();
      dialogs.Choices = {format};
      FileSaveCommand(opened, openedHost);
      ASSERT_TRUE(dialogs.Messages.empty()) << dialogs.Messages.front().Text;
      EXPECT_EQ(opened.ModifiedCount, 0);
      EXPECT_EQ(Entries(folder.Path()), std::set<std::string>{c.Name});
      ExpectStoredAsNamed(path);

      Document back;
      RecordingHost backHost(back);
      ASSERT_TRUE(OpenImageFile(back, backHost, path));
      // The values come back: within half a step of the range from 16-bit samples (with their
      // BSCALE and BZERO), as they are from floats.
      ExpectValuesBack(edited, back, format == 0 ? step * 0.5 + step * 1e-3 : step * 1e-3);
      for (const char* keyword : {"OBJECT", "TELESCOP", "EXPTIME"}) {
        size_t count = 0;
        for (const std::string& card : back.Source.FITS.HeaderCards) count += card.rfind(keyword, 0) == 0;
        EXPECT_EQ(count, 1u) << keyword;
      }
    }
  }
}

// A compressed FITS image is proposed compressed the same way, under its name without both
// extensions; a name typed without an extension receives them.
TEST_F(FileCommandsTest, SaveAsProposesACompressedFITSImageCompressedAgain) {
  struct Case {
    const char* Name;
    void (*Make)(const std::string& path);
    int FilterIndex;
    const char* Extension;
    const char* Proposed;
  };
  for (const Case& c : {Case{"hst.fits.gz", WriteGzipArchiveFITS, 3, "fits.gz", "hst"},
                        Case{"M31.FTS.GZ", WriteGzipArchiveFITS, 3, "fits.gz", "M31"},
                        Case{"hst.fits.fz", WriteTiledFITS, 4, "fits.fz", "hst"},
                        Case{"hst.fz", WriteTiledFITS, 4, "fits.fz", "hst"}}) {
    SCOPED_TRACE(c.Name);
    c.Make(dir.File(c.Name));
    ASSERT_TRUE(OpenImageFile(document, host, dir.File(c.Name)));
    dialogs.FileDialogs.clear();
    dialogs.Files = {std::nullopt};
    FileSaveAsCommand(document, host);
    ASSERT_EQ(dialogs.FileDialogs.size(), 1u);
    const FileDialogRequest& request = dialogs.FileDialogs[0];
    EXPECT_EQ(request.FilterIndex, c.FilterIndex);
    EXPECT_EQ(request.DefaultExtension, c.Extension);
    EXPECT_EQ(request.FileName, c.Proposed);
    // The filter proposed lists the extension proposed.
    std::vector<std::string> parts;
    std::string rest = request.Filter;
    for (size_t bar; (bar = rest.find('|')) != std::string::npos; rest = rest.substr(bar + 1))
      parts.push_back(rest.substr(0, bar));
    parts.push_back(rest);
    ASSERT_GE(parts.size(), static_cast<size_t>(2 * c.FilterIndex));
    EXPECT_EQ(parts[static_cast<size_t>(2 * c.FilterIndex - 1)].rfind(std::string("*.") + c.Extension, 0), 0u)
        << parts[static_cast<size_t>(2 * c.FilterIndex - 1)];
  }
}

// A FITS image is proposed as FITS again.
TEST_F(FileCommandsTest, SaveAsProposesFITSForAFITSImage) {
  WriteArchiveFITS(dir.File("hst.fits"));
  ASSERT_TRUE(OpenImageFile(document, host, dir.File("hst.fits")));
  dialogs.Files = {std::nullopt};
  FileSaveAsCommand(document, host);
  ASSERT_EQ(dialogs.FileDialogs.size(), 1u);
  EXPECT_EQ(dialogs.FileDialogs[0].FilterIndex, 2);
  EXPECT_EQ(dialogs.FileDialogs[0].DefaultExtension, "fits");
  EXPECT_EQ(dialogs.FileDialogs[0].FileName, "hst");
}

}  // namespace
