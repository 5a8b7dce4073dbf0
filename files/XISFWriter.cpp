/*
 * Writes a 16-bit or float image as an XISF file: a 16-byte preamble, an XML header and one block
 * of little-endian samples. The public overloads choose the sample format and a conversion, and
 * the shared Write template does the rest. The header states the block's stored size and position,
 * so compression comes first, then the header is built until its own length agrees with the
 * position it names. The output is opened only after that, which leaves an existing file untouched
 * by earlier failures. Uncompressed samples are converted and written one row at a time.
 */
#include "files/XISFWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <stdexcept>

#include "files/FITSCards.h"
#include "files/XISFKeywords.h"
#include "image/ConversionTables.h"
#include "image/ResourceShortage.h"

namespace {

using Image = RGBImage<unsigned short>;

constexpr const char* ProgressText = "Writing XISF file";
// Compressed blocks beyond this go in independent subblocks of this size.
constexpr size_t SubblockBytes = size_t{1} << 30;

// How the samples are stored, fixed before anything is written.
struct Plan {
  // The public functions set the format, the sample size and the bounds; Write works out the other
  // fields from the image and the options.
  const char* SampleFormat = "UInt16";
  size_t SampleBytes = 2;
  int Width = 0, Height = 0, Channels = 0;
  bool Planar = true;
  uint64_t Bytes = 0;  // of the whole decoded block
  uint64_t Rows = 0;   // stored rows
  uint64_t RowBytes = 0;
  std::string Bounds;  // the bounds attribute's value, empty for none
};

// The little-endian bytes of stored row `row` of `image` (a plane's row for Planar storage,
// the pixels' samples for Normal).
template <class T, class Convert>
void RowBytes(const PixelData<T>& image, const Plan& plan, uint64_t row, std::uint8_t* out, Convert convert) {
  const size_t width = static_cast<size_t>(plan.Width);
  auto put = [&](const T value, std::uint8_t* at) { convert(value, at); };
  if (plan.Planar) {
    const size_t height = static_cast<size_t>(plan.Height);
    // As in the reader, planar rows run through the planes in turn: with a height of 480, row 500
    // is row 20 of plane 1.
    const T* in = image.Data[row / height] + (row % height) * width;
    for (size_t x = 0; x < width; ++x) put(in[x], out + x * plan.SampleBytes);
  } else {
    for (int c = 0; c < plan.Channels; ++c) {
      const T* in = image.Data[c] + row * width;
      std::uint8_t* at = out + c * plan.SampleBytes;
      // A step of one whole pixel leaves room for the other channels' samples, which the remaining
      // passes of the outer loop fill in.
      for (size_t x = 0; x < width; ++x) put(in[x], at + x * plan.Channels * plan.SampleBytes);
    }
  }
}

// memcpy allows any address, which matters because rows are plain byte buffers. 0x1234 is stored
// as the bytes 34 12 (hex) on every host.
template <class Stored>
void StoreLittleEndian(Stored value, std::uint8_t* at) {
  std::memcpy(at, &value, sizeof(Stored));
  if constexpr (std::endian::native == std::endian::big)
    for (size_t i = 0; i < sizeof(Stored) / 2; ++i) std::swap(at[i], at[sizeof(Stored) - 1 - i]);
}

// to_chars writes the shortest text that reads back as the same double and ignores the locale, so
// the decimal separator is a point everywhere.
std::string Number(double value) {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::string("0");
}

// `text` for an attribute value or character data: markup characters as references, control
// characters XML does not allow as spaces.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      // The cast matters where char is signed: bytes of 0x80 and up, as in UTF-8 sequences, would
      // otherwise be negative and turn into spaces. Tabs and line breaks become spaces too.
      default: out += static_cast<unsigned char>(ch) < 0x20 ? ' ' : ch;
    }
  }
  return out;
}

