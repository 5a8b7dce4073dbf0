/*
 * Checks ConvolveWithBorder in its three border modes against slow references: the mirror against
 * PlainMirroredConvolve below, the zero border against ReferenceConvolve, the missing border
 * against ReferenceFloatConvolve on a float copy. The convolution works in place, so the tests
 * copy the samples first, filter one copy with each implementation and compare them exactly. A
 * mask reaches the filter either as a pointer in the image, which is cleared again after the call,
 * or as one uniform level passed as an argument. Further tests cover the index reflection, the
 * mode texts, the progress units and the promise that an abort leaves the image unchanged.
 */
#include "engine/BorderedConvolve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/ChannelSet.h"
#include "engine/FloatConvolveKernel.h"
#include "engine/ProtectionMask.h"
#include "image/RGBImage.h"
#include "tests/engine/ProgressRecorder.h"
#include "tests/support/ReferenceConvolve.h"
#include "tests/support/ReferenceFloatConvolve.h"
#include "tests/support/SampleCompare.h"
#include "tests/support/StarField.h"

namespace {

using Image = PixelData<unsigned short>;

// Looks at the fraction instead of flooring v + 0.5, because that addition can itself round: the
// double just below 0.5 would become 1. Here 2.5 gives 3 and 2.4 gives 2.
int HalfUp(double v) {
  const double whole = std::floor(v);
  return static_cast<int>(whole) + (v - whole >= 0.5 ? 1 : 0);
}

// Each pixel on its own: the window read through the mirror, the substitution rules of the
// edge protection, the exact weighted mean and the mask blend, all from the unfiltered copy.
void PlainMirroredConvolve(Image& image, const FilterKernel& kernel, uint32_t channels,
                           const EdgeProtection& p, const Image* mask, int uniform) {
  // h is the offset of the window's centre, so kernel element (h, h) falls on the pixel itself.
  const int W = image.Width, H = image.Height, n = kernel.Size, h = n / 2;
  const int64_t S = kernel.Sum();
  const int Td = FractionToSample(p.DarkThreshold), Tb = FractionToSample(p.BrightThreshold);
  // The flag is needed for a centre of 0: with both thresholds at full range D would still be
  // 65535, and the pixel would count as dark.
  const bool protect = Td < 65535 || Tb < 65535;
  for (int c = 0; c < image.NumberOfChannels; ++c) {
    if (!ChannelSelected(channels, c)) continue;
    const std::vector<unsigned short> source(image.Data[c], image.Data[c] + image.PlaneSize());
    auto at = [&](int x, int y) {
      return static_cast<int>(
          source[static_cast<size_t>(MirroredIndex(y, H)) * W + MirroredIndex(x, W)]);
    };
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const size_t i = static_cast<size_t>(y) * W + x;
        // A uniform level takes precedence over a mask image, and without either the filter acts
        // in full. A mask of one channel serves all image channels.
        const int M = uniform >= 0 ? uniform
                      : mask ? (mask->NumberOfChannels == 1 ? mask->Data[0][i] : mask->Data[c][i])
                             : 65535;
        if (M == 0) continue;
        const int C = source[i];
        // D and G bound the neighbours that are used unchanged. With C = 10000, Td = 3000 and Tb =
        // 4000, D is 13000 and G is 6000. G = 0 means that no bright protection applies, as when C
        // does not exceed Tb.
        const int D = C + Td, G = Tb < C ? C - Tb : 0;
        const bool dark = protect && D <= 65535, bright = protect && G != 0;
        // The substitutes pull an outlying neighbour back past its bound. For D = 13000 and an
        // amount of 0.5 a bright neighbour counts as 6500; for G = 6000 and 0.5 a dark one counts
        // as 35767, the fraction cut off. An amount of 0 simply clamps to D or G.
        const int darkSub = static_cast<int>(D * (1.0 - static_cast<double>(p.DarkAmount)));
        const int brightSub =
            static_cast<int>(G + (65535.0 - G) * static_cast<double>(p.BrightAmount));
        int64_t sum = 0;
        for (int k = 0; k < n; ++k)
          for (int j = 0; j < n; ++j) {
            int v = at(x + j - h, y + k - h);
            // G lies below C and D at or above it, so a neighbour can meet only one of the two
            // conditions. Both bounds are inclusive: a neighbour equal to D or G is replaced.
            if (dark && bright) {
              if (v < C) {
                if (v <= G) v = brightSub;
              } else if (v >= D) v = darkSub;
            } else if (dark && v >= D) {
              v = darkSub;
            } else if (bright && v <= G) {
              v = brightSub;
            }
            // The products are summed as 64-bit integers, so the order of the window does not
            // matter and the only division comes after the loop.
            sum += static_cast<int64_t>(v) * kernel.At(k, j);
          }
        double F = static_cast<double>(sum) / static_cast<double>(S);
        // The blend uses the unrounded mean, so that the result is rounded once. With M = 13107, a
        // fifth of 65535, a mean of 100 and a centre of 200 give 180.
        if (M != 65535)
          F = (static_cast<double>(M) * F + static_cast<double>(65535 - M) * C) / 65535.0;
        image.Data[c][i] = static_cast<unsigned short>(HalfUp(F));
      }
  }
}

