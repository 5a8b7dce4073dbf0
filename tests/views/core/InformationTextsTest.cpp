// The information dialog's figures.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

#include "engine/NoiseEstimate.h"
#include "views/core/InformationTexts.h"

namespace {

// The memory figures do not depend on an image, so they must be filled in even for an empty
// document.
TEST(InformationTexts, WithoutImageThirteenFieldsReadNotAvailable) {
  Document document;
  // Shown in units of 1048576 bytes: 8 x 2^30 reads 8192.000, 3 x 2^29 reads 1536.000 and 1572864
  // reads 1.500. The ull suffix is needed because 8 x 2^30 does not fit in 32 bits.
  const MemoryStatus memory{8ull << 30, 3ull << 29, 0, 1572864};
  const InformationTexts texts = MakeInformationTexts(document, memory);
  // Pointers let one loop check all these fields. HeaderCards is not among them: without cards it
  // is empty, not "n/a".
  for (const std::string* field :
       {&texts.FilePath, &texts.Width, &texts.Height, &texts.NumberOfChannels, &texts.Megapixels,
        &texts.BitsPerSample, &texts.TotalDataSize, &texts.ImageModified, &texts.SampleMapping,
        &texts.LowestValue, &texts.HighestValue, &texts.NonFiniteSamples, &texts.Noise})
    EXPECT_EQ(*field, "n/a");
  EXPECT_EQ(texts.HeaderCards, "");
  EXPECT_EQ(texts.TotalPhysicalMemory, "8192.000");
  EXPECT_EQ(texts.PhysicalMemoryFree, "1536.000");
  EXPECT_EQ(texts.TotalPagedMemory, "0.000");
  EXPECT_EQ(texts.PagedMemoryFree, "1.500");
}

// Modified goes into the document's ModifiedCount, and ModifiedText is the answer expected for it.
struct ImageCase {
  int Width, Height, Channels, Bits, Modified;
  const char* Megapixels;
  const char* Size;
  const char* ModifiedText;
};

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.Width << "x" << c.Height << "x" << c.Channels; }

class InformationImageTest : public testing::TestWithParam<ImageCase> {};

TEST_P(InformationImageTest, ShowsGeometryAndSize) {
  const ImageCase c = GetParam();
  Document document;
  document.OpenImage = std::make_unique<Image>();
  document.OpenImage->Allocate(c.Width, c.Height, c.Channels);
  document.OpenImage->BitsPerSample = c.Bits;
  document.ImagePath = "/data/m31.tif";
  document.ModifiedCount = c.Modified;
  const InformationTexts texts = MakeInformationTexts(document, MemoryStatus{});
  EXPECT_EQ(texts.FilePath, "/data/m31.tif");
  EXPECT_EQ(texts.Width, std::to_string(c.Width));
  EXPECT_EQ(texts.Height, std::to_string(c.Height));
  EXPECT_EQ(texts.NumberOfChannels, std::to_string(c.Channels));
  EXPECT_EQ(texts.BitsPerSample, std::to_string(c.Bits));
  EXPECT_EQ(texts.Megapixels, c.Megapixels);
  EXPECT_EQ(texts.TotalDataSize, c.Size);
  EXPECT_EQ(texts.ImageModified, c.ModifiedText);
}

// Megapixels count in millions but sizes in units of 1048576 bytes. 1024 x 512 is 524288 pixels,
// so 0.524, and with 3 channels of 2 bytes 3145728 bytes, so 3.000. In the second case 1000000
// bytes read 0.954. Its count of -1 still reads "Yes": any count other than 0 means modified, not
// just a positive one.
INSTANTIATE_TEST_SUITE_P(Images, InformationImageTest,
                         testing::Values(ImageCase{1024, 512, 3, 16, 0, "0.524", "3.000", "No"},
                                         ImageCase{1000, 1000, 1, 8, -1, "1.000", "0.954", "Yes"}));

TEST(InformationTexts, DataSizeBeyond32BitsIsCounted) {
  // 20000 × 20000 × 2 bytes × 3 channels = 2.4e9 bytes: beyond a signed 32-bit product.
  Document document;
  document.OpenImage = std::make_unique<Image>();
  document.OpenImage->Width = 20000;  // geometry only; no planes are needed for the figures
  document.OpenImage->Height = 20000;
  document.OpenImage->NumberOfChannels = 3;
  document.OpenImage->BitsPerSample = 16;
  const InformationTexts texts = MakeInformationTexts(document, MemoryStatus{});
  // 2400000000 / 1048576 = 2288.818. A product wrapped to 32 signed bits would come out negative.
  EXPECT_EQ(texts.TotalDataSize, "2288.818");
  EXPECT_EQ(texts.Megapixels, "400.000");
}

// ---- Source data and noise -------------------------------------------------------------------

// A 4 x 3 gray document from a file of `type`.
void OpenFrom(Document& document, InputFileType type) {
  document.OpenImage = std::make_unique<Image>();
  document.OpenImage->Allocate(4, 3, 1);
  document.OpenImage->BitsPerSample = 16;
  document.ImagePath = "/data/m31";
  // The type decides which record of Source the texts are made from, so a test has to fill the one
  // that belongs to it.
  document.Source.Type = type;
}

// Rule to NonFinite are what a reader would have recorded, the last four members the texts
// expected for them. Name becomes part of the test's name, so it must be unique and made of
// letters and digits.
struct SourceCase {
  const char* Name;
  InputFileType Type;
  int Rule;
  double Lo, Hi;
  int64_t NonFinite;
  const char* Mapping;
  const char* LoText;
  const char* HiText;
  const char* NonFiniteText;
};
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.Name; }

class InformationSourceTest : public testing::TestWithParam<SourceCase> {};

