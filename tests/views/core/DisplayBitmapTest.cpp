// Display rendering: the clamps, magnification and reduction shapes, the half-up block means,
// the table, gray against colour, the progress and abort protocol, and the fast renderer
// against a plain one on random data for every zoom the windows use.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/EngineThreads.h"
#include "image/ConversionTables.h"
#include "views/core/DisplayBitmap.h"

namespace {

using Pixels = PixelData<unsigned short>;

// The obvious renderer, straight from the definition: clamp, then per screen pixel either the
// source pixel under it or the mean of its block (double division, halves up).
std::vector<uint8_t> ReferenceRender(const Pixels& image, int x, int y, int w, int h, int zoom,
                                     int& outWidth, int& outHeight) {
  x = std::min(std::max(x, 0), image.Width - 1);
  y = std::min(std::max(y, 0), image.Height - 1);
  w = std::min(std::max(w, 1), image.Width - x);
  h = std::min(std::max(h, 1), image.Height - y);
  const unsigned short* table = Table16To8();
  const int channels = image.NumberOfChannels;
  auto sample = [&](int c, int sx, int sy) {
    return image.Data[channels == 1 ? 0 : c][static_cast<size_t>(sy) * image.Width + sx];
  };
  std::vector<uint8_t> out;
  if (zoom >= 1) {
    outWidth = w * zoom;
    outHeight = h * zoom;
    for (int oy = 0; oy < outHeight; ++oy)
      for (int ox = 0; ox < outWidth; ++ox)
        for (int c = 2; c >= 0; --c)  // blue, green, red
          out.push_back(table[sample(c, x + ox / zoom, y + oy / zoom)] & 0xFF);
    return out;
  }
  const int f = std::min({w, h, -zoom});
  outWidth = w / f;
  outHeight = h / f;
  for (int oy = 0; oy < outHeight; ++oy)
    for (int ox = 0; ox < outWidth; ++ox)
      for (int c = 2; c >= 0; --c) {
        int sum = 0;
        for (int dy = 0; dy < f; ++dy)
          for (int dx = 0; dx < f; ++dx) sum += sample(c, x + f * ox + dx, y + f * oy + dy);
        const double mean = static_cast<double>(sum) / (f * f);
        const double whole = std::trunc(mean);
        const int rounded = static_cast<int>(whole) + (mean - whole >= 0.5 ? 1 : 0);
        out.push_back(table[rounded] & 0xFF);
      }
  return out;
}

// The bitmap's pixels without row padding, blue, green, red per pixel.
std::vector<uint8_t> Packed(const DisplayBitmap& bitmap) {
  std::vector<uint8_t> out;
  for (int row = 0; row < bitmap.Height; ++row)
    out.insert(out.end(), bitmap.Row(row), bitmap.Row(row) + 3 * bitmap.Width);
  return out;
}

void Fill(Pixels& image, int width, int height, int channels, const std::vector<int>& samples) {
  image.Allocate(width, height, channels);
  for (int c = 0; c < channels; ++c)
    for (size_t i = 0; i < image.PlaneSize(); ++i)
      image.Data[c][i] = static_cast<unsigned short>(samples[(c * image.PlaneSize() + i) % samples.size()]);
}

// ---- Shapes and values ------------------------------------------------------------------

struct RenderCase {
  std::string Name;
  int Width, Height;          // gray source
  std::vector<int> Samples;   // row after row, repeated to fill
  int X, Y, W, H, Zoom;
  int ExpectedWidth, ExpectedHeight;
  std::vector<int> ExpectedGray;  // screen bytes row after row (all three bytes equal)
};

class RenderShape : public testing::TestWithParam<RenderCase> {};

TEST_P(RenderShape, GivesTheBitmap) {
  const RenderCase& c = GetParam();
  Pixels image;
  Fill(image, c.Width, c.Height, 1, c.Samples);
  const auto bitmap = CreateDisplayBitmap(image, c.X, c.Y, c.W, c.H, c.Zoom);
  ASSERT_EQ(bitmap->Width, c.ExpectedWidth);
  ASSERT_EQ(bitmap->Height, c.ExpectedHeight);
  EXPECT_EQ(bitmap->BytesPerLine % 4, 0);
  std::vector<uint8_t> expected;
  for (int v : c.ExpectedGray) expected.insert(expected.end(), 3, static_cast<uint8_t>(v));
  EXPECT_EQ(Packed(*bitmap), expected);
}

// Samples: v * 257 shows as v, so the expected bytes read like the source.
const int A = 10 * 257, B = 20 * 257, C = 30 * 257, D = 40 * 257;

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderShape,
    testing::Values(
        // x beyond the image is clamped to the last column; w <= 0 renders one column.
        RenderCase{"XBeyondImage", 3, 1, {A, B, C}, 7, 0, 5, 1, 1, 1, 1, {30}},
        RenderCase{"NonPositiveWidth", 3, 1, {A, B, C}, 1, 0, -4, 1, 1, 1, 1, {20}},
        RenderCase{"NegativeOrigin", 3, 1, {A, B, C}, -2, -9, 2, 1, 1, 2, 1, {10, 20}},
        // The size is clamped after the position: the rectangle ends at the image's edge.
        RenderCase{"SizeBeyondImage", 3, 2, {A, B, C, D, A, B}, 1, 1, 50, 50, 1, 2, 1, {A / 257, B / 257}},
        // Zoom 3 on 2 x 2: four 3 x 3 blocks.
        RenderCase{"Zoom3On2x2", 2, 2, {A, B, C, D}, 0, 0, 2, 2, 3, 6, 6,
                   {10, 10, 10, 20, 20, 20, 10, 10, 10, 20, 20, 20, 10, 10, 10, 20, 20, 20,
                    30, 30, 30, 40, 40, 40, 30, 30, 30, 40, 40, 40, 30, 30, 30, 40, 40, 40}},
        // Zoom -4 on 10 x 3: f = 3, a 3 x 1 bitmap; the tenth column is dropped.
        RenderCase{"ZoomMinus4On10x3", 10, 3, {A, A, A, B, B, B, C, C, C, 65535}, 0, 0, 10, 3, -4, 3, 1,
                   {10, 20, 30}},
        // Block means with halves up: 0.25 becomes 0; 0.75 becomes 1, which the table maps
        // to 0; 385.5 becomes 386 (shows 2: (386 + 128) div 257), 385.25 becomes 385 (1).
        RenderCase{"QuarterRoundsDown", 2, 2, {0, 0, 0, 1}, 0, 0, 2, 2, -2, 1, 1, {0}},
        RenderCase{"ThreeQuartersRoundsUp", 2, 2, {0, 1, 1, 1}, 0, 0, 2, 2, -2, 1, 1, {0}},
        RenderCase{"HalfRoundsUp", 2, 2, {385, 386, 385, 386}, 0, 0, 2, 2, -2, 1, 1, {2}},
        RenderCase{"BelowHalfRoundsDown", 2, 2, {385, 385, 385, 386}, 0, 0, 2, 2, -2, 1, 1, {1}},
        // The table: 128 -> 0, 129 -> 1, 65535 -> 255.
        RenderCase{"TableValues", 3, 1, {128, 129, 65535}, 0, 0, 3, 1, 1, 3, 1, {0, 1, 255}},
        // A rectangle in the image's middle; reduction leaves out the partial blocks.
        RenderCase{"ReductionOfInnerRectangle", 4, 4, {0, A, B, 0, 0, C, D, 0, 0, A, B, 0, 0, C, D, 0},
                   1, 0, 3, 4, -2, 1, 2, {25, 25}}),
    [](const auto& info) { return info.param.Name; });

