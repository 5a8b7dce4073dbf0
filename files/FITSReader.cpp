#include "files/FITSReader.h"

#include <strings.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "files/FITSCards.h"
#include "files/FITSLibrary.h"
#include "files/FileContentsError.h"
#include "files/InputFile.h"
#include "files/UnsupportedFITSImage.h"
#include "image/Rounding.h"

namespace {

using Image = RGBImage<unsigned short>;
using fits_library::CallContext;
using fits_library::FITSHandle;
// The image an exception names: the 16-bit image being read, or none for a float image.
using Failed = const PixelData<unsigned short>*;

constexpr const char* ProgressText = "Loading FITS file";

[[noreturn]] void Refuse(Failed image, const std::string& fileName, const std::string& reason) {
  throw FileContentsError(image, fileName, CallContext::Note(reason));
}

[[noreturn]] void LibraryFailure(Failed image, const std::string& fileName, const std::string& what,
                                 int status) {
  throw FileContentsError(image, fileName, CallContext::Failure(what, status));
}

// Deflate turns one byte into at most 1032, so a gzip member can hold no more than that.
constexpr uint64_t MaxDeflateExpansion = 1032;

// cfitsio decompresses a gzip-wrapped file into memory and first allocates the size its
// trailer states (modulo 2^32, which a genuine file can only understate), 4 GiB more when
// that is less than the compressed size; a few bytes must not claim gigabytes.
void CheckGzipClaim(int descriptor, uint64_t fileSize, Failed image, const std::string& fileName) {
  unsigned char magic[2] = {};
  unsigned char trailer[4] = {};
  if (fileSize < 2 || ::pread(descriptor, magic, 2, 0) != 2 || magic[0] != 0x1F || magic[1] != 0x8B) return;
  // A header of 10 bytes and a trailer of 8 are the least a gzip member has.
  if (fileSize < 18) Refuse(image, fileName, "the gzip data are too short to hold anything");
  if (::pread(descriptor, trailer, 4, static_cast<off_t>(fileSize - 4)) != 4) return;
  const uint64_t claimed = uint64_t{trailer[0]} | uint64_t{trailer[1]} << 8 | uint64_t{trailer[2]} << 16 |
                           uint64_t{trailer[3]} << 24;
  const uint64_t allocated = claimed < fileSize ? claimed + (uint64_t{1} << 32) : claimed;
  if (allocated > MaxDeflateExpansion * fileSize)
    Refuse(image, fileName,
           "the gzip data claims " + std::to_string(allocated) + " bytes, more than its " + std::to_string(fileSize) +
               " compressed bytes can hold");
}

// The name must be an existing regular file that we may read: for a name that does not
// exist cfitsio would go on to try it with ".gz", ".Z" and others appended, and opening a
// FIFO or a device would block or read something that is no file.
void CheckReadableFile(Failed image, const std::string& fileName) {
  PosixFile file;
  try {
    file = OpenInputFile(fileName, image);
  } catch (const UnableToOpenInputFile& refusal) {
    CallContext::Note(refusal.Reason);
    throw;
  }
  CheckGzipClaim(file.Descriptor(), static_cast<uint64_t>(std::max<int64_t>(file.Size(), 0)), image, fileName);
}

// The HDU whose image is read.
struct ImageHDU {
  int Index = 0;  // 0 the primary
  int BitPix = 0;
  bool Compressed = false;
  std::vector<LONGLONG> Axes;
};

bool HoldsImage(const std::vector<LONGLONG>& axes) {
  return axes.size() >= 2 && std::all_of(axes.begin(), axes.end(), [](LONGLONG n) { return n > 0; });
}

// The value of `card`: columns 11 on, up to a comment, without the spaces around it. A
// quoted string is returned with its quotes, comment and all (numbers never start so).
std::string CardValue(const std::string& card) {
  std::string value = card.size() > 10 ? card.substr(10) : std::string();
  const size_t first = value.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  value.erase(0, first);
  if (value[0] == '\'') return value;
  if (const size_t slash = value.find('/'); slash != std::string::npos) value.resize(slash);
  value.resize(value.find_last_not_of(' ') + 1);
  return value;
}

// A plain integer of at most 18 digits (always within a 64-bit integer).
bool IsInteger(const std::string& value) {
  const size_t digits = value.find_first_not_of("+-") == 1 ? 1 : 0;
  return value.size() > digits && value.size() - digits <= 18 &&
         value.find_first_not_of("0123456789", digits) == std::string::npos;
}

// A FITS integer or floating-point number of at most 24 characters.
bool IsNumber(const std::string& value) {
  if (value.empty() || value.size() > 24) return false;
  size_t at = value[0] == '+' || value[0] == '-' ? 1 : 0;
  const size_t mantissa = at;
  size_t digits = 0;
  while (at < value.size() && std::isdigit(static_cast<unsigned char>(value[at]))) ++at, ++digits;
  if (at < value.size() && value[at] == '.') {
    ++at;
    while (at < value.size() && std::isdigit(static_cast<unsigned char>(value[at]))) ++at, ++digits;
  }
  if (digits == 0 || at == mantissa) return false;
  if (at < value.size() && std::strchr("EeDd", value[at]) != nullptr) {
    ++at;
    if (at < value.size() && (value[at] == '+' || value[at] == '-')) ++at;
    const size_t exponent = at;
    while (at < value.size() && std::isdigit(static_cast<unsigned char>(value[at]))) ++at;
    if (at == exponent) return false;
  }
  return at == value.size();
}

bool KeywordWithIndex(const std::string& keyword, const char* stem) {
  const size_t n = std::strlen(stem);
  return keyword.compare(0, n, stem) == 0 && keyword.size() > n &&
         keyword.find_first_not_of("0123456789", n) == std::string::npos;
}

// What is wrong with a card of a tile-compressed image's header that cfitsio reads as a
// number, or empty. cfitsio parses these keywords as it moves to the HDU; it divides by
// each ZTILEn before checking it, and its conversion of a long malformed value (or of a
// string) overruns a message buffer, which ends the process.
std::string CompressionCardFault(const std::string& card) {
  std::string keyword = card.substr(0, 8);
  keyword.resize(keyword.find_last_not_of(' ') + 1);
  if (card.size() < 10 || card[8] != '=') return {};
  const std::string value = CardValue(card);
  if (KeywordWithIndex(keyword, "ZTILE")) {
    if (!IsInteger(value) || value[0] == '-' || std::stoll(value) < 1 || std::stoll(value) > INT_MAX)
      return keyword + " is not a positive integer";
    return {};
  }
  const bool integer = keyword == "ZBITPIX" || keyword == "ZNAXIS" || KeywordWithIndex(keyword, "ZNAXIS") ||
                       keyword == "ZBLANK" || keyword == "ZDITHER0" || keyword == "ZPCOUNT" ||
                       keyword == "ZGCOUNT" || keyword == "BLANK" || keyword == "THEAP";
  if (integer && !IsInteger(value)) return keyword + " is not an integer";
  const bool number = KeywordWithIndex(keyword, "ZVAL") || keyword == "ZSCALE" || keyword == "ZZERO" ||
                      keyword == "BSCALE" || keyword == "BZERO";
  if (number && !IsNumber(value)) return keyword + " is not a number";
  return {};
}

// What is wrong with a column or compression keyword card (TTYPEn, TFORMn, ZBITPIX ...) of
// an extension header, or empty. cfitsio copies such values into fields of 70 characters
// without checking: a value indicator must be "= ", an unquoted value must be short, and
// header cards hold printable ASCII only.
std::string ColumnCardFault(const std::string& card) {
  if ((card[0] != 'T' && card[0] != 'Z') || card[8] != '=') return {};
  std::string keyword = card.substr(0, 8);
  keyword.resize(keyword.find_last_not_of(' ') + 1);
  for (char ch : card)
    if (static_cast<unsigned char>(ch) < 32 || static_cast<unsigned char>(ch) > 126)
      return keyword + " holds a byte that is not printable ASCII";
  if (card[9] != ' ') return keyword + " has no space after its '='";
  const std::string value = CardValue(card);
  if (!value.empty() && value[0] != '\'' && value.size() > 68) return keyword + " has an unquoted value of " +
                                                                           std::to_string(value.size()) + " characters";
  return {};
}

// Declared by cfitsio's internal header only: reads bytes from the position ffmbyt set.
extern "C" int ffgbyt(fitsfile* fptr, LONGLONG nbytes, void* buffer, int* status);

// The header of the extension that starts at `start` is read ahead of cfitsio, which parses
// it as it moves there, and refused when it holds a card that cfitsio cannot parse safely.
void CheckExtensionHeader(fitsfile* file, LONGLONG start, int index, Failed image, const std::string& fileName) {
  const LONGLONG fileSize = file->Fptr->logfilesize;
  bool compressed = false;
  std::string fault;
  std::string compressionFault;
  char block[2880];
  fits_write_errmark();
  for (LONGLONG at = start; at + 2880 <= fileSize && fault.empty(); at += 2880) {
    int status = 0;
    if (ffmbyt(file, at, 0 /* report the end of the file */, &status) != 0 ||
        ffgbyt(file, 2880, block, &status) != 0)
      break;
    bool end = false;
    for (int c = 0; c < 36 && !end && fault.empty(); ++c) {
      const std::string card(block + 80 * c, 80);
      if (card.compare(0, 8, "END     ") == 0) end = true;
      else if (card.compare(0, 8, "ZIMAGE  ") == 0 && CardValue(card) == "T") compressed = true;
      fault = ColumnCardFault(card);
      if (compressionFault.empty()) compressionFault = CompressionCardFault(card);
    }
    if (end) break;
  }
  fits_clear_errmark();
  if (!fault.empty()) Refuse(image, fileName, "HDU " + std::to_string(index) + " cannot be read: " + fault);
  if (compressed && !compressionFault.empty())
    Refuse(image, fileName, "HDU " + std::to_string(index) + " is a compressed image whose " + compressionFault);
}

// The HDU's EXTNAME, empty without one.
std::string ExtNameOf(fitsfile* file) {
  int status = 0;
  char extName[FLEN_VALUE] = "";
  fits_write_errmark();
  if (fits_read_key(file, TSTRING, "EXTNAME", extName, nullptr, &status) != 0) extName[0] = '\0';
  fits_clear_errmark();
  return extName;
}

// The chosen HDU, which must hold an image; by default the primary HDU when it holds an
// image, else the first IMAGE extension (a tile-compressed image included, which cfitsio
// presents as an image) that does.
ImageHDU FindImage(fitsfile* file, Failed image, const std::string& fileName, const FITSHDUChoice& choice) {
  for (int number = 1;; ++number) {
    int status = 0;
    int type = IMAGE_HDU;
    if (number > 1) {
      LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
      if (fits_get_hduaddrll(file, &headStart, &dataStart, &dataEnd, &status) == 0)
        CheckExtensionHeader(file, dataEnd, number - 1, image, fileName);
      status = 0;
    }
    if (number > 1 && fits_movabs_hdu(file, number, &type, &status) != 0) {
      if (status == END_OF_FILE) {
        fits_clear_errmsg();
        if (choice.Number >= 0) Refuse(image, fileName, "the file has no HDU " + std::to_string(choice.Number));
        if (!choice.Default()) Refuse(image, fileName, "no HDU has EXTNAME " + choice.ExtName);
        Refuse(image, fileName, "the file holds no image: no HDU has NAXIS 2 or more and pixels");
      }
      LibraryFailure(image, fileName, "HDU " + std::to_string(number - 1) + " cannot be read", status);
    }
    const bool chosen = !choice.Default() && choice.Selects(number - 1, ExtNameOf(file));
    if (!choice.Default() && !chosen) continue;
    const auto skip = [&] {
      if (chosen) Refuse(image, fileName, "HDU " + std::to_string(number - 1) + " holds no image");
    };
    if (type != IMAGE_HDU) {
      skip();
      continue;
    }
    int naxis = 0;
    if (fits_get_img_dim(file, &naxis, &status) != 0)
      LibraryFailure(image, fileName, "the image of HDU " + std::to_string(number - 1) + " cannot be read",
                     status);
    if (naxis < 2) {
      skip();
      continue;
    }
    ImageHDU hdu;
    hdu.Index = number - 1;
    hdu.Axes.assign(static_cast<size_t>(naxis), 0);
    if (fits_get_img_paramll(file, naxis, &hdu.BitPix, &naxis, hdu.Axes.data(), &status) != 0)
      LibraryFailure(image, fileName, "the image of HDU " + std::to_string(hdu.Index) + " cannot be read",
                     status);
    if (!HoldsImage(hdu.Axes)) {
      skip();
      continue;
    }
    hdu.Compressed = fits_is_compressed_image(file, &status) != 0;
    return hdu;
  }
}

std::string ShapeText(const std::vector<LONGLONG>& axes) {
  std::string text = "NAXIS = " + std::to_string(axes.size()) + ":";
  for (size_t i = 0; i < axes.size(); ++i) text += (i == 0 ? " " : " x ") + std::to_string(axes[i]);
  return text;
}

// Samples in one plane beyond which PixelData::Allocate refuses, so the refusal can name the
// file instead of ending in std::bad_alloc.
constexpr uint64_t MaxPlaneSamples = (uint64_t{1} << 46) / sizeof(unsigned short);
// Image data up to this size is let through without comparing it to a compressed HDU's
// size: planes are not zero-filled, so claiming it costs nothing until the rows arrive.
constexpr uint64_t UncheckedImageBytes = uint64_t{64} << 20;
// What one stored byte of a tile-compressed image may decode to at most: generous for Rice,
// gzip, PLIO and HCOMPRESS, yet a few kilobytes of file cannot claim gigabytes.
constexpr uint64_t MaxTileExpansion = 65536;

LONGLONG KeyValue(fitsfile* file, const char* keyword, LONGLONG absent) {
  LONGLONG value = absent;
  int status = 0;
  if (fits_read_key(file, TLONGLONG, keyword, &value, nullptr, &status) != 0) return absent;
  return value;
}

// A tile-compressed image is a binary table whose rows point at the compressed tiles in its
// heap. cfitsio allocates each tile's buffer by the length its row states before it reads
// the bytes, so every pointer must stay inside a heap that lies inside the file.
// Whether the gzip (or zlib) stream `data` ends within `cap` bytes of output.
bool InflatesWithin(const std::vector<unsigned char>& data, uint64_t cap) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 32) != Z_OK) return false;
  stream.next_in = const_cast<unsigned char*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  std::vector<unsigned char> out(size_t{1} << 16);
  uint64_t total = 0;
  int result = Z_OK;
  while (result == Z_OK && total <= cap) {
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    result = inflate(&stream, Z_NO_FLUSH);
    total += out.size() - stream.avail_out;
    // No progress with the input used up: the stream is cut short.
    if (result == Z_BUF_ERROR || (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)) break;
  }
  inflateEnd(&stream);
  return result == Z_STREAM_END && total <= cap;
}

