/*
 * Loads one image in two stages: the header is parsed and checked into a Layout, then the pixels
 * are fetched as that Layout says. ReadLayout reads the preamble, has expat fill a Header through
 * callbacks, and passes it to Describe, which checks the block's sizes against the geometry and
 * the file before pixel memory is claimed. ReadPixels then works row by row, straight from the
 * file for a plain block or from a decoded copy for a compressed one. It fills new planes and
 * swaps them in last, so a failure leaves the caller's pixels alone. One Source carries the open
 * file through both stages.
 */
#include "files/XISFReader.h"

#include <expat.h>
#include <unistd.h>

#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string_view>

#include "files/FileContentsError.h"
#include "files/InputFile.h"
#include "files/XISFKeywords.h"
#include "image/ConversionTables.h"
#include "image/ResourceShortage.h"

namespace {

using Image = RGBImage<unsigned short>;

constexpr const char* ProgressText = "Loading XISF file";
constexpr size_t PreambleSize = 16;  // signature, header length, reserved
// Width and height end up as int, so neither may exceed INT_MAX. The limit also keeps their
// product below 2^62, within 64 bits.
constexpr uint64_t MaxDimension = INT_MAX;
// Plane bytes beyond which PixelData::Allocate refuses, so the refusal can name the file.
constexpr uint64_t MaxPlaneBytes = uint64_t{1} << 46;

enum class Sample { UInt8, UInt16, Float32 };

size_t BytesPerSample(Sample sample) {
  switch (sample) {
    case Sample::UInt8: return 1;
    case Sample::UInt16: return 2;
    case Sample::Float32: return 4;
  }
  // Reached only by a value outside the enumeration; the switch covers each named one.
  return 1;
}

// What the header says about the image and its block, checked against the file.
struct Layout {
  XISFInfo Info;
  Sample Format = Sample::UInt16;
  uint64_t Position = 0, Size = 0;       // the stored block
  uint64_t Bytes = 0;                     // the decoded block: the geometry's samples
  size_t ItemSize = 0;                    // shuffling item, 0 without
  // Filled only for a compressed block. Without a subblocks attribute it gets a single entry
  // spanning the block, so DecodedBlock needs no special case.
  std::vector<std::pair<uint64_t, uint64_t>> Subblocks;  // compressed, decoded sizes
};

// The reader's context: the file, its name and the image named in the exceptions.
struct Source {
  // A reference, so the caller's string must outlive the Source.
  const std::string& FileName;
  const Image* Target;  // named in the exceptions; may be null
  PosixFile File;
  // Stays 0 until ReadLayout sets it, which has to happen before a bounds check uses it.
  uint64_t FileSize = 0;

  // Being noreturn, it lets the checks below run on without an else branch: after a refusal the
  // checked values are never used.
  [[noreturn]] void Refuse(const std::string& reason) const {
    throw FileContentsError(Target, FileName, reason);
  }
  [[noreturn]] void Unsupported(const std::string& found) const {
    throw UnsupportedXISFImage(Target, FileName, found);
  }
  // Reads n bytes at `offset`; a file that ends before is a read error (it shrank).
  void ReadAt(void* buffer, size_t n, uint64_t offset) const {
    size_t done = 0;
    while (done < n) {
      // pread takes its own offset, so reads do not depend on a file position. It may return fewer
      // bytes than asked for, and the loop then asks for the rest.
      const ssize_t got = ::pread(File.Descriptor(), static_cast<char*>(buffer) + done, n - done,
                                  static_cast<off_t>(offset + done));
      // A signal that interrupts the call before data arrive is no failure; the same read is
      // repeated.
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) throw Image::FileReadError(Target, FileName);
      done += static_cast<size_t>(got);
    }
  }
};

