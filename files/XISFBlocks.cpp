/*
 * Turns block bytes into and out of their compressed form with zlib, LZ4 or Zstandard, and
 * reorders the bytes of multi-byte items. Decompress and Compress each switch on the codec; zlib
 * is fed piece by piece through Refill, while LZ4 and Zstandard take a whole block in one call.
 * Decoding reports failure by returning false with a reason, encoding by throwing. Nothing here
 * calls the shuffling functions or MostDecodedBytes: a caller shuffles before compressing,
 * unshuffles after decoding, and checks the claimed size before allocating. The functions keep no
 * state between calls.
 */
#include "files/XISFBlocks.h"

#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace xisf_blocks {
namespace {

// zlib's stream counts are 32-bit: data go through in pieces of this size (small enough
// that any image of a few megabytes takes the same path as one beyond 4 GiB).
constexpr size_t ZlibPiece = size_t{1} << 20;

// Hands zlib the next piece of input and of output room where it has used up the last.
void Refill(z_stream& stream, size_t& inLeft, size_t& outLeft) {
  // Only the counts are set: zlib advances next_in and next_out itself, and both buffers are
  // contiguous. inLeft and outLeft hold what zlib has not been offered yet, so bytes still in
  // avail_in or avail_out are not part of them.
  if (stream.avail_in == 0 && inLeft > 0) {
    stream.avail_in = static_cast<uInt>(std::min(inLeft, ZlibPiece));
    inLeft -= stream.avail_in;
  }
  if (stream.avail_out == 0 && outLeft > 0) {
    stream.avail_out = static_cast<uInt>(std::min(outLeft, ZlibPiece));
    outLeft -= stream.avail_out;
  }
}

bool InflateZlib(const std::uint8_t* in, size_t inSize, std::uint8_t* out, size_t outSize,
                 std::string& why) {
  // Zeroing selects zlib's default allocator and leaves both counts at 0, so the first Refill
  // hands over the first pieces.
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) {
    why = "zlib cannot start decoding";
    return false;
  }
  size_t inLeft = inSize, outLeft = outSize;
  stream.next_in = const_cast<Bytef*>(in);
  stream.next_out = out;
  int status = Z_OK;
  while (status == Z_OK) {
    Refill(stream, inLeft, outLeft);
    // Taken after Refill, so that a difference shows progress made by inflate itself and not the
    // new pieces.
    const uInt inBefore = stream.avail_in, outBefore = stream.avail_out;
    status = inflate(&stream, Z_NO_FLUSH);
    // Z_BUF_ERROR: no progress was possible, because the input ended or the output is full.
    if (status == Z_BUF_ERROR && (stream.avail_in != inBefore || stream.avail_out != outBefore))
      status = Z_OK;
  }
  // Room never offered and room offered but unused both come off. With outSize 3145728, two pieces
  // offered (outLeft 1048576) and 100 bytes of the second unused, 2097052 bytes were produced.
  const size_t produced = outSize - outLeft - stream.avail_out;
  const bool inputLeft = stream.avail_in > 0 || inLeft > 0;
  inflateEnd(&stream);
  if (status == Z_STREAM_END) {
    if (produced != outSize) {
      why = "the zlib data decode to " + std::to_string(produced) + " bytes, not " +
            std::to_string(outSize);
      return false;
    }
    // The block must hold exactly one stream, so bytes after its end are an error even when the
    // decoded size is right.
    if (inputLeft) {
      why = "the zlib data end before the end of their block";
      return false;
    }
    return true;
  }
  if (status == Z_BUF_ERROR) {
    why = produced == outSize ? "the zlib data decode to more than " + std::to_string(outSize) + " bytes"
                              : "the zlib data end too early";
  } else {
    why = std::string("the zlib data are corrupt") + (stream.msg != nullptr ? std::string(" (") + stream.msg + ")" : "");
  }
  return false;
}

}  // namespace

const char* CodecName(XISFCodec codec) {
  switch (codec) {
    case XISFCodec::None: return "";
    case XISFCodec::Zlib: return "zlib";
    case XISFCodec::LZ4: return "lz4";
    case XISFCodec::LZ4HC: return "lz4hc";
    case XISFCodec::Zstd: return "zstd";
  }
  return "";
}

