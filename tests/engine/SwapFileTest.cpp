#include "engine/SwapFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "tests/engine/ProgressRecorder.h"
#include "tests/support/ScratchFiles.h"

namespace {

using Image = PixelData<unsigned short>;

// An image whose samples run 1, 2, 3 ... through all planes.
void FillCounting(Image& image, int width, int height, int channels) {
  image.Allocate(width, height, channels);
  unsigned short v = 1;
  for (int c = 0; c < channels; ++c)
    for (size_t i = 0; i < image.PlaneSize(); ++i) image.Data[c][i] = v++;
}

std::vector<unsigned char> SwapBytes(int32_t width, int32_t height, int32_t channels,
                                     size_t sampleBytes) {
  std::vector<unsigned char> bytes;
  for (int32_t v : {width, height, channels})
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * i)));
  bytes.resize(bytes.size() + sampleBytes, 0x11);
  return bytes;
}

class SwapFileTest : public ::testing::Test {
 protected:
  ScratchDirectory dir;
  std::string path = dir.File("~zelor.swp");
};

TEST_F(SwapFileTest, WritesTheDocumentedLayout) {
  Image image;
  FillCounting(image, 3, 2, 1);
  WriteSwapFile(image, path);
  const std::vector<unsigned char> expected = {3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0,
                                               3, 0, 4, 0, 5, 0, 6, 0};
  EXPECT_EQ(ReadWholeFile(path), expected);
}

TEST_F(SwapFileTest, RoundTripsGeometryAndEverySample) {
  for (int channels : {1, 3}) {
    Image written;
    FillCounting(written, 17, 5, channels);
    WriteSwapFile(written, path);
    EXPECT_EQ(ReadWholeFile(path).size(), 12u + 2u * 17 * 5 * channels);

    Image read;
    FillCounting(read, 2, 2, 3);  // whatever the image held is replaced
    ReadSwapFile(read, path);
    EXPECT_TRUE(SameSamples(written, read)) << channels << " channels";
  }
}

TEST_F(SwapFileTest, WritingReplacesALongerFile) {
  Image big, small;
  FillCounting(big, 40, 40, 3);
  FillCounting(small, 2, 1, 1);
  WriteSwapFile(big, path);
  WriteSwapFile(small, path);
  EXPECT_EQ(ReadWholeFile(path).size(), 16u);
}

// An empty image writes a header of three zeros, which describes nothing Undo could bring
// back: reading it is refused, and the image keeps what it held.
TEST_F(SwapFileTest, EmptyImageWritesAHeaderThatIsNotReadBack) {
  Image empty;
  FillCounting(empty, 7, 5, 1);
  empty.Release();  // keeps its Width and Height
  WriteSwapFile(empty, path);
  EXPECT_EQ(ReadWholeFile(path), std::vector<unsigned char>(12, 0));
  Image read, before;
  FillCounting(read, 3, 3, 1);
  CopySamples(read, before);
  EXPECT_THROW(ReadSwapFile(read, path), Image::FileReadError);
  EXPECT_TRUE(SameSamples(read, before));
}

TEST_F(SwapFileTest, ReportsOneAdvancePerPlaneInBytes) {
  struct Case {
    bool Write;
    const char* Message;
  };
  for (const Case& c : {Case{true, "Writing swap file"}, Case{false, "Reading swap file"}}) {
    Image image;
    FillCounting(image, 10, 4, 3);
    if (!c.Write) WriteSwapFile(image, path);
    ProgressRecorder recorder;
    image.Monitor.Event = recorder.Event();
    if (c.Write) WriteSwapFile(image, path); else ReadSwapFile(image, path);
    const std::vector<ProgressCall> expected = {
        {c.Message, 0, 240}, {c.Message, 80, 240}, {c.Message, 160, 240}, {c.Message, 240, 240}};
    EXPECT_EQ(recorder.Calls, expected);
  }
}

TEST_F(SwapFileTest, AbortWhileWritingThrowsAndLeavesThePartialFile) {
  Image image;
  FillCounting(image, 10, 4, 3);
  ProgressRecorder recorder;
  recorder.AbortAtCall = 1;  // after the first plane
  image.Monitor.Event = recorder.Event();
  EXPECT_THROW(WriteSwapFile(image, path), Image::AbortProcessEvent);
  EXPECT_EQ(ReadWholeFile(path).size(), 12u + 80u);
}

