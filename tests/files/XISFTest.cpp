// The XISF reader and writer: round trips over every sample format, pixel storage, codec and
// shuffling for gray and RGB images; files built byte by byte as the format lays them out;
// FITS keywords; refusals with their messages; damaged and cut-short files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "files/FileContentsError.h"
#include "files/InputFile.h"
#include "files/XISFKeywords.h"
#include "files/XISFReader.h"
#include "files/XISFWriter.h"
#include "tests/support/ScratchFiles.h"

namespace {

using Image = RGBImage<unsigned short>;
using Bytes = std::vector<std::uint8_t>;

// Stands for a missing sample, both in generated images and in expected values. NaN compares
// unequal to itself, so the checks on it go through std::isnan, not ==.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Replaces whatever the path held, which lets the damage tests reuse one file name for every
// variant. The stream is flushed and closed on return, so the reader can open the path straight
// afterwards.
void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadBytes(const std::string& path) {
  const std::vector<unsigned char> bytes = ReadWholeFile(path);
  return Bytes(bytes.begin(), bytes.end());
}

// A 16-bit image of w x h x channels with distinct samples (multiples of 257 with `eightBit`,
// so that UInt8 storage keeps them).
void Fill(Image& image, int w, int h, int channels, bool eightBit) {
  // The fill runs over flat plane indices, so the pattern depends on the pixel's position in the
  // plane and not on its row.
  image.Allocate(w, h, channels);
  for (int c = 0; c < channels; ++c)
    for (size_t i = 0; i < image.PlaneSize(); ++i) {
      // The step of 7 is odd, so a plane's values repeat only after 256 pixels in 8-bit mode and
      // 65536 in 16-bit mode. The 91 equals 13 steps of 7: channel 1 at pixel 0 has v = 94, as
      // channel 0 has at pixel 13. At one and the same pixel the channels always differ, so
      // swapped channels are noticed.
      const unsigned v = static_cast<unsigned>(i * 7 + c * 91 + 3);
      // With v = 3 this gives 771 in 8-bit mode and 2991 in 16-bit mode; 255 becomes 65535, the
      // top of the range. For large images v * 997 may wrap at 32 bits, which does no harm because
      // 65536 divides 2^32 and the remainder stays the same.
      image.Data[c][i] = static_cast<unsigned short>(eightBit ? (v % 256) * 257 : (v * 997) % 65536);
    }
}

// A float image with negative, large and tiny values and a few NaN.
void Fill(FloatImage& image, int w, int h, int channels) {
  image.Allocate(w, h, channels);
  // In channel 0, pixel 0 is just below 100000, pixel 1 is -0.00625, pixel 5 is NaN and pixel 7 is
  // -0.00025. The odd quarter in 7.25 keeps the small term from being zero at any pixel, and the
  // factor c + 1 makes the channels differ.
  for (int c = 0; c < channels; ++c)
    for (size_t i = 0; i < image.PlaneSize(); ++i)
      image.Data[c][i] = i % 11 == 5 ? NaN : (static_cast<float>(i) - 7.25f) * (c + 1) * 1e-3f + (i % 3 == 0 ? 1e5f : 0);
  // Both ends are exact in binary, so they can be compared with == after a trip through the
  // header's text. The upper one needs nine significant digits: written with only six it would
  // come back as 100000 and fail the round trip.
  image.Scale = {-0.5, 100000.125};
}

// Compares geometry first, since the loops index both images by the dimensions of `a`. Scale and
// BitsPerSample are not looked at; tests that care about them check them separately.
template <class T>
bool SameSamples(const PixelData<T>& a, const PixelData<T>& b) {
  if (a.Width != b.Width || a.Height != b.Height || a.NumberOfChannels != b.NumberOfChannels) return false;
  for (int c = 0; c < a.NumberOfChannels; ++c)
    for (size_t i = 0; i < a.PlaneSize(); ++i) {
      const T x = a.Data[c][i], y = b.Data[c][i];
      if constexpr (std::is_same_v<T, float>) {
        // Any NaN matches any other NaN, whatever its payload. Other floats must agree bit for
        // bit, so a zero that lost its sign counts as a difference, which == would let pass.
        if (std::isnan(x) != std::isnan(y) || (!std::isnan(x) && std::memcmp(&x, &y, sizeof x) != 0)) return false;
      } else if (x != y) {
        return false;
      }
    }
  return true;
}

// ---- Round trips ------------------------------------------------------------------------------

enum class Format { UInt8, UInt16, Float32 };

using RoundTripCase = std::tuple<Format, int /*channels*/, bool /*planar*/, XISFCodec, bool /*shuffle*/>;

// GoogleTest registers the parameterized cases under the instantiation prefix, as
// EveryLayout/XISFRoundTrip. The plain TEST of the same suite name further down therefore does not
// clash with this fixture.
class XISFRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Writes one generated image, reads it back through the full reader and through the header-only
// reader, and compares samples, scale, bit depth and every reported layout property. The source
// image is kept in memory as the reference.
TEST_P(XISFRoundTrip, ReadsBackWhatWasWritten) {
  const auto [format, channels, planar, codec, shuffle] = GetParam();
  ScratchDirectory dir;
  const std::string path = dir.File("image.xisf");
  XISFWriteOptions options;
  options.Codec = codec;
  options.Shuffle = shuffle;
  options.Planar = planar;
  // The sample format follows from two things: a FloatImage is stored as Float32, and a 16-bit
  // image as UInt16 unless this flag asks for UInt8.
  options.EightBit = format == Format::UInt8;
  // 13 x 5: rows of odd length, so that shuffled blocks have bytes after the last whole item
  // neither in planes nor in the whole block.
  const int w = 13, h = 5;

  // The reader is handed one image of each kind and fills the one that suits the file. The other
  // starts empty and has to be empty afterwards, which both branches below check.
  Image image, readImage;
  FloatImage floats, readFloats;
  if (format == Format::Float32) {
    Fill(floats, w, h, channels);
    WriteXISF(floats, path, options);
    EXPECT_EQ(floats.BitsPerSample, 32);
  } else {
    Fill(image, w, h, channels, format == Format::UInt8);
    WriteXISF(image, path, options);
    // Checked on the source image, after writing: it reports the depth of the file, 8 for UInt8,
    // although its samples are still held in 16 bits.
    EXPECT_EQ(image.BitsPerSample, format == Format::UInt8 ? 8 : 16);
  }

  XISFInfo info;
  const XISFImageKind kind = ReadXISF(path, readImage, readFloats, info);
  const int bytes = format == Format::UInt8 ? 1 : format == Format::UInt16 ? 2 : 4;
  EXPECT_EQ(info.SampleFormat, format == Format::UInt8 ? "UInt8" : format == Format::UInt16 ? "UInt16" : "Float32");
  EXPECT_EQ(info.Width, w);
  EXPECT_EQ(info.Height, h);
  EXPECT_EQ(info.Channels, channels);
  EXPECT_EQ(info.Planar, planar);
  EXPECT_EQ(info.Codec, codec);
  // Shuffling groups the bytes of multi-byte items ahead of compression, so the request has no
  // effect without a codec or with one-byte samples. UInt16 with Zstd reports true; UInt8 with
  // Zstd, or UInt16 uncompressed, reports false even when shuffling was requested.
  EXPECT_EQ(info.Shuffled, codec != XISFCodec::None && shuffle && bytes > 1);
  if (format == Format::Float32) {
    EXPECT_EQ(kind, XISFImageKind::Float);
    EXPECT_TRUE(SameSamples(readFloats, floats));
    EXPECT_EQ(readFloats.Scale, floats.Scale);
    EXPECT_EQ(readFloats.BitsPerSample, 32);
    // Float samples need bounds to say what full scale is, so the writer must store them. Integer
    // files are expected to carry none, as the other branch checks.
    EXPECT_TRUE(info.HasBounds);
    EXPECT_TRUE(readImage.Empty());
  } else {
    EXPECT_EQ(kind, XISFImageKind::Sixteen);
    EXPECT_TRUE(SameSamples(readImage, image));
    EXPECT_EQ(readImage.BitsPerSample, format == Format::UInt8 ? 8 : 16);
    EXPECT_FALSE(info.HasBounds);
    EXPECT_TRUE(readFloats.Empty());
  }
  // Compares the whole structure, so a field that only one of the two reading paths fills in shows
  // up here.
  EXPECT_EQ(ReadXISFInfo(path), info);
}

// Builds names such as UInt8RGBPlanarZlibShuffled. GoogleTest requires them to be unique and free
// of punctuation, so every parameter must leave its mark on the name.
std::string RoundTripName(const testing::TestParamInfo<RoundTripCase>& param) {
  const auto [format, channels, planar, codec, shuffle] = param.param;
  // Both tables are indexed by the numeric value of the enumerator. They must keep the order of
  // Format and XISFCodec, and a new enumerator needs an entry here or the lookup runs past the
  // end.
  const char* formats[] = {"UInt8", "UInt16", "Float32"};
  const char* codecs[] = {"Uncompressed", "Zlib", "LZ4", "LZ4HC", "Zstd"};
  return std::string(formats[static_cast<int>(format)]) + (channels == 3 ? "RGB" : "Gray") +
         (planar ? "Planar" : "Normal") + codecs[static_cast<int>(codec)] + (shuffle ? "Shuffled" : "");
}

// The full product is 3 formats x 2 channel counts x 2 storages x 5 codecs x 2 shuffle settings,
// or 120 cases. Combinations where shuffling has no effect are included on purpose, because the
// reported Shuffled flag is checked for them too.
INSTANTIATE_TEST_SUITE_P(EveryLayout, XISFRoundTrip,
                         testing::Combine(testing::Values(Format::UInt8, Format::UInt16, Format::Float32),
                                          testing::Values(1, 3), testing::Bool(),
                                          testing::Values(XISFCodec::None, XISFCodec::Zlib, XISFCodec::LZ4,
                                                          XISFCodec::LZ4HC, XISFCodec::Zstd),
                                          testing::Bool()),
                         RoundTripName);

// zlib takes its data in pieces of 1 MiB, so a block of several pieces goes through the path
// of a block beyond zlib's 32-bit counts.
TEST(XISFRoundTrip, ZlibBlockOfSeveralPieces) {
  ScratchDirectory dir;
  const std::string path = dir.File("large.xisf");
  Image image;
  // 1500 x 1000 samples of 2 bytes are 3,000,000 bytes: two full pieces of 1,048,576 and a last
  // one of 902,848. A smaller image could fit in a single piece and miss the point of the test.
  Fill(image, 1500, 1000, 1, false);
  XISFWriteOptions options;
  options.Codec = XISFCodec::Zlib;
  options.Shuffle = false;
  WriteXISF(image, path, options);
  Image read;
  FloatImage floats;
  XISFInfo info;
  ReadXISF(path, read, floats, info);
  EXPECT_TRUE(SameSamples(read, image));
}

// ---- Files built byte by byte -----------------------------------------------------------------

// Where the hand-built files put their block: after a header padded with zeros.
constexpr size_t BlockAt = 2048;

// A monolithic file: the preamble, `xml` as the header, zeros up to BlockAt, then `block`.
Bytes FileOf(const std::string& xml, const Bytes& block, uint32_t headerLength = 0) {
  // The signature takes bytes 0 to 7, the header length 8 to 11, four reserved zeros 12 to 15, and
  // the XML starts at 16. The XML may be at most 2032 bytes long; beyond that nothing is padded
  // and the block no longer starts at BlockAt, where Location says it does.
  Bytes file = {'X', 'I', 'S', 'F', '0', '1', '0', '0'};
  // Zero means the true length, so a stated length of zero cannot be requested here; the case that
  // needs one patches the finished file.
  const uint32_t length = headerLength != 0 ? headerLength : static_cast<uint32_t>(xml.size());
  // The length is stored lowest byte first: 300, or 0x12C, becomes 2C 01 00 00.
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  file.insert(file.end(), 4, 0);
  file.insert(file.end(), xml.begin(), xml.end());
  if (file.size() < BlockAt) file.resize(BlockAt, 0);
  file.insert(file.end(), block.begin(), block.end());
  return file;
}

// A header with one Image element of `attributes` (and `children`).
std::string HeaderOf(const std::string& attributes, const std::string& children = "") {
  // The strings go in unescaped, so callers write any XML entities themselves. This is also what
  // lets a case pass malformed attributes through untouched.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xisf version=\"1.0\" xmlns=\"http://www.pixinsight.com/xisf\">"
         "<Image " + attributes + ">" + children + "</Image></xisf>";
}

// The size is that of the block as stored, so for compressed data it is the compressed size:
// Location(8) gives location="attachment:2048:8". The text has no blank at either end; callers
// supply the one in front of it.
std::string Location(size_t size) { return "location=\"attachment:" + std::to_string(BlockAt) + ":" + std::to_string(size) + "\""; }

// compressBound gives the largest size the result can have, so there is always room; compress then
// puts the real size in `size` and the buffer is cut to it. Equal input gives equal output, so the
// tables call this once for the block and again for the length they state.
Bytes Zlib(const Bytes& data) {
  uLongf size = compressBound(data.size());
  Bytes out(size);
  EXPECT_EQ(compress(out.data(), &size, data.data(), data.size()), Z_OK);
  out.resize(size);
  return out;
}

Bytes Concatenated(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One hand-built 2 x 2 file and what must be read from it. Exactly one of Sixteen and Floats is
// filled, and an empty Floats is what tells the test to expect a 16-bit image. The filled one
// holds 4 x Channels values.
struct LayoutCase {
  const char* Name;
  std::string Attributes;  // of the Image element, location included
  Bytes Block;
  std::vector<unsigned short> Sixteen;  // expected planes one after another (when 16-bit)
  std::vector<float> Floats;            // expected planes one after another (when float)
  int Channels;
  SampleScale Scale;                    // expected full scale of a float image
};

// Lets GoogleTest print a case by its name in failure messages instead of dumping the bytes of the
// structure.
std::ostream& operator<<(std::ostream& out, const LayoutCase& c) { return out << c.Name; }

// 2 x 2 images; planes top row first.
const std::vector<LayoutCase> LayoutCases = {
    {"GrayUInt16PlanarLittleEndian", "geometry=\"2:2:1\" sampleFormat=\"UInt16\" " + Location(8),
     {0x01, 0x00, 0x02, 0x01, 0xFF, 0xFF, 0x00, 0x80}, {1, 0x0102, 0xFFFF, 0x8000}, {}, 1, {}},
    {"GrayUInt16BigEndian", "geometry=\"2:2:1\" sampleFormat=\"UInt16\" byteOrder=\"big\" " + Location(8),
     {0x00, 0x01, 0x01, 0x02, 0xFF, 0xFF, 0x80, 0x00}, {1, 0x0102, 0xFFFF, 0x8000}, {}, 1, {}},
    // Normal storage: R G B of each pixel together; UInt8 as v x 257.
    {"RGBUInt8Normal", "geometry=\"2:2:3\" sampleFormat=\"UInt8\" colorSpace=\"RGB\" pixelStorage=\"Normal\" " + Location(12),
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 255},
     {257, 1028, 1799, 2570, 514, 1285, 2056, 2827, 771, 1542, 2313, 65535}, {}, 3, {}},
    {"RGBUInt8Planar", "geometry=\"2:2:3\" sampleFormat=\"UInt8\" colorSpace=\"RGB\" pixelStorage=\"Planar\" " + Location(12),
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 255},
     {257, 514, 771, 1028, 1285, 1542, 1799, 2056, 2313, 2570, 2827, 65535}, {}, 3, {}},
    // Float32: 1.0, -2.5, +Inf (a missing sample, as NaN is), NaN; bounds give the scale.
    {"GrayFloat32Bounds", "geometry=\"2:2:1\" sampleFormat=\"Float32\" bounds=\"-4:2.5e3\" " + Location(16),
     {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0, 0x00, 0x00, 0x80, 0x7F, 0x00, 0x00, 0xC0, 0x7F},
     {}, {1.0f, -2.5f, NaN, NaN}, 1, {-4, 2500}},
    // Without bounds, floats are in [0, 1].
    {"GrayFloat32BigEndianDefaultBounds", "geometry=\"2:2:1\" sampleFormat=\"Float32\" byteOrder=\"big\" " + Location(16),
     {0x3F, 0x80, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3E, 0x80, 0x00, 0x00},
     {}, {1.0f, 0.5f, 0.0f, 0.25f}, 1, {0, 1}},
    // Shuffled by hand: the low bytes of the four samples, then their high bytes.
    {"ShuffledZlib", "geometry=\"2:2:1\" sampleFormat=\"UInt16\" compression=\"zlib+sh:8:2\" " +
         Location(Zlib({0x01, 0x02, 0xFF, 0x00, 0x00, 0x01, 0xFF, 0x80}).size()),
     Zlib({0x01, 0x02, 0xFF, 0x00, 0x00, 0x01, 0xFF, 0x80}), {1, 0x0102, 0xFFFF, 0x8000}, {}, 1, {}},
    // Two independent zlib streams of 3 and 5 bytes.
    {"ZlibSubblocks",
     "geometry=\"2:2:1\" sampleFormat=\"UInt16\" compression=\"zlib:8\" subblocks=\"" +
         std::to_string(Zlib({0x01, 0x00, 0x02}).size()) + ",3:" + std::to_string(Zlib({0x01, 0xFF, 0xFF, 0x00, 0x80}).size()) +
         ",5\" " + Location(Concatenated(Zlib({0x01, 0x00, 0x02}), Zlib({0x01, 0xFF, 0xFF, 0x00, 0x80})).size()),
     Concatenated(Zlib({0x01, 0x00, 0x02}), Zlib({0x01, 0xFF, 0xFF, 0x00, 0x80})), {1, 0x0102, 0xFFFF, 0x8000}, {}, 1, {}},
};

class XISFLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(XISFLayout, ReadsTheSamplesWhereTheFormatPutsThem) {
  const LayoutCase& c = GetParam();
  ScratchDirectory dir;
  const std::string path = dir.File("hand.xisf");
  WriteBytes(path, FileOf(HeaderOf(c.Attributes), c.Block));
  Image image;
  FloatImage floats;
  XISFInfo info;
  const XISFImageKind kind = ReadXISF(path, image, floats, info);
  // A fatal check, because the branches below index the image that `kind` points to; going on with
  // the wrong one would touch planes that were not allocated.
  ASSERT_EQ(kind, c.Floats.empty() ? XISFImageKind::Sixteen : XISFImageKind::Float);
  if (kind == XISFImageKind::Sixteen) {
    ASSERT_EQ(image.NumberOfChannels, c.Channels);
    ASSERT_EQ(image.Width, 2);
    ASSERT_EQ(image.Height, 2);
    std::vector<unsigned short> samples;
    // Four samples make up each 2 x 2 plane, and the planes are joined in channel order. In
    // RGBUInt8Normal the red plane is gathered from bytes 1, 4, 7 and 10, which widen to 257,
    // 1028, 1799 and 2570.
    for (int ch = 0; ch < c.Channels; ++ch) samples.insert(samples.end(), image.Data[ch], image.Data[ch] + 4);
    EXPECT_EQ(samples, c.Sixteen);
  } else {
    ASSERT_EQ(floats.NumberOfChannels, c.Channels);
    for (size_t i = 0; i < c.Floats.size(); ++i) {
      // The quotient is the plane and the remainder the pixel in it, the reverse of the order in
      // which the expected values are listed.
      const float got = floats.Data[i / 4][i % 4];
      // An infinity in the file is also expected to arrive as NaN, so it takes this branch as
      // well.
      if (std::isnan(c.Floats[i])) EXPECT_TRUE(std::isnan(got)) << i;
      else EXPECT_EQ(got, c.Floats[i]) << i;
    }
    // Bounds of -4:2.5e3 must give {-4, 2500}; a file without bounds must give {0, 1}.
    EXPECT_EQ(floats.Scale, c.Scale);
  }
}