// The stored bytes of each tile of `column` in turn, as `check(row, bytes)`; rows without
// bytes in this column are passed over.
template <class Check>
void ForEachStoredTile(fitsfile* file, int column, LONGLONG rows, Failed image, const std::string& fileName,
                       Check check) {
  int status = 0;
  std::vector<unsigned char> tile;
  for (LONGLONG row = 1; row <= rows; ++row) {
    LONGLONG length = 0, offset = 0;
    if (fits_read_descriptll(file, column, row, &length, &offset, &status) != 0)
      LibraryFailure(image, fileName, "the table of compressed tiles cannot be read", status);
    if (length == 0) continue;
    tile.resize(static_cast<size_t>(length));
    unsigned char nothing = 0;
    int anyNull = 0;
    if (fits_read_col(file, TBYTE, column, row, 1, length, &nothing, tile.data(), &anyNull, &status) != 0)
      LibraryFailure(image, fileName, "compressed tile " + std::to_string(row) + " cannot be read", status);
    check(row, tile);
  }
}

// The column named `name`, or 0.
int ColumnNumber(fitsfile* file, const char* name) {
  int column = 0, status = 0;
  fits_write_errmark();
  const bool found = fits_get_colnum(file, CASEINSEN, const_cast<char*>(name), &column, &status) == 0;
  fits_clear_errmark();
  return found ? column : 0;
}

