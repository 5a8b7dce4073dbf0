/*
 * Checks the parameters-file codec in memory and then through real files. A record is encoded to
 * 324 bytes, read back or compared at fixed offsets, and, for the refusals, damaged by one entry
 * of a case table before it is decoded. Refusals are compared by their exact message, which
 * FailureOf turns from an exception into text. The disk tests repeat this with a longer old file
 * in place, a German locale, missing folders and size limits that stand for a full disk. The
 * offsets are written out as numbers throughout, so a change of the layout has to be carried
 * through the tests by hand.
 */
#include "files/ParametersFile.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <vector>

#include "tests/support/GermanLocale.h"
#include "tests/support/ScratchFiles.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A record with a distinct value in every field, all within the accepted ranges.
ProcessingParameters Distinct() {
  ProcessingParameters p;
  p.FilterRadius = 2.75f;
  p.FilterOrder = 0.5f;
  p.KernelCutoff = 0.002f;
  p.Iterations = 4;
  // The dark flag is false and the bright one true, so an encoder or decoder that swaps the two is
  // noticed.
  p.EnableEdgesProtectionDark = false;
  p.EdgesProtectionDarkThreshold = 0.125f;
  p.EdgesProtectionDarkAmount = 0.375f;
  p.EnableEdgesProtectionBright = true;
  p.EdgesProtectionBrightThreshold = 0.625f;
  p.EdgesProtectionBrightAmount = 0.875f;
  p.UniformMask = 0.3f;
  p.EnableImageMasks = true;
  p.ShadowsClip = 0.2f;
  p.HighlightsClip = 0.5f;
  p.MidtonesBalance = 0.7f;
  return p;
}

// Floats are compared exactly, without a tolerance, because the format stores their bits and a
// round trip may lose nothing. The checks are non-fatal, so one run reports each field that
// differs. A field added to the record needs a line here, or its loss in a round trip goes
// unnoticed.
void ExpectSame(const ProcessingParameters& a, const ProcessingParameters& b) {
  EXPECT_EQ(a.FilterRadius, b.FilterRadius);
  EXPECT_EQ(a.FilterOrder, b.FilterOrder);
  EXPECT_EQ(a.KernelCutoff, b.KernelCutoff);
  EXPECT_EQ(a.Iterations, b.Iterations);
  EXPECT_EQ(a.EnableEdgesProtectionDark, b.EnableEdgesProtectionDark);
  EXPECT_EQ(a.EdgesProtectionDarkThreshold, b.EdgesProtectionDarkThreshold);
  EXPECT_EQ(a.EdgesProtectionDarkAmount, b.EdgesProtectionDarkAmount);
  EXPECT_EQ(a.EnableEdgesProtectionBright, b.EnableEdgesProtectionBright);
  EXPECT_EQ(a.EdgesProtectionBrightThreshold, b.EdgesProtectionBrightThreshold);
  EXPECT_EQ(a.EdgesProtectionBrightAmount, b.EdgesProtectionBrightAmount);
  EXPECT_EQ(a.UniformMask, b.UniformMask);
  EXPECT_EQ(a.EnableImageMasks, b.EnableImageMasks);
  EXPECT_EQ(a.ShadowsClip, b.ShadowsClip);
  EXPECT_EQ(a.HighlightsClip, b.HighlightsClip);
  EXPECT_EQ(a.MidtonesBalance, b.MidtonesBalance);
}

// Reads four bytes, lowest first: 00 00 80 3F gives 0x3F800000, which FloatAt returns as 1.0. The
// cast keeps the shift of the top byte unsigned. There is no bounds check, so offset + 3 must lie
// inside the vector.
uint32_t U32At(const Bytes& b, size_t offset) {
  return b[offset] | b[offset + 1] << 8 | b[offset + 2] << 16 | static_cast<uint32_t>(b[offset + 3]) << 24;
}
float FloatAt(const Bytes& b, size_t offset) { return std::bit_cast<float>(U32At(b, offset)); }

// The inverse of U32At: 108 is stored as 6C 00 00 00. It overwrites in place and never grows the
// vector, so a damage case that also shortens the file has to write first and resize afterwards.
void PutU32(Bytes& b, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<unsigned char>(v >> (8 * i));
}
void PutFloat(Bytes& b, size_t offset, float v) { PutU32(b, offset, std::bit_cast<uint32_t>(v)); }