TEST_F(SwapFileTest, AbortWhileReadingLeavesTheImageUntouched) {
  Image stored;
  FillCounting(stored, 10, 4, 3);
  WriteSwapFile(stored, path);

  for (int64_t abortAt : {1, 3}) {  // after the first plane, after the last
    Image image, before;
    FillCounting(image, 5, 5, 1);
    CopySamples(image, before);
    ProgressRecorder recorder;
    recorder.AbortAtCall = abortAt;
    image.Monitor.Event = recorder.Event();
    EXPECT_THROW(ReadSwapFile(image, path), Image::AbortProcessEvent);
    EXPECT_TRUE(SameSamples(image, before)) << "abort at call " << abortAt;
  }
}

// Undo after a change of size reads a swap file of one size into an image of another. Planes
// of 4 MiB and more are allocated differently from small ones, so a read that crosses that
// size must leave the image freeing its new planes as they were allocated (AddressSanitizer
// reports a mismatch otherwise).
struct ResizeCase {
  const char* Name;
  int StoredWidth, StoredHeight, StoredChannels;
  int HeldWidth, HeldHeight, HeldChannels;
};

class SwapFileResizeTest : public SwapFileTest, public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(SwapFileResizeTest, ReadsIntoAnImageOfAnotherSize) {
  const ResizeCase& p = GetParam();
  {
    Image stored;
    FillCounting(stored, p.StoredWidth, p.StoredHeight, p.StoredChannels);
    WriteSwapFile(stored, path);
  }
  Image stored;
  FillCounting(stored, p.StoredWidth, p.StoredHeight, p.StoredChannels);
  Image image;
  FillCounting(image, p.HeldWidth, p.HeldHeight, p.HeldChannels);
  ReadSwapFile(image, path);
  EXPECT_TRUE(SameSamples(stored, image));
  // Read back once more over what was read, then freed by the destructor.
  ReadSwapFile(image, path);
  EXPECT_TRUE(SameSamples(stored, image));
  image.Release();
  FillCounting(image, p.HeldWidth, p.HeldHeight, p.HeldChannels);
  EXPECT_EQ(image.Width, p.HeldWidth);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SwapFileResizeTest,
    ::testing::Values(
        // 2048 x 2048 samples are 8 MiB, well beyond the large-plane size.
        ResizeCase{"LargeIntoSmall", 2048, 2048, 1, 4, 4, 1},
        ResizeCase{"SmallIntoLarge", 4, 4, 3, 2048, 2048, 1},
        ResizeCase{"LargeIntoLarger", 2048, 1024, 3, 2048, 2048, 1},
        ResizeCase{"SmallIntoSmall", 5, 3, 3, 4, 4, 1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SwapFileTest, CreateAndOpenFailuresNameTheFile) {
  Image image;
  FillCounting(image, 2, 2, 1);
  const std::string missing = dir.File("no-such-folder/~zelor.swp");
  try {
    WriteSwapFile(image, missing);
    FAIL() << "no exception";
  } catch (const Image::UnableToCreateSwapFile& e) {
    EXPECT_EQ(e.ErrorText(), "Unable to create swap file: " + missing);
    EXPECT_EQ(e.FailedImage, &image);
  }
  try {
    ReadSwapFile(image, missing);
    FAIL() << "no exception";
  } catch (const Image::UnableToOpenSwapFile& e) {
    EXPECT_EQ(e.ErrorText(), "Unable to open swap file: " + missing);
  }
  // A directory is not a swap file either.
  EXPECT_THROW(ReadSwapFile(image, dir.Path().string()), Image::UnableToOpenSwapFile);
  EXPECT_EQ(image.Width, 2);
}

// Files whose header does not fit their length: refused before anything is allocated, and
// the image keeps what it held.
struct DamagedCase {
  const char* Name;
  std::vector<unsigned char> Bytes;
};

class SwapFileDamagedTest : public SwapFileTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(SwapFileDamagedTest, IsRefusedAndTheImageKept) {
  WriteWholeFile(path, GetParam().Bytes);
  Image image, before;
  FillCounting(image, 4, 3, 3);
  CopySamples(image, before);
  try {
    ReadSwapFile(image, path);
    FAIL() << "no exception";
  } catch (const Image::FileReadError& e) {
    EXPECT_EQ(e.ErrorText(), "File read error");  // no file name, as for a short read
  }
  EXPECT_TRUE(SameSamples(image, before));
}

INSTANTIATE_TEST_SUITE_P(
    Headers, SwapFileDamagedTest,
    ::testing::Values(
        DamagedCase{"Empty", {}},
        DamagedCase{"HeaderCut", {3, 0, 0, 0, 2, 0, 0, 0, 1, 0}},
        DamagedCase{"OneSampleShort", SwapBytes(3, 2, 1, 10)},
        DamagedCase{"OneByteLong", SwapBytes(3, 2, 1, 13)},
        DamagedCase{"SecondPlaneMissing", SwapBytes(3, 2, 3, 12)},
        DamagedCase{"NegativeWidth", SwapBytes(-3, 2, 1, 12)},
        DamagedCase{"NegativeChannels", SwapBytes(3, 2, -1, 12)},
        DamagedCase{"FourChannels", SwapBytes(1, 1, 4, 8)},
        // Lengths that fit the header, but no image of the document looks like that.
        DamagedCase{"TwoChannels", SwapBytes(3, 2, 2, 24)},
        DamagedCase{"SevenChannels", SwapBytes(1, 1, 7, 14)},
        DamagedCase{"ZeroByZero", SwapBytes(0, 0, 3, 0)},
        DamagedCase{"ZeroByZeroWithoutChannels", SwapBytes(0, 0, 0, 0)},
        DamagedCase{"ZeroWidth", SwapBytes(0, 5, 1, 0)},
        DamagedCase{"ZeroHeight", SwapBytes(5, 0, 3, 0)},
        DamagedCase{"OnePlaneLong", SwapBytes(3, 2, 1, 24)},
        DamagedCase{"GigapixelsInAFewBytes", SwapBytes(100000, 100000, 3, 12)},
        // 2^31-1 squared, three planes: the products overflow 64 bits if multiplied.
        DamagedCase{"AbsurdSize", SwapBytes(0x7fffffff, 0x7fffffff, 3, 0)},
        DamagedCase{"HugeChannelsOfNothing", SwapBytes(0, 5, 0x7fffffff, 0)},
        // No planes: nothing in the length vouches for the geometry.
        DamagedCase{"GeometryWithoutChannels", SwapBytes(5, 5, 0, 0)},
        DamagedCase{"AbsurdGeometryWithoutChannels", SwapBytes(0x1d3f0000, 0x00270000, 0, 0)}),
    [](const auto& info) { return std::string(info.param.Name); });

// A disk that fills up at any point of the file must give FileWriteError, never success.
class SwapFileDiskFullTest : public SwapFileTest, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(SwapFileDiskFullTest, ThrowsFileWriteError) {
  Image image;
  FillCounting(image, 10, 4, 3);  // 12 + 240 bytes
  try {
    FileSizeLimit limit(GetParam());
    WriteSwapFile(image, path);
    FAIL() << "reported success with a limit of " << GetParam() << " bytes";
  } catch (const Image::FileWriteError& e) {
    EXPECT_EQ(e.ErrorText(), "File write error");
    EXPECT_FALSE(e.FileName.has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, SwapFileDiskFullTest,
                         ::testing::Values(0, 2, 4, 11, 12, 13, 91, 92, 251));

TEST_F(SwapFileTest, WritesWithinALimitThatIsJustLargeEnough) {
  Image image, read;
  FillCounting(image, 10, 4, 3);
  {
    FileSizeLimit limit(252);
    WriteSwapFile(image, path);
  }
  ReadSwapFile(read, path);
  EXPECT_TRUE(SameSamples(image, read));
}

// ---- Written on a thread of its own ------------------------------------------------------------

// The background writer gives the very bytes of WriteSwapFile, for images of more than one
// of its blocks too.
TEST_F(SwapFileTest, WriterGivesTheBytesOfWriteSwapFile) {
  struct Case {
    int Width, Height, Channels;
  };
  // 1500 x 1500 x 2 bytes is more than a block of the writer.
  for (const Case& c : {Case{3, 2, 1}, Case{17, 5, 3}, Case{1500, 1500, 3}, Case{0, 0, 0}}) {
    SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height) + " x " +
                 std::to_string(c.Channels));
    Image image;
    if (c.Channels > 0) FillCounting(image, c.Width, c.Height, c.Channels);
    WriteSwapFile(image, path);
    const std::vector<unsigned char> expected = ReadWholeFile(path);
    std::filesystem::remove(path);
    SwapFileWriter writer(image, dir.File("background.swp"));
    writer.Finish(image);
    EXPECT_EQ(ReadWholeFile(dir.File("background.swp")), expected);
  }
}

TEST_F(SwapFileTest, WriterThatCannotCreateTheFileNamesItAndStartsNothing) {
  Image image;
  FillCounting(image, 2, 2, 1);
  const std::string missing = dir.File("no-such-folder/~zelor.swp");
  try {
    SwapFileWriter writer(image, missing);
    FAIL() << "no exception";
  } catch (const Image::UnableToCreateSwapFile& e) {
    EXPECT_EQ(e.ErrorText(), "Unable to create swap file: " + missing);
    EXPECT_EQ(e.FailedImage, &image);
  }
}

// A disk that fills up under the writer is reported by Finish, on the image it names; the
// partial file stays for the caller.
TEST_F(SwapFileTest, WriterReportsAFullDiskWhenFinished) {
  Image image, named;
  FillCounting(image, 10, 4, 3);  // 12 + 240 bytes
  for (const uint64_t limit : {0, 6, 12, 92, 251}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    try {
      FileSizeLimit sizeLimit(limit);
      SwapFileWriter writer(image, path);
      writer.Finish(named);
      FAIL() << "reported success";
    } catch (const Image::FileWriteError& e) {
      EXPECT_FALSE(e.FileName.has_value());
      EXPECT_EQ(e.FailedImage, &named);
    }
    EXPECT_TRUE(std::filesystem::exists(path));
  }
}

// WaitFor tells when the write has ended, successfully or not, without ending it.
TEST_F(SwapFileTest, WriterCanBeWaitedForInSteps) {
  Image image;
  FillCounting(image, 2048, 2048, 3);
  SwapFileWriter writer(image, path);
  while (!writer.WaitFor(std::chrono::milliseconds(5))) {
  }
  EXPECT_TRUE(writer.WaitFor(std::chrono::milliseconds(0)));
  writer.Finish(image);
  Image read;
  ReadSwapFile(read, path);
  EXPECT_TRUE(SameSamples(read, image));

  FileSizeLimit limit(100);
  SwapFileWriter failing(image, dir.File("failing.swp"));
  while (!failing.WaitFor(std::chrono::milliseconds(5))) {
  }
  EXPECT_THROW(failing.Finish(image), Image::FileWriteError);
}

// Cancelled (or dropped unfinished), the writer stops and waits for its thread; a cancelled
// write never counts as written.
TEST_F(SwapFileTest, CancelledWriterStopsAndNeverReportsSuccess) {
  Image image;
  FillCounting(image, 2048, 2048, 3);  // three blocks and more
  { SwapFileWriter dropped(image, path); }
  SwapFileWriter writer(image, path);
  writer.Cancel();
  EXPECT_THROW(writer.Finish(image), Image::FileWriteError);
  EXPECT_LE(ReadWholeFile(path).size(), 12u + 2u * 2048 * 2048 * 3);
}

// The seed corpus of the fuzz target, with every input that once broke the reader: each one
// either loads, and then writes back to the very same bytes, or is refused with an image
// exception.
TEST_F(SwapFileTest, FuzzCorpusLoadsOrIsRefused) {
  const std::filesystem::path corpus =
      std::filesystem::path(ZELOR_SOURCE_DIR) / "fuzz/corpus/SwapFileFuzz";
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    Image image;
    try {
      ReadSwapFile(image, entry.path().string());
    } catch (const Image::FileReadError&) {
      continue;
    }
    WriteSwapFile(image, path);
    EXPECT_EQ(ReadWholeFile(path), ReadWholeFile(entry.path().string())) << entry.path();
  }
}

// ---- Float planes ------------------------------------------------------------------------------

using FloatPlanes = PixelData<float>;

// A float image of physical values far from 0 ... 65535 (a flux frame), with a NaN, infinities
// kept apart, negative zero and the smallest subnormal: the file must give every bit back.
void FillFlux(FloatPlanes& image, int width, int height, int channels) {
  image.Allocate(width, height, channels);
  for (int c = 0; c < channels; ++c)
    for (size_t i = 0; i < image.PlaneSize(); ++i)
      image.Data[c][i] = 1e-16f * static_cast<float>(i + 1) + 3e-18f * static_cast<float>(c);
  image.Data[0][0] = std::numeric_limits<float>::quiet_NaN();
  if (image.PlaneSize() > 2) {
    image.Data[channels - 1][1] = -0.0f;
    image.Data[channels - 1][2] = std::numeric_limits<float>::denorm_min();
  }
}

bool SameBits(const FloatPlanes& a, const FloatPlanes& b) {
  if (a.Width != b.Width || a.Height != b.Height || a.NumberOfChannels != b.NumberOfChannels)
    return false;
  for (int c = 0; c < a.NumberOfChannels; ++c)
    if (std::memcmp(a.Data[c], b.Data[c], a.PlaneSize() * sizeof(float)) != 0) return false;
  return true;
}

TEST_F(SwapFileTest, FloatPlanesRoundTripBitForBitInFourBytesASample) {
  for (int channels : {1, 3}) {
    SCOPED_TRACE(std::to_string(channels) + " channels");
    FloatPlanes written;
    FillFlux(written, 17, 5, channels);
    WriteSwapFile(written, path);
    const std::vector<unsigned char> bytes = ReadWholeFile(path);
    ASSERT_EQ(bytes.size(), 12u + 4u * 17 * 5 * channels);
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 12),
              std::vector<unsigned char>({17, 0, 0, 0, 5, 0, 0, 0, static_cast<unsigned char>(channels), 0, 0, 0}));