// One run of the mirror comparison. ChannelSet is a bit set with bit c for channel c, so 5 selects
// channels 0 and 2 and the others must come back unchanged.
struct MirrorCase {
  const char* Name;
  int Width, Height, Channels;
  float Radius, Order;
  uint32_t ChannelSet;
  EdgeProtection Protection;
  // None and Uniform need no mask image; OneChannel shares one plane among the channels, and
  // PerChannel gives each channel its own.
  enum { None, Uniform, OneChannel, PerChannel } Mask;
};

class MirrorCases : public ::testing::TestWithParam<MirrorCase> {};

TEST_P(MirrorCases, EveryBorderAndCornerMatchesThePlainReference) {
  const MirrorCase& m = GetParam();
  Image image;
  MakeRandomImage(image, m.Width, m.Height, m.Channels, 7, 0, 65535);
  // A bright block on a corner and one on an edge: the protection acts at the borders too.
  for (int y = 0; y < std::min(2, m.Height); ++y)
    for (int x = 0; x < std::min(2, m.Width); ++x)
      image.Data[0][static_cast<size_t>(y) * m.Width + x] = 65000;
  FilterKernel kernel;
  kernel.Build(m.Radius, m.Order, 0.001f);
  Image maskImage;
  if (m.Mask == MirrorCase::OneChannel || m.Mask == MirrorCase::PerChannel)
    MakeRandomImage(maskImage, m.Width, m.Height, m.Mask == MirrorCase::OneChannel ? 1 : m.Channels,
                    9, 0, 65535);
  // Random values may not include a zero, so one is set, on the bright corner, to cover a pixel
  // that the mask excludes completely.
  if (m.Mask != MirrorCase::None && m.Mask != MirrorCase::Uniform) maskImage.Data[0][0] = 0;

  Image expected;
  CopySamples(image, expected);
  const unsigned short level = 40000;
  // A uniform level of -1 tells the reference that there is none, where ConvolveWithBorder takes a
  // null pointer.
  PlainMirroredConvolve(expected, kernel, m.ChannelSet, m.Protection,
                        maskImage.Empty() ? nullptr : &maskImage,
                        m.Mask == MirrorCase::Uniform ? level : -1);
  if (!maskImage.Empty()) image.Mask = &maskImage;
  ConvolveWithBorder(image, kernel, m.ChannelSet, m.Protection, BorderMode::Mirror,
                     m.Mask == MirrorCase::Uniform ? &level : nullptr);
  // maskImage is declared after image and so destroyed before it; clearing the pointer keeps it
  // from dangling.
  image.Mask = nullptr;
  EXPECT_TRUE(SameSamples(image, expected))
      << "first difference at " << FirstDifference(image, expected);
}

// A threshold of 1.0 spans the full sample range and turns that side of the protection off.
constexpr EdgeProtection Off{1.0f, 0.0f, 1.0f, 0.0f};
constexpr EdgeProtection Both{0.05f, 0.3f, 0.05f, 0.6f};
constexpr EdgeProtection DarkOnly{0.1f, 0.0f, 1.0f, 0.0f};

// The sizes go down to one row, one column and one pixel, where an index beyond the edge may have
// to be reflected several times or can only become 0.
INSTANTIATE_TEST_SUITE_P(
    SmallImages, MirrorCases,
    ::testing::Values(
        MirrorCase{"Plain7x5", 7, 5, 1, 1.0f, 2.0f, 1, Off, MirrorCase::None},
        MirrorCase{"ProtectedRgbUniform", 9, 6, 3, 1.5f, 1.0f, 7, Both, MirrorCase::Uniform},
        MirrorCase{"KernelWiderThanImage", 4, 3, 1, 2.0f, 2.0f, 1, Both, MirrorCase::None},
        MirrorCase{"OneColumn", 1, 8, 1, 1.0f, 2.0f, 1, DarkOnly, MirrorCase::OneChannel},
        MirrorCase{"OneRowGreenOnly", 11, 1, 3, 1.0f, 2.0f, ChannelBit(1), Both,
                   MirrorCase::PerChannel},
        MirrorCase{"OnePixel", 1, 1, 1, 1.0f, 2.0f, 1, Off, MirrorCase::None},
        MirrorCase{"PerChannelMask", 8, 8, 3, 0.8f, 2.0f, 5, DarkOnly, MirrorCase::PerChannel}),
    [](const auto& info) { return std::string(info.param.Name); });