// cfitsio inflates a gzip tile into a buffer that it enlarges for as long as the stream
// wants more output, and a stream that is cut short wants more for ever: each such tile is
// inflated here first and must end within the bytes its tile can hold.
void CheckGzipTiles(fitsfile* file, const ImageHDU& hdu, LONGLONG rows, Failed image, const std::string& fileName) {
  char algorithm[FLEN_VALUE] = "";
  int status = 0;
  fits_read_key(file, TSTRING, "ZCMPTYPE", algorithm, nullptr, &status);
  const bool gzipTiles = strncasecmp(algorithm, "GZIP", 4) == 0;
  uint64_t tilePixels = 1;
  for (size_t axis = 1; axis <= hdu.Axes.size(); ++axis) {
    const LONGLONG tile = KeyValue(file, ("ZTILE" + std::to_string(axis)).c_str(), axis == 1 ? hdu.Axes[0] : 1);
    tilePixels = std::min<uint64_t>(tilePixels * static_cast<uint64_t>(std::max<LONGLONG>(tile, 1)), uint64_t{1} << 40);
  }
  const uint64_t cap = tilePixels * 8;  // the widest pixels there are
  for (const char* name : {"COMPRESSED_DATA", "GZIP_COMPRESSED_DATA"}) {
    if (std::strcmp(name, "COMPRESSED_DATA") == 0 && !gzipTiles) continue;
    const int column = ColumnNumber(file, name);
    if (column == 0) continue;
    ForEachStoredTile(file, column, rows, image, fileName, [&](LONGLONG row, const std::vector<unsigned char>& tile) {
      if (!InflatesWithin(tile, cap))
        Refuse(image, fileName, "compressed tile " + std::to_string(row) + " is no complete gzip stream of its size");
    });
  }
}

