// Float images through zelor-cli, run as a process on small generated FITS frames with a
// known noiseless truth: frames of very small values filtered as the same field at a larger
// scale, faint stars on integer frames that use a small part of 16 bits, missing samples (NaN,
// and the outside of the image with --border missing), thresholds below 0.001, integer FITS
// converted to floats, and what info and stats say of float images.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cli/Json.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/files/FITSTestSupport.h"

namespace cli_test {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// ---- Frames with a known truth --------------------------------------------------------------

struct Star {
  double X, Y;       // centre, pixels from the top left
  double Amplitude;  // above the sky
  double Sigma;      // Gaussian width, pixels
};

// A flat sky with Gaussian stars (the truth) and white Gaussian noise added (the values), top
// row first; with `integers` the values are rounded as an integer frame stores them and
// clipped to `top`.
struct Frame {
  int Width = 0, Height = 0;
  std::vector<double> Truth, Values;

  double& At(int x, int y) { return Values[static_cast<size_t>(y) * Width + x]; }
};

Frame MakeFrame(int width, int height, double sky, double noise, const std::vector<Star>& stars, uint64_t seed,
                bool integers = false, double top = 0) {
  Frame f;
  f.Width = width;
  f.Height = height;
  std::mt19937_64 random(seed);
  const auto uniform = [&] { return (static_cast<double>(random() >> 11) + 0.5) / 9007199254740992.0; };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      double truth = sky;
      for (const Star& s : stars)
        truth += s.Amplitude * std::exp(-((x - s.X) * (x - s.X) + (y - s.Y) * (y - s.Y)) / (2 * s.Sigma * s.Sigma));
      // Box-Muller, so that the frame is the same with every standard library.
      const double gauss = std::sqrt(-2 * std::log(uniform())) * std::cos(2 * M_PI * uniform());
      double value = truth + noise * gauss;
      if (integers) {
        value = std::clamp(std::round(value), 0.0, top);
        truth = std::min(truth, top);
      }
      f.Truth.push_back(truth);
      f.Values.push_back(value);
    }
  return f;
}

// `frame` written as BITPIX -32 (or 16 with `bitPix` 16: signed, or unsigned through BZERO
// 32768 when `unsignedIntegers`).
void WriteFrame(const std::string& path, const Frame& frame, int bitPix = -32, bool unsignedIntegers = false) {
  fits_test::Fixture fixture;
  fixture.BitPix = bitPix;
  fixture.Axes = {frame.Width, frame.Height};
  fixture.Raw = fits_test::FromTopRow(frame.Values, frame.Width);
  if (unsignedIntegers) {
    for (double& v : fixture.Raw) v -= 32768;
    fixture.Cards = {fits_test::ValueCard("BZERO", "32768"), fits_test::ValueCard("BSCALE", "1")};
  }
  fits_test::WriteFixture(path, fixture);
}

// The physical values of a FITS output as cfitsio reads them, top row first.
struct Output {
  int BitPix = 0;
  std::vector<double> Values;
  fits_test::CfitsioView View;
};

Output ReadOutput(const std::string& path) {
  Output out;
  out.View = fits_test::ReadWithCfitsio(path);
  out.BitPix = out.View.BitPix;
  const int width = static_cast<int>(out.View.Axes.at(0));
  out.Values = fits_test::FromTopRow(out.View.Values, width);  // FITS order back to top row first
  return out;
}

// The number of a card ("BLANK   =                -32768 / ..."), or NaN when there is none.
double CardNumber(const fits_test::CfitsioView& view, const std::string& keyword) {
  const std::string card = view.Find(keyword);
  if (card.size() < 30) return NaN;
  return std::stod(card.substr(10, 20));
}

// Whether pixel i lies at least `margin` pixels from every star.
bool OnSky(const Frame& f, size_t i, const std::vector<Star>& stars, double margin) {
  const int x = static_cast<int>(i % f.Width), y = static_cast<int>(i / f.Width);
  for (const Star& s : stars)
    if (std::hypot(x - s.X, y - s.Y) < margin + 3 * s.Sigma) return false;
  return true;
}