// Copied into a vector because the damage cases shrink, empty and lengthen the bytes.
Bytes Encoded(const ProcessingParameters& p) {
  const auto file = EncodeParametersFile(p);
  return Bytes(file.begin(), file.end());
}

// The text of the ParametersFileError that `action` throws, or "no error".
std::string FailureOf(const std::function<void()>& action) {
  // Only ParametersFileError counts as a refusal. An exception of another type passes through and
  // fails the test instead of being taken for a message.
  try {
    action();
  } catch (const ParametersFileError& e) {
    return e.Text();
  }
  return "no error";
}

// The size travels with the pointer, so the decoder has to refuse short input by its count; for
// the cleared vector the size is 0 and no byte may be read.
std::string DecodeFailure(const Bytes& bytes) {
  return FailureOf([&] { DecodeParametersFile(bytes.data(), bytes.size()); });
}

TEST(ParametersFileFormat, LaysOutHeaderAndBody) {
  const Bytes file = Encoded(Distinct());
  // 256 bytes of text and zeros, 8 bytes of magic and version, then 15 fields of 4 bytes each: 256
  // + 8 + 60 = 324. The size is asserted first because the reads below index up to byte 323.
  ASSERT_EQ(file.size(), 324u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 31), "Kestrova ZELOR Parameters File.");
  for (size_t i = 31; i < 256; ++i) ASSERT_EQ(file[i], 0) << "offset " << i;
  // The last four bytes are the version, lowest byte first: 0x6D is 109. The cases Version108 and
  // Version110 try its two neighbours.
  EXPECT_EQ(Bytes(file.begin() + 256, file.begin() + 264), (Bytes{0x76, 0x98, 0x5A, 0x5A, 0x6D, 0, 0, 0}));

  const ProcessingParameters p = Distinct();
  // The offsets missing from this table, 276, 280, 292 and 308, hold the iteration count and the
  // three flags, which are checked separately below.
  const std::pair<size_t, float> floats[] = {
      {264, p.FilterRadius}, {268, p.FilterOrder}, {272, p.KernelCutoff},
      {284, p.EdgesProtectionDarkThreshold}, {288, p.EdgesProtectionDarkAmount},
      {296, p.EdgesProtectionBrightThreshold}, {300, p.EdgesProtectionBrightAmount},
      {304, p.UniformMask}, {312, p.ShadowsClip}, {316, p.HighlightsClip}, {320, p.MidtonesBalance}};
  for (const auto& [offset, value] : floats) EXPECT_EQ(FloatAt(file, offset), value) << "offset " << offset;
  EXPECT_EQ(U32At(file, 276), 4u);
  // Flags as one byte 0 or 1, followed by zero padding.
  EXPECT_EQ(U32At(file, 280), 0u);
  // Reading all four bytes checks the padding as well: the result is 1 only if byte 292 is 1 and
  // bytes 293 to 295 are 0.
  EXPECT_EQ(U32At(file, 292), 1u);
  EXPECT_EQ(U32At(file, 308), 1u);
}

TEST(ParametersFileFormat, DecodesWhatItEncodes) {
  // The temporary vector lives until the end of the full expression, so the pointer stays valid
  // while the decoder runs.
  ExpectSame(DecodeParametersFile(Encoded(Distinct()).data(), 324), Distinct());
  ExpectSame(DecodeParametersFile(Encoded(ProcessingParameters{}).data(), 324), ProcessingParameters{});
}

TEST(ParametersFileFormat, AcceptsWhatOnlyTheFormatLeavesFree) {
  Bytes file = Encoded(Distinct());
  file[0] = 'X';                 // the signature is not compared
  file[280] = 7;                 // any non-zero flag byte is true
  file[293] = file[311] = 0xEE;  // padding is ignored
  file.resize(400, 0xAB);        // bytes after the body are never read
  const ProcessingParameters p = DecodeParametersFile(file.data(), file.size());
  // The flag was encoded as false, so only the 7 written at offset 280 can have made it true.
  EXPECT_TRUE(p.EnableEdgesProtectionDark);
  EXPECT_TRUE(p.EnableEdgesProtectionBright);
  // This is the last field, bytes 320 to 323, right before the appended 0xAB bytes.
  EXPECT_EQ(p.MidtonesBalance, Distinct().MidtonesBalance);
}