// The match is exact and case-sensitive, against CodecName, so each name is spelled in one place.
// None is not among the candidates, which makes an empty name fail; `codec` is left untouched on
// failure.
bool ParseCodec(std::string_view name, XISFCodec& codec) {
  for (XISFCodec c : {XISFCodec::Zlib, XISFCodec::LZ4, XISFCodec::LZ4HC, XISFCodec::Zstd}) {
    if (name == CodecName(c)) {
      codec = c;
      return true;
    }
  }
  return false;
}

uint64_t MostDecodedBytes(XISFCodec codec, uint64_t compressedSize) {
  // Deflate gives at most 1032 bytes per byte, an LZ4 block 255 and a Zstandard frame, made of
  // run-length blocks of 128 KiB behind 4 bytes each, 32768; the margin covers the headers.
  uint64_t ratio = 1;
  switch (codec) {
    case XISFCodec::None: ratio = 1; break;
    case XISFCodec::Zlib: ratio = 1032; break;
    case XISFCodec::LZ4:
    case XISFCodec::LZ4HC: ratio = 255; break;
    case XISFCodec::Zstd: ratio = 32768; break;
  }
  constexpr uint64_t Margin = 1 << 20;
  // Dividing first keeps the product and margin from wrapping round; a size too large gives the
  // highest uint64_t instead. For 1000 bytes of zlib data the result is 1000 x 1032 + 1048576 =
  // 2080576.
  if (compressedSize > (std::numeric_limits<uint64_t>::max() - Margin) / ratio)
    return std::numeric_limits<uint64_t>::max();
  return compressedSize * ratio + Margin;
}

bool Decompress(XISFCodec codec, const std::uint8_t* in, size_t inSize, std::uint8_t* out,
                size_t outSize, std::string& why) {
  switch (codec) {
    case XISFCodec::None:
      if (inSize != outSize) {
        why = "an uncompressed block of " + std::to_string(inSize) + " bytes, not " + std::to_string(outSize);
        return false;
      }
      std::memcpy(out, in, inSize);
      return true;
    case XISFCodec::Zlib:
      return InflateZlib(in, inSize, out, outSize, why);
    case XISFCodec::LZ4:
    case XISFCodec::LZ4HC: {
      // LZ4 takes its sizes as int, so both must be checked before the casts below.
      if (inSize > static_cast<size_t>(LZ4_MAX_INPUT_SIZE) || outSize > static_cast<size_t>(INT_MAX)) {
        why = "an LZ4 block beyond the 2 GiB that LZ4 decodes at once";
        return false;
      }
      const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out),
                                        static_cast<int>(inSize), static_cast<int>(outSize));
      if (n < 0) {
        why = "the LZ4 data are corrupt or decode to more than " + std::to_string(outSize) + " bytes";
        return false;
      }
      if (static_cast<size_t>(n) != outSize) {
        why = "the LZ4 data decode to " + std::to_string(n) + " bytes, not " + std::to_string(outSize);
        return false;
      }
      return true;
    }
    case XISFCodec::Zstd: {
      // An error comes back as a size_t code, so ZSTD_isError has to be asked before the result is
      // compared as a length.
      const size_t n = ZSTD_decompress(out, outSize, in, inSize);
      if (ZSTD_isError(n)) {
        why = std::string("the Zstandard data cannot be decoded (") + ZSTD_getErrorName(n) + ")";
        return false;
      }
      if (n != outSize) {
        why = "the Zstandard data decode to " + std::to_string(n) + " bytes, not " + std::to_string(outSize);
        return false;
      }
      return true;
    }
  }
  why = "unknown codec";
  return false;
}