INSTANTIATE_TEST_SUITE_P(HandBuilt, XISFLayout, testing::ValuesIn(LayoutCases),
                         [](const auto& param) { return std::string(param.param.Name); });

// Checks the written bytes themselves and not through the reader, so that an error made alike in
// writer and reader cannot cancel out.
TEST(XISFWriter, LaysOutTheFileAsTheFormatSays) {
  ScratchDirectory dir;
  const std::string path = dir.File("out.xisf");
  Image image;
  image.Allocate(2, 1, 1);
  image.Data[0][0] = 0x0102;
  image.Data[0][1] = 0xA0B0;
  WriteXISF(image, path);
  const Bytes file = ReadBytes(path);
  // The preamble takes 16 bytes and the two samples 4, so a correct file is longer than 20. The
  // check is fatal because the following lines index the preamble directly.
  ASSERT_GT(file.size(), 20u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "XISF0100");
  const uint32_t length = file[8] | file[9] << 8 | file[10] << 16 | uint32_t(file[11]) << 24;
  EXPECT_EQ(file[12] | file[13] | file[14] | file[15], 0);
  // Nothing may lie between the header and the block, or after the block: the file is the
  // preamble, the header and two samples of 2 bytes.
  ASSERT_EQ(file.size(), 16 + length + 4);
  const std::string xml(file.begin() + 16, file.begin() + 16 + length);
  EXPECT_NE(xml.find("<xisf version=\"1.0\""), std::string::npos);
  EXPECT_NE(xml.find("geometry=\"2:1:1\" sampleFormat=\"UInt16\""), std::string::npos) << xml;
  // The offset is part of the very header whose length determines it, so the number of digits in
  // it counts towards its own value. The offset must be the one that holds for the finished
  // header.
  EXPECT_NE(xml.find("location=\"attachment:" + std::to_string(16 + length) + ":4\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("XISF:CreationTime"), std::string::npos);
  // The samples are stored low byte first: 0x0102 as 02 01 and 0xA0B0 as B0 A0.
  EXPECT_EQ(Bytes(file.end() - 4, file.end()), (Bytes{0x02, 0x01, 0xB0, 0xA0}));
}

// ---- FITS keywords ----------------------------------------------------------------------------

std::string Card(const std::string& text) {
  // Brings the text to the 80 columns of a FITS card. Longer text would be cut at column 80
  // without notice, so expected cards must fit.
  std::string card = text;
  card.resize(80, ' ');
  return card;
}

// Numbers and logical values end in column 30, while strings start right after the equals sign.
// HISTORY and COMMENT carry their text from column 9, and a name that does not fit the standard
// field goes into a HIERARCH card. The two UTF-8 bytes of the accented letter become one blank,
// and a name with a control character yields no card at all.
TEST(XISFKeywords, CardsOfKeywords) {
  struct Case {
    XISFKeyword Keyword;
    std::vector<std::string> Cards;
  };
  // A string too long for one card is split: 11 columns up to the opening quote, 67 characters,
  // then the ampersand and closing quote make exactly 80. The other 33 characters go into a
  // CONTINUE card, which also takes the comment.
  const std::string longText(100, 'x');
  const std::vector<Case> cases = {
      {{"OBJECT", "'M 31'", "target"}, {Card("OBJECT  = 'M 31' / target")}},
      {{"EXPTIME", "300.", "[s]"}, {Card("EXPTIME =                 300. / [s]")}},
      {{"SIMPLE", "T", ""}, {Card("SIMPLE  =                    T")}},
      {{"HISTORY", "", "calibrated with darks"}, {Card("HISTORY calibrated with darks")}},
      {{"COMMENT", "", "  indented"}, {Card("COMMENT   indented")}},
      {{"FOCUSER TEMPERATURE", "-3.5", ""}, {Card("HIERARCH FOCUSER TEMPERATURE = -3.5")}},
      {{"OBSERVER", "'Ren\xC3\xA9 O''Neil'", ""}, {Card("OBSERVER= 'Ren  O''Neil'")}},
      {{"NOTES", "'" + longText + "'", "long"},
       {Card("NOTES   = '" + std::string(67, 'x') + "&'"), Card("CONTINUE  '" + std::string(33, 'x') + "' / long")}},
      {{"BAD\tNAME", "1", ""}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(xisf_keywords::CardsOf(c.Keyword), c.Cards) << c.Keyword.Name;
}

// The other direction, one card at a time, so a CONTINUE card becomes a keyword of its own and is
// not joined to the one before. Only the first slash outside quotes starts the comment: 'M 31 /
// core' stays whole, and e-/ADU keeps its slash. Doubled quotes stay doubled, and the leading
// blanks of HISTORY text are kept.
TEST(XISFKeywords, KeywordsOfCards) {
  struct Case {
    std::string Card;
    XISFKeyword Keyword;
  };
  const std::vector<Case> cases = {
      {Card("OBJECT  = 'M 31 / core'         / target name"), {"OBJECT", "'M 31 / core'", "target name"}},
      {Card("GAIN    =                  1.5 / e-/ADU"), {"GAIN", "1.5", "e-/ADU"}},
      {Card("NAME    = 'it''s'"), {"NAME", "'it''s'", ""}},
      {Card("HISTORY   two spaces"), {"HISTORY", "", "  two spaces"}},
      {Card("CONTINUE  'more' / tail"), {"CONTINUE", "'more'", "tail"}},
      {Card("HIERARCH FOCUSER TEMP = -3.5 / deg"), {"FOCUSER TEMP", "-3.5", "deg"}},
  };
  for (const Case& c : cases) EXPECT_EQ(xisf_keywords::KeywordOf(c.Card), c.Keyword) << c.Card;
}

TEST(XISFKeywords, CardsWrittenAreReadBackAndStorageCardsAreLeftOut) {
  ScratchDirectory dir;
  const std::string path = dir.File("cards.xisf");
  const std::string longText(90, 'y');
  // These must come back character for character, so they are already in the layout the keyword
  // conversion produces, with the number ending in column 30. The first one holds an ampersand,
  // angle brackets and double quotes, which have to survive XML escaping.
  const std::vector<std::string> kept = {
      Card("OBJECT  = 'NGC 7000 & <IC 5070>' / \"quoted\" target"),
      Card("EXPTIME =                300.0 / exposure [s]"),
      Card("HISTORY dark-subtracted"),
      Card("COMMENT a comment"),
      Card("NOTES   = '" + std::string(67, 'y') + "&'"),
      Card("CONTINUE  '" + std::string(23, 'y') + "'"),
  };
  XISFWriteOptions options;
  // SIMPLE, BITPIX, the NAXIS cards and BZERO describe how a FITS file stores its pixels and would
  // be wrong for this file. They must be dropped together with the blank card and END, while the
  // remaining cards keep their order.
  options.HeaderCards = {Card("SIMPLE  =                    T"), Card("BITPIX  =                   16"),
                         Card("NAXIS   =                    2"), Card("NAXIS1  =                    3"),
                         Card("BZERO   =                32768"), kept[0], kept[1], Card(""), kept[2], kept[3],
                         kept[4], kept[5], Card("END")};
  Image image;
  Fill(image, 3, 2, 1, false);
  WriteXISF(image, path, options);
  Image read;
  FloatImage floats;
  XISFInfo info;
  ReadXISF(path, read, floats, info);
  EXPECT_EQ(info.HeaderCards, kept);
}

TEST(XISFKeywords, PixInsightStyleKeywordsBecomeCards) {
  ScratchDirectory dir;
  const std::string path = dir.File("keywords.xisf");
  // Only FITSKeyword elements directly under Image count. The Property must be passed over, and so
  // must the keyword inside Nested, although its own element is valid.
  const std::string children =
      "<FITSKeyword name=\"IMAGETYP\" value=\"'Light Frame'\" comment=\"Type of image\"/>"
      "<FITSKeyword name=\"CCD-TEMP\" value=\"-10.\" comment=\"CCD temperature (Celsius)\"/>"
      "<FITSKeyword name=\"HISTORY\" value=\"\" comment=\"Integration with 12 frames\"/>"
      "<Property id=\"PCL:Ignored\" type=\"Float32\" value=\"1\"/>"
      "<Nested><FITSKeyword name=\"DEEP\" value=\"1\" comment=\"not a child of the image\"/></Nested>";
  WriteBytes(path, FileOf(HeaderOf("geometry=\"1:1:1\" sampleFormat=\"UInt8\" " + Location(1), children), {7}));
  Image image;
  FloatImage floats;
  XISFInfo info;
  ReadXISF(path, image, floats, info);
  EXPECT_EQ(info.HeaderCards, (std::vector<std::string>{Card("IMAGETYP= 'Light Frame' / Type of image"),
                                                       Card("CCD-TEMP=                 -10. / CCD temperature (Celsius)"),
                                                       Card("HISTORY Integration with 12 frames")}));
  EXPECT_EQ(image.Data[0][0], 7 * 257);
}

// ---- Refusals ---------------------------------------------------------------------------------

enum class Refusal { Unsupported, Contents, ReadError };

// Make is a function, so the file is put together only when its test runs. Reason is compared for
// equality, which ties the table to the exact wording of the reader's messages.
struct RefusalCase {
  const char* Name;
  std::function<Bytes()> Make;
  Refusal Expected;
  std::string Reason;  // the reason line (Contents) or the found line (Unsupported)
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c) { return out << c.Name; }

// A 2 x 2 gray UInt16 image with `attributes` in place of its own, the block of 8 bytes.
std::function<Bytes()> Gray(const std::string& attributes, Bytes block = Bytes(8, 1)) {
  // Captures by value: the returned function is kept in the table and called long after the
  // arguments are gone.
  return [=] { return FileOf(HeaderOf(attributes), block); };
}

// Takes the entire XML text, for cases that need another root element, several images or broken
// markup, which HeaderOf cannot give.
std::function<Bytes()> Raw(std::string xml, Bytes block = Bytes(8, 1)) {
  return [=] { return FileOf(xml, block); };
}

// Complete except for a location; the trailing blank lets further attributes be appended. It
// describes 2 x 2 samples of 2 bytes, matching the default block of 8. It must stay above the
// table: globals in one source file are initialized in order of definition, and the table's
// entries use it.
const std::string Valid = "geometry=\"2:2:1\" sampleFormat=\"UInt16\" ";

// Files with the default block are 2056 bytes long, 2048 + 8. Some sizes are chosen to catch
// overflow: 2048 + 18446744073709551615 wraps to 2047 in 64 bits, and a header length of
// 4294967280 plus the 16 bytes before it wraps to 0 in 32 bits. Either sum would pass a plain
// comparison with the file size. CompressionBomb claims 30000 x 30000 = 900000000 bytes from a
// block of 8.
const std::vector<RefusalCase> RefusalCases = {
    // What the reader does not take.
    {"ComplexSamples", Gray("geometry=\"2:2:1\" sampleFormat=\"Complex32\" " + Location(8)), Refusal::Unsupported,
     "complex samples (sampleFormat Complex32)"},
    {"UInt32", Gray("geometry=\"2:2:1\" sampleFormat=\"UInt32\" " + Location(8)), Refusal::Unsupported, "sampleFormat UInt32"},
    {"Float64", Gray("geometry=\"2:2:1\" sampleFormat=\"Float64\" " + Location(8)), Refusal::Unsupported, "sampleFormat Float64"},
    {"TwoImages",
     Raw("<xisf version=\"1.0\"><Image " + Valid + Location(8) + "/><Image " + Valid + Location(8) + "/></xisf>"),
     Refusal::Unsupported, "2 images"},
    {"CIELab", Gray("geometry=\"2:2:3\" sampleFormat=\"UInt16\" colorSpace=\"CIELab\" " + Location(24)), Refusal::Unsupported,
     "colorSpace CIELab"},
    {"GrayWithAlpha", Gray("geometry=\"2:2:2\" sampleFormat=\"UInt16\" " + Location(16)), Refusal::Unsupported,
     "colorSpace Gray with 2 channels"},
    {"RGBWithAlpha", Gray("geometry=\"2:2:4\" sampleFormat=\"UInt16\" colorSpace=\"RGB\" " + Location(32)),
     Refusal::Unsupported, "colorSpace RGB with 4 channels"},
    {"ThreeDimensions", Gray("geometry=\"2:2:2:1\" sampleFormat=\"UInt16\" " + Location(16)), Refusal::Unsupported,
     "an image of 3 dimensions (geometry '2:2:2:1')"},
    {"InlineData", Gray(Valid + "location=\"inline:base64\""), Refusal::Unsupported,
     "image data not in an attached block (location 'inline:base64')"},
    {"UnknownCodec", Gray(Valid + "compression=\"lzma:8\" " + Location(8)), Refusal::Unsupported, "compression 'lzma:8'"},
    // Malformed headers.
    {"NoImage", Raw("<xisf version=\"1.0\"><Metadata/></xisf>"), Refusal::Contents, "the header has no Image element"},
    {"NestedImageOnly", Raw("<xisf version=\"1.0\"><Thumb><Image " + Valid + Location(8) + "/></Thumb></xisf>"),
     Refusal::Contents, "the header has no Image element"},
    {"OtherRoot", Raw("<fits version=\"1.0\"/>"), Refusal::Contents, "the root element of the XML header is not xisf"},
    {"OtherVersion", Raw("<xisf version=\"2.0\"/>"), Refusal::Contents, "the header is of XISF version '2.0', not 1.0"},
    {"NotWellFormed", Raw("<xisf version=\"1.0\"><Image " + Valid + Location(8) + "></xisf>"), Refusal::Contents,
     "the XML header is not well-formed: mismatched tag at line 1, column 97"},
    {"DocumentType",
     Raw("<!DOCTYPE xisf [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]><xisf version=\"1.0\">"
         "<Image " + Valid + Location(8) + "><FITSKeyword name=\"X\" value=\"&b;\"/></Image></xisf>"),
     Refusal::Contents, "the XML header has a document type declaration"},
    {"NoGeometry", Gray("sampleFormat=\"UInt16\" " + Location(8)), Refusal::Contents, "the image has no geometry attribute"},
    {"NoSampleFormat", Gray("geometry=\"2:2:1\" " + Location(8)), Refusal::Contents, "the image has no sampleFormat attribute"},
    {"NoLocation", Gray(Valid), Refusal::Contents, "the image has no location attribute"},
    {"UnknownSampleFormat", Gray("geometry=\"2:2:1\" sampleFormat=\"Int16\" " + Location(8)), Refusal::Contents,
     "unknown sampleFormat 'Int16'"},
    {"MalformedGeometry", Gray("geometry=\"2:-2:1\" sampleFormat=\"UInt16\" " + Location(8)), Refusal::Contents,
     "malformed geometry '2:-2:1'"},
    {"ZeroWidth", Gray("geometry=\"0:2:1\" sampleFormat=\"UInt16\" " + Location(8)), Refusal::Contents,
     "the geometry '0:2:1' has a size of 0"},
    {"HugeWidth", Gray("geometry=\"2147483648:1:1\" sampleFormat=\"UInt16\" " + Location(8)), Refusal::Contents,
     "the geometry '2147483648:1:1' is beyond what an image can hold"},
    {"HugePlane", Gray("geometry=\"2147483647:2147483647:1\" sampleFormat=\"UInt8\" " + Location(8)), Refusal::Contents,
     "the geometry '2147483647:2147483647:1' is beyond what an image can hold"},
    {"OverflowingGeometry", Gray("geometry=\"99999999999999999999:1:1\" sampleFormat=\"UInt8\" " + Location(8)),
     Refusal::Contents, "malformed geometry '99999999999999999999:1:1'"},
    {"UnknownColorSpace", Gray(Valid + "colorSpace=\"CMYK\" " + Location(8)), Refusal::Contents, "unknown colorSpace 'CMYK'"},
    {"UnknownStorage", Gray(Valid + "pixelStorage=\"Tiled\" " + Location(8)), Refusal::Contents, "unknown pixelStorage 'Tiled'"},
    {"UnknownByteOrder", Gray(Valid + "byteOrder=\"middle\" " + Location(8)), Refusal::Contents, "unknown byteOrder 'middle'"},
    {"EmptyBoundsRange", Gray(Valid + "bounds=\"1:1\" " + Location(8)), Refusal::Contents,
     "malformed bounds '1:1' (two finite values lo:hi with lo < hi)"},
    {"InfiniteBounds", Gray(Valid + "bounds=\"0:inf\" " + Location(8)), Refusal::Contents,
     "malformed bounds '0:inf' (two finite values lo:hi with lo < hi)"},
    {"MalformedLocation", Gray(Valid + "location=\"attachment:12\""), Refusal::Contents, "malformed location 'attachment:12'"},
    {"BlockInTheHeader", Gray(Valid + "location=\"attachment:8:8\""), Refusal::Contents,
     "the image's block at 8 lies in the header"},
    {"BlockPastTheEnd", Gray(Valid + "location=\"attachment:2050:8\""), Refusal::Contents,
     "the image's block (8 bytes at 2050) runs past the end of the file (2056 bytes)"},
    {"HugeBlock", Gray(Valid + "location=\"attachment:2048:18446744073709551615\""), Refusal::Contents,
     "the image's block (18446744073709551615 bytes at 2048) runs past the end of the file (2056 bytes)"},
    {"BlockSizeOtherThanGeometry", Gray(Valid + Location(6)), Refusal::Contents,
     "the image's block holds 6 bytes, its geometry needs 8"},
    {"CompressionSizeOtherThanGeometry", Gray(Valid + "compression=\"zlib:7\" " + Location(8)), Refusal::Contents,
     "the compression attribute gives 7 uncompressed bytes, the image's geometry needs 8"},
    {"CompressionWithoutSize", Gray(Valid + "compression=\"zlib\" " + Location(8)), Refusal::Contents,
     "malformed compression 'zlib'"},
    {"ShuffleWithoutItemSize", Gray(Valid + "compression=\"zlib+sh:8\" " + Location(8)), Refusal::Contents,
     "malformed compression 'zlib+sh:8'"},
    {"ShuffleItemSizeZero", Gray(Valid + "compression=\"zlib+sh:8:0\" " + Location(8)), Refusal::Contents,
     "malformed compression 'zlib+sh:8:0'"},
    {"SubblocksShort", Gray(Valid + "compression=\"zlib:8\" subblocks=\"4,4:3,4\" " + Location(8)), Refusal::Contents,
     "the subblocks '4,4:3,4' do not add up to the block's 8 and 8 bytes"},
    {"SubblocksBeyondTheBlock", Gray(Valid + "compression=\"zlib:8\" subblocks=\"4,4:5,4\" " + Location(8)),
     Refusal::Contents, "the subblocks '4,4:5,4' add up to more than the block holds"},
    {"SubblocksWithoutCompression", Gray(Valid + "subblocks=\"8,8\" " + Location(8)), Refusal::Contents,
     "the image has subblocks but no compression"},
    {"CompressionBomb",
     Gray("geometry=\"30000:30000:1\" sampleFormat=\"UInt8\" compression=\"lz4:900000000\" " + Location(8)),
     Refusal::Contents, "8 bytes of lz4 data cannot decode to 900000000 bytes"},
    {"CorruptZlib", Gray(Valid + "compression=\"zlib:8\" " + Location(8)), Refusal::Contents,
     "the zlib data are corrupt (incorrect header check)"},
    {"ZlibTooShort", Gray(Valid + "compression=\"zlib:8\" " + Location(Zlib(Bytes(6, 1)).size()), Zlib(Bytes(6, 1))),
     Refusal::Contents, "the zlib data decode to 6 bytes, not 8"},
    {"ZlibTooLong", Gray(Valid + "compression=\"zlib:8\" " + Location(Zlib(Bytes(9, 1)).size()), Zlib(Bytes(9, 1))),
     Refusal::Contents, "the zlib data decode to more than 8 bytes"},
    {"CorruptLZ4", Gray(Valid + "compression=\"lz4:8\" " + Location(8), Bytes(8, 0xFF)), Refusal::Contents,
     "the LZ4 data are corrupt or decode to more than 8 bytes"},
    {"CorruptZstd", Gray(Valid + "compression=\"zstd+sh:8:2\" " + Location(8)), Refusal::Contents,
     "the Zstandard data cannot be decoded (Src size is incorrect)"},
    // The preamble.
    {"Empty", [] { return Bytes(); }, Refusal::Contents, "not an XISF file: shorter than the 16 bytes that begin one"},
    {"OtherSignature",
     [] {
       Bytes file = FileOf(HeaderOf(Valid + Location(8)), Bytes(8, 1));
       // Turns the signature XISF0100 into XISF2100 and leaves the rest of the file valid, so the
       // signature alone can be the reason.
       file[4] = '2';
       return file;
     },
     Refusal::Contents, "not an XISF file: no XISF0100 signature"},
    {"HeaderLengthZero",
     [] {
       Bytes file = FileOf(HeaderOf(Valid + Location(8)), Bytes(8, 1));
       // Patched in afterwards because FileOf takes a length of 0 as a request for the real one.
       std::memset(file.data() + 8, 0, 4);
       return file;
     },
     Refusal::Contents, "the XML header is empty"},
    {"HeaderPastTheEnd", [] { return FileOf(HeaderOf(Valid + Location(8)), Bytes(8, 1), 0xFFFFFFF0u); }, Refusal::Contents,
     "the XML header of 4294967280 bytes runs past the end of the file (2056 bytes)"},
};

class XISFRefusal : public testing::TestWithParam<RefusalCase> {};

// Both images and the info are given recognizable old contents first. After the refusal they must
// be unchanged, which means that the reader may hand over its results only once everything has
// succeeded.
TEST_P(XISFRefusal, RefusesWithItsReasonAndTouchesNothing) {
  const RefusalCase& c = GetParam();
  ScratchDirectory dir;
  const std::string path = dir.File("bad.xisf");
  WriteBytes(path, c.Make());
  Image image;
  // 3 x 1 here and 1 x 2 for the float image differ from the 2 x 2 of most files in the table, so
  // an early reallocation would show in the dimensions.
  Fill(image, 3, 1, 1, false);
  image.BitsPerSample = 16;
  FloatImage floats;
  Fill(floats, 1, 2, 1);
  XISFInfo info;
  info.SampleFormat = "old";
  info.HeaderCards = {Card("OBJECT  = 'old'")};
  const XISFInfo oldInfo = info;
  const unsigned short firstSample = image.Data[0][0];
  // Each handler also checks that its kind of refusal was the expected one, so the right message
  // in the wrong exception type still fails. An exception of any other type escapes and fails the
  // test.
  try {
    ReadXISF(path, image, floats, info);
    ADD_FAILURE() << "no refusal";
  } catch (const UnsupportedXISFImage& e) {
    EXPECT_EQ(c.Expected, Refusal::Unsupported);
    EXPECT_EQ(e.Found, c.Reason);
    EXPECT_EQ(e.ErrorText(), "Unsupported XISF image -- must be one gray or RGB image of UInt8, UInt16 or Float32 "
                             "samples: " + path + "\n" + c.Reason);
    // The exception must point to the caller's own 16-bit image, not to a temporary one used while
    // loading.
    EXPECT_EQ(e.FailedImage, &image);
  } catch (const FileContentsError& e) {
    EXPECT_EQ(c.Expected, Refusal::Contents);
    EXPECT_EQ(e.Reason, c.Reason);
    EXPECT_EQ(e.ErrorText(), "File read error: " + path + "\n" + c.Reason);
  }
  EXPECT_EQ(image.Width, 3);
  EXPECT_EQ(image.Data[0][0], firstSample);
  EXPECT_EQ(image.BitsPerSample, 16);
  EXPECT_EQ(floats.Width, 1);
  EXPECT_EQ(floats.Height, 2);
  EXPECT_EQ(info, oldInfo);
  // The header alone is refused alike, except for what only the data show.
  if (c.Reason.find("data") == std::string::npos) {
    // The choice goes by the wording: reasons with "data" in them, such as corrupt zlib data, are
    // skipped, since the header may look fine in those files. A new reason containing that word
    // loses this check. Both refusal types are caught here through their common base class.
    EXPECT_THROW(ReadXISFInfo(path), PixelData<unsigned short>::FileException);
  }
}

INSTANTIATE_TEST_SUITE_P(Malformed, XISFRefusal, testing::ValuesIn(RefusalCases),
                         [](const auto& param) { return std::string(param.param.Name); });

TEST(XISFReader, RefusesWhatIsNoRegularFile) {
  ScratchDirectory dir;
  Image image;
  FloatImage floats;
  XISFInfo info;
  EXPECT_THROW(ReadXISF(dir.File("missing.xisf"), image, floats, info), UnableToOpenInputFile);
  // A directory can be opened for reading on POSIX systems, so a successful open is not enough;
  // the reader has to find out that it is no regular file.
  EXPECT_THROW(ReadXISF(dir.Path().string(), image, floats, info), UnableToOpenInputFile);
}

TEST(XISFReader, AbortLeavesTheImageAsItWas) {
  ScratchDirectory dir;
  const std::string path = dir.File("abort.xisf");
  Image written;
  Fill(written, 8, 8, 3, false);
  XISFWriteOptions options;
  options.Codec = XISFCodec::Zstd;
  WriteXISF(written, path, options);
  Image image;
  Fill(image, 2, 2, 1, false);
  int calls = 0;
  // The total of 24 is 8 rows times 3 channels. The first three calls answer 0 and the fourth
  // answers 1, so loading stops partway, when some rows have already been reported.
  image.Monitor.Event = [&calls](ProgressMonitor& monitor) {
    EXPECT_STREQ(monitor.Message, "Loading XISF file");
    EXPECT_EQ(monitor.Total, 24);
    return ++calls > 3 ? 1 : 0;
  };
  FloatImage floats;
  XISFInfo info;
  EXPECT_THROW(ReadXISF(path, image, floats, info), Image::AbortProcessEvent);
  // The file is 8 pixels wide, so a width of 2 shows that the old image is still in place. The
  // info must likewise equal a default one.
  EXPECT_EQ(image.Width, 2);
  EXPECT_EQ(info, XISFInfo());
}

// ---- Damaged files ----------------------------------------------------------------------------

// A valid file to damage: RGB UInt16 with keywords, zlib-compressed and shuffled or not.
Bytes SampleFile(const ScratchDirectory& dir, XISFCodec codec, bool planar) {
  // 5 x 4 x 3 samples of 2 bytes come to 120 bytes before compression. That is small enough for
  // the tests to go through the file byte by byte, with one load for each.
  Image image;
  Fill(image, 5, 4, 3, false);
  XISFWriteOptions options;
  options.Codec = codec;
  options.Planar = planar;
  options.HeaderCards = {Card("OBJECT  = 'M 42'"), Card("HISTORY stacked")};
  const std::string path = dir.File("sample.xisf");
  WriteXISF(image, path, options);
  return ReadBytes(path);
}

// Reads `bytes`; true when it loaded, false for a refusal of the image hierarchy (anything
// else fails the test by escaping).
bool Loads(const ScratchDirectory& dir, const Bytes& bytes) {
  // Every call overwrites the same file and reads into new images, so nothing carries over from
  // one damaged variant to the next.
  const std::string path = dir.File("damaged.xisf");
  WriteBytes(path, bytes);
  Image image;
  FloatImage floats;
  XISFInfo info;
  try {
    ReadXISF(path, image, floats, info);
    return true;
  } catch (const PixelData<unsigned short>::FileException&) {
    return false;
  }
}

TEST(XISFDamage, EveryCutShortFileIsRefused) {
  ScratchDirectory dir;
  for (XISFCodec codec : {XISFCodec::None, XISFCodec::Zlib, XISFCodec::LZ4, XISFCodec::Zstd}) {
    const Bytes file = SampleFile(dir, codec, true);
    // Starts at 0, so the cuts run through an empty file, the preamble, the header and the block.
    // The complete file is loaded afterwards as a control: without it, a reader that refused
    // everything would pass.
    for (size_t n = 0; n < file.size(); ++n)
      EXPECT_FALSE(Loads(dir, Bytes(file.begin(), file.begin() + n))) << "cut to " << n << " of " << file.size();
    EXPECT_TRUE(Loads(dir, file));
  }
}

void AddToHeaderLength(Bytes& file, int n) {
  // The top byte is widened to unsigned before the shift; as a plain int, a value of 128 or more
  // would be shifted into the sign bit.
  uint32_t length = file[8] | file[9] << 8 | file[10] << 16 | uint32_t(file[11]) << 24;
  // A negative n is converted to unsigned and wraps: -1 adds 0xFFFFFFFF, which leaves length - 1.
  length += n;
  for (int i = 0; i < 4; ++i) file[8 + i] = static_cast<std::uint8_t>(length >> (8 * i));
}

// Apply changes its copy of the file in place and may also change its size, as the cases that drop
// or add a byte do.
struct Mutation {
  const char* Name;
  std::function<void(Bytes&)> Apply;
  bool StillLoads;
};

TEST(XISFDamage, MutationsLoadOrAreRefused) {
  ScratchDirectory dir;
  // Gives the offset of the first occurrence of `text`. Adding 1 steps over the opening angle
  // bracket, so that a rename changes the first letter of the element's name.
  auto at = [](const Bytes& file, const std::string& text) {
    const auto it = std::search(file.begin(), file.end(), text.begin(), text.end());
    EXPECT_NE(it, file.end()) << text;
    return static_cast<size_t>(it - file.begin());
  };
  // Renaming a start tag leaves its end tag behind, so the XML no longer matches up. Offset 10 is
  // the first character after geometry=", and a width of 6 needs 144 bytes where the header states
  // 120. A zlib stream ends in a 4-byte checksum, so the byte fifth from the end is the last of
  // the compressed data. A header one byte too long takes in the first byte of the block.
  const std::vector<Mutation> mutations = {
      // The header ends in a newline, which it may lose; its closing '>' it may not.
      {"HeaderLengthOneShort", [](Bytes& f) { AddToHeaderLength(f, -1); }, true},
      {"HeaderLengthTwoShort", [](Bytes& f) { AddToHeaderLength(f, -2); }, false},
      {"HeaderLengthOneLong", [](Bytes& f) { AddToHeaderLength(f, 1); }, false},
      {"ReservedBytesSet", [](Bytes& f) { f[12] = 1; }, true},
      {"RootRenamed", [&](Bytes& f) { f[at(f, "<xisf ") + 1] = 'y'; }, false},
      {"ImageRenamed", [&](Bytes& f) { f[at(f, "<Image ") + 1] = 'J'; }, false},
      {"GeometryWidthChanged", [&](Bytes& f) { f[at(f, "geometry=\"5") + 10] = '6'; }, false},
      {"CompressedByteFlipped", [&](Bytes& f) { f[f.size() - 5] ^= 0x5A; }, false},
      {"LastByteDropped", [](Bytes& f) { f.pop_back(); }, false},
      {"ByteAdded", [](Bytes& f) { f.push_back(0); }, true},
      {"KeywordValueChanged", [&](Bytes& f) { f[at(f, "M 42")] = 'X'; }, true},
      {"NulInTheHeader", [&](Bytes& f) { f[at(f, "<Metadata")] = 0; }, false},
  };
  const Bytes file = SampleFile(dir, XISFCodec::Zlib, false);
  for (const Mutation& m : mutations) {
    Bytes damaged = file;
    m.Apply(damaged);
    EXPECT_EQ(Loads(dir, damaged), m.StillLoads) << m.Name;
  }
  // Every byte of the header and the data inverted in turn: a load or a refusal, never a crash
  // (the sanitizer build checks every access).
  for (size_t i = 0; i < file.size(); ++i) {
    Bytes damaged = file;
    damaged[i] ^= 0xFF;
    // The result is ignored because either outcome is right, depending on which byte was hit. An
    // exception outside the image hierarchy is not caught by Loads and still fails the test.
    Loads(dir, damaged);
  }
}

// ---- The writer's refusals -------------------------------------------------------------------

TEST(XISFWriter, RefusesImagesItCannotStoreBeforeTouchingTheFile) {
  ScratchDirectory dir;
  const std::string path = dir.File("kept.xisf");
  // Three known bytes stand in for an existing file. They must still be there after both refusals,
  // so the writer has to check the image before it opens the path for writing, which would
  // truncate it.
  WriteBytes(path, {1, 2, 3});
  Image empty;
  EXPECT_THROW(WriteXISF(empty, path), Image::FileWriteError);
  Image twoChannels;
  twoChannels.Allocate(2, 2, 2);
  EXPECT_THROW(WriteXISF(twoChannels, path), Image::FileWriteError);
  EXPECT_EQ(ReadBytes(path), (Bytes{1, 2, 3}));
  Image image;
  Fill(image, 2, 2, 1, false);
  // The image is valid here and only the folder is missing, which must be reported as a failure to
  // create the file, not as a write error.
  EXPECT_THROW(WriteXISF(image, dir.File("no/such/folder.xisf")), Image::UnableToCreateFile);
}

TEST(XISFWriter, FullDiskIsAWriteError) {
  ScratchDirectory dir;
  for (XISFCodec codec : {XISFCodec::None, XISFCodec::Zlib}) {
    FloatImage image;
    // 64 x 64 x 3 floats are 49152 bytes, about twelve times the limit set below. The zlib run
    // relies on the compressed file still passing 4000 bytes, so a smaller or more regular image
    // could make the write succeed.
    Fill(image, 64, 64, 3);
    const std::string path = dir.File("full.xisf");
    // Declared inside the loop and after the image is ready, so that it covers just one write.
    FileSizeLimit limit(4000);
    XISFWriteOptions options;
    options.Codec = codec;
    options.Shuffle = false;
    EXPECT_THROW(WriteXISF(image, path, options), Image::FileWriteError);
  }
}

TEST(XISFWriter, WritesIntoAGivenDescriptor) {
  ScratchDirectory dir;
  const std::string path = dir.File("held.xisf");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  FloatImage image;
  Fill(image, 4, 3, 1);
  // With a descriptor given, the text is not used as a path; the data go to the file opened above.
  WriteXISF(image, fd, "named only in errors", {});
  // fcntl returns -1 for a closed descriptor, so this shows both that the writer left it open and
  // that its close-on-exec flag is unchanged. Closing it remains the caller's task.
  EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC);  // still open
  ::close(fd);
  Image sixteen;
  FloatImage read;
  XISFInfo info;
  EXPECT_EQ(ReadXISF(path, sixteen, read, info), XISFImageKind::Float);
  EXPECT_TRUE(SameSamples(read, image));
}

}  // namespace