// Damage edits a complete valid encoding in place and Failure is the exact message expected
// afterwards. Name becomes part of the test's name, so it must be unique and made of letters and
// digits.
struct BadFile {
  const char* Name;
  std::function<void(Bytes&)> Damage;
  const char* Failure;
};

class ParametersFileBadTest : public ::testing::TestWithParam<BadFile> {};

TEST_P(ParametersFileBadTest, IsRefusedWithItsMessage) {
  Bytes file = Encoded(Distinct());
  GetParam().Damage(file);
  EXPECT_EQ(DecodeFailure(file), GetParam().Failure);

  // Through a real file, and the caller's record stays as it was.
  ScratchDirectory dir;
  const std::string path = dir.File("bad.ZELOR-p");
  WriteWholeFile(path, file);
  ProcessingParameters current = Distinct();
  // No case stores 6 as the iteration count, so an assignment from the file would show. The
  // exception has to leave ReadParametersFile before the assignment takes place.
  current.Iterations = 6;
  EXPECT_EQ(FailureOf([&] { current = ReadParametersFile(path); }), GetParam().Failure);
  EXPECT_EQ(current.Iterations, 6);
}

// Truncated files and values out of range share this one message, so a failing case is told apart
// by its name, not by its text.
constexpr char ReadError[] = "Error reading parameters file";
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Infinity = std::numeric_limits<float>::infinity();

// Captures by value, because the returned function runs long after the arguments of this call are
// gone.
std::function<void(Bytes&)> SetFloat(size_t offset, float v) {
  return [=](Bytes& b) { PutFloat(b, offset, v); };
}

// The short files stop just before a boundary: 263 is one byte less than the 264 ahead of the
// body, 323 one less than the whole file. The 0xFFFFFFFF stored as iterations is -1 as a signed
// number and far above 6 as an unsigned one, so it must be refused either way. The last argument
// makes each case's Name its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParametersFileBadTest,
    ::testing::Values(
        BadFile{"EmptyFile", [](Bytes& b) { b.clear(); }, ReadError},
        BadFile{"HeaderShort", [](Bytes& b) { b.resize(263); }, ReadError},
        BadFile{"BodyShort", [](Bytes& b) { b.resize(300); }, ReadError},
        BadFile{"LastByteMissing", [](Bytes& b) { b.resize(323); }, ReadError},
        BadFile{"WrongMagic", [](Bytes& b) { b[259] = 0x5B; }, "Not a valid ZELOR parameters file"},
        // The magic is checked before the version and before the body's length.
        BadFile{"WrongMagicShortBody", [](Bytes& b) { b[256] = 0; b.resize(270); }, "Not a valid ZELOR parameters file"},
        BadFile{"Version108", [](Bytes& b) { PutU32(b, 260, 108); }, "Invalid/Unsupported ZELOR parameters file version"},
        BadFile{"Version110", [](Bytes& b) { PutU32(b, 260, 110); }, "Invalid/Unsupported ZELOR parameters file version"},
        BadFile{"VersionBeforeBodyLength", [](Bytes& b) { PutU32(b, 260, 1); b.resize(264); },
                "Invalid/Unsupported ZELOR parameters file version"},
        // Values the setters must never see.
        BadFile{"RadiusTooLarge", SetFloat(264, 10.5f), ReadError},
        BadFile{"RadiusNaN", SetFloat(264, NaN), ReadError},
        BadFile{"OrderTooSmall", SetFloat(268, 0.1f), ReadError},
        BadFile{"CutoffZero", SetFloat(272, 0.0f), ReadError},
        BadFile{"CutoffOne", SetFloat(272, 1.0f), ReadError},
        BadFile{"CutoffNaN", SetFloat(272, NaN), ReadError},
        BadFile{"CutoffNegative", SetFloat(272, -0.5f), ReadError},
        BadFile{"CutoffAboveOne", SetFloat(272, 1.5f), ReadError},
        // Values within their ranges whose kernel would not be built, or take hours to run.
        BadFile{"KernelBeyondTheBuilder",
                [](Bytes& b) { PutFloat(b, 264, 10.0f); PutFloat(b, 268, 0.15f); PutFloat(b, 272, 1e-6f); }, ReadError},
        BadFile{"Kernel955Wide",
                [](Bytes& b) { PutFloat(b, 264, 10.0f); PutFloat(b, 268, 0.5f); PutFloat(b, 272, 1e-6f); }, ReadError},
        BadFile{"Kernel257Wide",
                [](Bytes& b) { PutFloat(b, 264, 10.0f); PutFloat(b, 268, 0.37f); PutFloat(b, 272, 0.00095f); }, ReadError},
        BadFile{"IterationsZero", [](Bytes& b) { PutU32(b, 276, 0); }, ReadError},
        BadFile{"IterationsSeven", [](Bytes& b) { PutU32(b, 276, 7); }, ReadError},
        BadFile{"IterationsNegative", [](Bytes& b) { PutU32(b, 276, 0xFFFFFFFF); }, ReadError},
        BadFile{"DarkThresholdZero", SetFloat(284, 0.0f), ReadError},
        BadFile{"DarkThresholdBelowTheFloatRange", SetFloat(284, 9e-7f), ReadError},
        BadFile{"DarkAmountAboveOne", SetFloat(288, 1.01f), ReadError},
        BadFile{"BrightThresholdInfinite", SetFloat(296, Infinity), ReadError},
        BadFile{"BrightAmountNegative", SetFloat(300, -0.01f), ReadError},
        BadFile{"UniformMaskTooLow", SetFloat(304, 0.05f), ReadError},
        BadFile{"ShadowsClipOne", SetFloat(312, 1.0f), ReadError},
        BadFile{"HighlightsClipNaN", SetFloat(316, NaN), ReadError},
        BadFile{"MidtonesBalanceZero", SetFloat(320, 0.0f), ReadError}),
    [](const auto& info) { return std::string(info.param.Name); });

