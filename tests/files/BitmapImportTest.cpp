/*
 * Tests the reading of Windows bitmap files into 16-bit images. MakeBMP lays out a valid file byte
 * by byte from a Pixmap; the loading tests read it back and compare samples, while the refusal
 * tests first damage one such file through With, Field16, Field32 or Cut and expect a particular
 * exception. Images are given known contents before a bad file is read, so that a partial change
 * would show. Further tests cover progress and abort, the bounds of Bitmap::Raster, files made by
 * ImageMagick's convert and stored fuzzer inputs.
 */
#include "files/BitmapImport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/BMPDecoder.h"
#include "files/FileContentsError.h"
#include "tests/files/ImportTestSupport.h"

namespace {

using Image = RGBImage<unsigned short>;
using Bytes = std::vector<std::uint8_t>;
using import_test::Pixmap;

// Stores the low 16 bits of v, low byte first as bitmap files need them; higher bits are dropped.
// There is no bounds check, so at + 1 must lie inside b.
void Put16(Bytes& b, size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Low byte first: 0x12345678 is stored as 78 56 34 12. The four bytes from at on must exist.
void Put32(Bytes& b, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// The top byte is made unsigned before the shift, since as an int a value of 128 or more would be
// shifted into the sign bit.
std::uint32_t Get32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Offsets of the fields of BITMAPFILEHEADER and BITMAPINFOHEADER in a file.
enum Field : size_t {
  // Counted from the start of the file, so the 14 bytes of the file header are included. The enum
  // is unscoped, which lets the names be passed directly as offsets to Put16, Put32 and Field32;
  // in the tests below a bare Width means offset 18, not a width.
  OffBits = 10, HeaderSize = 14, Width = 18, Height = 22, Planes = 26, BitCount = 28,
  Compression = 30, ColorsUsed = 46
};

// How a hand-made bitmap file is laid out.
struct Layout {
  // Sizes above 40 add bytes that MakeBMP leaves at zero between the common fields and the colour
  // table or pixels.
  std::uint32_t HeaderSize = 40;
  // Written as a negative height, with the top row first in the file.
  bool TopDown = false;
  std::uint32_t ColorsUsed = 0;      // 0: the full table for 8 bits, none for 24 bits
  bool ColouredPalette = false;      // a table that is anything but gray
};

// A Windows bitmap file of the pixmap (8 bits for one channel, 24 for three), written byte by
// byte; padding bytes are 0xEE so that reading them as pixels would show.
Bytes MakeBMP(const Pixmap& p, const Layout& layout = {}) {
  const unsigned bits = p.Channels == 1 ? 8 : 24;
  // An explicit count wins for both depths: 16 gives an 8-bit file a short table, and 4 gives a
  // 24-bit file a table it does not need.
  const std::uint32_t entries = layout.ColorsUsed != 0 ? layout.ColorsUsed : (bits == 8 ? 256 : 0);
  // Rows are rounded up to a multiple of four bytes. Five pixels of 24 bits are 120 bits: (120 +
  // 31) / 32 = 4, times 4 gives 16 bytes, of which 15 hold pixels.
  const std::uint32_t rowBytes = (p.Width * bits + 31) / 32 * 4;
  // With a 40-byte header this is 54 for 24 bits and 54 + 256 * 4 = 1078 for 8 bits with the full
  // table.
  const std::uint32_t offBits = 14 + layout.HeaderSize + entries * 4;
  // Fields not set below stay zero. Compression is one of them, which marks the pixels as
  // uncompressed.
  Bytes b(offBits + rowBytes * p.Height, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<std::uint32_t>(b.size()));
  Put32(b, OffBits, offBits);
  Put32(b, HeaderSize, layout.HeaderSize);
  Put32(b, Width, static_cast<std::uint32_t>(p.Width));
  // A negative height goes in as its two's complement bit pattern.
  Put32(b, Height, static_cast<std::uint32_t>(layout.TopDown ? -p.Height : p.Height));
  Put16(b, Planes, 1);
  Put16(b, BitCount, bits);
  Put32(b, 34, rowBytes * p.Height);
  Put32(b, 38, 2835);
  Put32(b, 42, 2835);
  // Stores the count as given, so 0 goes into the file even when 256 entries follow; a reader has
  // to derive the 256 from the depth.
  Put32(b, ColorsUsed, layout.ColorsUsed);
  for (std::uint32_t i = 0; i < entries; ++i) {
    // Entries take four bytes, and the fourth stays zero.
    const size_t at = 14 + layout.HeaderSize + 4 * i;
    if (layout.ColouredPalette) {
      // Entry 1 becomes 254, 0, 37. A reader that looked colours up in this table would not get
      // the plain index back.
      b[at] = static_cast<std::uint8_t>(255 - i);
      b[at + 1] = static_cast<std::uint8_t>(i / 2);
      b[at + 2] = static_cast<std::uint8_t>(37 * i);
    } else {
      b[at] = b[at + 1] = b[at + 2] = static_cast<std::uint8_t>(i);
    }
  }
  for (int fileRow = 0; fileRow < p.Height; ++fileRow) {
    // Bottom-up files start with the lowest row: for a height of 3 the file rows 0, 1, 2 hold y =
    // 2, 1, 0.
    const int y = layout.TopDown ? fileRow : p.Height - 1 - fileRow;
    std::uint8_t* row = b.data() + offBits + static_cast<size_t>(fileRow) * rowBytes;
    // The whole row is filled first and the pixels then overwrite their part, so the filler
    // remains just in the padding.
    std::fill(row, row + rowBytes, 0xEE);
    for (int x = 0; x < p.Width; ++x) {
      if (bits == 8) {
        row[x] = p.At(x, y, 0);
      } else {
        row[3 * x] = p.At(x, y, 2);  // blue, green, red
        row[3 * x + 1] = p.At(x, y, 1);
        row[3 * x + 2] = p.At(x, y, 0);
      }
    }
  }
  return b;
}

// ---- Files that load ---------------------------------------------------------------------

struct LoadCase {
  const char* Name;
  int Width, Height, Channels;
  Layout Format;
};
// GoogleTest finds this overload by the argument's type and prints the case name in its messages
// instead of a dump of the struct's bytes.
void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.Name; }

class BitmapLoads : public ::testing::TestWithParam<LoadCase> {};

// Goes through a real file, so the opening and reading of a path are tested together with the
// decoding.
TEST_P(BitmapLoads, EverySampleWidenedFromItsByte) {
  const LoadCase& c = GetParam();
  const Pixmap pixels = import_test::Pattern(c.Width, c.Height, c.Channels, 7);
  ScratchDirectory dir;
  const std::string path = dir.File("image.bmp");
  WriteWholeFile(path, MakeBMP(pixels, c.Format));

  Image image;
  image.Allocate(3, 3, 3);  // whatever the image held is replaced
  ReadBitmap(image, path);
  EXPECT_TRUE(import_test::SamplesMatch(image, pixels));
  // The image keeps the depth of its source here, although its samples are stored as 16-bit
  // values.
  EXPECT_EQ(image.BitsPerSample, 8);
}

// The widths are picked by their padding: 5 pixels of 24 bits leave one byte, 7 leave three and 4
// leave none, while 5 gray pixels leave three and 6 leave two. Header sizes 52, 56, 108 and 124
// shift the pixel data, so a reader that assumed offset 54 would fail. Designated initializers
// must follow the order in which Layout declares its fields.
INSTANTIATE_TEST_SUITE_P(
    HandMade, BitmapLoads,
    ::testing::Values(
        LoadCase{"Rgb24BottomUpOddWidth", 5, 3, 3, {}},
        LoadCase{"Rgb24TopDown", 7, 4, 3, {.TopDown = true}},
        LoadCase{"Rgb24OnePixelWide", 1, 5, 3, {}},
        LoadCase{"Rgb24RowsNeedNoPadding", 4, 2, 3, {}},
        LoadCase{"Rgb24OneRow", 9, 1, 3, {}},
        LoadCase{"Rgb24Header52", 6, 3, 3, {.HeaderSize = 52}},
        LoadCase{"Rgb24Header56", 6, 3, 3, {.HeaderSize = 56}},
        LoadCase{"Rgb24V4Header", 6, 3, 3, {.HeaderSize = 108}},
        LoadCase{"Rgb24V5HeaderTopDown", 6, 3, 3, {.HeaderSize = 124, .TopDown = true}},
        LoadCase{"Rgb24WithOptionalColourTable", 5, 3, 3, {.ColorsUsed = 4}},
        LoadCase{"Gray8BottomUpOddWidth", 5, 3, 1, {}},
        LoadCase{"Gray8Width6", 6, 2, 1, {}},
        LoadCase{"Gray8TopDown", 7, 3, 1, {.TopDown = true}},
        LoadCase{"Gray8OnePixel", 1, 1, 1, {}},
        LoadCase{"Gray8ShortColourTable", 5, 3, 1, {.ColorsUsed = 16}},
        LoadCase{"Gray8V5HeaderTopDown", 9, 4, 1, {.HeaderSize = 124, .TopDown = true}},
        // The table is not consulted: a coloured palette still gives the gray image of the
        // indices, all 256 of them.
        LoadCase{"Gray8ColouredPaletteGivesIndices", 16, 16, 1, {.ColouredPalette = true}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(BitmapImport, BlueGreenRedBytesBecomeRedGreenBluePlanes) {
  Pixmap pixel{1, 1, 3, {30, 20, 10}};  // red 30, green 20, blue 10: bytes 10, 20, 30 in the file
  const Bytes file = MakeBMP(pixel);
  // Confirms the fixture first: byte 54 is the first pixel byte, and it must be blue for the plane
  // checks below to mean anything.
  ASSERT_EQ(file[54], 10);
  Image image;
  ReadBitmap(image, DecodeBMP(file));
  ASSERT_EQ(image.NumberOfChannels, 3);
  // Bytes widen by a factor of 257: 30 * 257 = 7710, 20 * 257 = 5140 and 10 * 257 = 2570.
  EXPECT_EQ(image.Data[0][0], 7710);
  EXPECT_EQ(image.Data[1][0], 5140);
  EXPECT_EQ(image.Data[2][0], 2570);
}

// Multiplying by 257 repeats the byte in both halves of the sample, so 255 reaches 65535 and 128
// becomes 32896. A plain shift by 8 would end at 65280.
TEST(BitmapImport, ExtremeBytesMapToTheEndsOfTheRange) {
  Pixmap pixels{3, 1, 1, {0, 128, 255}};
  Image image;
  ReadBitmap(image, DecodeBMP(MakeBMP(pixels)));
  EXPECT_EQ(image.Data[0][0], 0);
  EXPECT_EQ(image.Data[0][1], 32896);
  EXPECT_EQ(image.Data[0][2], 65535);
}

// ---- Progress and abort ------------------------------------------------------------------

struct Call {
  // A snapshot of the monitor at one event, taken because its count moves on afterwards.
  std::string Message;
  std::int64_t Count, Total;
};

TEST(BitmapImport, ReportsOneUnitPerRow) {
  const Bitmap bitmap = DecodeBMP(MakeBMP(import_test::Pattern(3, 600, 1, 1)));
  Image image;
  std::vector<Call> calls;
  image.Monitor.Event = [&](ProgressMonitor& m) {
    calls.push_back({m.Message, m.Count, m.Total});
    // Zero lets the read go on; the abort test below returns 1 to stop it.
    return 0;
  };
  ReadBitmap(image, bitmap);
  // An assertion that ends the test, because front() and back() must not be called on an empty
  // vector.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.front().Message, "Loading bitmap");
  EXPECT_EQ(calls.front().Count, 0);
  EXPECT_EQ(calls.front().Total, 600);
  EXPECT_EQ(calls.back().Count, 600);
  // Every 600 / 256 = 2 rows, plus the opening call.
  EXPECT_EQ(calls.size(), 1u + 300u);
}

// With 512 rows an event comes every 512 / 256 = 2 rows, so 300 is a count that gets reported. It
// is the same for one and three channels, since progress counts rows and not planes.
TEST(BitmapImport, AbortLeavesTheImageEmpty) {
  for (int channels : {1, 3}) {
    const Bitmap bitmap = DecodeBMP(MakeBMP(import_test::Pattern(4, 512, channels, 2)));
    Image image;
    int64_t rowsWhenAsked = -1;
    image.Monitor.Event = [&](ProgressMonitor& m) {
      if (m.Count < 300) return 0;
      // Overwritten at any later event, so a final value of 300 also proves that no further event
      // with a higher count followed the abort.
      rowsWhenAsked = m.Count;
      return 1;
    };
    EXPECT_THROW(ReadBitmap(image, bitmap), Image::AbortProcessEvent) << channels << " channels";
    EXPECT_TRUE(image.Empty());
    EXPECT_EQ(rowsWhenAsked, 300);
  }
}

// ---- Files that are refused --------------------------------------------------------------

enum class Refusal { Type, ColorMode, Contents };

// File is a function and not a byte vector, so for the cases built with With the bytes are put
// together when the test calls it, not when the cases are registered.
struct RefusalCase {
  const char* Name;
  std::function<Bytes()> File;
  Refusal Expected;
  const char* ReasonPart = "";  // for Contents: a word the reason must contain
};
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.Name; }

// Valid 5 x 3 files to break.
Bytes Gray8() { return MakeBMP(import_test::Pattern(5, 3, 1, 3)); }
Bytes Rgb24() { return MakeBMP(import_test::Pattern(5, 3, 3, 3)); }

// Builds a fresh valid file at each call and applies the change to that copy, so cases cannot
// affect one another. Both arguments are captured by value because the returned function outlives
// this call. The base is a plain function pointer; a lambda without captures converts to one, as
// the V5HeaderCut case uses.
std::function<Bytes()> With(Bytes (*base)(), std::function<void(Bytes&)> change) {
  return [base, change] {
    Bytes b = base();
    change(b);
    return b;
  };
}
// Replaces one field and leaves the rest as it was. Field32(Gray8, ColorsUsed, 257) claims 257
// colours while the file still holds 256 entries.
std::function<Bytes()> Field32(Bytes (*base)(), size_t at, std::uint32_t v) {
  return With(base, [at, v](Bytes& b) { Put32(b, at, v); });
}
std::function<Bytes()> Field16(Bytes (*base)(), size_t at, std::uint32_t v) {
  return With(base, [at, v](Bytes& b) { Put16(b, at, v); });
}
// Keeps the first bytes only. The length stored at offset 2 still gives the full size. A keep
// larger than the file would append zeros instead of cutting.
std::function<Bytes()> Cut(Bytes (*base)(), size_t keep) {
  return With(base, [keep](Bytes& b) { b.resize(keep); });
}
std::function<Bytes()> Literal(Bytes bytes) {
  return [bytes] { return bytes; };
}

// A complete file with the 12-byte core header of OS/2 1.x and Windows 2.x, 1 bit per pixel.
Bytes CoreHeader1Bit() {
  // File header, core header, two table entries of three bytes and one row padded to four bytes:
  // 36 bytes in all.
  Bytes b(14 + 12 + 6 + 4, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<std::uint32_t>(b.size()));
  Put32(b, OffBits, 14 + 12 + 6);
  Put32(b, HeaderSize, 12);
  // The core header stores its sizes as 16-bit values at offsets of its own, so the Field names,
  // which follow the larger header, cannot be used from here on.
  Put16(b, 18, 1);   // width
  Put16(b, 20, 1);   // height
  Put16(b, 22, 1);   // planes
  Put16(b, 24, 1);   // bits per pixel
  return b;
}

class BitmapRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(BitmapRefused, WithTheRightExceptionAndTheImageUntouched) {
  const RefusalCase& c = GetParam();
  ScratchDirectory dir;
  const std::string path = dir.File("bad.bmp");
  WriteWholeFile(path, c.File());

  Image image;
  // Known contents go in before the read, so the check at the end can tell an untouched image from
  // one that was emptied or partly filled.
  import_test::FillSentinel(image);
  try {
    ReadBitmap(image, path);
    // Records the failure without leaving the test, so the image is still checked below. An
    // exception of a type not caught here also fails the test.
    ADD_FAILURE() << "the file was accepted";
  } catch (const Image::InvalidBitmapType&) {
    EXPECT_EQ(c.Expected, Refusal::Type) << "refused as a bitmap type";
  } catch (const Image::InvalidBitmapColorMode&) {
    EXPECT_EQ(c.Expected, Refusal::ColorMode) << "refused as a colour mode";
  } catch (const FileContentsError& e) {
    EXPECT_EQ(c.Expected, Refusal::Contents) << "refused as malformed: " << e.Reason;
    // For malformed contents the error must carry the path as well as a reason, and its text joins
    // the two with a line break.
    EXPECT_EQ(e.FileName, path);
    EXPECT_NE(e.Reason.find(c.ReasonPart), std::string::npos) << e.Reason;
    EXPECT_EQ(e.ErrorText(), "File read error: " + path + "\n" + e.Reason);
  }
  EXPECT_TRUE(import_test::IsSentinel(image));
}

// The largest 32-bit signed value. As a width in 24-bit pixels its row needs more bits than 32-bit
// arithmetic can count.
constexpr std::uint32_t Huge = 0x7FFFFFFF;

// Most cases change one thing in a 5 x 3 file. Rgb24 has three rows of 16 bytes from offset 54,
// 102 bytes in total; Gray8 has three rows of 8 from offset 1078. LastPaddingByteMissing therefore
// leaves 101 bytes, and LastRowMissing removes exactly one row. ColourTableOverPixels puts the
// pixels at 70, which leaves room for 4 table entries where 256 are implied. HugeTopDown stores
// -(2^31 - 1), a height whose sign can still be reversed, unlike that of MostNegativeHeight.
INSTANTIATE_TEST_SUITE_P(
    HandMade, BitmapRefused,
    ::testing::Values(
        // Layouts that are no plain DIB, judged before the pixel format.
        RefusalCase{"RunLength8", Field32(Gray8, Compression, 1), Refusal::Type},
        RefusalCase{"RunLength4", With(Gray8, [](Bytes& b) { Put16(b, BitCount, 4); Put32(b, Compression, 2); }), Refusal::Type},
        RefusalCase{"JpegInside", With(Rgb24, [](Bytes& b) { Put16(b, BitCount, 0); Put32(b, Compression, 4); }), Refusal::Type},
        RefusalCase{"PngInside", With(Rgb24, [](Bytes& b) { Put16(b, BitCount, 0); Put32(b, Compression, 5); }), Refusal::Type},
        RefusalCase{"Cmyk", Field32(Rgb24, Compression, 11), Refusal::Type},
        RefusalCase{"UnknownCompression", Field32(Rgb24, Compression, 0x12345678), Refusal::Type},
        RefusalCase{"CoreHeaderOf1Bit", Literal(CoreHeader1Bit()), Refusal::Type},
        RefusalCase{"OS2Header64", Field32(Rgb24, HeaderSize, 64), Refusal::Type},
        RefusalCase{"OS2Header16", Field32(Rgb24, HeaderSize, 16), Refusal::Type},
        RefusalCase{"OS2BitmapArray", With(Rgb24, [](Bytes& b) { b[0] = 'B'; b[1] = 'A'; }), Refusal::Type},
        RefusalCase{"OS2Icon", With(Rgb24, [](Bytes& b) { b[0] = 'I'; b[1] = 'C'; }), Refusal::Type},
        // DIBs of other pixel formats.
        RefusalCase{"OneBit", Field16(Gray8, BitCount, 1), Refusal::ColorMode},
        RefusalCase{"FourBits", Field16(Gray8, BitCount, 4), Refusal::ColorMode},
        RefusalCase{"SixteenBits", Field16(Rgb24, BitCount, 16), Refusal::ColorMode},
        RefusalCase{"ThirtyTwoBits", Field16(Rgb24, BitCount, 32), Refusal::ColorMode},
        RefusalCase{"ZeroBitsUncompressed", Field16(Rgb24, BitCount, 0), Refusal::ColorMode},
        RefusalCase{"FortyEightBits", Field16(Rgb24, BitCount, 48), Refusal::ColorMode},
        RefusalCase{"BitFields16", With(Rgb24, [](Bytes& b) { Put16(b, BitCount, 16); Put32(b, Compression, 3); }), Refusal::ColorMode},
        RefusalCase{"AlphaBitFields32", With(Rgb24, [](Bytes& b) { Put16(b, BitCount, 32); Put32(b, Compression, 6); }), Refusal::ColorMode},
        // Not a bitmap file at all, or its headers cut off.
        RefusalCase{"EmptyFile", Literal({}), Refusal::Contents, "Not a Windows bitmap"},
        RefusalCase{"OneByte", Literal({'B'}), Refusal::Contents, "Not a Windows bitmap"},
        RefusalCase{"PngSignature", Literal({0x89, 'P', 'N', 'G', 13, 10, 26, 10}), Refusal::Contents, "Not a Windows bitmap"},
        RefusalCase{"FileHeaderCut", Cut(Rgb24, 10), Refusal::Contents, "truncated"},
        RefusalCase{"InfoHeaderCut", Cut(Rgb24, 30), Refusal::Contents, "truncated"},
        RefusalCase{"V5HeaderCut", Cut([] { return MakeBMP(import_test::Pattern(2, 2, 3, 1), {.HeaderSize = 124}); }, 100), Refusal::Contents, "truncated"},
        RefusalCase{"HeaderSizeZero", Field32(Rgb24, HeaderSize, 0), Refusal::Contents, "header size"},
        RefusalCase{"HeaderSize100", Field32(Rgb24, HeaderSize, 100), Refusal::Contents, "header size"},
        RefusalCase{"HeaderSizeHuge", Field32(Rgb24, HeaderSize, 0xFFFFFFFF), Refusal::Contents, "header size"},
        RefusalCase{"BitFieldsWith24Bits", Field32(Rgb24, Compression, 3), Refusal::Contents, "bit fields"},
        // Geometry.
        RefusalCase{"NoPlanes", Field16(Rgb24, Planes, 0), Refusal::Contents, "planes"},
        RefusalCase{"TwoPlanes", Field16(Gray8, Planes, 2), Refusal::Contents, "planes"},
        RefusalCase{"ZeroWidth", Field32(Rgb24, Width, 0), Refusal::Contents, "width"},
        RefusalCase{"NegativeWidth", Field32(Gray8, Width, static_cast<std::uint32_t>(-5)), Refusal::Contents, "width"},
        RefusalCase{"ZeroHeight", Field32(Rgb24, Height, 0), Refusal::Contents, "height"},
        RefusalCase{"MostNegativeHeight", Field32(Gray8, Height, 0x80000000u), Refusal::Contents, "height"},
        // Offsets and the colour table.
        RefusalCase{"PixelsInsideHeaders", Field32(Rgb24, OffBits, 20), Refusal::Contents, "offset"},
        RefusalCase{"PixelsPastTheEnd", With(Rgb24, [](Bytes& b) { Put32(b, OffBits, static_cast<std::uint32_t>(b.size() + 1)); }), Refusal::Contents, "offset"},
        RefusalCase{"PixelOffsetMax", Field32(Gray8, OffBits, 0xFFFFFFFF), Refusal::Contents, "offset"},
        RefusalCase{"TooManyColours", Field32(Gray8, ColorsUsed, 257), Refusal::Contents, "colour table"},
        RefusalCase{"ColourTableOverPixels", Field32(Gray8, OffBits, 54 + 16), Refusal::Contents, "colour table"},
        RefusalCase{"ColourCountHuge", Field32(Rgb24, ColorsUsed, 0xFFFFFFFF), Refusal::Contents, "colour table"},
        // Pixel data shorter than its rows, also where the row size or total would overflow.
        RefusalCase{"LastPaddingByteMissing", With(Rgb24, [](Bytes& b) { b.pop_back(); }), Refusal::Contents, "truncated"},
        RefusalCase{"LastRowMissing", With(Gray8, [](Bytes& b) { b.erase(b.end() - 8, b.end()); }), Refusal::Contents, "truncated"},
        RefusalCase{"NoPixelsAtAll", With(Rgb24, [](Bytes& b) { b.resize(Get32(b, OffBits)); }), Refusal::Contents, "truncated"},
        RefusalCase{"HugeWidth", Field32(Rgb24, Width, Huge), Refusal::Contents, "truncated"},
        RefusalCase{"HugeHeight", Field32(Gray8, Height, Huge), Refusal::Contents, "truncated"},
        RefusalCase{"HugeTopDown", Field32(Rgb24, Height, static_cast<std::uint32_t>(-static_cast<std::int32_t>(Huge))), Refusal::Contents, "truncated"},
        RefusalCase{"HugeBoth", With(Rgb24, [](Bytes& b) { Put32(b, Width, Huge); Put32(b, Height, Huge); }), Refusal::Contents, "truncated"}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Files that cannot be read -----------------------------------------------------------

TEST(BitmapImport, MissingFileOrDirectoryCannotBeOpened) {
  ScratchDirectory dir;
  // A directory exists but holds no bitmap data, and it must be reported in the same way as a
  // missing file.
  for (const std::string& path : {dir.File("missing.bmp"), dir.Path().string()}) {
    Image image;
    import_test::FillSentinel(image);
    try {
      ReadBitmap(image, path);
      // Does not end the test, so the second path is tried even if the first one was wrongly read.
      ADD_FAILURE() << path << " was read";
    } catch (const Image::UnableToOpenFile& e) {
      EXPECT_EQ(e.FileName, path);
    }
    EXPECT_TRUE(import_test::IsSentinel(image));
  }
}

TEST(BitmapImport, RasterRefusesRowsOutsideItsBytes) {
  // First is the offset of the image's top row and Stride the step to the next row, negative for
  // bottom-up data. With First 4 and Stride -4 the rows take bytes 4 to 7 and 0 to 3, which fits;
  // with First 3 the second row would start at -1. Two rows of two 24-bit pixels need 12 bytes, so
  // 11 are refused.
  struct Case { int Bits, Width, Height; size_t Size, First; std::ptrdiff_t Stride; bool Fits; };
  for (const Case& c : std::vector<Case>{{8, 4, 2, 8, 0, 4, true},
                                          {8, 4, 2, 8, 4, -4, true},  // bottom-up
                                          {24, 2, 2, 12, 0, 6, true},
                                          {8, 4, 2, 8, 1, 4, false},  // last row one byte out
                                          {8, 4, 2, 8, 3, -4, false},  // last row before the bytes
                                          {24, 2, 2, 11, 0, 6, false},
                                          {8, 4, 3, 8, 0, 0, false},  // rows on top of each other
                                          {8, 4, 2, 8, 0, 2, false},  // rows overlapping
                                          {8, 0, 2, 8, 0, 4, false},
                                          {16, 2, 2, 8, 0, 4, false},
                                          {8, 1, static_cast<int>(Huge), 8, 0, 1, false}}) {
    // Makes a new byte vector for each attempt, so the outcome depends on the case's numbers
    // alone.
    const auto make = [&] { return Bitmap::Raster(c.Bits, c.Width, c.Height, Bytes(c.Size), c.First, c.Stride); };
    if (c.Fits)
      EXPECT_NO_THROW(make());
    else
      EXPECT_THROW(make(), std::invalid_argument) << c.Bits << " bits " << c.Width << "x" << c.Height
                                                  << " first " << c.First << " stride " << c.Stride;
  }
}

// ---- Files written by ImageMagick --------------------------------------------------------

struct ToolCase {
  const char* Name;
  int Channels;
  // Joined directly to the quoted output path, so the string must end in a format prefix such as
  // BMP3: with no space after it.
  const char* Options;  // convert's options and output format
  unsigned HeaderSize, BitCount, Compression;  // what the tool is expected to have written
  std::optional<Refusal> Expected;             // none: loads
};
void PrintTo(const ToolCase& c, std::ostream* out) { *out << c.Name; }

class BitmapFromImageMagick : public ::testing::TestWithParam<ToolCase> {};

TEST_P(BitmapFromImageMagick, LoadsOrIsRefusedAsItsLayoutDemands) {
  ZELOR_REQUIRE_TOOL("convert");
  const ToolCase& c = GetParam();
  ScratchDirectory dir;
  // A width of 37 gives padded rows in both depths: 111 bytes become 112, and 37 become 40. The
  // 407 pixels are enough to hold all 256 gray levels.
  const Pixmap source = import_test::Pattern(37, 11, c.Channels, 11);
  const std::string input = dir.File(c.Channels == 1 ? "source.pgm" : "source.ppm");
  const std::string output = dir.File("made.bmp");
  import_test::WritePixmap(input, source);
  ASSERT_TRUE(import_test::Run("convert " + import_test::Quoted(input) + " " + c.Options +
                               import_test::Quoted(output)));

  // The test is only as good as its fixture: the tool must have written the layout meant.
  const Bytes file = ReadWholeFile(output);
  // The last field read below is Compression, which ends at 30 + 4 = 34.
  ASSERT_GE(file.size(), 34u);
  ASSERT_EQ(Get32(file, HeaderSize), c.HeaderSize);
  // In a 12-byte header these offsets do not hold the same fields, so the depth and compression
  // given for such a case are not compared.
  if (c.HeaderSize != 12) {
    ASSERT_EQ(file[BitCount] | (file[BitCount + 1] << 8), static_cast<int>(c.BitCount));
    ASSERT_EQ(Get32(file, Compression), c.Compression);
  }

  Image image;
  // Without an expected refusal the samples must equal the source, so the conversion options have
  // to be lossless.
  if (!c.Expected) {
    ReadBitmap(image, output);
    EXPECT_TRUE(import_test::SamplesMatch(image, source));
    EXPECT_EQ(image.BitsPerSample, 8);
  } else if (*c.Expected == Refusal::Type) {
    EXPECT_THROW(ReadBitmap(image, output), Image::InvalidBitmapType);
  } else {
    // Any refusal other than Type ends up here, so a case that expects Contents would need a
    // branch of its own.
    EXPECT_THROW(ReadBitmap(image, output), Image::InvalidBitmapColorMode);
  }
}

// The expected header values pin down which check does the refusing. RunLength8 has a depth that
// would load, so its compression of 1 is what makes it a Type refusal, whereas Monochrome1Bit is
// uncompressed and fails on its depth.
INSTANTIATE_TEST_SUITE_P(
    RealFiles, BitmapFromImageMagick,
    ::testing::Values(
        ToolCase{"Rgb24InfoHeader", 3, "-type TrueColor BMP3:", 40, 24, 0, std::nullopt},
        ToolCase{"Rgb24V5Header", 3, "-type TrueColor BMP:", 124, 24, 0, std::nullopt},
        // Every gray level occurs, so the tool's sorted palette is the identity.
        ToolCase{"Gray8InfoHeader", 1, "+dither -type Palette -compress None BMP3:", 40, 8, 0, std::nullopt},
        ToolCase{"Gray8V5Header", 1, "+dither -type Palette -compress None BMP:", 124, 8, 0, std::nullopt},
        ToolCase{"RunLength8", 1, "+dither -type Palette -compress RLE BMP3:", 40, 8, 1, Refusal::Type},
        ToolCase{"CoreHeader", 3, "BMP2:", 12, 0, 0, Refusal::Type},
        ToolCase{"Monochrome1Bit", 1, "-monochrome -compress None BMP3:", 40, 1, 0, Refusal::ColorMode},
        ToolCase{"Rgb565", 3, "-define bmp:subtype=RGB565 BMP:", 124, 16, 3, Refusal::ColorMode},
        ToolCase{"Rgba32", 3, "-alpha set -type TrueColorAlpha BMP:", 124, 32, 3, Refusal::ColorMode}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Inputs the fuzzer found or started from ---------------------------------------------

TEST(BitmapImport, FuzzInputsGiveAnImageOrAnImageException) {
  const auto root = import_test::SourceRoot();
  std::vector<std::filesystem::path> inputs = import_test::FilesIn(root / "fuzz/corpus/BitmapFuzz");
  for (const auto& p : import_test::FilesIn(root / "tests/files/import-regressions/BitmapFuzz")) inputs.push_back(p);
  // Without this, missing folders or empty ones would let the loop below pass with nothing tested.
  ASSERT_FALSE(inputs.empty()) << "no seeds under " << root;
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.string());
    Image image;
    try {
      ReadBitmap(image, input.string());
      EXPECT_FALSE(image.Empty());
    } catch (const PixelData<unsigned short>::Exception&) {
      // The image started out empty, so a refused input must not leave pixels behind. Exceptions
      // outside the image's own hierarchy are not caught and fail the test.
      EXPECT_TRUE(image.Empty());
    }
  }
}

}  // namespace
