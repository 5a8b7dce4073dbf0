// Display stretches: exact median and MAD from the histograms against sorting, the auto
// stretch tables against the curve computed directly, flat and saturated channels, gray
// against colour, per channel against linked, "Linear" as the renderer's own mapping, the
// renderer with per-channel tables against a plain one, and the cache of the open image.

#include "engine/EngineThreads.h"
#include "views/core/DisplayStretch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/Convolve.h"
#include "image/ConversionTables.h"
#include "views/core/ChannelLevels.h"
#include "views/core/DisplayBitmap.h"
#include "views/core/DisplayStretchCache.h"

namespace {

using Pixels = PixelData<unsigned short>;

// ---- Median and MAD ---------------------------------------------------------------------

// The textbook statistics: sort, take the middle (the mean of the two middle values for an
// even count), then the same of the absolute deviations.
double SortedMedian(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
ChannelLevels DirectLevels(const Pixels& image, int channel) {
  std::vector<double> values(image.Data[channel], image.Data[channel] + image.PlaneSize());
  const double median = SortedMedian(values);
  for (double& v : values) v = std::abs(v - median);
  return {median, SortedMedian(values)};
}

struct LevelsCase {
  std::string Name;
  int Width, Height, Channels;
  std::function<int(std::mt19937&, int channel)> Sample;
};

class LevelsMatchSorting : public testing::TestWithParam<LevelsCase> {
 protected:
  void TearDown() override { SetEngineThreads(0); }
};

TEST_P(LevelsMatchSorting, OnOneThreadAndAllCores) {
  const LevelsCase& c = GetParam();
  std::mt19937 random(3);
  Pixels image;
  image.Allocate(c.Width, c.Height, c.Channels);
  for (int ch = 0; ch < c.Channels; ++ch)
    for (size_t i = 0; i < image.PlaneSize(); ++i)
      image.Data[ch][i] = static_cast<unsigned short>(c.Sample(random, ch));
  for (int threads : {1, 0}) {
    SetEngineThreads(threads);
    const std::vector<ChannelLevels> levels = MeasureChannelLevels(image);
    ASSERT_EQ(levels.size(), static_cast<size_t>(c.Channels));
    for (int ch = 0; ch < c.Channels; ++ch) {
      const ChannelLevels expected = DirectLevels(image, ch);
      EXPECT_EQ(levels[ch].Median, expected.Median) << "channel " << ch << " threads " << threads;
      EXPECT_EQ(levels[ch].MAD, expected.MAD) << "channel " << ch << " threads " << threads;
    }
  }
}

// A dark sky: a pedestal with noise, and a few bright stars.
int Sky(std::mt19937& random, int channel) {
  std::normal_distribution<double> noise(900 + 300 * channel, 40 + 10 * channel);
  if (random() % 200 == 0) return 20000 + static_cast<int>(random() % 45000);
  return std::clamp(static_cast<int>(std::lround(noise(random))), 0, 65535);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LevelsMatchSorting,
    testing::Values(
        // An odd count, and an even one whose medians fall between two values (.5, .25).
        LevelsCase{"GrayOddCount", 301, 201, 1,
                   [](std::mt19937& r, int) { return static_cast<int>(r() % 65536); }},
        LevelsCase{"GrayEvenCountFewValues", 64, 50, 1,
                   [](std::mt19937& r, int) { return static_cast<int>(r() % 7) * 3; }},
        LevelsCase{"ColourSkyPerChannel", 640, 481, 3, Sky},
        // More than half of the samples at 0 or 65535: MAD 0.
        LevelsCase{
            "MostlyBlack", 99, 10, 1,
            [](std::mt19937& r, int) { return r() % 3 == 0 ? static_cast<int>(r() % 65536) : 0; }},
        LevelsCase{"MostlyWhite", 99, 10, 1,
                   [](std::mt19937& r, int) {
                     return r() % 3 == 0 ? static_cast<int>(r() % 65536) : 65535;
                   }},
        LevelsCase{"OnePixel", 1, 1, 3,
                   [](std::mt19937&, int channel) { return 1000 * channel + 7; }}),
    [](const auto& info) { return info.param.Name; });

TEST(ChannelLevels, HalfAndHalfGivesTheMeanOfTheMiddleValues) {
  std::vector<uint64_t> counts(65536, 0);
  counts[100] = 2;
  counts[301] = 2;  // 100 100 301 301: median 200.5, deviations 100.5 x 4
  EXPECT_EQ(LevelsFromHistogram(counts.data()).Median, 200.5);
  EXPECT_EQ(LevelsFromHistogram(counts.data()).MAD, 100.5);
  counts.assign(65536, 0);
  EXPECT_EQ(LevelsFromHistogram(counts.data()).Median, 0);
  Pixels empty;
  EXPECT_THROW(MeasureChannelLevels(empty), std::invalid_argument);
}

// ---- The auto stretch tables --------------------------------------------------------------

// The curve written out from its definition: black point c0 = median - 2.8 x 1.4826 x MAD
// (in 0 .. 1), and the midtones balance m solved from MTF_m((median - c0) / (1 - c0)) = 0.25.
uint8_t DirectEntry(const ChannelLevels& levels, int v) {
  const double median = levels.Median / 65535, sigma = 1.4826 * levels.MAD / 65535;
  const double c0 = std::min(std::max(median - 2.8 * sigma, 0.0), 1.0);
  const double x0 = (median - c0) / (1 - c0), t = 0.25;
  const double m = x0 * (1 - t) / (x0 + t - 2 * t * x0);
  const double x = v / 65535.0;
  if (x <= c0) return 0;
  const double xs = (x - c0) / (1 - c0);
  const double y = (m - 1) * xs / ((2 * m - 1) * xs - m);
  return static_cast<uint8_t>(std::floor(255 * y + 0.5));
}

class AutoStretchTable : public testing::TestWithParam<ChannelLevels> {};

TEST_P(AutoStretchTable, MatchesTheCurveAndPutsTheMedianAtAQuarter) {
  const ChannelLevels levels = GetParam();
  const DisplayStretch stretch = DisplayStretch::Auto(std::vector<ChannelLevels>{levels});
  const uint8_t* table = stretch.Table(0);
  EXPECT_EQ(stretch.Table(1), table);  // gray: one table for all
  EXPECT_EQ(stretch.Table(2), table);
  for (int v = 0; v < 65536; ++v) ASSERT_EQ(table[v], DirectEntry(levels, v)) << v;
  // The background lands at 0.25 x 255; the black point and everything below it is black,
  // full scale stays white, and the table never falls.
  // (A median between two values: the table's steps on either side of it bracket 64.)
  const int below = static_cast<int>(std::floor(levels.Median)),
            above = static_cast<int>(std::ceil(levels.Median));
  EXPECT_LE(table[below], 64 + (below == above));
  EXPECT_GE(table[above], 64 - (below == above));
  const double c0 = levels.Median - 2.8 * 1.4826 * levels.MAD;
  if (c0 >= 0) {
    EXPECT_EQ(table[static_cast<int>(c0)], 0);
  }
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[65535], 255);
  EXPECT_TRUE(std::is_sorted(table, table + 65536));
}

INSTANTIATE_TEST_SUITE_P(Cases, AutoStretchTable,
                         testing::Values(ChannelLevels{1200, 40},        // a dark linear sky
                                         ChannelLevels{300.5, 0.25},     // barely above black
                                         ChannelLevels{50, 400},         // black point clipped at 0
                                         ChannelLevels{40000, 3000},     // bright: darkened to 0.25
                                         ChannelLevels{65534.5, 0.5}));  // just below saturation

TEST(AutoStretchTable, KnownEntriesOfADarkSky) {
  // Median 1000, MAD 50: c0 = 1000 - 2.8 x 1.4826 x 50 = 792.436 (of 65535), the background
  // 207.564 above it, which is 0.0032060 of the range left above c0; m = 0.0095567, and a
  // sample at 2000 shows at 0.66328 x 255.
  const DisplayStretch stretch = DisplayStretch::Auto(std::vector<ChannelLevels>{{1000, 50}});
  const std::optional<StretchCurve> curve = AutoStretchCurve({1000, 50});
  ASSERT_TRUE(curve);
  EXPECT_NEAR(curve->Shadows * 65535, 792.436, 1e-9);
  EXPECT_NEAR(curve->Midtones, 0.0095567, 1e-7);
  EXPECT_EQ(stretch.Table(0)[792], 0);
  EXPECT_EQ(stretch.Table(0)[1000], 64);
  EXPECT_EQ(stretch.Table(0)[2000], 169);
}

TEST(AutoStretchTable, MidtonesTransferFixesItsEnds) {
  for (double m : {0.01, 0.25, 0.5, 0.9}) {
    EXPECT_DOUBLE_EQ(MidtonesTransfer(m, 0), 0);
    EXPECT_DOUBLE_EQ(MidtonesTransfer(m, 1), 1);
    EXPECT_DOUBLE_EQ(MidtonesTransfer(m, m), 0.5);
  }
}

// A flat and a saturated channel have MAD 0: nothing to set a black point from, so the
// channel keeps the linear table (the saturated one white, not black).
TEST(AutoStretchTable, FlatAndSaturatedChannelsStayLinear) {
  for (int value : {0, 5000, 65535}) {
    Pixels image;
    image.Allocate(20, 10, 3);
    for (int c = 0; c < 3; ++c) std::fill(image.Data[c], image.Data[c] + image.PlaneSize(), value);
    image.Data[1][7] = 123;  // one odd sample does not move the MAD off 0
    const DisplayStretch stretch = DisplayStretch::Auto(image);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(stretch.Table(c), LinearDisplayTable()) << value;
    EXPECT_EQ(stretch.Table(0)[value], (value + 128) / 257 & 0xFF);
  }
}

// ---- Gray, colour, linked -----------------------------------------------------------------

Pixels& SkyImage(Pixels& image, int channels) {
  std::mt19937 random(11);
  image.Allocate(300, 200, channels);
  for (int c = 0; c < channels; ++c)
    for (size_t i = 0; i < image.PlaneSize(); ++i)
      image.Data[c][i] = static_cast<unsigned short>(Sky(random, c));
  return image;
}

TEST(DisplayStretch, EachColourChannelAsItsOwnGrayImage) {
  Pixels colour;
  SkyImage(colour, 3);
  const DisplayStretch stretch = DisplayStretch::Auto(colour);
  for (int c = 0; c < 3; ++c) {
    const auto gray = Pixels::ExtractChannel(colour, c);
    const DisplayStretch alone = DisplayStretch::Auto(*gray);
    EXPECT_TRUE(std::equal(alone.Table(0), alone.Table(0) + 65536, stretch.Table(c))) << c;
  }
  // The channels differ (pedestals 900, 1200, 1500), so the tables do.
  EXPECT_FALSE(std::equal(stretch.Table(0), stretch.Table(0) + 65536, stretch.Table(2)));
}

TEST(DisplayStretch, LinkedUsesOneCurveFromTheMeanLevels) {
  Pixels colour;
  SkyImage(colour, 3);
  const std::vector<ChannelLevels> levels = MeasureChannelLevels(colour);
  const DisplayStretch linked = DisplayStretch::Auto(colour, true);
  EXPECT_EQ(linked.Table(0), linked.Table(1));
  EXPECT_EQ(linked.Table(0), linked.Table(2));
  const ChannelLevels mean{(levels[0].Median + levels[1].Median + levels[2].Median) / 3,
                           (levels[0].MAD + levels[1].MAD + levels[2].MAD) / 3};
  for (int v = 0; v < 65536; ++v) ASSERT_EQ(linked.Table(0)[v], DirectEntry(mean, v)) << v;
  // Per channel, green's background goes to a quarter; linked, it stays between red's and blue's.
  const DisplayStretch separate = DisplayStretch::Auto(colour);
  const int red = static_cast<int>(levels[0].Median), blue = static_cast<int>(levels[2].Median);
  EXPECT_NEAR(separate.Table(0)[red], 64, 1);
  EXPECT_NEAR(separate.Table(2)[blue], 64, 1);
  EXPECT_LT(linked.Table(0)[red], linked.Table(2)[blue]);
  EXPECT_THROW(DisplayStretch::Auto(std::vector<ChannelLevels>(2)), std::invalid_argument);
}

// ---- The renderer with tables ---------------------------------------------------------------

std::vector<uint8_t> Packed(const DisplayBitmap& bitmap) {
  std::vector<uint8_t> out;
  for (int row = 0; row < bitmap.Height; ++row)
    out.insert(out.end(), bitmap.Row(row), bitmap.Row(row) + 3 * bitmap.Width);
  return out;
}

// The plain renderer with a table per channel: the source pixel under each screen pixel, or
// the block mean (double division, halves up), through its channel's table.
std::vector<uint8_t> ReferenceRender(const Pixels& image, int x, int y, int w, int h, int zoom,
                                     const DisplayTables& tables) {
  x = std::min(std::max(x, 0), image.Width - 1);
  y = std::min(std::max(y, 0), image.Height - 1);
  w = std::min(std::max(w, 1), image.Width - x);
  h = std::min(std::max(h, 1), image.Height - y);
  const int channels = image.NumberOfChannels;
  auto sample = [&](int c, int sx, int sy) {
    return image.Data[channels == 1 ? 0 : c][static_cast<size_t>(sy) * image.Width + sx];
  };
  auto table = [&](int c) { return tables.Channel[channels == 1 ? 0 : c]; };
  std::vector<uint8_t> out;
  const int f = zoom >= 1 ? 1 : std::min({w, h, -zoom});
  const int outWidth = zoom >= 1 ? w * zoom : w / f, outHeight = zoom >= 1 ? h * zoom : h / f;
  for (int oy = 0; oy < outHeight; ++oy)
    for (int ox = 0; ox < outWidth; ++ox)
      for (int c = 2; c >= 0; --c) {
        if (zoom >= 1) {
          out.push_back(table(c)[sample(c, x + ox / zoom, y + oy / zoom)]);
          continue;
        }
        int sum = 0;
        for (int dy = 0; dy < f; ++dy)
          for (int dx = 0; dx < f; ++dx) sum += sample(c, x + f * ox + dx, y + f * oy + dy);
        const double mean = static_cast<double>(sum) / (f * f);
        const double whole = std::trunc(mean);
        out.push_back(table(c)[static_cast<int>(whole) + (mean - whole >= 0.5 ? 1 : 0)]);
      }
  return out;
}

// Random tables, different per channel, catch a table read for the wrong channel; the auto
// stretch of a sky is the real case.
TEST(DisplayStretch, RendererWithTablesMatchesThePlainOne) {
  std::mt19937 random(29);
  std::vector<uint8_t> randomTables(3 * 65536);
  for (uint8_t& b : randomTables) b = static_cast<uint8_t>(random());
  const DisplayTables scrambled{
      {randomTables.data(), randomTables.data() + 65536, randomTables.data() + 2 * 65536}};
  for (int channels : {1, 3}) {
    Pixels image;
    SkyImage(image, channels);
    const DisplayStretch stretch = DisplayStretch::Auto(image);
    for (const DisplayTables& tables : {scrambled, stretch.Tables()})
      for (int zoom : {1, 2, 3, -2, -3, -4, -7, -16})
        for (const auto& rect :
             std::vector<std::array<int, 4>>{{0, 0, 300, 200}, {17, 9, 101, 57}}) {
          if (zoom > 2 && rect[2] > 101) continue;
          const auto bitmap =
              CreateDisplayBitmap(image, rect[0], rect[1], rect[2], rect[3], zoom, tables);
          ASSERT_EQ(Packed(*bitmap),
                    ReferenceRender(image, rect[0], rect[1], rect[2], rect[3], zoom, tables))
              << channels << " channels, zoom " << zoom;
        }
  }
}

// "Linear" is the renderer as it always was, byte for byte, padding included.
TEST(DisplayStretch, LinearIsTheRenderersOwnMapping) {
  const unsigned short* wide = Table16To8();
  for (int v = 0; v < 65536; ++v) ASSERT_EQ(DisplayStretch().Table(v % 3)[v], wide[v] & 0xFF);
  std::mt19937 random(31);
  Pixels image;
  image.Allocate(203, 101, 3);
  for (int c = 0; c < 3; ++c)
    for (size_t i = 0; i < image.PlaneSize(); ++i)
      image.Data[c][i] = static_cast<unsigned short>(random());
  for (int zoom : {1, 4, -2, -5})
    EXPECT_EQ(CreateDisplayBitmap(image, 3, 2, 190, 90, zoom, DisplayStretch().Tables())->Pixels,
              CreateDisplayBitmap(image, 3, 2, 190, 90, zoom)->Pixels)
        << zoom;
  EXPECT_THROW(CreateDisplayBitmap(image, 0, 0, 1, 1, 1,
                                   DisplayTables{{LinearDisplayTable(), nullptr, nullptr}}),
               std::invalid_argument);
}

// ---- The cache ---------------------------------------------------------------------------

TEST(DisplayStretchCache, MeasuresOnceUntilInvalidatedOrAnotherImage) {
  Pixels image, other;
  SkyImage(image, 3);
  SkyImage(other, 1);
  DisplayStretchCache cache;
  EXPECT_EQ(cache.For(DisplayStretchMode::Linear, image).Table(0), LinearDisplayTable());
  EXPECT_FALSE(cache.Measured());
  const uint8_t* first = cache.For(DisplayStretchMode::AutoStretch, image).Table(0);
  EXPECT_TRUE(cache.Measured());
  // Samples changed in place are not seen until Invalidate.
  for (int c = 0; c < 3; ++c)
    for (size_t i = 0; i < image.PlaneSize(); ++i)
      image.Data[c][i] = static_cast<unsigned short>(image.Data[c][i] * 3);
  EXPECT_EQ(cache.For(DisplayStretchMode::AutoStretch, image).Table(0), first);
  cache.Invalidate();
  const DisplayStretch& fresh = cache.For(DisplayStretchMode::AutoStretch, image);
  const DisplayStretch expected = DisplayStretch::Auto(image);
  EXPECT_TRUE(std::equal(fresh.Table(2), fresh.Table(2) + 65536, expected.Table(2)));
  // Another image is measured without being asked.
  const DisplayStretch& gray = cache.For(DisplayStretchMode::AutoStretch, other);
  const DisplayStretch grayExpected = DisplayStretch::Auto(other);
  EXPECT_TRUE(std::equal(gray.Table(0), gray.Table(0) + 65536, grayExpected.Table(0)));
}

}  // namespace