// The counterpart of the refused cases: radius 10 passes where 10.5 fails, 6 iterations where 7
// fail, a shadows clip of 0.999 where 1 fails. One record is changed step by step, so each check
// depends on the assignments before it.
TEST(ParametersFileFormat, AcceptsTheRangeLimits) {
  ProcessingParameters p;
  p.FilterRadius = 10.0f;
  p.FilterOrder = 0.15f;
  p.Iterations = 6;
  p.EdgesProtectionDarkThreshold = 0.001f;
  p.EdgesProtectionBrightThreshold = 0.75f;
  p.EdgesProtectionDarkAmount = 0.0f;
  p.EdgesProtectionBrightAmount = 1.0f;
  p.UniformMask = 0.1f;
  p.ShadowsClip = 0.999f;
  p.HighlightsClip = 0.0f;
  p.MidtonesBalance = 0.999f;
  ExpectSame(DecodeParametersFile(Encoded(p).data(), 324), p);
  // The largest kernel of the ranges, and a small cutoff with a kernel within the limit.
  p.FilterOrder = 0.37f;
  ExpectSame(DecodeParametersFile(Encoded(p).data(), 324), p);
  // Radius and order change before the cutoff drops to 1e-6, because the case table shows that
  // cutoff refused at radius 10 with orders 0.15 and 0.5. The limit applies to the three values
  // together.
  p.FilterRadius = 1.5f;
  p.FilterOrder = 1.0f;
  p.KernelCutoff = 1e-6f;
  ExpectSame(DecodeParametersFile(Encoded(p).data(), 324), p);
  // The thresholds a float image takes, below a 16-bit step: the file of such an image reads back.
  p.EdgesProtectionDarkThreshold = ParameterRanges::FloatThresholdLow;
  // Half of the 0.001 used above for the dark threshold.
  p.EdgesProtectionBrightThreshold = 0.0005f;
  ExpectSame(DecodeParametersFile(Encoded(p).data(), 324), p);
}

class ParametersFileOnDisk : public ::testing::Test {
 protected:
  // Must be declared before path, whose initializer calls dir.File; members are initialized in the
  // order of their declaration.
  ScratchDirectory dir;
  std::string path = dir.File("default.ZELOR-p");
};