TEST(DisplayBitmap, ColourChannelsLandInBlueGreenRedOrder) {
  Pixels image;
  image.Allocate(1, 1, 3);
  image.Data[0][0] = 255 * 257;  // red
  image.Data[1][0] = 128 * 257;  // green
  image.Data[2][0] = 7 * 257;    // blue
  for (int zoom : {1, 2, -2}) {
    const auto bitmap = CreateDisplayBitmap(image, 0, 0, 1, 1, zoom);
    EXPECT_EQ(bitmap->Row(0)[0], 7) << zoom;
    EXPECT_EQ(bitmap->Row(0)[1], 128) << zoom;
    EXPECT_EQ(bitmap->Row(0)[2], 255) << zoom;
  }
}

TEST(DisplayBitmap, GrayEqualsColourWithEqualChannels) {
  std::mt19937 random(5);
  Pixels gray, colour;
  gray.Allocate(37, 23, 1);
  colour.Allocate(37, 23, 3);
  for (size_t i = 0; i < gray.PlaneSize(); ++i) {
    gray.Data[0][i] = static_cast<unsigned short>(random());
    for (int c = 0; c < 3; ++c) colour.Data[c][i] = gray.Data[0][i];
  }
  for (int zoom : {1, 3, -2, -5, -16}) {
    const auto a = CreateDisplayBitmap(gray, 2, 1, 30, 20, zoom);
    const auto b = CreateDisplayBitmap(colour, 2, 1, 30, 20, zoom);
    EXPECT_EQ(a->Pixels, b->Pixels) << zoom;
  }
}

TEST(DisplayBitmap, RefusesZeroZoomEmptyImagesAndOtherChannelCounts) {
  Pixels image;
  EXPECT_THROW(CreateDisplayBitmap(image, 0, 0, 1, 1, 1), std::invalid_argument);
  image.Allocate(2, 2, 2);
  EXPECT_THROW(CreateDisplayBitmap(image, 0, 0, 1, 1, 1), std::invalid_argument);
  image.Allocate(2, 2, 1);
  EXPECT_THROW(CreateDisplayBitmap(image, 0, 0, 1, 1, 0), std::invalid_argument);
}

// ---- Progress and abort -----------------------------------------------------------------

struct ProgressCase {
  int Zoom;
  int Height;           // of a 5-wide gray image
  int64_t ExpectedTotal;
};

class RenderProgress : public testing::TestWithParam<ProgressCase> {};