// A buffer of n bytes, not zero-filled; a shortage is reported as the planes' would be.
std::unique_ptr<std::uint8_t[]> Buffer(uint64_t n) {
  try {
    // Where size_t has 32 bits, the cast below would cut a larger n down to a small buffer; this
    // turns it into a shortage instead.
    if (n > std::numeric_limits<size_t>::max()) throw std::bad_alloc();
    return std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    throw MemoryShortage(n);
  }
}

// Puts file text into an error message, cut to 60 bytes so that a huge attribute value cannot
// swamp the message.
std::string Quoted(std::string_view text) {
  constexpr size_t Shown = 60;
  std::string shown(text.substr(0, Shown));
  if (text.size() > Shown) shown += "...";
  return "'" + shown + "'";
}

// Empty parts are kept: "4::1" gives "4", "" and "1", and an empty text gives one empty part, so
// parts[0] can be used without a test. The views point into `text`, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t at = 0;
  for (;;) {
    const size_t next = text.find(separator, at);
    parts.push_back(text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) return parts;
    at = next + 1;
  }
}

// A decimal number of digits only, within 64 bits.
bool ParseCount(std::string_view text, uint64_t& value) {
  // Signs, spaces and an empty text are turned down here, so "-1", "+1" and " 1" are no counts.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number over 64 bits, such as 18446744073709551616, comes back from from_chars with an error
  // and is refused rather than wrapped.
  return error == std::errc() && end == text.data() + text.size();
}

bool ParseReal(std::string_view text, double& value) {
  // from_chars does not take a leading plus sign, so one is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also accepts "inf" and "nan"; the isfinite test keeps them out of the bounds.
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// ---- The XML header --------------------------------------------------------------------------

struct Header {
  std::string RootName;
  // Optional, so that Describe can tell a missing version from an empty one in its message.
  std::optional<std::string> Version;
  int Images = 0;  // Image elements directly under the root
  std::vector<std::pair<std::string, std::string>> ImageAttributes;  // of the first one
  std::vector<XISFKeyword> Keywords;                                  // its FITSKeyword children
  std::string Refusal;                                                // set by a handler

  // Returns null when the attribute is absent. The pointer leads into ImageAttributes and is good
  // as long as the Header is neither changed nor destroyed.
  const std::string* Attribute(const char* name) const {
    for (const auto& [key, value] : ImageAttributes)
      if (key == name) return &value;
    return nullptr;
  }
};

// What the expat callbacks share through the user data pointer. Depth counts the open elements, so
// the root is at depth 1 and its children are at depth 2.
struct ParseState {
  XML_Parser Parser = nullptr;
  Header Result;
  int Depth = 0;
  bool InFirstImage = false;
};

// Sorts elements by depth as well as name, so an Image nested inside another element is not taken
// for the file's image. Expat hands over the attributes as alternating names and values ended by a
// null, hence the steps of two.
void StartElement(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& state = *static_cast<ParseState*>(data);
  ++state.Depth;
  Header& header = state.Result;
  if (state.Depth == 1) {
    header.RootName = name;
    for (const XML_Char** a = attributes; a[0] != nullptr; a += 2)
      if (std::strcmp(a[0], "version") == 0) header.Version = a[1];
  } else if (state.Depth == 2 && std::strcmp(name, "Image") == 0) {
    // Every image at this level is counted, but only the first one's attributes are kept. Describe
    // refuses a count other than one, so those attributes are used only when they are the sole
    // image's.
    if (++header.Images == 1) {
      state.InFirstImage = true;
      for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) header.ImageAttributes.emplace_back(a[0], a[1]);
    }
  } else if (state.Depth == 3 && state.InFirstImage && std::strcmp(name, "FITSKeyword") == 0) {
    XISFKeyword keyword;
    for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
      // Other attributes are skipped, and one that is missing leaves its field as XISFKeyword
      // initialises it.
      if (std::strcmp(a[0], "name") == 0) keyword.Name = a[1];
      else if (std::strcmp(a[0], "value") == 0) keyword.Value = a[1];
      else if (std::strcmp(a[0], "comment") == 0) keyword.Comment = a[1];
    }
    header.Keywords.push_back(std::move(keyword));
  }
}

