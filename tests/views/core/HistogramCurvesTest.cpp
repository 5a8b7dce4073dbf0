// Histogram arithmetic: bins scaled to their peaks, columns and rows in the paint box, the
// level under the mouse.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include "image/RGBImage.h"
#include "views/core/HistogramCurves.h"

namespace {

// Every sample of every channel gets the same value, so a test overwrites only what it needs to
// differ.
std::unique_ptr<RGBImage<unsigned short>> MakeImage(int channels, int width, int height,
                                                    unsigned short value) {
  auto image = std::make_unique<RGBImage<unsigned short>>();
  image->Allocate(width, height, channels);
  for (int c = 0; c < channels; ++c)
    for (size_t i = 0; i < image->PlaneSize(); ++i) image->Data[c][i] = value;
  return image;
}

TEST(HistogramCurves, UniformGrayGivesOneBinAtOne) {
  // 129 * 257 = 33153 shows as (33153 + 128) div 257 = 129, so all 32 samples fall into one bin.
  const auto owned = MakeImage(1, 8, 4, 129 * 257);
  RGBImage<unsigned short>& image = *owned;
  HistogramSet set;
  ComputeHistograms(image, set);
  ASSERT_EQ(set.Channels, 1);
  // Exact float comparison works because the bins are divided by the peak: 32 / 32 is 1 and 0 / 32
  // is 0.
  for (int j = 0; j < 256; ++j) EXPECT_EQ(set.Histograms[0][j], j == 129 ? 1.0f : 0.0f) << j;
  EXPECT_EQ(set.RelativePeaks[0], 1.0f);
  // The spike reaches the top; the empty bins lie on the row below the box.
  const std::vector<CurvePoint> curve = HistogramCurve(set.Histograms[0], 1.0f, 255, 200);
  // A bin at 0 maps to row 200, one past the last row of a box 200 high.
  EXPECT_EQ(curve[0], (CurvePoint{0, 200}));
  EXPECT_EQ(curve[129], (CurvePoint{129, 0}));
}

TEST(HistogramCurves, RelativePeaksKeepTheChannelsInProportion) {
  // Red: all 8 samples at one level (peak 8); green: two levels of 4 (peak 4); blue: 8 levels.
  const auto owned = MakeImage(3, 8, 1, 0);
  RGBImage<unsigned short>& image = *owned;
  for (int i = 0; i < 8; ++i) {
    image.Data[0][i] = 10 * 257;
    image.Data[1][i] = (i < 4 ? 20 : 30) * 257;
    image.Data[2][i] = (40 + i) * 257;
  }
  HistogramSet set;
  ComputeHistograms(image, set);
  ASSERT_EQ(set.Channels, 3);
  // The channel peaks 8, 4 and 1 are divided by the largest, 8. The quotients are powers of two,
  // so floats hold them exactly.
  EXPECT_EQ(set.RelativePeaks[0], 1.0f);
  EXPECT_EQ(set.RelativePeaks[1], 0.5f);
  EXPECT_EQ(set.RelativePeaks[2], 0.125f);
  // Bins are scaled to their own channel's peak, 4 / 4 here, so only RelativePeaks still tells the
  // channels' heights apart.
  EXPECT_EQ(set.Histograms[1][20], 1.0f);
  // In the overlaid view green's maximum is at half height; alone it reaches the top.
  EXPECT_EQ(HistogramY(set.Histograms[1][20], set.RelativePeaks[1], 200), 100);
  EXPECT_EQ(HistogramY(set.Histograms[1][20], 1.0f, 200), 0);
}

TEST(HistogramCurves, AbortLeavesTheSetEmpty) {
  const auto owned = MakeImage(3, 64, 64, 1000);
  RGBImage<unsigned short>& image = *owned;
  HistogramSet set;
  // The set is filled first, so that finding it empty after the abort proves it was cleared.
  ComputeHistograms(image, set);
  ASSERT_FALSE(set.Empty());
  int calls = 0;
  // Calls 1 to 20 return 0 and the 21st asks for the abort, so it arrives after the work has
  // started.
  image.Monitor.Event = [&](ProgressMonitor&) { return ++calls > 20 ? 1 : 0; };
  EXPECT_THROW(ComputeHistograms(image, set), PixelData<unsigned short>::AbortProcessEvent);
  EXPECT_TRUE(set.Empty());
}

TEST(HistogramCurves, KeptCountsGiveTheSameSetWithoutAnotherPass) {
  const auto owned = MakeImage(3, 64, 48, 0);
  RGBImage<unsigned short>& image = *owned;
  // The steps 291, 388 and 485 give each channel its own distribution, so counts taken from the
  // wrong channel would show.
  for (int c = 0; c < 3; ++c)
    for (size_t i = 0; i < image.PlaneSize(); ++i)
      image.Data[c][i] = static_cast<unsigned short>((i * (c + 3) * 97) % 65536);
  HistogramSet fresh, kept;
  ComputeHistograms(image, fresh);
  SampleValueCounts counts;
  // All three channels are counted before the handler is assigned, so the handler sees only the
  // ComputeHistograms call below.
  for (int c = 0; c < 3; ++c) counts.Of(image, c);
  int calls = 0;
  // The comma expression counts the call and returns 0, which lets the work continue.
  image.Monitor.Event = [&](ProgressMonitor&) { return ++calls, 0; };
  ComputeHistograms(image, kept, counts);
  EXPECT_EQ(calls, 0);
  ASSERT_EQ(kept.Channels, 3);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(kept.Histograms[c], fresh.Histograms[c]) << c;
  EXPECT_EQ(kept.RelativePeaks, fresh.RelativePeaks);
}

TEST(HistogramCurves, RefusesTwoChannels) {
  const auto owned = MakeImage(2, 4, 4, 0);
  RGBImage<unsigned short>& image = *owned;
  HistogramSet set;
  EXPECT_THROW(ComputeHistograms(image, set), std::invalid_argument);
  EXPECT_TRUE(set.Empty());
}

// X is Level * Width / 255, rounded to nearest. Level 255 therefore lands on X = Width, one past
// the box's last column.
struct ScaleCase {
  int Width;
  int Level;
  int X;
};

class HistogramColumnTest : public testing::TestWithParam<ScaleCase> {};

TEST_P(HistogramColumnTest, ColumnOfLevel) {
  const ScaleCase c = GetParam();
  EXPECT_EQ(HistogramX(c.Level, c.Width), c.X);
}

INSTANTIATE_TEST_SUITE_P(Widths, HistogramColumnTest,
                         testing::Values(ScaleCase{255, 0, 0}, ScaleCase{255, 1, 1},
                                         ScaleCase{255, 128, 128}, ScaleCase{255, 255, 255},
                                         ScaleCase{510, 7, 14}, ScaleCase{510, 255, 510},
                                         // 1 × 100 / 255 = 0.39 -> 0; 2 × 100 / 255 = 0.78 -> 1
                                         ScaleCase{100, 1, 0}, ScaleCase{100, 2, 1},
                                         // 51 × 10 / 255 = 2 exactly; 128 × 2 / 255 = 1.004
                                         ScaleCase{10, 51, 2}, ScaleCase{2, 128, 1}));

TEST(HistogramCurves, EveryColumnOfA255BoxReadsItsOwnLevel) {
  for (int x = 0; x < 255; ++x) EXPECT_EQ(HistogramLevel(x, 255), x);
  // At 510 each level has its own column, two apart, so the way back is exact; below 255 columns,
  // levels share one.
  for (int level = 0; level < 256; ++level) EXPECT_EQ(HistogramLevel(HistogramX(level, 510), 510), level);
  EXPECT_EQ(HistogramLevel(1, 2), 128);  // 127.5 rounds away from zero
  // Positions outside the box are clamped to the end levels 0 and 255, and a box of width 0 reads
  // 0 instead of dividing by it.
  EXPECT_EQ(HistogramLevel(400, 255), 255);
  EXPECT_EQ(HistogramLevel(-3, 255), 0);
  EXPECT_EQ(HistogramLevel(5, 0), 0);
}

TEST(HistogramCurves, NarrowBoxDrawsEachPointOnce) {
  // At width 51 five levels share a column: levels 3 to 7 (0.6 to 1.4) all round to column 1, and
  // their identical points are kept once.
  std::vector<float> flat(256, 0.0f);
  const std::vector<CurvePoint> curve = HistogramCurve(flat, 1.0f, 51, 10);
  ASSERT_EQ(curve.size(), 52u);  // columns 0 .. 51, all on row 10
  for (int x = 0; x <= 51; ++x) EXPECT_EQ(curve[x], (CurvePoint{x, 10}));
}

TEST(HistogramCurves, RowRoundsHalvesAwayFromZero) {
  // Rounding halves to even would give 100 here; the next case, 1.5, gives 2 either way.
  EXPECT_EQ(HistogramY(0.5f, 1.0f, 201), 101);  // 100.5
  EXPECT_EQ(HistogramY(0.25f, 1.0f, 2), 2);     // 1.5
  EXPECT_EQ(HistogramY(1.0f, 1.0f, 200), 0);
  EXPECT_EQ(HistogramY(0.0f, 0.3f, 200), 200);
}

// A float image's histograms count its rendition's samples, but not the missing samples that
// the rendition shows as 0: a frame half NaN has the same curves as its present half.
TEST(HistogramCurves, AFloatImagesMissingSamplesAreLeftOut) {
  PixelData<float> floats;
  floats.Allocate(8, 4, 1);
  // Of the 32 samples, the 16 at even indices are NaN, 8 are 0 and 8 are 0.5.
  for (size_t i = 0; i < floats.PlaneSize(); ++i)
    floats.Data[0][i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : (i % 4 == 1 ? 0.0f : 0.5f);
  RGBImage<unsigned short> rendition;
  rendition.Allocate(8, 4, 1);
  // NaN is tested first because converting it to an integer is undefined. 0.5 becomes 32768, which
  // falls into bin 128: (32768 + 128) div 257.
  for (size_t i = 0; i < floats.PlaneSize(); ++i)
    rendition.Data[0][i] = std::isnan(floats.Data[0][i]) ? 0 : static_cast<unsigned short>(floats.Data[0][i] * 65535 + 0.5f);
  HistogramSet set, plain;
  ComputeHistograms(rendition, floats, SampleScale{0, 1}, set);
  ComputeHistograms(rendition, plain);
  ASSERT_EQ(set.Channels, 1);
  // Eight samples at 0 and eight at 0.5: equal bins; without leaving NaN out, 0 has 24.
  EXPECT_EQ(set.Histograms[0][0], 1.0f);
  EXPECT_EQ(set.Histograms[0][128], 1.0f);
  // The rendition alone cannot tell a missing sample from a real 0, so bin 128 holds 8 against a
  // peak of 16 + 8.
  EXPECT_EQ(plain.Histograms[0][128], 1.0f / 3);
}

}  // namespace