TEST_P(RenderProgress, ReportsRowsAndAbortLeavesNoBitmap) {
  const ProgressCase& c = GetParam();
  Pixels image;
  Fill(image, 5, c.Height, 1, {1000, 2000, 3000});
  std::vector<int64_t> counts;
  std::string message;
  image.Monitor.Event = [&](ProgressMonitor& m) {
    message = m.Message;
    EXPECT_EQ(m.Total, c.ExpectedTotal);
    counts.push_back(m.Count);
    return 0;
  };
  EXPECT_NE(CreateDisplayBitmap(image, 0, 0, 5, c.Height, c.Zoom), nullptr);
  EXPECT_EQ(message, "Generating bitmap data");
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.front(), 0);
  EXPECT_EQ(counts.back(), c.ExpectedTotal);

  // An abort asked for at the second event call stops the rendering with AbortProcessEvent.
  int calls = 0;
  image.Monitor.Event = [&](ProgressMonitor&) { return ++calls >= 2 ? 1 : 0; };
  std::unique_ptr<DisplayBitmap> bitmap;
  try {
    bitmap = CreateDisplayBitmap(image, 0, 0, 5, c.Height, c.Zoom);
    ADD_FAILURE() << "no abort";
  } catch (const Pixels::AbortProcessEvent& abort) {
    EXPECT_EQ(abort.FailedImage, &image);
  }
  EXPECT_EQ(bitmap, nullptr);
  EXPECT_EQ(calls, 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderProgress,
                         testing::Values(ProgressCase{1, 600, 600},    // source rows
                                         ProgressCase{3, 600, 600},    // source rows, not screen rows
                                         ProgressCase{-4, 600, 150},   // screen rows
                                         ProgressCase{-16, 5, 1}));    // f capped at 5

TEST(DisplayBitmap, UnassignedEventIsNeitherCalledNorAborts) {
  Pixels image;
  Fill(image, 4, 4, 1, {7});
  image.Monitor.Abort = 1;  // left over from an earlier operation
  EXPECT_NO_THROW(CreateDisplayBitmap(image, 0, 0, 4, 4, 1));
}

// ---- Fast against plain -------------------------------------------------------------------

struct RandomCase {
  int Channels;
  int Threads;
};

class RenderMatchesReference : public testing::TestWithParam<RandomCase> {
 protected:
  void TearDown() override { SetEngineThreads(0); }
};

TEST_P(RenderMatchesReference, ForEveryZoom) {
  const RandomCase& c = GetParam();
  SetEngineThreads(c.Threads);
  std::mt19937 random(17 + c.Channels);
  Pixels image;
  // Wide enough that the rows of one call are split over several tasks.
  image.Allocate(1201, 211, c.Channels);
  for (int ch = 0; ch < c.Channels; ++ch)
    for (size_t i = 0; i < image.PlaneSize(); ++i) image.Data[ch][i] = static_cast<unsigned short>(random());
  // Whole image, an inner rectangle with odd sides, and one reaching beyond the edges; large
  // magnifications only on small rectangles, to keep the plain renderer quick.
  const int rects[][4] = {{0, 0, 1201, 211}, {13, 7, 250, 101}, {5, 3, 41, 29}, {1190, 200, 40, 40}};
  for (int zoom = -16; zoom <= 16; ++zoom) {
    if (zoom == 0) continue;
    for (const auto& rect : rects) {
      if ((zoom > 2 && rect[2] > 250) || (zoom > 4 && rect[2] > 41)) continue;
      int width = 0, height = 0;
      const auto expected = ReferenceRender(image, rect[0], rect[1], rect[2], rect[3], zoom, width, height);
      const auto bitmap = CreateDisplayBitmap(image, rect[0], rect[1], rect[2], rect[3], zoom);
      ASSERT_EQ(bitmap->Width, width) << zoom;
      ASSERT_EQ(bitmap->Height, height) << zoom;
      ASSERT_EQ(Packed(*bitmap), expected) << "zoom " << zoom << " rect x " << rect[0];
      for (int row = 0; row < bitmap->Height; ++row)
        for (int b = 3 * bitmap->Width; b < bitmap->BytesPerLine; ++b)
          ASSERT_EQ(bitmap->Row(row)[b], 0) << "padding";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderMatchesReference,
                         testing::Values(RandomCase{1, 1}, RandomCase{3, 1}, RandomCase{1, 0},
                                         RandomCase{3, 0}),
                         [](const auto& info) {
                           return std::string(info.param.Channels == 1 ? "Gray" : "Colour") +
                                  (info.param.Threads == 1 ? "OneThread" : "AllThreads");
                         });

// The extreme block: 16 x 16 samples of 65535 each, summed in 32 bits.
TEST(DisplayBitmap, FullWhiteBlocksStayWhite) {
  Pixels image;
  Fill(image, 32, 32, 3, {65535});
  const auto bitmap = CreateDisplayBitmap(image, 0, 0, 32, 32, -16);
  EXPECT_EQ(Packed(*bitmap), std::vector<uint8_t>(2 * 2 * 3, 255));
}

}  // namespace