// Whether a Rice stream of `bytepix`-byte pixels decodes `pixels` pixels in blocks of
// `block` within its `length` bytes. cfitsio's decoder looks for the end of the stream only
// after each block, and inside one it reads on past the end of its buffer for as long as a
// damaged stream asks (found by fuzzing); this walks the stream the way the decoder does,
// with every byte checked, and decodes nothing.
bool RiceStreamFits(const unsigned char* c, size_t length, uint64_t pixels, int block, int bytepix) {
  const int fsBits = bytepix == 1 ? 3 : bytepix == 2 ? 4 : 5;
  const int fsMax = bytepix == 1 ? 6 : bytepix == 2 ? 14 : 25;
  const int pixelBits = 8 * bytepix;
  size_t next = static_cast<size_t>(bytepix);  // the first pixel's value comes first, in full
  auto byte = [&](unsigned& b) {
    if (next >= length) return false;
    b = c[next++];
    return true;
  };
  unsigned b = 0, more = 0;
  if (!byte(b)) return false;
  int bits = 8;  // bits not yet used in b
  for (uint64_t i = 0; i < pixels;) {
    bits -= fsBits;
    while (bits < 0) {
      if (!byte(more)) return false;
      b = (b << 8) | more;
      bits += 8;
    }
    const int fs = static_cast<int>(b >> bits) - 1;
    b &= (1u << bits) - 1;
    const uint64_t end = std::min<uint64_t>(i + static_cast<uint64_t>(block), pixels);
    if (fs < 0) {
      i = end;  // all differences zero
    } else if (fs == fsMax) {
      for (; i < end; ++i) {  // the differences stored whole
        int k = pixelBits - bits;
        for (k -= 8; k >= 0; k -= 8)
          if (!byte(b)) return false;
        if (bits > 0) {
          if (!byte(b)) return false;
          b &= (1u << bits) - 1;
        } else {
          b = 0;
        }
      }
    } else {
      for (; i < end; ++i) {  // Rice codes: a run of zeros, a one, then fs bits
        while (b == 0) {
          if (!byte(b)) return false;
          bits += 8;
        }
        const int zeros = bits - static_cast<int>(std::bit_width(b));
        bits -= zeros + 1;
        b ^= 1u << bits;
        bits -= fs;
        while (bits < 0) {
          if (!byte(more)) return false;
          b = (b << 8) | more;
          bits += 8;
        }
        b &= (1u << bits) - 1;
      }
    }
  }
  return true;
}

// The pixels of tile `index` (0 first): whole tiles, and the rest of the image at its far edges.
uint64_t TilePixels(const std::vector<LONGLONG>& axes, const std::vector<LONGLONG>& tiles, uint64_t index) {
  uint64_t pixels = 1;
  for (size_t axis = 0; axis < axes.size(); ++axis) {
    const uint64_t size = static_cast<uint64_t>(std::max<LONGLONG>(axes[axis], 1));
    const uint64_t tile = std::min(static_cast<uint64_t>(std::max<LONGLONG>(tiles[axis], 1)), size);
    const uint64_t across = (size + tile - 1) / tile;
    const uint64_t at = index % across;
    index /= across;
    pixels *= std::min(tile, size - at * tile);
  }
  return pixels;
}

void CheckRiceTiles(fitsfile* file, const ImageHDU& hdu, LONGLONG rows, Failed image, const std::string& fileName) {
  char algorithm[FLEN_VALUE] = "";
  int status = 0;
  fits_read_key(file, TSTRING, "ZCMPTYPE", algorithm, nullptr, &status);
  if (strncasecmp(algorithm, "RICE", 4) != 0) return;
  // The parameters as cfitsio takes them: ZNAMEn/ZVALn pairs, 32 pixels a block, 4 bytes.
  LONGLONG block = 32, bytepix = 4;
  for (int n = 1; n <= 999; ++n) {
    char name[FLEN_VALUE] = "";
    status = 0;
    if (fits_read_key(file, TSTRING, ("ZNAME" + std::to_string(n)).c_str(), name, nullptr, &status) != 0) break;
    const LONGLONG value = KeyValue(file, ("ZVAL" + std::to_string(n)).c_str(), -1);
    if (strcasecmp(name, "BLOCKSIZE") == 0) block = value;
    if (strcasecmp(name, "BYTEPIX") == 0) bytepix = value;
  }
  if (block < 1) Refuse(image, fileName, "the Rice block size " + std::to_string(block) + " is not valid");
  if (bytepix != 1 && bytepix != 2) bytepix = 4;
  std::vector<LONGLONG> tiles;
  for (size_t axis = 1; axis <= hdu.Axes.size(); ++axis)
    tiles.push_back(KeyValue(file, ("ZTILE" + std::to_string(axis)).c_str(), axis == 1 ? hdu.Axes[0] : 1));
  const int column = ColumnNumber(file, "COMPRESSED_DATA");
  if (column == 0) return;
  ForEachStoredTile(file, column, rows, image, fileName, [&](LONGLONG row, const std::vector<unsigned char>& tile) {
    const uint64_t pixels = TilePixels(hdu.Axes, tiles, static_cast<uint64_t>(row - 1));
    if (!RiceStreamFits(tile.data(), tile.size(), pixels, static_cast<int>(std::min<LONGLONG>(block, INT_MAX)),
                        static_cast<int>(bytepix)))
      Refuse(image, fileName, "compressed tile " + std::to_string(row) + " is damaged: its Rice codes end beyond it");
  });
}