void EndElement(void* data, const XML_Char*) {
  auto& state = *static_cast<ParseState*>(data);
  // Depth still includes the element being closed, so 2 means a child of the root ends here.
  // Decrementing first would clear the flag at the end of each FITSKeyword and lose the keywords
  // after the first.
  if (state.Depth == 2) state.InFirstImage = false;
  --state.Depth;
}

// No DTD: an XISF header needs none, and without one no entity can be declared, so none can
// expand into more text than the header holds.
void StartDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto& state = *static_cast<ParseState*>(data);
  // The reason is stored rather than thrown because this runs inside the C parser, which an
  // exception should not unwind. ParseHeader throws it once XML_Parse has returned.
  state.Result.Refusal = "the XML header has a document type declaration";
  // XML_FALSE makes the stop final, so XML_Parse reports an error instead of a suspended parse.
  XML_StopParser(state.Parser, XML_FALSE);
}

Header ParseHeader(const Source& source, const std::uint8_t* text, size_t size) {
  // Padding after the document (zero bytes) is not part of it.
  while (size > 0 && text[size - 1] == 0) --size;
  // The unique_ptr frees the parser on the throwing paths too.
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr), &XML_ParserFree);
  if (!parser) throw MemoryShortage(size);
  ParseState state;
  state.Parser = parser.get();
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), StartElement, EndElement);
  XML_SetStartDoctypeDeclHandler(parser.get(), StartDoctype);
  // XML_Parse takes its length as an int, while a header length can use all of 32 bits. Pieces of
  // 1 MiB keep the cast in range.
  constexpr size_t Piece = size_t{1} << 20;
  size_t at = 0;
  // Runs at least once, so a header of nothing but zero bytes, now of size 0, still reaches the
  // parser as a final empty piece and is reported as not well-formed. A text of 2.5 MiB goes in
  // three pieces, and `last` is true for the third.
  do {
    const size_t n = std::min(Piece, size - at);
    const bool last = at + n == size;
    if (XML_Parse(parser.get(), reinterpret_cast<const char*>(text + at), static_cast<int>(n),
                  last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
      // Tested first, because after a handler's stop expat's own error would say merely that
      // parsing was aborted.
      if (!state.Result.Refusal.empty()) source.Refuse(state.Result.Refusal);
      source.Refuse(std::string("the XML header is not well-formed: ") +
                    XML_ErrorString(XML_GetErrorCode(parser.get())) + " at line " +
                    std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", column " +
                    std::to_string(XML_GetCurrentColumnNumber(parser.get())));
    }
    at += n;
  } while (at < size);
  return std::move(state.Result);
}

// ---- The image's attributes -------------------------------------------------------------------