// Gives the time in UTC, as the closing Z says. The text is made once per file, so its length
// cannot change while Write settles the block's position.
std::string CreationTime() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The FITSKeyword elements of the cards that describe what the image shows.
std::string KeywordElements(const std::vector<std::string>& cards) {
  std::string out;
  for (const std::string& card : cards) {
    const std::string keyword = fits_cards::Keyword(card);
    // The Image element itself states how the samples are stored, so cards on that subject are
    // left out and cannot contradict it.
    if (keyword == "END" || fits_cards::DescribesStorage(card)) continue;
    if (card.find_first_not_of(' ') == std::string::npos) continue;
    const XISFKeyword k = xisf_keywords::KeywordOf(card);
    out += "<FITSKeyword name=\"" + Escaped(k.Name) + "\" value=\"" + Escaped(k.Value) + "\" comment=\"" +
           Escaped(k.Comment) + "\"/>\n";
  }
  return out;
}

// The sample data as the header has to describe them. Size is the stored length in both cases,
// while Stored stays empty for an uncompressed block.
struct Block {
  std::vector<std::uint8_t> Stored;  // the compressed bytes; empty for an uncompressed block
  std::string Compression;           // the compression attribute, empty for none
  std::string Subblocks;             // the subblocks attribute, empty for none
  uint64_t Size = 0;                 // stored bytes
};

// Builds the complete XML text for a given block position. No byteOrder is written, because
// little-endian is the default and is how the samples are stored.
std::string Header(const Plan& plan, const Block& block, const XISFWriteOptions& options, uint64_t position,
                   const std::string& keywords, const std::string& created) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<xisf version=\"1.0\" xmlns=\"http://www.pixinsight.com/xisf\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:schemaLocation=\"http://www.pixinsight.com/xisf http://pixinsight.com/xisf/xisf-1.0.xsd\">\n";
  xml += "<Image geometry=\"" + std::to_string(plan.Width) + ":" + std::to_string(plan.Height) + ":" +
         std::to_string(plan.Channels) + "\" sampleFormat=\"" + plan.SampleFormat + "\"";
  if (!plan.Bounds.empty()) xml += " bounds=\"" + plan.Bounds + "\"";
  xml += std::string(" colorSpace=\"") + (plan.Channels == 3 ? "RGB" : "Gray") + "\"";
  xml += std::string(" pixelStorage=\"") + (options.Planar ? "Planar" : "Normal") + "\"";
  xml += " location=\"attachment:" + std::to_string(position) + ":" + std::to_string(block.Size) + "\"";
  if (!block.Compression.empty()) xml += " compression=\"" + block.Compression + "\"";
  if (!block.Subblocks.empty()) xml += " subblocks=\"" + block.Subblocks + "\"";
  xml += ">\n" + keywords + "</Image>\n";
  xml += "<Metadata>\n<Property id=\"XISF:CreationTime\" type=\"TimePoint\" value=\"" + created +
         "\"/>\n<Property id=\"XISF:CreatorApplication\" type=\"String\">ZELOR</Property>\n</Metadata>\n";
  xml += "</xisf>\n";
  return xml;
}