void CheckTiles(fitsfile* file, const ImageHDU& hdu, uint64_t stored, Failed image, const std::string& fileName) {
  // cfitsio 4.2's HCOMPRESS decoder trusts the sizes inside each tile and writes past its
  // buffers on a damaged one (found by fuzzing); such images are refused rather than risked.
  char algorithm[FLEN_VALUE] = "";
  int keyStatus = 0;
  fits_read_key(file, TSTRING, "ZCMPTYPE", algorithm, nullptr, &keyStatus);
  if (strncasecmp(algorithm, "HCOMP", 5) == 0)
    Refuse(image, fileName,
           "HCOMPRESS tile compression is not read: cfitsio's decoder is not safe on damaged tiles");
  const LONGLONG rowBytes = KeyValue(file, "NAXIS1", -1);
  const LONGLONG rows = KeyValue(file, "NAXIS2", -1);
  const LONGLONG heapSize = KeyValue(file, "PCOUNT", -1);
  if (rowBytes <= 0 || rows < 0 || heapSize < 0)
    Refuse(image, fileName, "the table of compressed tiles has no valid NAXIS1, NAXIS2 and PCOUNT");
  if (static_cast<uint64_t>(rows) > stored / static_cast<uint64_t>(rowBytes))
    Refuse(image, fileName, "the table of compressed tiles ends beyond the file");
  const LONGLONG heapStart = KeyValue(file, "THEAP", rowBytes * rows);
  if (heapStart < 0 || static_cast<uint64_t>(heapStart) > stored ||
      static_cast<uint64_t>(heapSize) > stored - static_cast<uint64_t>(heapStart))
    Refuse(image, fileName, "the heap of compressed tiles ends beyond the file");

  int columns = 0;
  int status = 0;
  if (fits_get_num_cols(file, &columns, &status) != 0)
    LibraryFailure(image, fileName, "the table of compressed tiles cannot be read", status);
  for (int column = 1; column <= columns; ++column) {
    int type = 0;
    LONGLONG repeat = 0, width = 0;
    if (fits_get_coltypell(file, column, &type, &repeat, &width, &status) != 0)
      LibraryFailure(image, fileName, "the table of compressed tiles cannot be read", status);
    if (type >= 0) continue;  // not a column of heap pointers
    const uint64_t elementBytes = static_cast<uint64_t>(std::max<LONGLONG>(width, 1));
    for (LONGLONG row = 1; row <= rows; ++row) {
      LONGLONG length = 0, offset = 0;
      if (fits_read_descriptll(file, column, row, &length, &offset, &status) != 0)
        LibraryFailure(image, fileName, "the table of compressed tiles cannot be read", status);
      const uint64_t heap = static_cast<uint64_t>(heapSize);
      if (length < 0 || offset < 0 || static_cast<uint64_t>(length) > heap / elementBytes ||
          static_cast<uint64_t>(offset) > heap - static_cast<uint64_t>(length) * elementBytes)
        Refuse(image, fileName,
               "compressed tile " + std::to_string(row) + " lies outside the heap of " + std::to_string(heapSize) +
                   " bytes");
    }
  }
  CheckGzipTiles(file, hdu, rows, image, fileName);
  CheckRiceTiles(file, hdu, rows, image, fileName);
}

// Refuses geometry the image model cannot hold, and data the file cannot contain, before any
// plane is allocated.
void CheckSize(fitsfile* file, const ImageHDU& hdu, int channels, Failed image,
               const std::string& fileName) {
  const uint64_t width = static_cast<uint64_t>(hdu.Axes[0]);
  const uint64_t height = static_cast<uint64_t>(hdu.Axes[1]);
  if (width > INT_MAX || height > INT_MAX || width * height > MaxPlaneSamples)
    Refuse(image, fileName, "the image is too large to be held: " + ShapeText(hdu.Axes));
  const uint64_t dataBytes =
      width * height * static_cast<uint64_t>(channels) * static_cast<uint64_t>(std::abs(hdu.BitPix) / 8);

  LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
  int status = 0;
  if (fits_get_hduaddrll(file, &headStart, &dataStart, &dataEnd, &status) != 0)
    LibraryFailure(image, fileName, "the layout of the file cannot be had", status);
  const uint64_t fileSize = static_cast<uint64_t>(std::max<LONGLONG>(file->Fptr->logfilesize, 0));
  const uint64_t start = std::min(static_cast<uint64_t>(std::max<LONGLONG>(dataStart, 0)), fileSize);
  const uint64_t stored = fileSize - start;
  if (!hdu.Compressed) {
    // cfitsio reads whole records of 2880 bytes and fails on a last one cut short.
    const uint64_t needed = (dataBytes + 2879) / 2880 * 2880;
    if (needed > stored)
      Refuse(image, fileName,
             "the file ends after " + std::to_string(stored) + " of the " + std::to_string(needed) +
                 " bytes of image data its header claims, in whole records of 2880 bytes (" +
                 ShapeText(hdu.Axes) + ")");
    return;
  }
  const uint64_t end = std::min(static_cast<uint64_t>(std::max<LONGLONG>(dataEnd, 0)), fileSize);
  const uint64_t compressed = end > start ? end - start : 0;
  if (dataBytes > UncheckedImageBytes && dataBytes / MaxTileExpansion >= compressed)
    Refuse(image, fileName,
           "the " + std::to_string(compressed) + " bytes of compressed data cannot hold the " +
               std::to_string(dataBytes) + " bytes of image its header claims (" + ShapeText(hdu.Axes) + ")");
  CheckTiles(file, hdu, stored, image, fileName);
}

// The cards of the current HDU's header as cfitsio gives them (fits_hdr2str, or with
// `asImage` fits_convert_hdr2str, which turns a compressed table's header into that of its
// image), without END. The status is cfitsio's; the cards are empty unless it is 0.
std::vector<std::string> HeaderText(fitsfile* file, bool asImage, int& status) {
  char* text = nullptr;
  int keys = 0;
  status = 0;
  if (asImage) fits_convert_hdr2str(file, 0, nullptr, 0, &text, &keys, &status);
  else fits_hdr2str(file, 0, nullptr, 0, &text, &keys, &status);
  std::vector<std::string> cards;
  if (status == 0 && text != nullptr) {
    const size_t length = std::strlen(text);
    for (size_t at = 0; at + 80 <= length; at += 80) {
      std::string card(text + at, 80);
      if (card.compare(0, 8, "END     ") == 0 &&
          card.find_first_not_of(' ', 3) == std::string::npos)
        break;
      cards.push_back(std::move(card));
    }
  }
  if (text != nullptr) {
    int ignored = 0;
    fits_free_memory(text, &ignored);
  }
  return cards;
}

