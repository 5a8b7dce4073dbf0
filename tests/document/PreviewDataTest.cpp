// The preview region: margins, clamping, centring on a click, dragging, and the copies and
// masks it builds from the document.

#include <gtest/gtest.h>

#include "document/PreviewData.h"

namespace {

// A document with a width x height image whose sample at (x, y) of channel c is
// 1000 c + 10 y + x, and a kernel of the given side.
void FillDocument(Document& document, int width, int height, int channels, int kernelSide) {
  document.OpenImage = std::make_unique<Image>();
  document.OpenImage->Allocate(width, height, channels);
  for (int c = 0; c < channels; ++c)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        document.OpenImage->Data[c][static_cast<size_t>(y) * width + x] =
            static_cast<unsigned short>(1000 * c + 10 * y + x);
  // Only the side of the kernel is set: building a region needs it for the margins and applies no
  // filtering.
  document.Kernel.Size = kernelSide;
}

struct MarginCase {
  const char* Name;
  // May lie outside the image; the next row holds the position after clamping and the margins that
  // result.
  int RegionX, RegionY;  // asked for
  int X, Y, Left, Top, Right, Bottom;
};
class PreviewMargins : public testing::TestWithParam<MarginCase> {};

// A 100 x 80 image, a 20 x 10 visible region, a 5 x 5 kernel: s = 4.
TEST_P(PreviewMargins, FollowTheRegion) {
  const MarginCase& c = GetParam();
  Document document;
  FillDocument(document, 100, 80, 3, 5);
  PreviewData preview;
  preview.RegionX = c.RegionX;
  preview.RegionY = c.RegionY;
  // Each margin is the smaller of 4 and the distance to the image border. For NearEdges, x = 2
  // leaves 2 on the left, and y = 69 with 10 visible rows ends at 79 of 80, leaving 1 at the
  // bottom.
  preview.Build(document, 20, 10, false);
  EXPECT_EQ(preview.RegionX, c.X);
  EXPECT_EQ(preview.RegionY, c.Y);
  EXPECT_EQ(preview.MarginLeft, c.Left);
  EXPECT_EQ(preview.MarginTop, c.Top);
  EXPECT_EQ(preview.MarginRight, c.Right);
  EXPECT_EQ(preview.MarginBottom, c.Bottom);
  // The copy is the region with its margins, all channels, samples as in the image.
  ASSERT_NE(preview.PreviewImage, nullptr);
  const Image& copy = *preview.PreviewImage;
  EXPECT_EQ(copy.Width, 20 + c.Left + c.Right);
  EXPECT_EQ(copy.Height, 10 + c.Top + c.Bottom);
  EXPECT_EQ(copy.NumberOfChannels, 3);
  EXPECT_EQ(copy.BitsPerSample, 0);
  EXPECT_FALSE(copy.Monitor.Assigned());
  // The image position of the copy's first sample. For NearEdges it is (0, 65), so channel 2
  // starts with 2650; the copy is 26 x 15, and its last sample in channel 0 is 10 * 79 + 25 = 815.
  const int x0 = c.X - c.Left, y0 = c.Y - c.Top;
  EXPECT_EQ(copy.Data[2][0], 2000 + 10 * y0 + x0);
  EXPECT_EQ(copy.Data[0][copy.PlaneSize() - 1], 10 * (y0 + copy.Height - 1) + x0 + copy.Width - 1);
  EXPECT_EQ(preview.PreviewMasks[0], nullptr);
}

// ClampedIntoImage asks for x = 500 and y = -7: x is limited to 100 - 20 = 80 and y to 0, which
// leaves no margin on the right or at the top.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewMargins,
    testing::Values(MarginCase{"TopLeft", 0, 0, 0, 0, 0, 0, 4, 4},
                    MarginCase{"Middle", 40, 30, 40, 30, 4, 4, 4, 4},
                    MarginCase{"NearEdges", 2, 69, 2, 69, 2, 4, 4, 1},
                    MarginCase{"BottomRight", 80, 70, 80, 70, 4, 4, 0, 0},
                    MarginCase{"ClampedIntoImage", 500, -7, 80, 0, 4, 0, 0, 4}),
    [](const auto& info) { return std::string(info.param.Name); });

// The division drops the fraction of 58.25. The region lies far from every border, so the 5 x 5
// kernel adds its full 4 pixels on each side, 8 in all.
TEST(PreviewData, ZoomFourOnA233PixelBoxShows58Pixels) {
  EXPECT_EQ(233 / 4, 58);  // the visible region of the window's paint box
  Document document;
  FillDocument(document, 300, 300, 1, 5);
  PreviewData preview;
  preview.RegionX = preview.RegionY = 100;
  preview.Build(document, 233 / 4, 233 / 4, true);
  EXPECT_EQ(preview.PreviewImage->Width, 58 + 8);
  EXPECT_EQ(preview.PreviewImage->Height, 58 + 8);
}

// The 30 x 20 image limits the 58 x 58 request, so the region can only start at 0. No pixels
// remain around it, and all margins are 0 although a kernel of side 9 would ask for more.
TEST(PreviewData, VisibleRegionLargerThanImageIsLimitedToIt) {
  Document document;
  FillDocument(document, 30, 20, 1, 9);
  PreviewData preview;
  preview.RegionX = 5;
  preview.Build(document, 58, 58, false);
  EXPECT_EQ(preview.RegionX, 0);
  EXPECT_EQ(preview.MarginLeft + preview.MarginRight + preview.MarginTop + preview.MarginBottom, 0);
  EXPECT_EQ(preview.PreviewImage->Width, 30);
  EXPECT_EQ(preview.PreviewImage->Height, 20);
}

