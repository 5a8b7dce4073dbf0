#pragma once
// The data blocks of an XISF file: the compression codecs (zlib, LZ4, LZ4-HC, Zstandard) and
// byte shuffling, shared by the reader and the writer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// How a data block is compressed. The names in a compression attribute are "zlib" (a zlib
/// stream), "lz4" and "lz4hc" (a raw LZ4 block: both decode alike) and "zstd" (Zstandard
/// frames).
enum class XISFCodec { None, Zlib, LZ4, LZ4HC, Zstd };

namespace xisf_blocks {

/// The codec's name in a compression attribute ("" for None).
const char* CodecName(XISFCodec codec);
/// The codec a compression attribute names; false for a name that is none of the four.
bool ParseCodec(std::string_view name, XISFCodec& codec);

/// The most bytes that `compressedSize` bytes of `codec` data can decode to (the codec's
/// highest possible ratio, with a margin): a block claiming more is damaged, and is refused
/// before its claimed size is allocated.
uint64_t MostDecodedBytes(XISFCodec codec, uint64_t compressedSize);

/// Decodes the `inSize` bytes at `in`, one independent stream of `codec`, into exactly
/// `outSize` bytes at `out`. False, with the reason in `why`, when the data are corrupt or
/// decode to more or fewer bytes; `out` is then partly written.
bool Decompress(XISFCodec codec, const std::uint8_t* in, size_t inSize, std::uint8_t* out,
                size_t outSize, std::string& why);

/// The `size` bytes at `in` encoded as one stream of `codec` (None is refused). Throws
/// std::runtime_error when the library fails (a block beyond what the codec takes at once).
std::vector<std::uint8_t> Compress(XISFCodec codec, const std::uint8_t* in, size_t size);

/// Byte shuffling of `size` bytes made of items of `itemSize` bytes: the first byte of every
/// item, then the second byte of every item, and so on; the bytes after the last whole item
/// stay at the end as they are. `in` and `out` must not overlap; an item size of 0 or 1
/// copies the bytes unchanged.
void Shuffle(const std::uint8_t* in, std::uint8_t* out, size_t size, size_t itemSize);
/// The inverse of Shuffle.
void Unshuffle(const std::uint8_t* in, std::uint8_t* out, size_t size, size_t itemSize);

}  // namespace xisf_blocks