// An output file written from start to end; the first failure sticks.
class OutputFile {
 public:
  // Takes over the descriptor and will close it, so the caller must not.
  explicit OutputFile(int descriptor) : descriptor_(descriptor) {}
  // Closes the file when an exception or a failed write skipped Close; after Close the descriptor
  // is -1 and nothing is left to do.
  ~OutputFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // write may take fewer bytes than offered, so the loop carries on from where it stopped. After a
  // failure, later calls write nothing and return false.
  bool Write(const void* data, size_t size) {
    size_t done = 0;
    while (!failed_ && done < size) {
      const ssize_t n = ::write(descriptor_, static_cast<const char*>(data) + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      // A return of 0 counts as a failure too, as the loop might otherwise never end.
      if (n <= 0) failed_ = true;
      else done += static_cast<size_t>(n);
    }
    return !failed_;
  }
  // Some write errors show up only at close, so its result counts towards success. Must be called
  // at most once.
  bool Close() {
    if (::close(descriptor_) != 0) failed_ = true;
    descriptor_ = -1;
    return !failed_;
  }

 private:
  int descriptor_;
  bool failed_ = false;
};

template <class T, class Convert>
void Write(RGBImage<T>& image, int descriptorToWrite, const std::string& fileName, const XISFWriteOptions& options,
           Plan plan, Convert convert) {
  const Image* named = nullptr;
  // The exceptions can name a 16-bit image only; for a float image the pointer stays null.
  if constexpr (std::is_same_v<T, unsigned short>) named = &image;
  // Refused before the file is opened, so an existing file is not truncated for nothing.
  if (image.Empty() || image.Width <= 0 || image.Height <= 0 ||
      (image.NumberOfChannels != 1 && image.NumberOfChannels != 3))
    throw Image::FileWriteError(named, fileName);

  plan.Width = image.Width;
  plan.Height = image.Height;
  plan.Channels = image.NumberOfChannels;
  plan.Planar = options.Planar;
  plan.Rows = plan.Planar ? uint64_t(plan.Height) * plan.Channels : uint64_t(plan.Height);
  // For 640 RGB pixels in UInt16 a Planar row has 640 * 2 = 1280 bytes and a Normal row 3840. With
  // a height of 480, 1440 rows of the first or 480 of the second both come to 1843200 bytes.
  plan.RowBytes = uint64_t(plan.Width) * plan.SampleBytes * (plan.Planar ? 1 : plan.Channels);
  plan.Bytes = plan.Rows * plan.RowBytes;

  ProgressMonitor& monitor = image.Monitor;
  monitor.BeginProgress(ProgressText, static_cast<int64_t>(plan.Rows));
  std::vector<std::uint8_t> row(plan.RowBytes);

  Block block;
  block.Size = plan.Bytes;
  // The whole block is gathered and compressed in memory here, since the header has to state the
  // compressed size ahead of the data.
  if (options.Codec != XISFCodec::None) {
    std::vector<std::uint8_t> raw;
    try {
      raw.resize(plan.Bytes);
    } catch (const std::bad_alloc&) {
      throw MemoryShortage(plan.Bytes);
    }
    for (uint64_t r = 0; r < plan.Rows; ++r) {
      monitor.ProgressTick();
      RowBytes(image, plan, r, raw.data() + r * plan.RowBytes, convert);
    }
    // Shuffling groups bytes by their place within a sample, so samples of one byte would gain
    // nothing.
    const bool shuffle = options.Shuffle && plan.SampleBytes > 1;
    if (shuffle) {
      std::vector<std::uint8_t> shuffled(raw.size());
      xisf_blocks::Shuffle(raw.data(), shuffled.data(), raw.size(), plan.SampleBytes);
      raw.swap(shuffled);
    }
    // The result reads, for example, "zlib+sh:1843200:2": codec, decoded size and, when shuffled,
    // the item size.
    block.Compression = xisf_blocks::CodecName(options.Codec);
    if (shuffle) block.Compression += "+sh";
    block.Compression += ':';
    block.Compression += std::to_string(plan.Bytes);
    if (shuffle) {
      block.Compression += ':';
      block.Compression += std::to_string(plan.SampleBytes);
    }
    try {
      // A block of 2.5 GiB is compressed as pieces of 1, 1 and 0.5 GiB, each an independent stream
      // appended to Stored.
      for (size_t at = 0; at < raw.size(); at += SubblockBytes) {
        const size_t n = std::min(SubblockBytes, raw.size() - at);
        const std::vector<std::uint8_t> piece = xisf_blocks::Compress(options.Codec, raw.data() + at, n);
        block.Stored.insert(block.Stored.end(), piece.begin(), piece.end());
        // A block that fits in one piece needs no subblocks attribute. Otherwise each piece adds
        // its compressed and decoded sizes, as "c1,u1:c2,u2".
        if (raw.size() > SubblockBytes) {
          if (!block.Subblocks.empty()) block.Subblocks += ':';
          block.Subblocks += std::to_string(piece.size());
          block.Subblocks += ',';
          block.Subblocks += std::to_string(n);
        }
      }
    } catch (const std::runtime_error&) {
      throw Image::FileWriteError(named, fileName);
    }
    block.Size = block.Stored.size();
  }

  // The block's position depends on the header's length, which depends on the position's
  // digits: start from the header with position 0 and settle (a position only grows).
  const std::string keywords = KeywordElements(options.HeaderCards);
  const std::string created = CreationTime();
  uint64_t position = 0;
  std::string header;
  for (;;) {
    header = Header(plan, block, options, position, keywords, created);
    // 16 is the length of the preamble. If the header has 1000 bytes with position 0, the next try
    // is 1016; its three extra digits make 1003 bytes and so 1019, which has as many digits, and
    // the loop ends there.
    const uint64_t next = 16 + header.size();
    if (next == position) break;
    position = next;
  }

  // The preamble has 32 bits for the header's length; a longer one would be cut by the cast below.
  if (header.size() > UINT32_MAX) throw Image::FileWriteError(named, fileName);

  // A descriptor passed in is duplicated, so closing the OutputFile leaves the caller's own open.
  // A negative one means the file is created or truncated by name.
  const int descriptor = descriptorToWrite >= 0
                             ? ::fcntl(descriptorToWrite, F_DUPFD_CLOEXEC, 0)
                             : ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) throw Image::UnableToCreateFile(named, fileName);
  OutputFile file(descriptor);
  // The bytes not listed are zero: four take the header's length next, and the last four stay zero
  // as the reserved field.
  std::uint8_t preamble[16] = {'X', 'I', 'S', 'F', '0', '1', '0', '0'};
  StoreLittleEndian(static_cast<std::uint32_t>(header.size()), preamble + 8);
  bool written = file.Write(preamble, sizeof preamble) && file.Write(header.data(), header.size());
  if (options.Codec != XISFCodec::None) {
    written = written && file.Write(block.Stored.data(), block.Stored.size());
  } else {
    // Stops at the first row that cannot be written. Just one converted row is held in memory at a
    // time.
    for (uint64_t r = 0; written && r < plan.Rows; ++r) {
      monitor.ProgressTick();
      RowBytes(image, plan, r, row.data(), convert);
      written = file.Write(row.data(), row.size());
    }
  }
  // After a failed write Close is not called, and the destructor closes the file during the throw.
  if (!written || !file.Close()) throw Image::FileWriteError(named, fileName);
}

}  // namespace