// The end samples are not repeated: index -1 gives 1, not 0. For five samples the pattern has a
// period of 8, so 8 gives 0 again. A length of 1 is a case of its own, since its period 2n - 2
// would be 0.
TEST(BorderedConvolve, MirrorIndexReflectsAtTheEndSamples) {
  const int expected5[] = {2, 1, 0, 1, 2, 3, 4, 3, 2, 1, 0, 1};  // i = -2 ... 9
  for (int i = -2; i < 10; ++i) EXPECT_EQ(MirroredIndex(i, 5), expected5[i + 2]) << i;
  EXPECT_EQ(MirroredIndex(-3, 1), 0);
  EXPECT_EQ(MirroredIndex(-1, 2), 1);
  EXPECT_EQ(MirroredIndex(2, 2), 0);
}

TEST(BorderedConvolve, ZeroModeIsTheClassicConvolution) {
  RGBImage<unsigned short> image;
  MakeNoisyStarField(image, 60, 40, 3);
  Image expected;
  CopySamples(image, expected);
  FilterKernel kernel;
  kernel.Build(1.5f, 1.0f, 0.001f);
  const EdgeProtection protection{0.25f, 0.5f, 0.25f, 0.5f};
  ReferenceConvolve(expected, kernel.Weights.data(), kernel.Size, 7, protection);
  ConvolveWithBorder(image, kernel, 7, protection, BorderMode::Zero, nullptr);
  EXPECT_TRUE(SameSamples(image, expected))
      << "first difference at " << FirstDifference(image, expected);
}

TEST(BorderedConvolve, MirrorKeepsAFlatImageFlatAndAnAbortLeavesTheImageAsItWas) {
  Image flat;
  flat.Allocate(30, 20, 1);
  std::fill_n(flat.Data[0], flat.PlaneSize(), 20000);
  FilterKernel kernel;
  kernel.Build(1.5f, 1.0f, 0.001f);
  const unsigned short full = 65535;
  // In the mirrored window every neighbour is 20000, so the weighted mean must be exactly that, up
  // to the corners.
  ConvolveWithBorder(flat, kernel, 1, Off, BorderMode::Mirror, &full);
  for (size_t i = 0; i < flat.PlaneSize(); ++i) ASSERT_EQ(flat.Data[0][i], 20000) << i;

  Image image, original;
  MakeRandomImage(image, 40, 30, 3, 3);
  CopySamples(image, original);
  ProgressRecorder recorder;
  recorder.AbortAtCall = 2;
  image.Monitor.Event = recorder.Event();
  EXPECT_THROW(ConvolveWithBorder(image, kernel, 7, Both, BorderMode::Mirror, &full),
               Image::AbortProcessEvent);
  image.Monitor.Event = nullptr;
  EXPECT_TRUE(SameSamples(image, original))
      << "first difference at " << FirstDifference(image, original);
  // The mirror mode counts its progress over an enlarged image, here 20 columns and 20 rows more:
  // 60 * 50 * 3 = 9000 units.
  EXPECT_EQ(recorder.Calls.front(),
            (ProgressCall{"Performing convolution", 0, (40 + 20) * (30 + 20) * 3}));
}

TEST(BorderedConvolve, ModeTexts) {
  BorderMode mode = BorderMode::Zero;
  EXPECT_TRUE(ParseBorderMode("mirror", mode));
  EXPECT_EQ(mode, BorderMode::Mirror);
  EXPECT_STREQ(BorderModeText(mode), "mirror");
  EXPECT_TRUE(ParseBorderMode("zero", mode));
  EXPECT_EQ(mode, BorderMode::Zero);
  EXPECT_TRUE(ParseBorderMode("missing", mode));
  EXPECT_EQ(mode, BorderMode::Missing);
  EXPECT_STREQ(BorderModeText(mode), "missing");
  // Sets a known value first, so that the last check shows that a refused text leaves the mode
  // untouched.
  EXPECT_TRUE(ParseBorderMode("zero", mode));
  EXPECT_FALSE(ParseBorderMode("wrap", mode));
  EXPECT_EQ(mode, BorderMode::Zero);
}

