// FITS files read into float images and written from them: the physical values kept as they
// are (BSCALE/BZERO applied, BLANK, NaN and infinities as NaN), a float output giving them
// back exactly, and a 16-bit output keeping them within one step with BSCALE, BZERO and BLANK.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "files/FITSReader.h"
#include "files/FITSWriter.h"
#include "files/FileContentsError.h"
#include "files/InputFile.h"
#include "files/UnsupportedFITSImage.h"
#include "tests/files/FITSTestSupport.h"

namespace {

using namespace fits_test;

// NaN is unequal to itself, so expected values holding it have to be compared through SameFloats
// or std::isnan, not with ==.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Sample (x, y) of channel c of a float image, y counted from the top row.
float At(const FloatImage& image, int c, int x, int y) { return image.Data[c][static_cast<size_t>(y) * image.Width + x]; }

// The planes of a float image, channel after channel, top row first.
std::vector<float> Samples(const FloatImage& image) {
  // Joining the planes lets one comparison check values, channel order and the total sample count
  // together.
  std::vector<float> out;
  for (int c = 0; c < image.NumberOfChannels; ++c) out.insert(out.end(), image.Data[c], image.Data[c] + image.PlaneSize());
  return out;
}

// Bit-for-bit equality, NaN equal to NaN.
bool SameFloats(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
  return true;
}

// Fills the planes in order from one list, starting again at its beginning when it runs out: {5}
// sets all samples to 5, and twelve values fill a 2 x 2 image of three channels once. The list
// must not be empty, since its size is the divisor of the index.
void Fill(FloatImage& image, int width, int height, int channels, const std::vector<float>& values) {
  image.Allocate(width, height, channels);
  for (int c = 0; c < channels; ++c)
    for (size_t i = 0; i < image.PlaneSize(); ++i) image.Data[c][i] = values[(c * image.PlaneSize() + i) % values.size()];
  // Taken after the samples are in place, because the scale is worked out from them.
  image.Scale = FullScaleOf(image);
}

// A flux-calibrated frame: values from 2e-18 to 1e-16, a NaN border column on the left.
void FluxFrame(FloatImage& image, int channels = 1) {
  // 9 x 7 samples with column 0 missing give 7 NaN in each channel, the count that the storage
  // test expects.
  image.Allocate(9, 7, channels);
  // The fixed start value makes the frame the same in every run. The state carries on from one
  // channel to the next, so the planes differ.
  uint32_t state = 7;
  for (int c = 0; c < channels; ++c)
    for (size_t i = 0; i < image.PlaneSize(); ++i) {
      // Unsigned arithmetic wraps at 32 bits by definition. The upper 24 bits divided by 2^24 give
      // a fraction from 0 to just below 1.
      state = state * 1664525u + 1013904223u;
      image.Data[c][i] = static_cast<float>(2e-18 + (1e-16 - 2e-18) * ((state >> 8) / double(1u << 24)));
      if (i % 9 == 0) image.Data[c][i] = NaN;
    }
  // Pins both ends of the range in the first plane, whatever the generator gave. Indices 1 and 2
  // lie in the top row beside the NaN border, so the count of missing samples stays the same.
  image.Data[0][1] = 2e-18f;
  image.Data[0][2] = 1e-16f;
  image.Scale = FullScaleOf(image);
}

// The float image written to `path` as `storage` says.
void Write(FloatImage& image, const std::string& path, FITSStorage storage, bool floatOutput,
           const FITSInfo* source = nullptr) {
  // Plain files are written by path; the compressed forms go to a descriptor that is opened and
  // closed here.
  if (storage == FITSStorage::Plain) {
    WriteFITS(image, path, source, floatOutput, "");
    return;
  }
  // O_TRUNC matters because the storage tests write to the same path several times, and a shorter
  // file must not keep the tail of a longer one.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A fatal assertion leaves only this helper. The calling test goes on and then fails when it
  // reads the path.
  ASSERT_GE(fd, 0);
  WriteCompressedFITS(image, fd, path, storage, source, floatOutput, "");
  ::close(fd);
}

// Each name carries an extension that agrees with the storage written.
const char* NameOf(FITSStorage storage) {
  return storage == FITSStorage::Plain ? "frame.fits" : storage == FITSStorage::Gzip ? "frame.fits.gz" : "frame.fz";
}

// ---- Reading ---------------------------------------------------------------------------------

struct PhysicalCase {
  // Also becomes the suffix of the test's name, so it has to be unique and made of letters, digits
  // or underscores.
  const char* Name;
  // Positive for integers of that many bits, negative for floating point: -32 is float, -64
  // double.
  int BitPix;
  // Extra header cards in the fixed FITS layout: the keyword in 8 columns, then "=", with a number
  // ending in column 30. Changing the spaces shifts the value.
  std::vector<std::string> Cards;
  std::vector<double> Raw;       // stored values, top row first
  std::vector<float> Expected;   // physical values, top row first
  int64_t Missing;
};

// Adds nothing of its own; it only hands each PhysicalCase to the test body.
class FloatFITSReading : public ::testing::TestWithParam<PhysicalCase> {};

TEST_P(FloatFITSReading, HoldsThePhysicalValuesWithNaNForUndefinedPixels) {
  const PhysicalCase& c = GetParam();
  ScratchDirectory dir;
  const std::string path = dir.File("in.fits");
  Fixture f;
  f.BitPix = c.BitPix;
  f.Axes = {3, 2};
  f.Cards = c.Cards;
  // The cases list the top row first but FITS stores the bottom row first, so the rows are
  // swapped: {-5, 0, 7, 32767, -32768, 1} goes into the file as 32767, -32768, 1, -5, 0, 7.
  f.Raw = FromTopRow(c.Raw, 3);
  WriteFixture(path, f);

  FloatImage image;
  FITSInfo info;
  ReadFITS(image, path, info);
  // Fatal checks: with a wrong geometry the sample comparison below would say nothing useful.
  ASSERT_EQ(image.Width, 3);
  ASSERT_EQ(image.Height, 2);
  ASSERT_EQ(image.NumberOfChannels, 1);
  EXPECT_TRUE(SameFloats(Samples(image), c.Expected));
  EXPECT_EQ(image.BitsPerSample, 32);
  EXPECT_EQ(image.Scale, FullScaleOf(image));
  EXPECT_EQ(info.Rule, FITSInfo::Physical);
  EXPECT_EQ(info.BitPix, c.BitPix);
  EXPECT_EQ(info.HDU, 0);
  // Counts BLANK pixels of integer files as well as the NaN and infinities of float files.
  EXPECT_EQ(info.NonFinite, c.Missing);
  // The list stays empty even when NonFinite is above 0; the NaN in the planes themselves show
  // where the missing samples are.
  EXPECT_TRUE(info.NonFiniteSamples.empty());
  // Starting from reversed infinities, the first defined value sets both ends. NaN is skipped:
  // {NaN, 100, 101, 99, 100.25, NaN} gives 99 and 101.
  float lo = INFINITY, hi = -INFINITY;
  for (float v : c.Expected)
    if (!std::isnan(v)) lo = std::min(lo, v), hi = std::max(hi, v);
  // The range of the physical values, in double precision.
  EXPECT_EQ(static_cast<float>(info.Lo), lo);
  // Lo and Hi are narrowed to float first, because the expected values are floats: 1e-16 as a
  // double is not equal to 1e-16f.
  EXPECT_EQ(static_cast<float>(info.Hi), hi);
}

// The physical value is BZERO + BSCALE x stored: with 0.25 and 100, a stored 4 gives 101 and a
// stored 1 gives 100.25. BLANK is compared with the stored number, before scaling, so -32768
// becomes NaN there and not -8092. Among the scaled longs, -1 is missing while -20 is a real 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, FloatFITSReading,
    ::testing::Values(
        PhysicalCase{"SignedShorts", 16, {}, {-5, 0, 7, 32767, -32768, 1}, {-5, 0, 7, 32767, -32768, 1}, 0},
        PhysicalCase{"UnsignedShorts", 16, {"BZERO   =                32768", "BSCALE  =                    1"},
                     {-32768, 0, 32767, 1, 2, -32767}, {0, 32768, 65535, 32769, 32770, 1}, 0},
        PhysicalCase{"ScaledShortsWithBlank",
                     16,
                     {"BSCALE  =                 0.25", "BZERO   =                  100", "BLANK   =                -32768"},
                     {-32768, 0, 4, -4, 1, -32768},
                     {NaN, 100, 101, 99, 100.25f, NaN},
                     2},
        PhysicalCase{"Longs", 32, {}, {-100000, 0, 1037, 16777216, 5, -1}, {-100000, 0, 1037, 16777216, 5, -1}, 0},
        PhysicalCase{"ScaledLongsWithBlank",
                     32,
                     {"BSCALE  =                  0.5", "BZERO   =                   10", "BLANK   =                   -1"},
                     {-1, 0, 2, 3, -20, 1},
                     {NaN, 10, 11, 11.5f, 0, 10.5f},
                     1},
        PhysicalCase{"BytesWithBlank", 8, {"BLANK   =                  255"}, {0, 255, 1, 254, 255, 3}, {0, NaN, 1, 254, NaN, 3}, 2},
        PhysicalCase{"FloatsWithNaNAndInfinities", -32, {}, {1e-16, NAN, INFINITY, -INFINITY, -2.5e-18, 0},
                     {1e-16f, NaN, NaN, NaN, -2.5e-18f, 0}, 3},
        PhysicalCase{"Doubles", -64, {}, {1e30, -1e30, 0.125, 3, 4, 5}, {1e30f, -1e30f, 0.125f, 3, 4, 5}, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(FloatFITSReader, PutsFITSRowOneAtTheBottomAndReadsColourPlanes) {
  ScratchDirectory dir;
  const std::string path = dir.File("rgb.fits");
  Fixture f;
  f.BitPix = -32;
  f.Axes = {2, 2, 3};
  for (int i = 0; i < 12; ++i) f.Raw.push_back(i + 0.5);  // FITS order: row 1 of plane 1 first
  WriteFixture(path, f);
  FloatImage image;
  FITSInfo info;
  ReadFITS(image, path, info);
  ASSERT_EQ(image.NumberOfChannels, 3);
  // Each plane takes four values in a row from the file, so channel 1 holds 4.5 to 7.5. Its first
  // pair, 4.5 and 5.5, lands in the lower row (y = 1), and the top left sample is 6.5.
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(At(image, c, 0, 1), 4 * c + 0.5f);  // FITS (1, 1): the bottom left
    EXPECT_EQ(At(image, c, 1, 1), 4 * c + 1.5f);
    EXPECT_EQ(At(image, c, 0, 0), 4 * c + 2.5f);
  }
}

TEST(FloatFITSReader, ReadsTheChosenHDUWithThePrimaryCards) {
  ScratchDirectory dir;
  const std::string path = dir.File("several.fits");
  WriteSeveralHDUs(path);
  FloatImage image;
  FITSInfo info;
  ReadFITS(image, path, info, ParseFITSHDUChoice("ERR"));
  // HDUs are numbered from 0, the primary being 0; the single-image files above expect 0 for that
  // reason.
  EXPECT_EQ(info.HDU, 3);
  EXPECT_EQ(info.BitPix, -32);
  ASSERT_EQ(image.Width, 5);
  // Ten samples at a width of 5 also fix the height at 2, which has no check of its own.
  EXPECT_TRUE(SameFloats(Samples(image), std::vector<float>(10, 0.25f)));
  bool object = false;
  // Compares all eight keyword columns with their padding, so a longer keyword such as OBJECT1
  // does not match. The card must have come from the primary header, since the HDU read is a
  // different one.
  for (const std::string& card : info.HeaderCards) object = object || card.compare(0, 8, "OBJECT  ") == 0;
  EXPECT_TRUE(object);

  // Reads into the same image and info, so it also shows that a second read replaces the size and
  // samples of the first.
  ReadFITS(image, path, info);  // the default: the first image HDU
  EXPECT_EQ(info.HDU, 1);
  // Row y = 2 is the bottom row of this image.
  EXPECT_EQ(At(image, 0, 0, 2), 100.0f);  // SCI's first sample, FITS row 1
}

TEST(FloatFITSReader, ReportsProgressInOnePassAndLeavesTheImageEmptyOnAbort) {
  ScratchDirectory dir;
  const std::string path = dir.File("in.fits");
  Fixture f;
  f.BitPix = 16;
  f.Axes = {4, 300, 3};
  f.Raw.assign(3600, 7);
  WriteFixture(path, f);

  FloatImage image;
  FITSInfo info;
  ProgressLog log;
  image.Monitor.Event = log.Event();
  ReadFITS(image, path, info);
  ASSERT_FALSE(log.Calls.empty());
  EXPECT_EQ(log.Calls.front().Message, "Loading FITS file");
  // 300 rows x 3 planes. A reader that went over the data twice and counted both passes would
  // report 1800.
  EXPECT_EQ(log.Calls.front().Total, 900);
  EXPECT_EQ(log.Calls.back().Count, 900);

  ProgressLog aborting;
  // The second call comes after reading has been reported once, so the abort strikes a read under
  // way.
  aborting.AbortAtCall = 2;
  image.Monitor.Event = aborting.Event();
  FITSInfo untouched;
  // A marker value: info may be filled only by a read that succeeds, so 99 has to survive the
  // abort.
  untouched.BitPix = 99;
  EXPECT_THROW(ReadFITS(image, path, untouched), RGBImage<unsigned short>::AbortProcessEvent);
  // The image still held the previous, complete read when this one began. An abort drops those
  // samples too, unlike the refusals in the next test, which leave the image as it was.
  EXPECT_TRUE(image.Empty());
  EXPECT_EQ(untouched.BitPix, 99);
}

TEST(FloatFITSReader, RefusesWhatTheSixteenBitReaderRefusesWithTheImageUntouched) {
  ScratchDirectory dir;
  const std::string cube = dir.File("cube.fits");
  Fixture f;
  f.BitPix = -32;
  // Four planes are neither gray nor RGB, so the cube is refused although its data are complete.
  f.Axes = {2, 2, 4};
  f.Raw.assign(16, 1);
  WriteFixture(cube, f);
  const std::string truncated = dir.File("short.fits");
  // The header promises 100 x 100 floats, which is 40000 bytes, but only three floats follow.
  WriteWholeFile(truncated, RawFITS(ImageCards(-32, {100, 100}), BigEndianFloats({1, 2, 3})));

  FloatImage image;
  // Known contents that must outlast all three failed reads below.
  Fill(image, 2, 2, 1, {5});
  FITSInfo info;
  EXPECT_THROW(ReadFITS(image, dir.File("missing.fits"), info), UnableToOpenInputFile);
  EXPECT_THROW(ReadFITS(image, cube, info), UnsupportedFITSImage);
  try {
    ReadFITS(image, truncated, info);
    ADD_FAILURE() << "a file cut short was read";
  } catch (const FileContentsError& e) {
    EXPECT_EQ(e.FailedImage, nullptr);
    // Looks only for the fixed part of the reason, as the text after it varies with the file.
    EXPECT_NE(e.Reason.find("the file ends after"), std::string::npos) << e.Reason;
  }
  EXPECT_TRUE(SameFloats(Samples(image), {5, 5, 5, 5}));
  // The info was never filled by the failed reads, so it still says that nothing was read.
  EXPECT_EQ(info.Rule, FITSInfo::NotRead);
}

// ---- Writing -----------------------------------------------------------------------------------

class FloatFITSStorage : public ::testing::TestWithParam<FITSStorage> {};

// Equality is exact: no scaling or rounding may come between the float samples and the file,
// compressed or not. Values near 1e-18 would show any loss from an absolute tolerance or a fixed
// scale.
TEST_P(FloatFITSStorage, AFluxFrameComesBackExactlyWithItsNaN) {
  ScratchDirectory dir;
  const std::string path = dir.File(NameOf(GetParam()));
  // The three-channel frame overwrites the one-channel file at the same path, and the read must
  // find the new geometry.
  for (int channels : {1, 3}) {
    FloatImage frame;
    FluxFrame(frame, channels);
    Write(frame, path, GetParam(), true);
    EXPECT_EQ(frame.BitsPerSample, 32);
    FloatImage back;
    FITSInfo info;
    ReadFITS(back, path, info);
    EXPECT_EQ(info.BitPix, -32);
    EXPECT_TRUE(SameFloats(Samples(back), Samples(frame))) << channels << " channels";
    EXPECT_EQ(info.NonFinite, 7 * channels);
    EXPECT_EQ(back.Scale, frame.Scale);
  }
}

TEST_P(FloatFITSStorage, SixteenBitsKeepThePhysicalValuesWithinOneStepAndNaNAsBlank) {
  ScratchDirectory dir;
  const std::string path = dir.File(NameOf(GetParam()));
  // Values empty means the flux frame with its own scale; otherwise Scale replaces the one that
  // Fill works out.
  struct Case {
    const char* Name;
    std::vector<float> Values;
    SampleScale Scale;  // the image's full scale as read
  };
  const std::vector<Case> cases = {
      {"flux with NaN", {}, {}},
      {"ADU", {34, 6630, 1037.5f, 512.25f, 100, 34.75f}, {0, 6630}},
      {"negative with NaN", {-3.5f, NaN, 12, 0.001f, -0.25f, 7}, {-3.5, 12}},
      // Data beyond the scale it was given widen the range rather than clip.
      {"beyond the scale", {-10, 0.5f, 20, 3, 4, 5}, {0, 10}},
      {"constant", {42, 42, 42, 42, 42, 42}, {0, 42}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FloatImage image;
    if (c.Values.empty()) {
      FluxFrame(image);
    } else {
      Fill(image, 3, 2, 1, c.Values);
      image.Scale = c.Scale;
    }
    // Copied before writing, because Write takes the image by non-const reference and the
    // comparison needs the original samples.
    const std::vector<float> values = Samples(image);
    bool missing = false;
    // The expected range starts at the given scale and is only ever widened. Scale 0 to 10 with
    // samples from -10 to 20 gives -10 to 20. The constant image keeps 0 to 42, so its step is not
    // zero.
    double lo = image.Scale.Lo, hi = image.Scale.Hi;
    for (float v : values) {
      missing = missing || std::isnan(v);
      if (!std::isnan(v)) lo = std::min<double>(lo, v), hi = std::max<double>(hi, v);
    }
    Write(image, path, GetParam(), false);
    // The writer records the depth of the output in the image, replacing the 32 of a float image.
    EXPECT_EQ(image.BitsPerSample, 16);

    FloatImage back;
    FITSInfo info;
    ReadFITS(back, path, info);
    EXPECT_EQ(info.BitPix, 16);
    const std::vector<float> read = Samples(back);
    ASSERT_EQ(read.size(), values.size());
    // 65536 codes make 65535 steps, or 65534 when one code is set aside for BLANK. The ADU case
    // gives 6630 / 65535, about 0.101 per step.
    const double step = (hi - lo) / (missing ? 65534 : 65535);
    for (size_t i = 0; i < values.size(); ++i) {
      // Handled first, because EXPECT_NEAR fails whenever either side is NaN.
      if (std::isnan(values[i])) {
        EXPECT_TRUE(std::isnan(read[i])) << i;
        continue;
      }
      // Rounding to the nearest step errs by at most half a step; the relative part allows for
      // float rounding. For 6630 the limit is about 0.0506 + 0.0066.
      EXPECT_NEAR(read[i], values[i], step * 0.5 + std::fabs(values[i]) * 1e-6) << i;
    }
    // The lowest and highest values are steps 0 and 65535 (or 1 and 65535 beside the BLANK).
    const CfitsioView view = GetParam() == FITSStorage::Tiles ? CfitsioView{} : ReadWithCfitsio(path);
    // BLANK belongs in the header exactly when a sample is missing. Without it all 65536 codes
    // serve the data, which is why the divisor above changes.
    if (GetParam() == FITSStorage::Plain) {
      EXPECT_EQ(view.Count("BLANK"), missing ? 1u : 0u);
      EXPECT_EQ(view.Count("BSCALE"), 1u);
      EXPECT_EQ(view.Count("BZERO"), 1u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Storages, FloatFITSStorage,
                         ::testing::Values(FITSStorage::Plain, FITSStorage::Gzip, FITSStorage::Tiles),
                         [](const auto& info) {
                           return std::string(info.param == FITSStorage::Plain  ? "Plain"
                                              : info.param == FITSStorage::Gzip ? "Gzip"
                                                                                : "Tiles");
                         });

// Reads the file with cfitsio directly, so the stored integers and the scaling cards are checked
// apart from the project's own reader.
TEST(FloatFITSWriter, SixteenBitsSpanTheFullScaleOnTheWholeRangeOfSamples) {
  ScratchDirectory dir;
  const std::string path = dir.File("adu.fits");
  FloatImage image;
  Fill(image, 2, 1, 1, {0, 1037});
  image.Scale = {0, 1037};
  WriteFITS(image, path, nullptr, false, "");
  // Stored values are the samples less 32768: the ends of the scale are -32768 and 32767.
  fitsfile* file = nullptr;
  // A cfitsio call does no work once status holds an error, so the one check after closing covers
  // the whole sequence.
  int status = 0;
  ASSERT_EQ(fits_open_diskfile(&file, path.c_str(), READONLY, &status), 0);
  // Turns off the scaling of the header; otherwise fits_read_img would return physical values
  // instead of the stored integers.
  fits_set_bscale(file, 1.0, 0.0, &status);
  short stored[2] = {};
  int anyNull = 0;
  fits_read_img(file, TSHORT, 1, 2, nullptr, stored, &anyNull, &status);
  double bscale = 0, bzero = 0;
  fits_read_key(file, TDOUBLE, "BSCALE", &bscale, nullptr, &status);
  fits_read_key(file, TDOUBLE, "BZERO", &bzero, nullptr, &status);
  fits_close_file(file, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(stored[0], -32768);
  EXPECT_EQ(stored[1], 32767);
  // One step is 1037 / 65535, about 0.01582, and BZERO comes to about 518.508. Then -32768 stands
  // for 0 and 32767 for 1037.
  EXPECT_NEAR(bscale, 1037.0 / 65535, 1e-15);
  EXPECT_NEAR(bzero + bscale * -32768, 0, 1e-9);
  EXPECT_NEAR(bzero + bscale * 32767, 1037, 1e-9);
}

TEST(FloatFITSWriter, KeepsSaturateAndWritesTheDataRangeAnew) {
  ScratchDirectory dir;
  const std::string in = dir.File("in.fits");
  Fixture f;
  f.BitPix = 16;
  f.Axes = {3, 1};
  // The samples run from 34 to 6630, while the cards below claim 0 to 65535. The difference shows
  // whether the range was measured or copied.
  f.Raw = {34, 6630, 100};
  f.Cards = {"SATURATE=                60000", "DATAMIN =                    0", "DATAMAX =                65535",
             "BUNIT   = 'ADU     '"};
  WriteFixture(in, f);
  FloatImage image;
  FITSInfo info;
  ReadFITS(image, in, info);
  // 50 lies between 34 and 6630, so the expected DATAMIN and DATAMAX do not move.
  image.Data[0][2] = 50;  // a filter changed the data

  for (bool floatOutput : {true, false}) {
    const std::string out = dir.File(floatOutput ? "float.fits" : "short.fits");
    WriteFITS(image, out, &info, floatOutput, "");
    const CfitsioView view = ReadWithCfitsio(out);
    EXPECT_NE(view.Find("SATURATE").find("60000"), std::string::npos) << view.Find("SATURATE");
    EXPECT_NE(view.Find("BUNIT").find("ADU"), std::string::npos);
    // Exactly one card of each: the new value takes the place of the source card and is not added
    // beside it.
    EXPECT_EQ(view.Count("DATAMIN"), 1u);
    EXPECT_EQ(view.Count("DATAMAX"), 1u);
    // A text search, so the test does not depend on how the number is formatted.
    EXPECT_NE(view.Find("DATAMIN").find("34"), std::string::npos) << view.Find("DATAMIN");
    EXPECT_NE(view.Find("DATAMAX").find("6630"), std::string::npos) << view.Find("DATAMAX");
    EXPECT_EQ(view.Count("BLANK"), 0u);
    // Floats must match exactly. For 16 bits, a range up to 6630 has steps of about 0.1, so half a
    // step stays below 0.06. The image has a single row, so index 1 is the same sample in either
    // row order.
    EXPECT_NEAR(view.Values[1], 6630, floatOutput ? 0 : 0.06);
  }
  // Without DATAMIN and DATAMAX in the source none are written.
  const std::string bare = dir.File("bare.fits");
  WriteFITS(image, bare, nullptr, true, "");
  EXPECT_EQ(ReadWithCfitsio(bare).Count("DATAMIN"), 0u);
}

TEST(FloatFITSWriter, RefusesAnImageWithoutPixelsBeforeTouchingTheFile) {
  ScratchDirectory dir;
  const std::string path = dir.File("old.fits");
  // Three bytes stand for an older output. Opening the path for writing would cut them off, so the
  // check for pixels has to come first.
  WriteWholeFile(path, {1, 2, 3});
  FloatImage empty;
  EXPECT_THROW(WriteFITS(empty, path, nullptr, true, ""), RGBImage<unsigned short>::FileWriteError);
  EXPECT_EQ(ReadWholeFile(path).size(), 3u);
}

// A deep stack normalised to 0 ... 1: sky 0.0015, noise of one 16-bit step (1.5e-5). Its
// distinct values survive a float round trip; the 16-bit mapping of the same file keeps only
// the few steps the noise spans.
TEST(FloatFITSWriter, ADeepStackKeepsItsDistinctValues) {
  ScratchDirectory dir;
  const std::string in = dir.File("stack.fits");
  const int width = 128, height = 96;
  Fixture f;
  f.BitPix = -32;
  f.Axes = {width, height};
  // A fixed start value again, so the counts of distinct values below do not change between runs.
  uint32_t state = 3;
  for (int i = 0; i < width * height; ++i) {
    double sum = 0;  // roughly Gaussian: the sum of 12 uniform values
    for (int k = 0; k < 12; ++k) {
      state = state * 1664525u + 1013904223u;
      sum += (state >> 8) / double(1u << 24);
    }
    // Twelve uniform values have mean 6 and variance 1, so sum - 6 has a spread of 1 and the noise
    // one of 1.5e-5. Rounding to float here means that the file loses nothing further.
    f.Raw.push_back(static_cast<float>(0.0015 + 1.5e-5 * (sum - 6)));
  }
  // Stretches the data range far beyond the noise.
  f.Raw[5] = 0.9;  // a star
  WriteFixture(in, f);

  FloatImage image;
  FITSInfo info;
  ReadFITS(image, in, info);
  const std::vector<float> values = Samples(image);
  // A set keeps one of each value. This needs samples without NaN, which would break the ordering;
  // the stack has none.
  const size_t distinct = std::set<float>(values.begin(), values.end()).size();
  const std::string out = dir.File("out.fits");
  WriteFITS(image, out, &info, true, "");
  FloatImage back;
  ReadFITS(back, out, info);
  const std::vector<float> read = Samples(back);
  EXPECT_EQ(std::set<float>(read.begin(), read.end()).size(), distinct);
  // Guards the comparison above, which would also hold for an image of few values.
  EXPECT_GT(distinct, 5000u);

  RGBImage<unsigned short> sixteen;
  FITSInfo mapped;
  ReadFITS(sixteen, in, mapped);
  const std::set<unsigned short> steps(sixteen.Data[0], sixteen.Data[0] + sixteen.PlaneSize());
  // sum - 6 lies between -6 and 6, so the sky stays within 9e-5 of 0.0015. That is about 12 steps
  // of 1 / 65535; with the star added, the count stays below 20.
  EXPECT_LT(steps.size(), 20u);
  std::printf("[ figures  ] deep stack: %zu distinct values as floats, %zu in 16 bits\n", distinct, steps.size());
}

}  // namespace