void DescribeCompression(const Source& source, const Header& header, Layout& layout) {
  // Needs layout.Size and layout.Bytes already set, since the claims of the compression attributes
  // are compared with both.
  const std::string* compression = header.Attribute("compression");
  if (compression == nullptr || compression->empty()) {
    if (header.Attribute("subblocks") != nullptr) source.Refuse("the image has subblocks but no compression");
    // An uncompressed block is read by row offsets computed from the geometry, so its size has to
    // match exactly.
    if (layout.Size != layout.Bytes)
      source.Refuse("the image's block holds " + std::to_string(layout.Size) + " bytes, its geometry needs " +
                    std::to_string(layout.Bytes));
    return;
  }
  const std::vector<std::string_view> parts = Split(*compression, ':');
  std::string_view name = parts[0];
  // A codec name of at least one character must remain before the suffix. "lz4+sh:24:2" gives the
  // codec lz4, 24 decoded bytes and items of 2 bytes.
  const bool shuffled = name.size() > 3 && name.substr(name.size() - 3) == "+sh";
  if (shuffled) name.remove_suffix(3);
  XISFCodec codec = XISFCodec::None;
  // Tested before the numbers, so an unknown codec counts as unsupported even when its remaining
  // fields have another form.
  if (!xisf_blocks::ParseCodec(name, codec)) source.Unsupported("compression " + Quoted(*compression));
  uint64_t decoded = 0, itemSize = 0;
  if (parts.size() != (shuffled ? 3u : 2u) || !ParseCount(parts[1], decoded) ||
      (shuffled && (!ParseCount(parts[2], itemSize) || itemSize == 0)))
    source.Refuse("malformed compression " + Quoted(*compression));
  if (decoded != layout.Bytes)
    source.Refuse("the compression attribute gives " + std::to_string(decoded) +
                  " uncompressed bytes, the image's geometry needs " + std::to_string(layout.Bytes));
  layout.Info.Codec = codec;
  layout.Info.Shuffled = shuffled;
  // An item size larger than the block is cut to the block's size before the narrowing cast.
  layout.ItemSize = shuffled ? static_cast<size_t>(std::min<uint64_t>(itemSize, layout.Bytes)) : 0;

  if (const std::string* subblocks = header.Attribute("subblocks")) {
    uint64_t compressedSum = 0, decodedSum = 0;
    for (std::string_view pair : Split(*subblocks, ':')) {
      const std::vector<std::string_view> sizes = Split(pair, ',');
      uint64_t c = 0, u = 0;
      if (sizes.size() != 2 || !ParseCount(sizes[0], c) || !ParseCount(sizes[1], u) || c == 0)
        source.Refuse("malformed subblocks " + Quoted(*subblocks));
      // Comparing with what is left avoids a sum that could wrap. With a block of 100 bytes and 60
      // already taken, a subblock of 50 is refused because 50 > 40. The sums therefore never pass
      // their totals and the subtractions cannot go below zero.
      if (c > layout.Size - compressedSum || u > layout.Bytes - decodedSum)
        source.Refuse("the subblocks " + Quoted(*subblocks) + " add up to more than the block holds");
      compressedSum += c;
      decodedSum += u;
      layout.Subblocks.emplace_back(c, u);
    }
    // Totals that fall short are refused as well: the decoded buffer is not zero-filled, so
    // uncovered bytes would reach the image as garbage.
    if (compressedSum != layout.Size || decodedSum != layout.Bytes)
      source.Refuse("the subblocks " + Quoted(*subblocks) + " do not add up to the block's " +
                    std::to_string(layout.Size) + " and " + std::to_string(layout.Bytes) + " bytes");
  } else {
    layout.Subblocks.emplace_back(layout.Size, layout.Bytes);
  }
  // Done while still describing the file, so a small block that claims an enormous decoded size is
  // refused before DecodedBlock allocates that size.
  for (const auto& [c, u] : layout.Subblocks) {
    if (u > xisf_blocks::MostDecodedBytes(codec, c))
      source.Refuse(std::to_string(c) + " bytes of " + xisf_blocks::CodecName(codec) +
                    " data cannot decode to " + std::to_string(u) + " bytes");
  }
}