std::vector<std::uint8_t> Compress(XISFCodec codec, const std::uint8_t* in, size_t size) {
  std::vector<std::uint8_t> out;
  switch (codec) {
    case XISFCodec::None:
      throw std::runtime_error("no codec");
    case XISFCodec::Zlib: {
      z_stream stream{};
      if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit failed");
      // deflateBound needs the initialised stream, as the bound depends on its settings. The
      // buffer is cut to the real length at the end.
      out.resize(deflateBound(&stream, size));
      stream.next_in = const_cast<Bytef*>(in);
      stream.next_out = out.data();
      size_t inLeft = size, outLeft = out.size();
      int status = Z_OK;
      for (;;) {
        Refill(stream, inLeft, outLeft);
        // Z_FINISH may be given only once the last piece is handed over, and must then be repeated
        // until the stream ends; inLeft stays 0, which ensures that. For 2.5 MiB, the calls on the
        // first two pieces use Z_NO_FLUSH and those on the last half use Z_FINISH.
        status = deflate(&stream, inLeft == 0 ? Z_FINISH : Z_NO_FLUSH);
        if (status == Z_STREAM_END) break;
        // No progress and nothing more to hand over: the bound was wrong, or zlib failed.
        const bool refill = (stream.avail_in == 0 && inLeft > 0) || (stream.avail_out == 0 && outLeft > 0);
        if (status != Z_OK && (status != Z_BUF_ERROR || !refill)) break;
      }
      const size_t produced = out.size() - outLeft - stream.avail_out;
      deflateEnd(&stream);
      if (status != Z_STREAM_END) throw std::runtime_error("deflate failed");
      out.resize(produced);
      return out;
    }
    case XISFCodec::LZ4:
    case XISFCodec::LZ4HC: {
      if (size > static_cast<size_t>(LZ4_MAX_INPUT_SIZE)) throw std::runtime_error("LZ4 block too large");
      const int bound = LZ4_compressBound(static_cast<int>(size));
      out.resize(static_cast<size_t>(std::max(bound, 1)));
      const int n =
          codec == XISFCodec::LZ4
              ? LZ4_compress_default(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out.data()),
                                     static_cast<int>(size), bound)
              : LZ4_compress_HC(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out.data()),
                                static_cast<int>(size), bound, LZ4HC_CLEVEL_DEFAULT);
      // Unlike the decoder, the LZ4 compressors report failure as 0.
      if (n <= 0) throw std::runtime_error("LZ4 compression failed");
      out.resize(static_cast<size_t>(n));
      return out;
    }
    case XISFCodec::Zstd: {
      out.resize(ZSTD_compressBound(size));
      const size_t n = ZSTD_compress(out.data(), out.size(), in, size, ZSTD_CLEVEL_DEFAULT);
      if (ZSTD_isError(n)) throw std::runtime_error(ZSTD_getErrorName(n));
      out.resize(n);
      return out;
    }
  }
  throw std::runtime_error("unknown codec");
}

void Shuffle(const std::uint8_t* in, std::uint8_t* out, size_t size, size_t itemSize) {
  // Also keeps an item size of 0 from reaching the division below.
  if (itemSize <= 1) {
    std::memcpy(out, in, size);
    return;
  }
  const size_t items = size / itemSize;
  // Pass b gathers byte b of each item into its own run of `items` bytes. With 7 bytes A0 A1 B0 B1
  // C0 C1 D and itemSize 2, items is 3 and the result is A0 B0 C0 A1 B1 C1 D.
  for (size_t b = 0; b < itemSize; ++b) {
    std::uint8_t* to = out + b * items;
    const std::uint8_t* from = in + b;
    for (size_t i = 0; i < items; ++i) to[i] = from[i * itemSize];
  }
  // The tail is shorter than one item; when size is below itemSize, items is 0 and this copies
  // everything.
  std::memcpy(out + items * itemSize, in + items * itemSize, size - items * itemSize);
}

// Run b is spread back to every itemSize-th position from b. The run length comes from size /
// itemSize, so both must equal the values given to Shuffle, or bytes land in the wrong items.
void Unshuffle(const std::uint8_t* in, std::uint8_t* out, size_t size, size_t itemSize) {
  if (itemSize <= 1) {
    std::memcpy(out, in, size);
    return;
  }
  const size_t items = size / itemSize;
  for (size_t b = 0; b < itemSize; ++b) {
    const std::uint8_t* from = in + b * items;
    std::uint8_t* to = out + b;
    for (size_t i = 0; i < items; ++i) to[i * itemSize] = from[i];
  }
  std::memcpy(out + items * itemSize, in + items * itemSize, size - items * itemSize);
}

}  // namespace xisf_blocks