// The rule, lo and hi (in the digits `zelor-cli info --json` prints) and the non-finite count
// of whichever reader mapped the samples; "n/a" when nothing was mapped.
TEST_P(InformationSourceTest, ShowsHowTheSamplesWereMapped) {
  const SourceCase& c = GetParam();
  Document document;
  OpenFrom(document, c.Type);
  if (c.Type == InputFileType::FITS) {
    // Filled by position: rule, lo, hi and the non-finite count are the third to sixth members, so
    // a change of their order in FITSInfo must be followed here.
    document.Source.FITS = {-32, 1, c.Rule, c.Lo, c.Hi, c.NonFinite, {}, {}};
  } else {
    document.Source.Float.Rule = c.Rule;
    // 3 is the TIFF SampleFormat value for floating point samples; it goes with every rule but
    // NotFloat.
    document.Source.Float.SampleFormat = c.Rule == FloatSampleMapping::NotFloat ? 0 : 3;
    document.Source.Float.Lo = c.Lo;
    document.Source.Float.Hi = c.Hi;
    document.Source.Float.NonFinite = c.NonFinite;
  }
  const InformationTexts texts = MakeInformationTexts(document, MemoryStatus{});
  EXPECT_EQ(texts.SampleMapping, c.Mapping);
  EXPECT_EQ(texts.LowestValue, c.LoText);
  EXPECT_EQ(texts.HighestValue, c.HiText);
  EXPECT_EQ(texts.NonFiniteSamples, c.NonFiniteText);
}

// Numbers use no more digits than they need: 1000.1 stays "1000.1", and 1e30 reads "1e+30". A
// limit of 0 is shown as "0" when a rule applied, as in UnitRangeFITS; with rule 0 the same zeros
// read "n/a", because nothing was mapped.
INSTANTIATE_TEST_SUITE_P(
    Sources, InformationSourceTest,
    testing::Values(
        SourceCase{"FloatFITS", InputFileType::FITS, 4, -5.25, 1000.1, 3,
                   "minimum to maximum (rule 4)", "-5.25", "1000.1", "3"},
        SourceCase{"UnitRangeFITS", InputFileType::FITS, 3, 0, 0.5, 0, "0 ... 1 x 65535 (rule 3)",
                   "0", "0.5", "0"},
        SourceCase{"ByteFITS", InputFileType::FITS, 1, 3, 250, 0, "8-bit integers x 257 (rule 1)",
                   "3", "250", "0"},
        SourceCase{"IntegerFITS", InputFileType::FITS, 2, 0, 65535, 12,
                   "integers as they were (rule 2)", "0", "65535", "12"},
        SourceCase{"FloatTIFF", InputFileType::TIFF, 4, -2, 1e30, 7, "minimum to maximum (rule 4)",
                   "-2", "1e+30", "7"},
        SourceCase{"UnsignedTIFF", InputFileType::TIFF, 0, 0, 0, 0, "n/a", "n/a", "n/a", "n/a"},
        // A FITS record the reader never filled (an image that did not come from FITS).
        SourceCase{"UnreadFITS", InputFileType::FITS, 0, 0, 0, 0, "n/a", "n/a", "n/a", "n/a"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Only blanks at the end of a card go, those inside stay, and a card of nothing but blanks still
// gives its own empty line.
TEST(InformationTexts, HeaderCardsOneALineWithoutTrailingBlanks) {
  Document document;
  OpenFrom(document, InputFileType::FITS);
  document.Source.FITS.Rule = FITSInfo::Unchanged;
  std::string object = "OBJECT  = 'M 31'", blank, history = "HISTORY   two spaces kept inside  ";
  // FITS cards are 80 characters long. The padding gives the trimming something to remove from
  // every card; before it only the history card ends in blanks.
  object.resize(80, ' ');
  blank.resize(80, ' ');
  history.resize(80, ' ');
  document.Source.FITS.HeaderCards = {object, blank, history};
  EXPECT_EQ(MakeInformationTexts(document, MemoryStatus{}).HeaderCards,
            "OBJECT  = 'M 31'\n\nHISTORY   two spaces kept inside\n");
  // Other files have none, whatever their mapping.
  document.Source.Type = InputFileType::TIFF;
  // The cards are still in the FITS record, so it is the type alone that keeps them from being
  // shown.
  EXPECT_EQ(MakeInformationTexts(document, MemoryStatus{}).HeaderCards, "");
}

// The noise in 16-bit units with the two decimals of `zelor-cli stats`, channel by channel.
TEST(InformationTexts, NoiseOfEachChannelInSixteenBitUnits) {
  Document document;
  OpenFrom(document, InputFileType::TIFF);
  // The image has one channel, yet three figures are expected: the text follows the number of
  // estimates, not the image's channels.
  std::vector<NoiseSigma> noise(3);
  noise[0].Samples = 12.344;
  noise[1].Samples = 0;
  // This value shows the scale: 65536 / 3 is 21845.33, and times 65535 / 65536 it becomes 65535 /
  // 3 = 21845.00. The first estimate could not show it, since 12.344 reads 12.34 with or without
  // the factor.
  noise[2].Samples = 65536.0 / 3;
  EXPECT_EQ(MakeInformationTexts(document, MemoryStatus{}, noise).Noise, "12.34, 0.00, 21845.00");
  // No estimates read "n/a", while an estimate of 0 reads "0.00" above.
  EXPECT_EQ(MakeInformationTexts(document, MemoryStatus{}, {}).Noise, "n/a");
  // Without an image an estimate is not shown.
  EXPECT_EQ(MakeInformationTexts(Document{}, MemoryStatus{}, noise).Noise, "n/a");
}

}  // namespace