// Half the visible size is subtracted from the click and the result clamped: 500 gives 500 - 29 =
// 471, 10 gives -19 and so 0, and 999 gives 970, limited to 1000 - 58 = 942.
TEST(PreviewData, CentresOnAClickInsideTheImage) {
  PreviewData preview;
  preview.CentreOn(10, 10, 1000, 800, 58, 58);
  EXPECT_EQ(preview.RegionX, 0);
  EXPECT_EQ(preview.RegionY, 0);
  preview.CentreOn(999, 799, 1000, 800, 58, 58);
  EXPECT_EQ(preview.RegionX, 1000 - 58);
  EXPECT_EQ(preview.RegionY, 800 - 58);
  preview.CentreOn(500, 400, 1000, 800, 58, 58);
  EXPECT_EQ(preview.RegionX, 500 - 29);
  EXPECT_EQ(preview.RegionY, 400 - 29);
}

struct DragCase {
  const char* Name;
  int StartX, StartY;  // region before
  // The previous mouse position, then the current one; their difference is the drag.
  int LastX, LastY, X, Y;
  bool Changed;
  int RegionX, RegionY;
};
class PreviewDrag : public testing::TestWithParam<DragCase> {};

// A 200 x 100 image with a 50 x 40 region.
TEST_P(PreviewDrag, MovesTheRegionAgainstTheMouse) {
  const DragCase& c = GetParam();
  PreviewData preview;
  preview.RegionX = c.StartX;
  preview.RegionY = c.StartY;
  // The region moves by the previous position minus the current one and is then clamped to 0..150
  // across and 0..60 down. From 140, a drag from 40 to 0 asks for 180 and stops at 150. The result
  // is false when clamping leaves the region where it was.
  EXPECT_EQ(preview.DragBy(c.LastX, c.LastY, c.X, c.Y, 200, 100, 50, 40), c.Changed);
  EXPECT_EQ(preview.RegionX, c.RegionX);
  EXPECT_EQ(preview.RegionY, c.RegionY);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewDrag,
    testing::Values(DragCase{"RightMovesLeft", 100, 30, 10, 10, 17, 10, true, 93, 30},
                    DragCase{"DownMovesUp", 100, 30, 10, 10, 10, 15, true, 100, 25},
                    DragCase{"StopsAtLeftBorder", 3, 30, 10, 10, 40, 10, true, 0, 30},
                    DragCase{"StopsAtRightBorder", 140, 30, 40, 10, 0, 10, true, 150, 30},
                    DragCase{"AtBorderNoChange", 0, 0, 10, 10, 30, 30, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

struct MaskCase {
  const char* Name;
  int Channels;
  bool ImageMasks;
};
class PreviewMasksBuild : public testing::TestWithParam<MaskCase> {};

TEST_P(PreviewMasksBuild, OnePerChannel) {
  const MaskCase& c = GetParam();
  Document document;
  FillDocument(document, 40, 30, c.Channels, 3);
  document.Parameters.EnableImageMasks = c.ImageMasks;
  document.Parameters.UniformMask = 0.8f;
  PreviewData preview;
  preview.RegionX = preview.RegionY = 10;
  // A kernel of side 3 adds 2 pixels on each side, so the 8 x 6 region gives a 12 x 10 copy, and
  // the masks must match that size, margins included.
  preview.Build(document, 8, 6, true);
  const Image& copy = *preview.PreviewImage;
  for (int m = 0; m < 3; ++m) {
    // Slots beyond the image's channels stay null.
    if (m >= c.Channels) {
      EXPECT_EQ(preview.PreviewMasks[m], nullptr) << m;
      continue;
    }
    ASSERT_NE(preview.PreviewMasks[m], nullptr) << m;
    const auto& mask = *preview.PreviewMasks[m];
    EXPECT_EQ(mask.Width, copy.Width);
    EXPECT_EQ(mask.Height, copy.Height);
    // An image mask has a single plane made from its own channel; a uniform mask has three planes
    // even for a gray image.
    EXPECT_EQ(mask.NumberOfChannels, c.ImageMasks ? 1 : 3);
    // With the default levels an image mask is the inverted channel: the first sample of channel 0
    // is 88, so the mask holds 65447. A uniform mask of 0.8 is 0.8 * 65535 = 52428 everywhere.
    // Every seventh sample is checked, which moves through different columns of the 12 wide copy.
    for (size_t i = 0; i < mask.PlaneSize(); i += 7)
      EXPECT_EQ(mask.Data[0][i], c.ImageMasks ? 65535 - copy.Data[m][i] : 52428) << i;
  }
  // Rebuilding the copy alone keeps the masks.
  preview.Build(document, 8, 6, false);
  EXPECT_NE(preview.PreviewMasks[0], nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewMasksBuild,
                         testing::Values(MaskCase{"GrayUniform", 1, false},
                                         MaskCase{"ColourUniform", 3, false},
                                         MaskCase{"GrayImageMask", 1, true},
                                         MaskCase{"ColourImageMasks", 3, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(PreviewData, WithoutImageBuildsNothing) {
  Document document;
  PreviewData preview;
  // An image is put there beforehand to show that a build without a document image clears the old
  // copy instead of leaving it on display.
  preview.PreviewImage = std::make_unique<Image>();
  preview.Build(document, 10, 10, true);
  EXPECT_EQ(preview.PreviewImage, nullptr);
  // The allowance is twice the kernel's half width: 2 for the kernel a new document starts with,
  // and 2 * 2 = 4 for side 5.
  EXPECT_EQ(PreviewMarginAllowance(document.Kernel), 2);
  document.Kernel.Size = 5;
  EXPECT_EQ(PreviewMarginAllowance(document.Kernel), 4);
}

}  // namespace