// Turns the attributes into a Layout or throws. The order counts: the geometry must be known
// before layout.Bytes, and the location before the compression can be checked.
Layout Describe(const Source& source, const Header& header, uint64_t headerEnd) {
  if (header.RootName != "xisf") source.Refuse("the root element of the XML header is not xisf");
  if (!header.Version || *header.Version != "1.0")
    source.Refuse("the header is of XISF version " + (header.Version ? Quoted(*header.Version) : std::string("(none)")) +
                  ", not 1.0");
  if (header.Images == 0) source.Refuse("the header has no Image element");
  if (header.Images > 1) source.Unsupported(std::to_string(header.Images) + " images");

  Layout layout;
  XISFInfo& info = layout.Info;
  // The reference returned leads into `header`, so it holds for the whole function.
  auto required = [&](const char* name) -> const std::string& {
    const std::string* value = header.Attribute(name);
    if (value == nullptr) source.Refuse(std::string("the image has no ") + name + " attribute");
    return *value;
  };

  // Sample format first: an image of samples not read is refused as such whatever else it has.
  const std::string& format = required("sampleFormat");
  // Formats that are known but not read are refused as unsupported; any other text is an error in
  // the file.
  if (format == "UInt8") layout.Format = Sample::UInt8;
  else if (format == "UInt16") layout.Format = Sample::UInt16;
  else if (format == "Float32") layout.Format = Sample::Float32;
  else if (format == "Complex32" || format == "Complex64") source.Unsupported("complex samples (sampleFormat " + format + ")");
  else if (format == "UInt32" || format == "UInt64" || format == "Float64") source.Unsupported("sampleFormat " + format);
  else source.Refuse("unknown sampleFormat " + Quoted(format));
  info.SampleFormat = format;

  const std::string& geometry = required("geometry");
  const std::vector<std::string_view> dimensions = Split(geometry, ':');
  std::vector<uint64_t> sizes;
  for (std::string_view d : dimensions) {
    uint64_t n = 0;
    if (!ParseCount(d, n)) source.Refuse("malformed geometry " + Quoted(geometry));
    sizes.push_back(n);
  }
  if (sizes.size() < 2) source.Refuse("malformed geometry " + Quoted(geometry));
  // The last number is the channel count, so "640:480:3" has two dimensions and "100:50:20:1" has
  // three, which is unsupported rather than malformed.
  if (sizes.size() != 3) source.Unsupported("an image of " + std::to_string(sizes.size() - 1) + " dimensions (geometry " + Quoted(geometry) + ")");
  // A zero here would also make the row count zero, by which ReadPixels divides.
  for (uint64_t n : sizes)
    if (n == 0) source.Refuse("the geometry " + Quoted(geometry) + " has a size of 0");
  // The sides are tested first, so the product is formed only when it cannot overflow. The limit
  // is reckoned for 4-byte samples whatever the format, which allows 2^44 samples per plane.
  if (sizes[0] > MaxDimension || sizes[1] > MaxDimension ||
      sizes[0] * sizes[1] > MaxPlaneBytes / BytesPerSample(Sample::Float32))
    source.Refuse("the geometry " + Quoted(geometry) + " is beyond what an image can hold");

  const std::string* space = header.Attribute("colorSpace");
  const std::string colorSpace = space != nullptr ? *space : "Gray";
  // 0 marks a colour space not listed here; CIELab is then told apart from an unknown name.
  const uint64_t channels = colorSpace == "Gray" ? 1 : colorSpace == "RGB" ? 3 : 0;
  if (colorSpace == "CIELab") source.Unsupported("colorSpace CIELab");
  if (channels == 0) source.Refuse("unknown colorSpace " + Quoted(colorSpace));
  if (sizes[2] != channels)
    source.Unsupported("colorSpace " + colorSpace + " with " + std::to_string(sizes[2]) + " channels");
  info.Width = static_cast<int>(sizes[0]);
  info.Height = static_cast<int>(sizes[1]);
  info.Channels = static_cast<int>(channels);

  // When this attribute or one of the next two is absent, the defaults of XISFInfo stand: planar,
  // little-endian, and bounds 0 to 1 with HasBounds false.
  if (const std::string* storage = header.Attribute("pixelStorage")) {
    if (*storage == "Normal") info.Planar = false;
    else if (*storage != "Planar") source.Refuse("unknown pixelStorage " + Quoted(*storage));
  }
  if (const std::string* order = header.Attribute("byteOrder")) {
    if (*order == "big") info.BigEndian = true;
    else if (*order != "little") source.Refuse("unknown byteOrder " + Quoted(*order));
  }
  if (const std::string* bounds = header.Attribute("bounds")) {
    const std::vector<std::string_view> values = Split(*bounds, ':');
    double lo = 0, hi = 0;
    if (values.size() != 2 || !ParseReal(values[0], lo) || !ParseReal(values[1], hi) || !(lo < hi))
      source.Refuse("malformed bounds " + Quoted(*bounds) + " (two finite values lo:hi with lo < hi)");
    info.HasBounds = true;
    info.BoundsLo = lo;
    info.BoundsHi = hi;
  }

  const std::string& location = required("location");
  const std::vector<std::string_view> where = Split(location, ':');
  if (where[0] != "attachment") {
    // The match is on the start of the whole text, not on where[0], because a url( or path(
    // location may contain colons of its own.
    for (const char* kind : {"inline", "embedded", "url(", "path("})
      if (location.compare(0, std::strlen(kind), kind) == 0)
        source.Unsupported("image data not in an attached block (location " + Quoted(location) + ")");
    source.Refuse("malformed location " + Quoted(location));
  }
  if (where.size() != 3 || !ParseCount(where[1], layout.Position) || !ParseCount(where[2], layout.Size))
    source.Refuse("malformed location " + Quoted(location));
  // headerEnd is the first byte after the header, so a block that starts right there is accepted.
  if (layout.Position < headerEnd)
    source.Refuse("the image's block at " + std::to_string(layout.Position) + " lies in the header");
  // Size is tested first so that FileSize - Size cannot wrap, and Position + Size is never formed.
  // In a file of 1000 bytes a block of 200 may start at 800 but not at 801.
  if (layout.Size > source.FileSize || layout.Position > source.FileSize - layout.Size)
    source.Refuse("the image's block (" + std::to_string(layout.Size) + " bytes at " +
                  std::to_string(layout.Position) + ") runs past the end of the file (" +
                  std::to_string(source.FileSize) + " bytes)");

  // For 640 x 480 RGB in UInt16 this is 640 * 480 * 3 * 2 = 1843200 bytes. The plane limit above
  // keeps the product under 2^48.
  layout.Bytes = sizes[0] * sizes[1] * channels * BytesPerSample(layout.Format);
  DescribeCompression(source, header, layout);

  for (const XISFKeyword& keyword : header.Keywords)
    for (std::string& card : xisf_keywords::CardsOf(keyword)) info.HeaderCards.push_back(std::move(card));
  return layout;
}

