/*
 * Checks the pixel container's handling of memory and geometry, the tables between 8 and 16 bits,
 * and the texts of the image exceptions. The container tests fill planes with values that depend
 * on channel and position, then allocate, release, crop, extract or hand over planes and look at
 * what each image holds afterwards. Mask and Monitor are set in some of them to show that they
 * stay with their image and do not travel with the pixels.
 */
#include "image/PixelData.h"

#include <gtest/gtest.h>

#include <limits>
#include <new>

#include "image/ConversionTables.h"
#include "image/RGBImage.h"

using Image = PixelData<unsigned short>;
using RGB = RGBImage<unsigned short>;

namespace {
// Channel c starts at c x 10000, so in planes of up to 10000 samples no value occurs twice and a
// mixed-up channel or offset shows. In larger planes the values wrap at 65536.
void FillPattern(Image& img) {
  for (int c = 0; c < img.NumberOfChannels; ++c)
    for (size_t i = 0; i < img.PlaneSize(); ++i) img.Data[c][i] = static_cast<unsigned short>(c * 10000 + i);
}
}  // namespace

TEST(PixelData, DefaultIsEmpty) {
  RGB img;
  EXPECT_EQ(img.Data, nullptr);
  EXPECT_EQ(img.Width, 0);
  EXPECT_EQ(img.NumberOfChannels, 0);
  EXPECT_EQ(img.Mask, nullptr);
  EXPECT_FALSE(img.Monitor.Assigned());
  EXPECT_EQ(img.BitsPerSample, 0);
}

// After a release the width and height still hold the old size, so they do not tell whether there
// are pixels; Data and NumberOfChannels do.
TEST(PixelData, ReleaseKeepsGeometry) {
  Image img;
  img.Release();  // empty: nothing
  img.Allocate(7, 5, 3);
  ASSERT_NE(img.Data, nullptr);
  img.Release();
  EXPECT_EQ(img.Data, nullptr);
  EXPECT_EQ(img.NumberOfChannels, 0);
  EXPECT_EQ(img.Width, 7);
  EXPECT_EQ(img.Height, 5);
}

TEST(PixelData, AbsurdSizesThrowBadAllocAndLeaveImageEmpty) {
  Image img;
  // Gives the image planes to lose: a failed Allocate does not restore the earlier ones but leaves
  // the image empty.
  img.Allocate(4, 4, 1);
  EXPECT_THROW(img.Allocate(-1, 5, 1), std::bad_alloc);
  EXPECT_EQ(img.Data, nullptr);
  // One plane of this size takes just under 2^63 bytes, which still fits in 64 bits, but three of
  // them do not. The size must be rejected and not wrap round to a small allocation.
  EXPECT_THROW(img.Allocate(std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 3),
               std::bad_alloc);
  EXPECT_EQ(img.Data, nullptr);
  EXPECT_EQ(img.NumberOfChannels, 0);
}

struct RegionCase {
  int x, y, w, h;
  // The rectangle expected after clamping, in the same order as the one asked for.
  int ex, ey, ew, eh;
};

class RegionConstructor : public ::testing::TestWithParam<RegionCase> {};

// The origin is clamped into the image first, and the size is then limited to what remains from
// there, with at least one pixel each way. The order matters, since the room left depends on the
// clamped origin.
TEST_P(RegionConstructor, ClampsInOrderAndCopies) {
  const RegionCase c = GetParam();
  Image src;
  src.Allocate(100, 50, 3);
  FillPattern(src);
  src.Mask = &src;
  src.Monitor.Event = [](ProgressMonitor&) { return 0; };
  Image region(src, c.x, c.y, c.w, c.h);
  // These have to be assertions that stop the test, because the loops below index the region by
  // the expected size.
  ASSERT_EQ(region.Width, c.ew);
  ASSERT_EQ(region.Height, c.eh);
  ASSERT_EQ(region.NumberOfChannels, 3);
  EXPECT_EQ(region.Mask, nullptr);
  EXPECT_FALSE(region.Monitor.Assigned());
  for (int ch = 0; ch < 3; ++ch)
    for (int y = 0; y < c.eh; ++y)
      for (int x = 0; x < c.ew; ++x)
        ASSERT_EQ(region.Data[ch][y * c.ew + x], src.Data[ch][(c.ey + y) * 100 + c.ex + x]);
}

// On the 100 x 50 source, x = 500 becomes 99, which leaves a width of 100 - 99 = 1. A height of 20
// from row 45 shrinks to 5, a height of 0 rises to 1, and the last case fits and stays as it is.
INSTANTIATE_TEST_SUITE_P(Cases, RegionConstructor,
                         ::testing::Values(RegionCase{-5, 0, 1000000, 0, 0, 0, 100, 1},
                                           RegionCase{500, 10, 10, 10, 99, 10, 1, 10},
                                           RegionCase{10, 45, 20, 20, 10, 45, 20, 5},
                                           RegionCase{3, 4, 5, 6, 3, 4, 5, 6}));

// The minimum of one pixel does not apply here: without a source pixel to copy, the region stays
// empty.
TEST(PixelData, RegionOfEmptyImageIsEmpty) {
  Image src;
  Image region(src, 0, 0, 10, 10);
  EXPECT_TRUE(region.Empty());
}

TEST(PixelData, ExtractChannel) {
  Image src;
  src.Allocate(9, 4, 3);
  FillPattern(src);
  // Channels count from 0, so 2 is the last of three and 3 is already out of range. The source
  // keeps its planes, which the comparison below relies on.
  auto one = Image::ExtractChannel(src, 2);
  ASSERT_EQ(one->NumberOfChannels, 1);
  ASSERT_EQ(one->Width, 9);
  for (size_t i = 0; i < src.PlaneSize(); ++i) ASSERT_EQ(one->Data[0][i], src.Data[2][i]);
  EXPECT_THROW(Image::ExtractChannel(src, 3), std::out_of_range);
}