    FloatPlanes read;
    FillFlux(read, 2, 2, 3);  // whatever the image held is replaced
    ReadSwapFile(read, path);
    EXPECT_TRUE(SameBits(written, read));
    EXPECT_TRUE(std::isnan(read.Data[0][0]));

    // The background writer gives the same bytes.
    SwapFileWriter writer(written, dir.File("background.swp"));
    writer.Finish(written);
    EXPECT_EQ(ReadWholeFile(dir.File("background.swp")), bytes);
  }
}

// The length tells the kinds apart: neither reader takes the other's file, and the image it
// reads into keeps what it held.
TEST_F(SwapFileTest, EachKindRefusesTheOthersFile) {
  Image sixteen, sixteenBefore;
  FillCounting(sixteen, 4, 2, 1);  // 12 + 16 bytes: as long as a 2 x 2 float file
  CopySamples(sixteen, sixteenBefore);
  FloatPlanes floats, floatsBefore;
  FillFlux(floats, 2, 2, 1);
  FillFlux(floatsBefore, 2, 2, 1);

  WriteSwapFile(sixteen, path);
  EXPECT_THROW(ReadSwapFile(floats, path), FloatPlanes::FileReadError);
  EXPECT_TRUE(SameBits(floats, floatsBefore));

  WriteSwapFile(floats, path);
  EXPECT_THROW(ReadSwapFile(sixteen, path), Image::FileReadError);
  EXPECT_TRUE(SameSamples(sixteen, sixteenBefore));
}