// Also sets source.FileSize, which is why it takes a Source it can change. Both public functions
// go through it, so they refuse the same headers.
Layout ReadLayout(Source& source) {
  const int64_t size = source.File.Size();
  if (size < 0) throw Image::FileReadError(source.Target, source.FileName);
  source.FileSize = static_cast<uint64_t>(size);
  // Without this the subtraction of PreambleSize below could wrap for a tiny file.
  if (source.FileSize < PreambleSize) source.Refuse("not an XISF file: shorter than the 16 bytes that begin one");
  std::uint8_t preamble[PreambleSize];
  source.ReadAt(preamble, PreambleSize, 0);
  if (std::memcmp(preamble, "XISF0100", 8) != 0) source.Refuse("not an XISF file: no XISF0100 signature");
  // Putting the little-endian length together byte by byte gives the same result on any host. The
  // bytes 16, 2, 0, 0 make 16 + 2 * 256 = 528.
  const uint64_t headerLength = uint64_t{preamble[8]} | uint64_t{preamble[9]} << 8 |
                                uint64_t{preamble[10]} << 16 | uint64_t{preamble[11]} << 24;
  if (headerLength == 0) source.Refuse("the XML header is empty");
  if (headerLength > source.FileSize - PreambleSize)
    source.Refuse("the XML header of " + std::to_string(headerLength) + " bytes runs past the end of the file (" +
                  std::to_string(source.FileSize) + " bytes)");
  // Allocated after the length was checked, so the buffer is never larger than the file.
  const auto text = Buffer(headerLength);
  source.ReadAt(text.get(), headerLength, PreambleSize);
  const Header header = ParseHeader(source, text.get(), headerLength);
  return Describe(source, header, PreambleSize + headerLength);
}

