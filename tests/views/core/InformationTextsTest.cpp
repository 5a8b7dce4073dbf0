// The information dialog's figures.

#include <gtest/gtest.h>

#include <ostream>

#include "views/core/InformationTexts.h"

namespace {

TEST(InformationTexts, WithoutImageEightFieldsReadNotAvailable) {
  Document document;
  const MemoryStatus memory{8ull << 30, 3ull << 29, 0, 1572864};
  const InformationTexts texts = MakeInformationTexts(document, memory);
  for (const std::string* field : {&texts.FilePath, &texts.Width, &texts.Height, &texts.NumberOfChannels,
                                   &texts.Megapixels, &texts.BitsPerSample, &texts.TotalDataSize,
                                   &texts.ImageModified})
    EXPECT_EQ(*field, "n/a");
  EXPECT_EQ(texts.TotalPhysicalMemory, "8192.000");
  EXPECT_EQ(texts.PhysicalMemoryFree, "1536.000");
  EXPECT_EQ(texts.TotalPagedMemory, "0.000");
  EXPECT_EQ(texts.PagedMemoryFree, "1.500");
}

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
  EXPECT_EQ(texts.TotalDataSize, "2288.818");
  EXPECT_EQ(texts.Megapixels, "400.000");
}

}  // namespace