// The standard deviation of `values` about the truth over the sky, NaN left out.
double SkyNoise(const Frame& f, const std::vector<double>& values, const std::vector<Star>& stars) {
  double sum = 0, squares = 0;
  int n = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    if (!OnSky(f, i, stars, 3) || std::isnan(values[i])) continue;
    const double d = values[i] - f.Truth[i];
    sum += d;
    squares += d * d;
    ++n;
  }
  const double mean = sum / n;
  return std::sqrt(squares / n - mean * mean);
}

size_t DistinctValues(const std::vector<double>& values) {
  return std::set<double>(values.begin(), values.end()).size();
}

// The number after `option` in a --verbose auto line, or NaN.
double PrintedOption(const std::string& text, const std::string& option) {
  const size_t at = text.find(option + " ");
  if (at == std::string::npos) return NaN;
  return std::stod(text.substr(at + option.size() + 1));
}

// ---- Frames of very small values ------------------------------------------------------------

struct ScaleCase {
  const char* Name;
  double Sky, Noise;
  double Factor;  // the same field at a larger scale: every value times this
};

std::ostream& operator<<(std::ostream& out, const ScaleCase& c) { return out << c.Name; }

class FloatScaleTest : public ::testing::TestWithParam<ScaleCase> {};

// A frame of very small values is filtered as the same field at a larger scale: its --auto
// result is no frame of zeros or of a few hundred levels, and its background noise falls
// as much (within 10 %) as that of the field multiplied by a large factor.
TEST_P(FloatScaleTest, FiltersAsTheSameFieldAtALargerScale) {
  const ScaleCase& c = GetParam();
  ScratchDirectory dir;
  // Stars from 3 to 60 noise deviations; the brightest sets the top of the full scale.
  std::vector<Star> stars = {{12, 10, 60 * c.Noise, 1.5}, {40, 14, 20 * c.Noise, 1.2}, {24, 34, 8 * c.Noise, 1.0},
                             {50, 40, 3 * c.Noise, 1.0}, {8, 42, 12 * c.Noise, 2.0}};
  const Frame small = MakeFrame(64, 52, c.Sky, c.Noise, stars, 11);
  Frame large = small;
  for (double& v : large.Values) v *= c.Factor;
  for (double& v : large.Truth) v *= c.Factor;
  WriteFrame(dir.File("small.fits"), small);
  WriteFrame(dir.File("large.fits"), large);
  double falls[2] = {0, 0};
  const Frame* frames[2] = {&small, &large};
  const char* names[2] = {"small", "large"};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(names[k]);
    const std::string in = dir.File(std::string(names[k]) + ".fits"), out = dir.File(std::string(names[k]) + "-out.fits");
    const CliResult run = RunCli({"denoise", in, "-o", out, "--auto", "--fits-float"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const Output result = ReadOutput(out);
    ASSERT_EQ(result.BitPix, -32);
    ASSERT_EQ(result.Values.size(), small.Values.size());
    const double highest = *std::max_element(result.Values.begin(), result.Values.end());
    const double truthHighest = *std::max_element(frames[k]->Truth.begin(), frames[k]->Truth.end());
    EXPECT_GT(highest, 0.5 * truthHighest) << "the result is dark";
    EXPECT_GT(DistinctValues(result.Values), result.Values.size() * 9 / 10) << "the result has terraces";
    falls[k] = SkyNoise(*frames[k], frames[k]->Values, stars) / SkyNoise(*frames[k], result.Values, stars);
    std::cout << c.Name << " " << names[k] << ": " << DistinctValues(result.Values) << " distinct values of "
              << result.Values.size() << ", background noise fell " << falls[k] << " times\n";
  }
  EXPECT_GT(falls[0], 2.0);
  EXPECT_NEAR(falls[0] / falls[1], 1.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FloatScaleTest,
    ::testing::Values(
        // A flux-calibrated frame, about 2e-18 to 1e-16 erg/s/cm2/A.
        ScaleCase{"FluxCalibrated", 5e-18, 1e-18, 1e18},
        // A deep normalised stack whose noise is one 16-bit step of 0 ... 1.
        ScaleCase{"DeepNormalisedStack", 0.0015, 1.5e-5, 1e5}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Faint stars on integer frames ----------------------------------------------------------

struct IntegerFrameCase {
  const char* Name;
  double Top;    // the highest value of the frame (a saturated star)
  double Noise;  // ADU
  bool UnsignedIntegers;
};

std::ostream& operator<<(std::ostream& out, const IntegerFrameCase& c) { return out << c.Name; }

class IntegerFrameTest : public ::testing::TestWithParam<IntegerFrameCase> {};

// On an integer frame that uses a small part of 0 ... 65535 (or whose noise is a tiny part of
// its range), --auto sets the edge thresholds from the noise in ADU, below 0.001 of the full
// scale where the noise asks for it, and faint stars of 20 to 40 ADU keep most of their peak.
TEST_P(IntegerFrameTest, FaintStarsKeepTheirPeaks) {
  const IntegerFrameCase& c = GetParam();
  ScratchDirectory dir;
  const double sky = 100;
  std::vector<Star> faint = {{10, 10, 20, 1.0}, {30, 10, 25, 1.0}, {50, 10, 30, 1.0},
                             {10, 30, 35, 1.0}, {30, 30, 40, 1.0}, {50, 30, 30, 1.2}};
  std::vector<Star> stars = faint;
  stars.push_back({40, 48, 2 * c.Top, 1.5});  // saturated: its core sets the top
  const Frame frame = MakeFrame(60, 56, sky, c.Noise, stars, 5, true, c.Top);
  const std::string in = dir.File("frame.fits"), out = dir.File("out.fits");
  WriteFrame(in, frame, 16, c.UnsignedIntegers);
  const CliResult run = RunCli({"--verbose", "denoise", in, "-o", out, "--auto", "--fits-float"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const double dark = PrintedOption(run.Err, "--dark-threshold");
  const double bright = PrintedOption(run.Err, "--bright-threshold");
  ASSERT_FALSE(std::isnan(dark)) << run.Err;
  // The full scale is 0 ... Top: the thresholds stand for 4 and 3.25 noise deviations in ADU.
  EXPECT_NEAR(dark * c.Top, 4 * c.Noise, 1.2 * c.Noise) << run.Err;
  EXPECT_NEAR(bright * c.Top, 3.25 * c.Noise, 1.0 * c.Noise) << run.Err;
  if (4 * c.Noise / c.Top < 0.0008) {
    EXPECT_LT(dark, 0.001) << run.Err;
  }
  const Output result = ReadOutput(out);
  double kept = 0, lowest = 1;
  for (const Star& s : faint) {
    const size_t i = static_cast<size_t>(s.Y) * frame.Width + static_cast<size_t>(s.X);
    const double share = (result.Values[i] - sky) / (frame.Truth[i] - sky);
    kept += share / faint.size();
    lowest = std::min(lowest, share);
  }
  std::cout << c.Name << ": thresholds " << dark << " and " << bright << " (" << dark * c.Top << " and "
            << bright * c.Top << " ADU); faint stars keep " << 100 * kept << " % of their peak (lowest "
            << 100 * lowest << " %)\n";
  EXPECT_GT(kept, 0.75);
  EXPECT_GT(lowest, 0.6);
  // And the sky is smoothed all the same.
  EXPECT_GT(SkyNoise(frame, frame.Values, stars) / SkyNoise(frame, result.Values, stars), 2.0);
}

INSTANTIATE_TEST_SUITE_P(Frames, IntegerFrameTest,
                         ::testing::Values(IntegerFrameCase{"Archive0To1037ADU", 1037, 0.8, false},
                                           IntegerFrameCase{"Saturated0To60000ADU", 60000, 2.0, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Missing samples ------------------------------------------------------------------------

struct MissingCase {
  const char* Name;
  std::vector<std::string> Parameters;
};

std::ostream& operator<<(std::ostream& out, const MissingCase& c) { return out << c.Name; }

class MissingSamplesTest : public ::testing::TestWithParam<MissingCase> {};

// NaN samples are left out of the filter: next to a NaN registration border (twelve columns
// on the left, ten rows at the top) and around a NaN hole the valid pixels keep their level
// (they do not fall towards the bottom of the scale, here a dead pixel's 0), and the NaN stay
// NaN in the float output and BLANK in a 16-bit one. The pixels measured are farther from the
// image's own edges than the kernels reach, whatever the border mode.
TEST_P(MissingSamplesTest, KeepsTheRimAndStaysMissing) {
  const MissingCase& c = GetParam();
  ScratchDirectory dir;
  const double sky = 1000;
  Frame frame = MakeFrame(48, 40, sky, 5, {}, 3);
  frame.At(46, 38) = 0;  // a dead pixel: the full scale starts at 0
  const auto missing = [](int x, int y) { return x < 12 || y < 10 || (x >= 30 && x < 33 && y >= 24 && y < 27); };
  for (int y = 0; y < frame.Height; ++y)
    for (int x = 0; x < frame.Width; ++x)
      if (missing(x, y)) frame.At(x, y) = NaN;
  const std::string in = dir.File("registered.fits");
  WriteFrame(in, frame);
  std::vector<std::string> floats = {"denoise", in, "-o", dir.File("floats.fits")};
  std::vector<std::string> words = {"denoise", in, "-o", dir.File("words.fits"), "--fits-16"};
  floats.insert(floats.end(), c.Parameters.begin(), c.Parameters.end());
  words.insert(words.end(), c.Parameters.begin(), c.Parameters.end());
  for (const auto& args : {floats, words}) {
    const CliResult run = RunCli(args);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
  }
  const Output result = ReadOutput(dir.File("floats.fits"));
  const Output integers = ReadOutput(dir.File("words.fits"));
  ASSERT_EQ(result.BitPix, -32);
  ASSERT_EQ(integers.BitPix, 16);
  ASSERT_EQ(result.Values.size(), frame.Values.size());
  // The mean of the valid pixels of a set before and after.
  const auto change = [&](const auto& inSet) {
    double before = 0, after = 0;
    for (int y = 0; y < frame.Height; ++y)
      for (int x = 0; x < frame.Width; ++x)
        if (inSet(x, y)) {
          before += frame.At(x, y);
          after += result.Values[static_cast<size_t>(y) * frame.Width + x];
        }
    return after / before - 1;
  };
  const double column = change([&](int x, int y) { return x == 12 && y >= 10 && y < 30; });
  const double row = change([&](int x, int y) { return y == 10 && x >= 12 && x < 38; });
  const double ring = change([&](int x, int y) {
    return !missing(x, y) && x >= 29 && x < 34 && y >= 23 && y < 28;
  });
  std::cout << c.Name << ": first valid column " << 100 * column << " %, first valid row " << 100 * row
            << " %, ring around the hole " << 100 * ring << " %\n";
  EXPECT_NEAR(column, 0, 0.0025);
  EXPECT_NEAR(row, 0, 0.0025);
  EXPECT_NEAR(ring, 0, 0.0025);
  const double blank = CardNumber(integers.View, "BLANK");
  ASSERT_FALSE(std::isnan(blank)) << "no BLANK card";
  const double blankValue = CardNumber(integers.View, "BZERO") + CardNumber(integers.View, "BSCALE") * blank;
  const double step = CardNumber(integers.View, "BSCALE");  // one 16-bit step in the file's units
  for (int y = 0; y < frame.Height; ++y)
    for (int x = 0; x < frame.Width; ++x) {
      const size_t i = static_cast<size_t>(y) * frame.Width + x;
      if (missing(x, y)) {
        ASSERT_TRUE(std::isnan(result.Values[i])) << x << " " << y << ": " << result.Values[i];
        ASSERT_EQ(integers.Values[i], blankValue) << x << " " << y;
      } else {
        ASSERT_FALSE(std::isnan(result.Values[i])) << x << " " << y;
        ASSERT_NE(integers.Values[i], blankValue) << x << " " << y;
        ASSERT_NEAR(integers.Values[i], result.Values[i], step) << x << " " << y;
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, MissingSamplesTest,
                         ::testing::Values(MissingCase{"DefaultParameters", {}},
                                           MissingCase{"Auto", {"--auto"}},
                                           MissingCase{"WideKernel", {"--radius", "3", "--border", "missing"}}),
                         [](const auto& info) { return std::string(info.param.Name); });

// --border missing leaves the outside of the image out, for 16-bit and float images alike: a
// flat frame stays flat up to its edges, where zeros darken them; --auto chooses it for float
// images (and mirrored edges for 16-bit ones), and --verbose names the choice.
TEST(MissingBorderTest, LeavesTheOutsideOut) {
  ScratchDirectory dir;
  Image flat;
  flat.Allocate(20, 16, 1);
  std::fill(flat.Data[0], flat.Data[0] + flat.PlaneSize(), static_cast<unsigned short>(1000));
  Options options;
  options.SixteenBitsPerChannel = true;
  WriteTIFF(flat, dir.File("flat.tif"), &options, nullptr);
  Frame floats = MakeFrame(20, 16, 1000, 0, {}, 1);
  WriteFrame(dir.File("flat.fits"), floats);

  for (const char* input : {"flat.tif", "flat.fits"}) {
    SCOPED_TRACE(input);
    const bool isFloat = std::string(input) == "flat.fits";
    for (const char* border : {"missing", "zero"}) {
      SCOPED_TRACE(border);
      const std::string out = dir.File(std::string(border) + "-" + input);
      const CliResult run = RunCli({"denoise", dir.File(input), "-o", out, "--border", border, "--radius", "3"});
      ASSERT_EQ(run.ExitCode, 0) << run.Err;
      std::vector<double> values;
      if (isFloat) {
        values = ReadOutput(out).Values;
      } else {
        const auto tiff = ReadBack(out);
        values.assign(tiff->Pixels.Data[0], tiff->Pixels.Data[0] + flat.PlaneSize());
      }
      const double corner = values.front(), centre = values[8 * 20 + 10];
      if (std::string(border) == "missing") {
        EXPECT_EQ(corner, 1000);
        EXPECT_EQ(centre, 1000);
      } else {
        EXPECT_LT(corner, 990);
      }
    }
    const CliResult run = RunCli({"--verbose", "denoise", dir.File(input), "-o", dir.File("auto-out.fits"), "--auto",
                                  "--overwrite", "--fits-float"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_NE(run.Err.find(isFloat ? " --border missing; " : " --border mirror; "), std::string::npos) << run.Err;
  }
}

// ---- Thresholds below 0.001 -----------------------------------------------------------------

struct ThresholdCase {
  const char* Name;
  std::vector<std::string> Args;  // @FLOAT@ a float FITS frame, @WORDS@ a 16-bit TIFF, @OUT@ a folder
  int ExitCode;
  std::vector<const char*> Written;  // in @OUT@
  const char* Message;               // in stderr; empty: none
};

std::ostream& operator<<(std::ostream& out, const ThresholdCase& c) { return out << c.Name; }

class ThresholdRangeTest : public ::testing::TestWithParam<ThresholdCase> {};

// Float images take thresholds down to 0.000001; 8- and 16-bit images keep the range from 0.001
// and refuse lower ones with the range message (the file fails before it is filtered, the
// others still run, and the run ends as a usage error); below 0.000001 is a usage error for all.
TEST_P(ThresholdRangeTest, FloatImagesTakeLowerThresholds) {
  const ThresholdCase& c = GetParam();
  ScratchDirectory dir;
  std::filesystem::create_directory(dir.Path() / "out");
  WriteFrame(dir.File("float.fits"), MakeFrame(16, 12, 500, 2, {{8, 6, 200, 1}}, 2));
  WriteStarField(dir.File("words.tif"), 16, 12, 1, 16);
  std::vector<std::string> args;
  for (std::string a : c.Args) {
    if (a == "@FLOAT@") a = dir.File("float.fits");
    if (a == "@WORDS@") a = dir.File("words.tif");
    if (a == "@OUT@") a = dir.File("out");
    args.push_back(a);
  }
  const CliResult run = RunCli(args);
  EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Err;
  if (*c.Message) {
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
  }
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path() / "out"))
    written.push_back(entry.path().filename().string());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, std::vector<std::string>(c.Written.begin(), c.Written.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ThresholdRangeTest,
    ::testing::Values(
        ThresholdCase{"FloatTakesThem",
                      {"denoise", "@FLOAT@", "--out-dir", "@OUT@", "--format", "fits", "--dark-threshold", "0.0005",
                       "--bright-threshold", "0.000001"},
                      0,
                      {"float.fits"},
                      ""},
        ThresholdCase{"SixteenBitsRefuseThem",
                      {"denoise", "@WORDS@", "--out-dir", "@OUT@", "--dark-threshold", "0.0005"},
                      2,
                      {},
                      "words.tif: --dark-threshold 0.0005: Floating-point value out of range."},
        ThresholdCase{"TheOthersStillRun",
                      {"denoise", "@WORDS@", "@FLOAT@", "--out-dir", "@OUT@", "--format", "fits",
                       "--bright-threshold", "0.0002"},
                      2,
                      {"float.fits"},
                      "--bright-threshold 0.0002: Floating-point value out of range. Thresholds below 0.001 are "
                      "taken for float images only"},
        ThresholdCase{"SixteenBitsTakeTheOldRange",
                      {"denoise", "@WORDS@", "--out-dir", "@OUT@", "--dark-threshold", "0.001"},
                      0,
                      {"words.tif"},
                      ""},
        ThresholdCase{"BelowTheFloatRange",
                      {"denoise", "@FLOAT@", "--out-dir", "@OUT@", "--dark-threshold", "0.0000009"},
                      2,
                      {},
                      "--dark-threshold 0.0000009: Floating-point value out of range."},
        // A parameters file holds the thresholds a float image takes, and reads them back.
        ThresholdCase{"ParamsTakeTheFloatRange",
                      {"params", "--dark-threshold", "0.0005"},
                      0,
                      {},
                      ""},
        ThresholdCase{"ParamsBelowTheFloatRange",
                      {"params", "--bright-threshold", "0.0000009"},
                      2,
                      {},
                      "--bright-threshold 0.0000009: Floating-point value out of range."}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Integer FITS to floats -----------------------------------------------------------------

// An unfiltered convert of an integer FITS frame gives its ADU back exactly as floats, the
// default output of a FITS input, and with --fits-float.
TEST(IntegerToFloatTest, ConvertGivesTheADUBackExactly) {
  ScratchDirectory dir;
  Frame frame = MakeFrame(9, 7, 900, 300, {}, 9, true, 6630);
  frame.At(0, 0) = 34;
  frame.At(8, 6) = 6630;
  WriteFrame(dir.File("adu.fits"), frame, 16);
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--fits-float"}}) {
    SCOPED_TRACE(options.empty() ? "default" : options[0]);
    const CliResult run = RunCli(
        [&] {
          std::vector<std::string> args = {"convert", dir.File("adu.fits"), "-o", dir.File("out.fits"), "--overwrite"};
          args.insert(args.end(), options.begin(), options.end());
          return args;
        }());
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const Output result = ReadOutput(dir.File("out.fits"));
    EXPECT_EQ(result.BitPix, -32);
    EXPECT_EQ(result.Values, frame.Values);
  }
}

// ---- info and stats -------------------------------------------------------------------------

// info gives a float image's full scale (the lower of 0 and the lowest sample to the highest)
// and its missing samples, in the table and as "full_scale" and "missing_samples" in JSON;
// stats measures the float data with the NaN left out, as fractions of that full scale.
TEST(FloatInfoTest, ShowsTheFullScaleAndTheMissingSamples) {
  ScratchDirectory dir;
  struct Case {
    const char* Name;
    double Lowest, Highest;
  } cases[] = {{"Negative", -5, 105}, {"Flux", 2e-18, 1e-16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Frame frame = MakeFrame(12, 10, (c.Lowest + c.Highest) / 2, (c.Highest - c.Lowest) / 20, {}, 4);
    for (double& v : frame.Values) v = std::clamp(v, c.Lowest, c.Highest);
    frame.At(0, 0) = c.Lowest;
    frame.At(11, 9) = c.Highest;
    frame.At(3, 3) = NaN;
    frame.At(4, 7) = NaN;
    frame.At(5, 7) = NaN;
    const std::string file = dir.File(std::string(c.Name) + ".fits");
    WriteFrame(file, frame);
    // The scale of the values as the file holds them, floats.
    const std::string lo = JsonDouble(std::min(0.0, static_cast<double>(static_cast<float>(c.Lowest))));
    const std::string hi = JsonDouble(static_cast<float>(c.Highest));
    const std::string scale = "\"full_scale\": [" + lo + ", " + hi + "]";
    CliResult run = RunCli({"info", file, "--json"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_NE(run.Out.find("  " + scale + ",\n  \"missing_samples\": 3,\n"), std::string::npos) << run.Out;
    run = RunCli({"info", file});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_NE(run.Out.find("Full scale: " + lo + " ... " + hi + "\nMissing samples: 3\n"), std::string::npos)
        << run.Out;
    run = RunCli({"stats", file, "--json"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out.find("null"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find(scale), std::string::npos) << run.Out;
  }
}

}  // namespace
}  // namespace cli_test