// ---- The pixels -------------------------------------------------------------------------------

template <class Stored>
Stored Load(const std::uint8_t* at, bool bigEndian) {
  // Copied out first, because a sample in the block need not lie at an address aligned for its
  // type.
  std::uint8_t bytes[sizeof(Stored)];
  std::memcpy(bytes, at, sizeof(Stored));
  // Swaps only when the file's order differs from the machine's. On a little-endian machine the
  // big-endian bytes 12 34 (hex) become 34 12 and load as 0x1234.
  if (bigEndian != (std::endian::native == std::endian::big))
    for (size_t i = 0; i < sizeof(Stored) / 2; ++i) std::swap(bytes[i], bytes[sizeof(Stored) - 1 - i]);
  Stored value;
  std::memcpy(&value, bytes, sizeof(Stored));
  return value;
}

// For the 16-bit image only; Float32 samples go through FloatValue. Byte order has no meaning for
// a one-byte sample and is ignored there.
unsigned short SixteenBit(const std::uint8_t* at, Sample format, bool bigEndian) {
  if (format == Sample::UInt8) return Table8To16()[*at];
  return Load<std::uint16_t>(at, bigEndian);
}

// Infinities become NaN, so later code has a single kind of missing sample to deal with.
float FloatValue(const std::uint8_t* at, bool bigEndian) {
  const float v = Load<float>(at, bigEndian);
  return std::isfinite(v) ? v : std::numeric_limits<float>::quiet_NaN();
}

// Puts stored row `row` (of a plane for Planar storage, of pixels for Normal) into `planes`.
template <class T>
void StoreRow(const Layout& layout, const std::uint8_t* bytes, uint64_t row, PixelData<T>& planes) {
  const size_t sampleBytes = BytesPerSample(layout.Format);
  const size_t width = static_cast<size_t>(layout.Info.Width);
  const int channels = layout.Info.Channels;
  const bool big = layout.Info.BigEndian;
  // The plane type picks the conversion at compile time, so `layout.Format` must fit T: ReadXISF
  // pairs Float32 with the float image and the other two formats with the 16-bit one.
  auto value = [&](const std::uint8_t* at) -> T {
    if constexpr (std::is_same_v<T, float>) return FloatValue(at, big);
    else return SixteenBit(at, layout.Format, big);
  };
  if (layout.Info.Planar) {
    const size_t height = static_cast<size_t>(layout.Info.Height);
    // Planar rows are numbered through the planes in turn. With a height of 480, row 1000 is row
    // 40 of plane 2.
    T* out = planes.Data[row / height] + (row % height) * width;
    for (size_t x = 0; x < width; ++x) out[x] = value(bytes + x * sampleBytes);
  } else {
    for (int c = 0; c < channels; ++c) {
      T* out = planes.Data[c] + row * width;
      // Sample c of pixel x lies at (x * channels + c) * sampleBytes. In RGB UInt16 the second
      // channel of pixel 5 is at (5 * 3 + 1) * 2 = 32.
      const std::uint8_t* in = bytes + c * sampleBytes;
      for (size_t x = 0; x < width; ++x) out[x] = value(in + x * channels * sampleBytes);
    }
  }
}