// The header of the image HDU as 80-character cards, without END. cfitsio cannot turn every
// compressed table's header into its image's (it fails when ZTENSION comes after other
// cards, as in files other programs read); the image header is then built from the table's.
std::vector<std::string> ReadHeaderCards(fitsfile* file, const ImageHDU& hdu, Failed image,
                                         const std::string& fileName) {
  int status = 0;
  fits_write_errmark();
  std::vector<std::string> cards = HeaderText(file, hdu.Compressed, status);
  fits_clear_errmark();
  if (status != 0 && hdu.Compressed) {
    const int converting = status;
    cards = fits_cards::ImageHeaderOfCompressedTable(HeaderText(file, false, status));
    if (status == 0 && cards.empty()) status = converting;
  }
  if (status != 0) LibraryFailure(image, fileName, "the header cannot be read", status);
  // The primary header of an archive file holds the observation (OBJECT, TELESCOP,
  // DATE-OBS, ...) and the extensions only the data; the image keeps both.
  if (hdu.Index > 0) {
    int type = 0;
    std::vector<std::string> primary;
    if (fits_movabs_hdu(file, 1, &type, &status) == 0) primary = HeaderText(file, false, status);
    if (status != 0 || fits_movabs_hdu(file, hdu.Index + 1, &type, &status) != 0)
      LibraryFailure(image, fileName, "the primary header cannot be read", status);
    cards = fits_cards::WithPrimaryCards(cards, primary);
  }
  return cards;
}

// What the finite values of the image look like, and how many are not finite.
struct Survey {
  double Lo = std::numeric_limits<double>::infinity();
  double Hi = -std::numeric_limits<double>::infinity();
  int64_t NonFinite = 0;
  bool Bytes = true;      // every finite value is an integer 0 ... 255
  bool Words = true;      // every finite value is an integer 0 ... 65535
  bool UnitRange = true;  // every finite value lies in [0, 1]

  void Add(const double* values, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const double v = values[i];
      if (!std::isfinite(v)) {
        ++NonFinite;
        continue;
      }
      Lo = std::min(Lo, v);
      Hi = std::max(Hi, v);
      const bool integer = v == std::floor(v);
      Bytes = Bytes && integer && v >= 0 && v <= 255;
      Words = Words && integer && v >= 0 && v <= 65535;
      UnitRange = UnitRange && v >= 0 && v <= 1;
    }
  }
  bool AnyFinite() const { return Lo <= Hi; }
};

// One mapping from physical values to samples.
struct Mapping {
  int Rule = FITSInfo::NotRead;
  double Lo = 0;
  double Hi = 0;
};

// The rule of the first condition the whole image meets.
Mapping RuleFor(const Survey& survey, int bitPix) {
  Mapping m;
  if (survey.AnyFinite()) {
    m.Lo = survey.Lo;
    m.Hi = survey.Hi;
  }
  if (bitPix == 8 && survey.Bytes) m.Rule = FITSInfo::Bytes;
  else if (bitPix > 0 && survey.Words) m.Rule = FITSInfo::Unchanged;
  else if (survey.UnitRange) m.Rule = FITSInfo::UnitRange;
  else m.Rule = FITSInfo::MinimumToMaximum;
  return m;
}

// The rule BITPIX leads one to expect; the first pass maps by it while it surveys, so when
// the survey confirms it no second pass is needed.
int ExpectedRule(int bitPix) {
  if (bitPix == 8) return FITSInfo::Bytes;
  return bitPix > 0 ? FITSInfo::Unchanged : FITSInfo::UnitRange;
}

// Whether BITPIX and the scaling alone guarantee the expected rule: unscaled bytes, and
// integers cfitsio finds to lie in 0 ... 255 or 0 ... 65535 (BITPIX 16 with BZERO 32768).
bool RuleIsCertain(fitsfile* file, int bitPix) {
  int equivalent = 0;
  int status = 0;
  if (fits_get_img_equivtype(file, &equivalent, &status) != 0) return false;
  if (bitPix == 8) return equivalent == BYTE_IMG;
  return bitPix > 0 && (equivalent == BYTE_IMG || equivalent == USHORT_IMG);
}

// A scaled value in sample units, clamped, rounded half up; NaN gives 0.
inline unsigned short ToSample(double scaled) {
  if (!(scaled > 0)) return 0;
  if (scaled >= 65535) return 65535;
  return static_cast<unsigned short>(RoundHalfUp(scaled));
}

void MapRow(const double* in, unsigned short* out, size_t n, const Mapping& m) {
  switch (m.Rule) {
    case FITSInfo::Bytes:
      for (size_t i = 0; i < n; ++i) out[i] = std::isfinite(in[i]) ? ToSample(in[i] * 257) : 0;
      break;
    case FITSInfo::Unchanged:
      for (size_t i = 0; i < n; ++i) out[i] = std::isfinite(in[i]) ? ToSample(in[i]) : 0;
      break;
    case FITSInfo::UnitRange:
      for (size_t i = 0; i < n; ++i) out[i] = std::isfinite(in[i]) ? ToSample(in[i] * 65535) : 0;
      break;
    default: {
      if (m.Hi == m.Lo) {
        std::fill(out, out + n, 0);
        break;
      }
      // A range beyond the largest double is taken in halves, which changes no quotient.
      const bool halves = !std::isfinite(m.Hi - m.Lo);
      for (size_t i = 0; i < n; ++i) {
        const double v = in[i];
        if (!std::isfinite(v)) out[i] = 0;
        else if (halves) out[i] = ToSample((v / 2 - m.Lo / 2) / (m.Hi / 2 - m.Lo / 2) * 65535);
        else out[i] = ToSample((v - m.Lo) / (m.Hi - m.Lo) * 65535);
      }
    }
  }
}

// One row of physical values as cfitsio delivers them. Tile-compressed floating-point
// images are asked for as floats: cfitsio 4.2 dereferences a null buffer when a gzipped
// tile of such an image holds floats while ZBITPIX says doubles and doubles are asked for,
// and its float path handles every combination (quantized tiles are floats anyway).
class RowReader {
 public:
  RowReader(const ImageHDU& hdu, size_t width)
      : asFloats_(hdu.Compressed && hdu.BitPix < 0), values_(width), floats_(asFloats_ ? width : 0) {}