// Passing -1 as the descriptor makes Write open the file by its name.
void WriteXISF(RGBImage<unsigned short>& image, const std::string& fileName, const XISFWriteOptions& options) {
  WriteXISF(image, -1, fileName, options);
}

void WriteXISF(RGBImage<unsigned short>& image, int descriptor, const std::string& fileName,
               const XISFWriteOptions& options) {
  Plan plan;
  if (options.EightBit) {
    plan.SampleFormat = "UInt8";
    plan.SampleBytes = 1;
    const unsigned short* narrow = Table16To8();
    Write(image, descriptor, fileName, options, plan,
          [narrow](unsigned short v, std::uint8_t* at) { *at = static_cast<std::uint8_t>(narrow[v]); });
    // Set after Write has returned, so a failed write leaves the image's recorded depth unchanged.
    image.BitsPerSample = 8;
  } else {
    Write(image, descriptor, fileName, options, plan,
          [](unsigned short v, std::uint8_t* at) { StoreLittleEndian<std::uint16_t>(v, at); });
    image.BitsPerSample = 16;
  }
}

void WriteXISF(FloatImage& image, const std::string& fileName, const XISFWriteOptions& options) {
  WriteXISF(image, -1, fileName, options);
}

void WriteXISF(FloatImage& image, int descriptor, const std::string& fileName, const XISFWriteOptions& options) {
  Plan plan;
  plan.SampleFormat = "Float32";
  plan.SampleBytes = 4;
  // The reader refuses bounds that are not finite with lo < hi, so a scale of any other kind is
  // left out and the file has no bounds attribute. A scale of 0 to 1 is written as "0:1".
  if (std::isfinite(image.Scale.Lo) && std::isfinite(image.Scale.Hi) && image.Scale.Lo < image.Scale.Hi)
    plan.Bounds = Number(image.Scale.Lo) + ":" + Number(image.Scale.Hi);
  // The values go out bit for bit, NaN included; the scale is stated in the header and not applied
  // to the samples.
  Write(image, descriptor, fileName, options, plan, [](float v, std::uint8_t* at) { StoreLittleEndian(v, at); });
  image.BitsPerSample = 32;
}