// The decoded block: the stored subblocks decoded one after another, then unshuffled.
std::unique_ptr<std::uint8_t[]> DecodedBlock(const Source& source, const Layout& layout) {
  const auto stored = Buffer(layout.Size);
  source.ReadAt(stored.get(), layout.Size, layout.Position);
  auto decoded = Buffer(layout.Bytes);
  // Offsets into the two buffers. DescribeCompression made sure the subblocks add up to both
  // sizes, so neither offset runs past its buffer.
  uint64_t in = 0, out = 0;
  for (const auto& [c, u] : layout.Subblocks) {
    std::string why;
    if (!xisf_blocks::Decompress(layout.Info.Codec, stored.get() + in, c, decoded.get() + out, u, why))
      source.Refuse(why);
    in += c;
    out += u;
  }
  // Items of one byte have nothing to put back in order, and 0 means the block was not shuffled.
  if (layout.ItemSize > 1) {
    // Unshuffling goes from one buffer to another, so for a moment the stored block and two
    // buffers of the decoded size are held together.
    auto unshuffled = Buffer(layout.Bytes);
    xisf_blocks::Unshuffle(decoded.get(), unshuffled.get(), layout.Bytes, layout.ItemSize);
    decoded = std::move(unshuffled);
  }
  return decoded;
}

// Fills new planes from the block and exchanges them with the target's at the end. The temporary
// image has its own Monitor, so progress is reported through the target's.
template <class T>
void ReadPixels(const Source& source, const Layout& layout, RGBImage<T>& target) {
  const uint64_t rows = layout.Info.Planar ? uint64_t(layout.Info.Height) * layout.Info.Channels
                                           : uint64_t(layout.Info.Height);
  // The division leaves no remainder, since Bytes is the product of the geometry. Planar rows hold
  // one channel and Normal rows hold the samples of all channels.
  const uint64_t rowBytes = layout.Bytes / rows;
  // A compressed block is decoded before the planes are claimed: damaged data cost no planes.
  const auto block = layout.Info.Codec == XISFCodec::None ? Buffer(rowBytes) : DecodedBlock(source, layout);
  RGBImage<T> planes;
  planes.Allocate(layout.Info.Width, layout.Info.Height, layout.Info.Channels);
  ProgressMonitor& monitor = target.Monitor;
  monitor.BeginProgress(ProgressText, static_cast<int64_t>(rows));
  for (uint64_t r = 0; r < rows; ++r) {
    // A nonzero tick is a request to abort. The throw comes before the swap, so the rows read so
    // far are dropped with the local planes.
    if (monitor.ProgressTick() != 0) throw Image::AbortProcessEvent(source.Target);
    if (layout.Info.Codec == XISFCodec::None) {
      source.ReadAt(block.get(), rowBytes, layout.Position + r * rowBytes);
      StoreRow(layout, block.get(), r, planes);
    } else {
      StoreRow(layout, block.get() + r * rowBytes, r, planes);
    }
  }
  // Nothing after this line in the function can fail, and the planes the target held before go
  // away with the local image.
  target.Swap(planes);
}

}  // namespace

// `info` is assigned last in both branches, after the pixels are in place, so an exception on the
// way leaves it as it was.
XISFImageKind ReadXISF(const std::string& fileName, RGBImage<unsigned short>& image, FloatImage& floats,
                       XISFInfo& info) {
  Source source{fileName, &image, OpenInputFile(fileName, &image)};
  Layout layout = ReadLayout(source);
  if (layout.Format == Sample::Float32) {
    ReadPixels(source, layout, floats);
    floats.BitsPerSample = 32;
    // Without a bounds attribute these are the defaults 0 and 1.
    floats.Scale = SampleScale{layout.Info.BoundsLo, layout.Info.BoundsHi};
    info = std::move(layout.Info);
    return XISFImageKind::Float;
  }
  ReadPixels(source, layout, image);
  // The planes have 16 bits either way; this records the depth of the samples in the file.
  image.BitsPerSample = layout.Format == Sample::UInt8 ? 8 : 16;
  info = std::move(layout.Info);
  return XISFImageKind::Sixteen;
}

// Runs the same checks as a full load up to the pixels, including the block's place and size in
// the file. With no image to name, exceptions carry a null one.
XISFInfo ReadXISFInfo(const std::string& fileName) {
  Source source{fileName, nullptr, OpenInputFile(fileName, nullptr)};
  return ReadLayout(source).Info;
}