TEST_F(SwapFileTest, FloatWritesReportAbortAndFailuresOnTheFloatImage) {
  FloatPlanes image;
  FillFlux(image, 10, 4, 3);
  {
    ProgressRecorder recorder;
    image.Monitor.Event = recorder.Event();
    WriteSwapFile(image, path);
    const std::vector<ProgressCall> expected = {{"Writing swap file", 0, 480},
                                                {"Writing swap file", 160, 480},
                                                {"Writing swap file", 320, 480},
                                                {"Writing swap file", 480, 480}};
    EXPECT_EQ(recorder.Calls, expected);
  }
  {
    ProgressRecorder recorder;
    recorder.AbortAtCall = 1;
    image.Monitor.Event = recorder.Event();
    FloatPlanes read;
    FillFlux(read, 3, 3, 1);
    read.Monitor.Event = recorder.Event();
    EXPECT_THROW(ReadSwapFile(read, path), FloatPlanes::AbortProcessEvent);
    EXPECT_EQ(read.Width, 3);
  }
  image.Monitor.Event = {};
  try {
    FileSizeLimit limit(100);
    WriteSwapFile(image, path);
    FAIL() << "reported success";
  } catch (const FloatPlanes::FileWriteError& e) {
    EXPECT_EQ(e.FailedImage, &image);
  }
  const std::string missing = dir.File("no-such-folder/~zelor.swp");
  EXPECT_THROW(SwapFileWriter(image, missing), FloatPlanes::UnableToCreateSwapFile);
  EXPECT_THROW(ReadSwapFile(image, missing), FloatPlanes::UnableToOpenSwapFile);
}

}  // namespace