  // The values of FITS row `row` of plane `plane` (both from 1); undefined pixels are NaN.
  const double* Read(fitsfile* file, LONGLONG row, int plane, int& status) {
    LONGLONG first[3] = {1, row, plane};
    int anyNull = 0;
    const LONGLONG n = static_cast<LONGLONG>(values_.size());
    if (asFloats_) {
      float nullValue = std::numeric_limits<float>::quiet_NaN();
      if (fits_read_pixll(file, TFLOAT, first, n, &nullValue, floats_.data(), &anyNull, &status) == 0)
        std::copy(floats_.begin(), floats_.end(), values_.begin());
    } else {
      double nullValue = std::numeric_limits<double>::quiet_NaN();
      fits_read_pixll(file, TDOUBLE, first, n, &nullValue, values_.data(), &anyNull, &status);
    }
    return values_.data();
  }

 private:
  bool asFloats_;
  std::vector<double> values_;
  std::vector<float> floats_;
};

// Flags the non-finite values of one row, whose first sample is sample `first` of the image.
void MarkNonFinite(const double* values, size_t n, size_t first, size_t samples, std::vector<bool>& flags) {
  for (size_t i = 0; i < n; ++i)
    if (!std::isfinite(values[i])) {
      if (flags.empty()) flags.resize(samples);  // only images that have any pay for the flags
      flags[first + i] = true;
    }
}

// Reads every row of every plane of `image` once, FITS row 1 into the bottom row, one
// progress unit each, handing each to `take(values, channel, first)` (`first` the index of the
// row's first sample in its plane). `failed` is the image an exception names. False when a
// tick asked to abort.
template <class I, class Take>
bool ForEachRow(fitsfile* file, I& image, Failed failed, const std::string& fileName, RowReader& reader, Take take) {
  const size_t width = static_cast<size_t>(image.Width);
  const LONGLONG height = image.Height;
  for (int c = 0; c < image.NumberOfChannels; ++c) {
    for (LONGLONG r = 1; r <= height; ++r) {
      if (image.Monitor.ProgressTick()) return false;
      int status = 0;
      const double* values = reader.Read(file, r, c + 1, status);
      if (status != 0)
        LibraryFailure(failed, fileName,
                       "row " + std::to_string(r) + " of plane " + std::to_string(c + 1) + " cannot be read",
                       status);
      take(values, c, static_cast<size_t>(height - r) * width);
    }
  }
  return true;
}

// One pass of the 16-bit reader: surveys the values and flags the non-finite ones when asked,
// and maps them by `m`. False when a tick asked to abort.
bool ReadPass(fitsfile* file, Image& image, const std::string& fileName, const Mapping& m,
              Survey* survey, std::vector<bool>* nonFinite, RowReader& reader) {
  const size_t width = static_cast<size_t>(image.Width);
  return ForEachRow(file, image, &image, fileName, reader, [&](const double* values, int c, size_t first) {
    if (survey != nullptr) survey->Add(values, width);
    if (nonFinite != nullptr)
      MarkNonFinite(values, width, static_cast<size_t>(c) * image.PlaneSize() + first,
                    static_cast<size_t>(image.NumberOfChannels) * image.PlaneSize(), *nonFinite);
    MapRow(values, image.Data[c] + first, width, m);
  });
}

[[noreturn]] void Aborted(Image& image) {
  image.Release();
  throw Image::AbortProcessEvent(&image);
}

// Opens a file that passed CheckReadableFile for reading, or throws the library's reason.
FITSHandle OpenForReading(Failed image, const std::string& fileName) {
  CheckReadableFile(image, fileName);
  fitsfile* opened = nullptr;
  int status = 0;
  if (fits_open_diskfile(&opened, fileName.c_str(), READONLY, &status) != 0) {
    FITSHandle cleanup(opened);
    LibraryFailure(image, fileName, "cfitsio cannot open the file as FITS", status);
  }
  return FITSHandle(opened);
}

// The image HDU of a file opened, found and checked, with its header, before any pixel is
// read: the part the 16-bit and the float reader share.
struct OpenedImage {
  FITSHandle Handle;
  ImageHDU HDU;
  int Channels = 1;
  std::vector<std::string> Cards;

  int Width() const { return static_cast<int>(HDU.Axes[0]); }
  int Height() const { return static_cast<int>(HDU.Axes[1]); }
};

OpenedImage OpenImage(Failed image, const std::string& fileName, const FITSHDUChoice& choice) {
  OpenedImage opened;
  opened.Handle = OpenForReading(image, fileName);
  fitsfile* file = opened.Handle.get();
  opened.HDU = FindImage(file, image, fileName, choice);
  const ImageHDU& hdu = opened.HDU;
  const size_t naxis = hdu.Axes.size();
  if (naxis > 3 || (naxis == 3 && hdu.Axes[2] != 1 && hdu.Axes[2] != 3)) {
    CallContext::Note("unsupported image shape " + ShapeText(hdu.Axes));
    throw UnsupportedFITSImage(image, fileName, ShapeText(hdu.Axes));
  }
  opened.Channels = naxis == 3 ? static_cast<int>(hdu.Axes[2]) : 1;
  CheckSize(file, hdu, opened.Channels, image, fileName);
  opened.Cards = ReadHeaderCards(file, hdu, image, fileName);
  return opened;
}

// The one pass of the float reader: the physical values stored as floats, NaN for every one
// that is not finite (BLANK, NaN, +-Inf), and surveyed. False when a tick asked to abort.
bool ReadFloatPass(fitsfile* file, FloatImage& image, const std::string& fileName, Survey& survey,
                   RowReader& reader) {
  const size_t width = static_cast<size_t>(image.Width);
  return ForEachRow(file, image, nullptr, fileName, reader, [&](const double* values, int c, size_t first) {
    survey.Add(values, width);
    float* out = image.Data[c] + first;
    for (size_t x = 0; x < width; ++x)
      out[x] = std::isfinite(values[x]) ? static_cast<float>(values[x]) : std::numeric_limits<float>::quiet_NaN();
  });
}

}  // namespace