TEST_F(ParametersFileOnDisk, WritesExactlyTheEncodingAndReadsItBack) {
  WriteWholeFile(path, Bytes(1000, 0x55));  // a longer file is replaced, not overlaid
  WriteParametersFile(path, Distinct());
  // Compares the raw bytes with the encoder's, so an error that writer and reader share, and that
  // a round trip would hide, still shows.
  EXPECT_EQ(ReadWholeFile(path), Encoded(Distinct()));
  ExpectSame(ReadParametersFile(path), Distinct());
}

// The file is binary: under the user's German locale the very same bytes are written and read.
TEST_F(ParametersFileOnDisk, WritesAndReadsTheSameBytesUnderAGermanLocale) {
  ZELOR_UNDER_GERMAN_LOCALE(locale);
  WriteParametersFile(path, Distinct());
  EXPECT_EQ(ReadWholeFile(path), Encoded(Distinct()));
  ExpectSame(ReadParametersFile(path), Distinct());
  ExpectSame(ReadParametersFile(path), DecodeParametersFile(Encoded(Distinct()).data(), 324));
}

TEST_F(ParametersFileOnDisk, OpenAndCreateFailures) {
  const std::string missingFolder = dir.File("no-such-folder/p.ZELOR-p");
  EXPECT_EQ(FailureOf([&] { WriteParametersFile(missingFolder, Distinct()); }),
            "Unable to create parameters file");
  EXPECT_EQ(FailureOf([&] { ReadParametersFile(missingFolder); }), "Unable to open parameters file");
  // On Linux a directory can be opened for reading and only the read itself fails; this pins the
  // result to the message for opening.
  EXPECT_EQ(FailureOf([&] { ReadParametersFile(dir.Path().string()); }), "Unable to open parameters file");
  EXPECT_EQ(FailureOf([&] { WriteParametersFile(dir.Path().string(), Distinct()); }),
            "Unable to create parameters file");
}

// A disk that fills up anywhere in the file must never be reported as a saved file, nor
// leave a partial one.
class ParametersFileDiskFullTest : public ParametersFileOnDisk,
                                   public ::testing::WithParamInterface<uint64_t> {};

TEST_P(ParametersFileDiskFullTest, ReportsTheWriteError) {
  std::string failure;
  {
    // The limit ends with the block, before the checks run, so it does not affect what they or the
    // test framework write.
    FileSizeLimit limit(GetParam());
    failure = FailureOf([&] { WriteParametersFile(path, Distinct()); });
  }
  // Creating the file succeeds even with a limit of 0, since the limit concerns its bytes; the
  // message must therefore be the one for writing, not the one for creating.
  EXPECT_EQ(failure, "Error writing parameters file");
  EXPECT_FALSE(std::filesystem::exists(path));  // no partial file left
}

// The limits fall at the very start, inside the text, around byte 264 where the body begins, and
// one byte short of the full 324.
INSTANTIATE_TEST_SUITE_P(Limits, ParametersFileDiskFullTest, ::testing::Values(0, 1, 100, 263, 264, 265, 323));

TEST_F(ParametersFileOnDisk, WritesWithinALimitThatIsJustLargeEnough) {
  {
    // The exact size must pass, where 323 fails above. A writer that needed even one byte more
    // than the encoding would fail here.
    FileSizeLimit limit(324);
    WriteParametersFile(path, Distinct());
  }
  ExpectSame(ReadParametersFile(path), Distinct());
}

// Seeds and every input that once broke the decoder: a record within the ranges or a clear
// error, never anything else.
TEST(ParametersFileFormat, FuzzCorpusDecodesOrIsRefused) {
  const std::filesystem::path corpus =
      std::filesystem::path(ZELOR_SOURCE_DIR) / "fuzz/corpus/ParametersFileFuzz";
  // A wrong path fails here instead of ending in a loop over nothing.
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    const Bytes bytes = ReadWholeFile(entry.path().string());
    // Only the decoder's own error is accepted; an exception of another type leaves the loop and
    // fails the test.
    try {
      EXPECT_TRUE(ParametersWithinRanges(DecodeParametersFile(bytes.data(), bytes.size()))) << entry.path();
    } catch (const ParametersFileError&) {
    }
  }
}

}  // namespace