// Planes change hands with their geometry and their allocation size; a large plane (4 MiB
// and more is allocated differently) freed by the image it moved to must be freed as it was
// allocated (AddressSanitizer checks this), and Mask and Monitor stay where they were.
TEST(PixelData, SwapAndAdoptMovePlanesWithTheirBookkeeping) {
  Image large, small;
  large.Allocate(2048, 1100, 1);
  FillPattern(large);
  small.Allocate(4, 4, 3);
  FillPattern(small);
  // Kept to show by its address that the plane itself changes hands and is not copied.
  unsigned short* largePlane = large.Data[0];
  Image mask;
  small.Mask = &mask;
  small.Monitor.Event = [](ProgressMonitor&) { return 0; };

  small.Swap(large);
  EXPECT_EQ(small.Data[0], largePlane);
  EXPECT_EQ(small.Width, 2048);
  EXPECT_EQ(small.Height, 1100);
  EXPECT_EQ(small.NumberOfChannels, 1);
  EXPECT_EQ(large.Width, 4);
  EXPECT_EQ(large.NumberOfChannels, 3);
  // Channel 2, position 15 of the small pattern: 2 x 10000 + 15.
  EXPECT_EQ(large.Data[2][15], 20015);
  EXPECT_EQ(small.Mask, &mask);
  EXPECT_TRUE(small.Monitor.Assigned());
  EXPECT_EQ(large.Mask, nullptr);
  EXPECT_FALSE(large.Monitor.Assigned());
  large.Release();  // the small planes, freed as small ones

  Image target;
  target.Allocate(3, 3, 1);
  target.AdoptPlanes(small);  // the small target's plane freed, the large one taken over
  EXPECT_EQ(target.Data[0], largePlane);
  EXPECT_EQ(target.Width, 2048);
  EXPECT_TRUE(small.Empty());
  EXPECT_EQ(small.NumberOfChannels, 0);
  target.AdoptPlanes(target);  // adopting itself changes nothing
  EXPECT_EQ(target.Data[0], largePlane);
  // An image whose planes were taken away can be allocated again and used as a source once more.
  small.Allocate(4, 4, 1);
  target.AdoptPlanes(small);  // the large plane freed as a large one
  EXPECT_EQ(target.Width, 4);
}

TEST(ConversionTables, Values) {
  const unsigned short* to8 = Table16To8();
  const unsigned short* to16 = Table8To16();
  EXPECT_EQ(to8[128], 0);
  EXPECT_EQ(to8[129], 1);
  EXPECT_EQ(to8[385], 1);
  EXPECT_EQ(to8[386], 2);
  EXPECT_EQ(to8[65406], 254);
  EXPECT_EQ(to8[65407], 255);
  EXPECT_EQ(to8[65535], 255);
  EXPECT_EQ(to16[255], 65535);
  EXPECT_EQ(to16[128], 32896);
  // Adding 128 before the division by 257 rounds to the nearest value. Going up multiplies by 257,
  // so 255 reaches 65535 exactly, and an 8-bit value taken up and down again returns unchanged:
  // (257 v + 128) div 257 = v.
  for (unsigned v = 0; v < 65536; ++v) ASSERT_EQ(to8[v], (v + 128) / 257) << v;
  for (unsigned v = 0; v < 256; ++v) ASSERT_EQ(to16[v], v * 257);
}

TEST(ImageExceptions, TextsAndCaptions) {
  Image img;
  struct Case {
    std::string text, caption, expected, expectedCaption;
  };
  // With a file name the text ends in a colon and that name; FileReadError gets nullopt and shows
  // the bare text. The strings are copied into the cases, so they outlive the temporary
  // exceptions.
  const std::vector<Case> cases = {
      {Image::UnableToOpenFile(&img, "a.tif").ErrorText(), Image::UnableToOpenFile(&img, "a.tif").ErrorCaption(),
       "Unable to open file: a.tif", "File I/O Error"},
      {Image::FileReadError(&img, std::nullopt).ErrorText(), "File I/O Error", "File read error", "File I/O Error"},
      {RGB::UnsupportedTIFFSamplesPerPixel(&img, "x.tif").ErrorText(),
       RGB::UnsupportedTIFFSamplesPerPixel(&img, "x.tif").ErrorCaption(),
       "Unsupported TIFF number of channels -- must be 1 or 3: x.tif", "File I/O Error"},
      {Image::AbortProcessEvent(&img).ErrorText(), Image::AbortProcessEvent(&img).ErrorCaption(),
       "Process aborted", "Exception"},
      {RGB::InvalidBitmapColorMode(&img).ErrorText(), RGB::InvalidBitmapColorMode(&img).ErrorCaption(),
       "Invalid bitmap color mode -- must be either 8-bit grayscale or 24-bit RGB", "Exception"},
      {Image::UnableToCreateSwapFile(&img, "~zelor.swp").ErrorText(), "File I/O Error",
       "Unable to create swap file: ~zelor.swp", "File I/O Error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, c.expected);
    EXPECT_EQ(c.caption, c.expectedCaption);
  }
  // Caught through the root by const reference, copies carry the same fields.
  try {
    throw RGB::UnsupportedTIFFColorMode(&img, "c.tif");
  } catch (const Image::Exception& e) {
    EXPECT_EQ(e.FailedImage, &img);
    EXPECT_EQ(e.ErrorText(), "Unsupported TIFF color mode -- must be either grayscale or RGB color: c.tif");
  }
}