void ReadFITS(Image& image, const std::string& fileName, FITSInfo& info, const FITSHDUChoice& choice) {
  CallContext context;
  OpenedImage opened = OpenImage(&image, fileName, choice);
  fitsfile* file = opened.Handle.get();
  const ImageHDU& hdu = opened.HDU;
  const int channels = opened.Channels;
  const int width = opened.Width();
  const int height = opened.Height();
  const bool certain = RuleIsCertain(file, hdu.BitPix);
  RowReader row(hdu, static_cast<size_t>(width));
  image.Release();
  image.Allocate(width, height, channels);

  Mapping expected;
  expected.Rule = ExpectedRule(hdu.BitPix);
  Mapping actual;
  Survey survey;
  std::vector<bool> nonFinite;
  try {
    const int64_t units = int64_t{height} * channels;
    image.Monitor.BeginProgress(ProgressText, certain ? units : 2 * units);
    if (!ReadPass(file, image, fileName, expected, &survey, &nonFinite, row)) Aborted(image);
    actual = RuleFor(survey, hdu.BitPix);
    if (actual.Rule != expected.Rule) {
      // Only reached unplanned when cfitsio's view of the scaling was wrong.
      if (certain) image.Monitor.BeginProgress(ProgressText, units);
      if (!ReadPass(file, image, fileName, actual, nullptr, nullptr, row)) Aborted(image);
    } else if (!certain && image.Monitor.ProgressAdvance(units) != 0) {
      Aborted(image);
    }
  } catch (...) {
    image.Release();
    throw;
  }
  opened.Handle.reset();

  info.BitPix = hdu.BitPix;
  info.HDU = hdu.Index;
  info.Rule = actual.Rule;
  info.Lo = actual.Lo;
  info.Hi = actual.Hi;
  info.NonFinite = survey.NonFinite;
  info.NonFiniteSamples = std::move(nonFinite);
  info.HeaderCards = std::move(opened.Cards);
  image.BitsPerSample = actual.Rule == FITSInfo::Bytes ? 8 : 16;
}

void ReadFITS(FloatImage& image, const std::string& fileName, FITSInfo& info, const FITSHDUChoice& choice) {
  CallContext context;
  OpenedImage opened = OpenImage(nullptr, fileName, choice);
  const int channels = opened.Channels;
  RowReader row(opened.HDU, static_cast<size_t>(opened.Width()));
  image.Release();
  image.Allocate(opened.Width(), opened.Height(), channels);

  Survey survey;
  try {
    image.Monitor.BeginProgress(ProgressText, int64_t{opened.Height()} * channels);
    if (!ReadFloatPass(opened.Handle.get(), image, fileName, survey, row)) {
      image.Release();
      throw Image::AbortProcessEvent(nullptr);
    }
  } catch (...) {
    image.Release();
    throw;
  }
  opened.Handle.reset();

  info.BitPix = opened.HDU.BitPix;
  info.HDU = opened.HDU.Index;
  info.Rule = FITSInfo::Physical;
  info.Lo = survey.AnyFinite() ? survey.Lo : 0;
  info.Hi = survey.AnyFinite() ? survey.Hi : 0;
  info.NonFinite = survey.NonFinite;
  info.NonFiniteSamples.clear();
  info.HeaderCards = std::move(opened.Cards);
  image.BitsPerSample = 32;
  image.Scale = FullScaleOf(image);
}

std::vector<std::string> ReadFITSHeader(const std::string& fileName) {
  CallContext context;
  Image image;  // only to name the file in the exceptions
  FITSHandle handle = OpenForReading(&image, fileName);
  const ImageHDU hdu = FindImage(handle.get(), &image, fileName, {});
  return ReadHeaderCards(handle.get(), hdu, &image, fileName);
}

std::vector<FITSHDUSummary> ListFITSHDUs(const std::string& fileName, int& unreadableFrom) {
  CallContext context;
  Image image;  // only to name the file in the exceptions
  FITSHandle handle = OpenForReading(&image, fileName);
  fitsfile* file = handle.get();
  int status = 0;
  std::vector<FITSHDUSummary> hdus;
  unreadableFrom = -1;
  for (int number = 1;; ++number) {
    int type = IMAGE_HDU;
    status = 0;
    if (number > 1) {
      try {
        LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
        if (fits_get_hduaddrll(file, &headStart, &dataStart, &dataEnd, &status) == 0)
          CheckExtensionHeader(file, dataEnd, number - 1, &image, fileName);
      } catch (const FileContentsError&) {
        unreadableFrom = number - 1;
        break;
      }
      status = 0;
      if (fits_movabs_hdu(file, number, &type, &status) != 0) {
        if (status != END_OF_FILE) unreadableFrom = number - 1;
        fits_clear_errmsg();
        break;
      }
    }
    FITSHDUSummary hdu;
    hdu.Index = number - 1;
    hdu.ExtName = ExtNameOf(file);
    if (type == IMAGE_HDU) {
      hdu.Type = number == 1 ? "primary" : fits_is_compressed_image(file, &status) ? "compressed IMAGE" : "IMAGE";
      int naxis = 0;
      status = 0;
      if (fits_get_img_dim(file, &naxis, &status) == 0 && naxis >= 0 && naxis <= 999) {
        std::vector<LONGLONG> axes(static_cast<size_t>(naxis), 0);
        if (fits_get_img_paramll(file, naxis, &hdu.BitPix, &naxis, axes.data(), &status) == 0)
          hdu.Axes.assign(axes.begin(), axes.end());
      }
      status = 0;
      double value = 0;
      if (fits_read_key(file, TDOUBLE, "BSCALE", &value, nullptr, &status) == 0) hdu.BScale = value;
      status = 0;
      if (fits_read_key(file, TDOUBLE, "BZERO", &value, nullptr, &status) == 0) hdu.BZero = value;
    } else {
      hdu.Type = type == ASCII_TBL ? "TABLE" : "BINTABLE";
      int columns = 0;
      LONGLONG rows = 0;
      if (fits_get_num_cols(file, &columns, &status) == 0 && fits_get_num_rowsll(file, &rows, &status) == 0)
        hdu.Axes = {columns, rows};
    }
    status = 0;
    fits_clear_errmsg();
    hdus.push_back(std::move(hdu));
  }
  return hdus;
}
