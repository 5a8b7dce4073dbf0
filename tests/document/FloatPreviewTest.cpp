// The preview of a float document: its float region filtered as Apply filters the planes, and
// shown through the rendition; the live preview's run gives the same.

#include "document/PreviewCommands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "document/LivePreviewJob.h"
#include "document/PreviewData.h"
#include "tests/document/CommandTestSupport.h"
#include "tests/document/FloatDocumentSupport.h"

namespace {

constexpr int Width = 36, Height = 28;

// The preview filters the float region as Apply filters the planes, for every border mode:
// the visible part of the region equals the same pixels of the Apply result.
class FloatPreviewTest : public CommandTest, public ::testing::WithParamInterface<int> {};

TEST_P(FloatPreviewTest, PreviewEqualsApplyOnItsRegion) {
  OpenFloatSky(document, Width, Height, 3, GetParam() > 10);
  for (const BorderMode border : {BorderMode::Zero, BorderMode::Mirror, BorderMode::Missing}) {
    SCOPED_TRACE(BorderModeText(border));
    document.Border = border;
    const auto expected = Filtered(*document.OpenFloats, document);
    PreviewData& preview = host.Preview;
    host.RegionWidth = 16;
    host.RegionHeight = 12;
    // A region inside the image, and one at its top left corner (the image's own edges).
    for (const auto& [rx, ry] : {std::pair{GetParam(), 9}, std::pair{0, 0}}) {
      preview.RegionX = rx;
      preview.RegionY = ry;
      Preview(document, host, preview.PreviewImage, preview.PreviewMasks, &preview.PreviewFloats);
      ASSERT_TRUE(messages.Shown.empty());
      ASSERT_NE(preview.PreviewFloats, nullptr);
      const FloatImage& region = *preview.PreviewFloats;
      for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 12; ++y)
          for (int x = 0; x < 16; ++x) {
            const float got = region.Data[c][(y + preview.MarginTop) * region.Width + x + preview.MarginLeft];
            const float want = expected->Data[c][(y + preview.RegionY) * Width + x + preview.RegionX];
            if (std::isnan(want)) EXPECT_TRUE(std::isnan(got));
            else ASSERT_EQ(got, want) << "channel " << c << " at " << x << ", " << y;
          }
      // What the preview shows is the rendition of the filtered region.
      Image rendition;
      RenderFloatImage(region, document.OpenFloats->Scale, rendition);
      EXPECT_EQ(FirstDifference(rendition, *preview.PreviewImage), -1);
      // The live preview's run on the unfiltered region gives the same.
      const std::unique_ptr<LivePreviewJob> job = LivePreviewJob::From(document, preview);
      ASSERT_NE(job, nullptr);
      ASSERT_NE(job->RegionFloats, nullptr);
      job->Run({});
      EXPECT_TRUE(SameBits(*job->RegionFloats, region));
      EXPECT_EQ(FirstDifference(*job->Region, *preview.PreviewImage), -1);
      // The unfiltered copy stays as the planes are.
      ASSERT_NE(preview.UnfilteredFloats, nullptr);
      EXPECT_EQ(preview.UnfilteredFloats->Data[0][0],
                document.OpenFloats->Data[0][(preview.RegionY - preview.MarginTop) * Width + preview.RegionX - preview.MarginLeft]);
    }
  }
}

// The mask preview of a float document: one mask per channel, within 0 ... 65535, the NaN
// pixels included.
TEST_P(FloatPreviewTest, MaskPreviewShowsAMaskPerChannel) {
  OpenFloatSky(document, Width, Height, 3, true);
  host.RegionWidth = 16;
  host.RegionHeight = 12;
  host.Preview.RegionX = GetParam();
  PreviewMask(document, host, host.Preview.PreviewMasks);
  ASSERT_TRUE(messages.Shown.empty());
  for (int c = 0; c < 3; ++c) {
    ASSERT_NE(host.Preview.PreviewMasks[c], nullptr);
    EXPECT_EQ(host.Preview.PreviewMasks[c]->Width, host.Preview.PreviewImage->Width);
  }
  EXPECT_EQ(host.Count("DisableMaskPreviewButton"), 1);
}

INSTANTIATE_TEST_SUITE_P(Regions, FloatPreviewTest, ::testing::Values(7, 20));

}  // namespace