// The missing border on a 16-bit image: the float pass on a float copy (the mask as fractions
// of 65535), the outside left out, the results rounded half up; a flat image keeps its edges
// where the zero border darkens them; progress over the image's own units; an abort leaves
// the image as it was.
TEST(BorderedConvolve, MissingBorderOfSixteenBitImages) {
  RGBImage<unsigned short> field;
  MakeNoisyStarField(field, 45, 33, 3, 6);
  FilterKernel kernel;
  kernel.Build(1.5f, 1.0f, 0.001f);
  Image mask;
  MakeRandomImage(mask, 45, 33, 1, 9);
  for (const bool withMask : {false, true}) {
    Image image;
    CopySamples(field, image);
    PixelData<float> expected;
    expected.Allocate(45, 33, 3);
    for (int c = 0; c < 3; ++c)
      for (size_t i = 0; i < image.PlaneSize(); ++i) expected.Data[c][i] = image.Data[c][i];
    PixelData<float> floatMask;
    floatMask.Allocate(45, 33, 1);
    for (size_t i = 0; i < mask.PlaneSize(); ++i) floatMask.Data[0][i] = mask.Data[0][i] / 65535.0f;
    // 52428 is four fifths of 65535, so the float reference gets 0.8 for the same uniform mask
    // level.
    const float uniform = 52428 / 65535.0f;
    expected.Mask = withMask ? &floatMask : nullptr;
    // The scale of 0 to 65535 makes the protection thresholds, given as fractions, mean the same
    // differences as on 16-bit samples.
    ReferenceFloatConvolve(expected, kernel.Weights.data(), kernel.Size, 5, Both, SampleScale{0, 65535},
                           withMask ? nullptr : &uniform, BorderMode::Missing);
    const unsigned short level = 52428;
    image.Mask = withMask ? &mask : nullptr;
    ConvolveWithBorder(image, kernel, 5, Both, BorderMode::Missing, withMask ? nullptr : &level);
    image.Mask = nullptr;
    for (int c = 0; c < 3; ++c)
      for (size_t i = 0; i < image.PlaneSize(); ++i) {
        // Channel set 5 leaves out channel 1, which is therefore compared with the unfiltered
        // field.
        const unsigned short want = c == 1 ? field.Data[c][i] : static_cast<unsigned short>(HalfUp(expected.Data[c][i]));
        ASSERT_EQ(image.Data[c][i], want) << "channel " << c << " sample " << i << (withMask ? " mask" : "");
      }
  }

  Image flat;
  flat.Allocate(40, 30, 1);
  std::fill_n(flat.Data[0], flat.PlaneSize(), 1000);
  Image zero;
  CopySamples(flat, zero);
  ProgressRecorder recorder;
  flat.Monitor.Event = recorder.Event();
  ConvolveWithBorder(flat, kernel, 1, Both, BorderMode::Missing, nullptr);
  flat.Monitor.Event = nullptr;
  EXPECT_TRUE(std::all_of(flat.Data[0], flat.Data[0] + flat.PlaneSize(), [](unsigned short v) { return v == 1000; }));
  // Without an enlarged image the units are just the samples: 40 * 30 = 1200 for the one channel.
  EXPECT_EQ(recorder.Calls.front(), (ProgressCall{"Performing convolution", 0, 40 * 30}));
  EXPECT_EQ(recorder.Calls.back(), (ProgressCall{"Performing convolution", 40 * 30, 40 * 30}));
  ConvolveWithBorder(zero, kernel, 1, Both, BorderMode::Zero, nullptr);
  // The zeros outside pull the corner down. The protection does not replace them: by the rules of
  // PlainMirroredConvolve a centre of 1000 is below the bright threshold, about 3277 samples, so G
  // is 0.
  EXPECT_LT(zero.Data[0][0], 900);

  Image aborted;
  CopySamples(field, aborted);
  ProgressRecorder stop;
  // The abort comes well into the run, when a pass that wrote its results straight into the image
  // would already have changed it.
  stop.AbortAtCall = 100;
  aborted.Monitor.Event = stop.Event();
  EXPECT_THROW(ConvolveWithBorder(aborted, kernel, 7, Both, BorderMode::Missing, nullptr), Image::AbortProcessEvent);
  aborted.Monitor.Event = nullptr;
  EXPECT_TRUE(SameSamples(aborted, field));
}

}  // namespace
