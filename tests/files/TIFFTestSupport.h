#pragma once
// Shared helpers of the TIFF reader, writer and interoperability tests: sample patterns,
// pixel comparisons, TIFF files built byte by byte or through libtiff with any layout, a
// progress recorder and the command-line tools.

#include <dirent.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ShellCommand.h"
#include "image/ConversionTables.h"
#include "image/RGBImage.h"
#include "tests/support/ScratchFiles.h"

namespace tiff_test {

using Image = RGBImage<unsigned short>;
using Bytes = std::vector<unsigned char>;

// ---- Samples ------------------------------------------------------------------------------

/// Allocates and fills `image` with pseudo-random samples in which neighbours differ; the
/// first samples of every channel are the values where 8-bit rounding turns (0, 128, 129,
/// 385, 386, 32896, 65406, 65407, 65535), so every round trip meets them.
inline void FillPattern(Image& image, int width, int height, int channels, uint32_t seed = 1) {
  static const unsigned short borders[] = {0, 128, 129, 385, 386, 32896, 65406, 65407, 65535};
  image.Release();
  image.Allocate(width, height, channels);
  uint32_t state = seed * 2654435761u + 7;
  for (int c = 0; c < channels; ++c)
    for (size_t i = 0; i < image.PlaneSize(); ++i) {
      state = state * 1664525u + 1013904223u;
      image.Data[c][i] = i < std::size(borders) ? borders[(i + c) % std::size(borders)]
                                                : static_cast<unsigned short>(state >> 16);
    }
}

/// What an 8-bit file gives back for a 16-bit sample.
inline unsigned short Through8Bit(unsigned short v) {
  return Table8To16()[Table16To8()[v] & 0xFF];
}

/// Equal geometry and samples; with `eightBit`, `actual` must equal `expected` as an 8-bit
/// file stores it.
inline ::testing::AssertionResult SamePixels(const Image& expected, const Image& actual,
                                             bool eightBit = false) {
  if (actual.Empty()) return ::testing::AssertionFailure() << "the image is empty";
  if (expected.Width != actual.Width || expected.Height != actual.Height ||
      expected.NumberOfChannels != actual.NumberOfChannels)
    return ::testing::AssertionFailure()
           << "geometry " << actual.Width << "x" << actual.Height << "x"
           << actual.NumberOfChannels << ", expected " << expected.Width << "x"
           << expected.Height << "x" << expected.NumberOfChannels;
  for (int c = 0; c < expected.NumberOfChannels; ++c)
    for (size_t i = 0; i < expected.PlaneSize(); ++i) {
      const unsigned short want = eightBit ? Through8Bit(expected.Data[c][i]) : expected.Data[c][i];
      if (actual.Data[c][i] != want)
        return ::testing::AssertionFailure()
               << "channel " << c << " pixel (" << i % expected.Width << ", "
               << i / expected.Width << "): " << actual.Data[c][i] << ", expected " << want;
    }
  return ::testing::AssertionSuccess();
}

/// The samples of `image` interleaved pixel by pixel, as 16-bit or (narrowed) 8-bit values.
inline Bytes Interleaved(const Image& image, bool sixteenBits, bool bigEndian = false) {
  Bytes out;
  for (size_t i = 0; i < image.PlaneSize(); ++i)
    for (int c = 0; c < image.NumberOfChannels; ++c) {
      const unsigned short v = image.Data[c][i];
      if (!sixteenBits) {
        out.push_back(static_cast<unsigned char>(Table16To8()[v]));
      } else if (bigEndian) {
        out.push_back(static_cast<unsigned char>(v >> 8));
        out.push_back(static_cast<unsigned char>(v & 0xFF));
      } else {
        out.push_back(static_cast<unsigned char>(v & 0xFF));
        out.push_back(static_cast<unsigned char>(v >> 8));
      }
    }
  return out;
}

// ---- TIFF files built byte by byte ------------------------------------------------------------

/// A classic TIFF with one directory placed right after the header, its value blocks after
/// it and the strips last, so that cutting the file short cuts pixel data first. Entries are
/// given with their values already in file byte order (the helpers do this).
class TIFFBuilder {
 public:
  enum Type : uint16_t { BYTE = 1, ASCII = 2, SHORT = 3, LONG = 4, RATIONAL = 5, UNDEFINED = 7 };

  explicit TIFFBuilder(bool bigEndian = false) : bigEndian_(bigEndian) {}

  void Short(uint16_t tag, std::vector<uint32_t> values) {
    Bytes data;
    for (uint32_t v : values) Put16(data, static_cast<uint16_t>(v));
    Raw(tag, SHORT, static_cast<uint32_t>(values.size()), data);
  }
  void Long(uint16_t tag, std::vector<uint32_t> values) {
    Bytes data;
    for (uint32_t v : values) Put32(data, v);
    Raw(tag, LONG, static_cast<uint32_t>(values.size()), data);
  }
  void Ascii(uint16_t tag, const std::string& text) {
    Bytes data(text.begin(), text.end());
    data.push_back(0);
    Raw(tag, ASCII, static_cast<uint32_t>(data.size()), data);
  }
  void Rational(uint16_t tag, uint32_t numerator, uint32_t denominator) {
    Bytes data;
    Put32(data, numerator);
    Put32(data, denominator);
    Raw(tag, RATIONAL, 1, data);
  }
  /// An entry whose value bytes are stored exactly as given.
  void Raw(uint16_t tag, uint16_t type, uint32_t count, const Bytes& data) {
    Remove(tag);
    entries_.push_back({tag, type, count, data});
  }
  void Remove(uint16_t tag) {
    std::erase_if(entries_, [tag](const Entry& e) { return e.Tag == tag; });
  }

  /// The strips; StripOffsets is filled in, and StripByteCounts too unless given.
  std::vector<Bytes> Strips;
  std::optional<std::vector<uint32_t>> StripByteCounts;
  bool WriteStripTags = true;

  Bytes Build() const {
    std::vector<Entry> entries = entries_;
    const bool strips = WriteStripTags;
    // Offsets are known only once the layout is; reserve the entries first.
    auto find = [&](uint16_t tag) -> Entry* {
      for (Entry& e : entries)
        if (e.Tag == tag) return &e;
      return nullptr;
    };
    if (strips) {
      if (!find(273)) entries.push_back({273, LONG, static_cast<uint32_t>(Strips.size()), {}});
      if (!find(279)) {
        std::vector<uint32_t> counts;
        for (const Bytes& s : Strips) counts.push_back(static_cast<uint32_t>(s.size()));
        if (StripByteCounts) counts = *StripByteCounts;
        Bytes data;
        for (uint32_t v : counts) Put32(data, v);
        entries.push_back({279, LONG, static_cast<uint32_t>(counts.size()), data});
      }
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.Tag < b.Tag; });
    const size_t directorySize = 2 + 12 * entries.size() + 4;
    size_t valuesSize = 0;
    for (const Entry& e : entries) {
      const size_t size = e.Tag == 273 && strips ? 4 * Strips.size() : e.Data.size();
      if (size > 4) valuesSize += (size + 1) & ~size_t{1};
    }
    const size_t stripsStart = 8 + directorySize + valuesSize;
    if (strips) {
      Bytes offsets;
      size_t at = stripsStart;
      for (const Bytes& s : Strips) {
        Put32(offsets, static_cast<uint32_t>(at));
        at += s.size();
      }
      find(273)->Data = offsets;
    }

    Bytes file;
    if (bigEndian_) file = {'M', 'M', 0, 42};
    else file = {'I', 'I', 42, 0};
    Put32(file, 8);
    Put16(file, static_cast<uint16_t>(entries.size()));
    size_t valueAt = 8 + directorySize;
    Bytes values;
    for (const Entry& e : entries) {
      Put16(file, e.Tag);
      Put16(file, e.Type);
      Put32(file, e.Count);
      if (e.Data.size() <= 4) {
        Bytes inline4 = e.Data;
        inline4.resize(4, 0);
        file.insert(file.end(), inline4.begin(), inline4.end());
      } else {
        Put32(file, static_cast<uint32_t>(valueAt));
        values.insert(values.end(), e.Data.begin(), e.Data.end());
        if (e.Data.size() % 2) values.push_back(0);
        valueAt += (e.Data.size() + 1) & ~size_t{1};
      }
    }
    Put32(file, 0);
    file.insert(file.end(), values.begin(), values.end());
    for (const Bytes& s : Strips) file.insert(file.end(), s.begin(), s.end());
    return file;
  }

  void Put16(Bytes& out, uint16_t v) const {
    if (bigEndian_) out.insert(out.end(), {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)});
    else out.insert(out.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)});
  }
  void Put32(Bytes& out, uint32_t v) const {
    if (bigEndian_) {
      Put16(out, static_cast<uint16_t>(v >> 16));
      Put16(out, static_cast<uint16_t>(v));
    } else {
      Put16(out, static_cast<uint16_t>(v));
      Put16(out, static_cast<uint16_t>(v >> 16));
    }
  }

 private:
  struct Entry {
    uint16_t Tag;
    uint16_t Type;
    uint32_t Count;
    Bytes Data;
  };
  bool bigEndian_;
  std::vector<Entry> entries_;
};

/// An uncompressed file of `image` (chunky, or planar for RGB with `planar`) with the basic
/// tags and strips of `rowsPerStrip` rows; callers then spoil what they test.
inline TIFFBuilder UncompressedFile(const Image& image, int bits, bool planar, uint32_t rowsPerStrip,
                                    bool bigEndian = false) {
  TIFFBuilder b(bigEndian);
  const int channels = image.NumberOfChannels;
  b.Long(256, {static_cast<uint32_t>(image.Width)});
  b.Long(257, {static_cast<uint32_t>(image.Height)});
  b.Short(258, std::vector<uint32_t>(channels, static_cast<uint32_t>(bits)));
  b.Short(259, {1});
  b.Short(262, {channels == 3 ? 2u : 1u});
  b.Short(277, {static_cast<uint32_t>(channels)});
  b.Long(278, {rowsPerStrip});
  b.Short(284, {planar ? 2u : 1u});
  const int planes = planar ? channels : 1;
  for (int p = 0; p < planes; ++p)
    for (int row = 0; row < image.Height; row += static_cast<int>(rowsPerStrip)) {
      Bytes strip;
      const int rows = std::min<int>(static_cast<int>(rowsPerStrip), image.Height - row);
      for (int y = row; y < row + rows; ++y)
        for (int x = 0; x < image.Width; ++x)
          for (int c = planar ? p : 0; c < (planar ? p + 1 : channels); ++c) {
            const unsigned short v = image.Data[c][static_cast<size_t>(y) * image.Width + x];
            if (bits == 8) strip.push_back(static_cast<unsigned char>(Table16To8()[v]));
            else b.Put16(strip, v);
          }
      b.Strips.push_back(strip);
    }
  return b;
}

/// Type and count of the entry for `tag` in the first directory of a classic TIFF file.
struct EntryInfo {
  uint16_t Type;
  uint32_t Count;
};
inline std::optional<EntryInfo> FindEntry(const Bytes& file, uint16_t tag) {
  if (file.size() < 8) return std::nullopt;
  const bool big = file[0] == 'M';
  auto get = [&](size_t at, int n) -> uint32_t {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t{file.at(at + (big ? n - 1 - i : i))} << (8 * i);
    return v;
  };
  const size_t directory = get(4, 4);
  const uint32_t entries = get(directory, 2);
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t at = directory + 2 + 12 * i;
    if (get(at, 2) == tag) return EntryInfo{static_cast<uint16_t>(get(at + 2, 2)), get(at + 4, 4)};
  }
  return std::nullopt;
}

// ---- TIFF files written through libtiff -------------------------------------------------------

/// A layout for libtiff to write, with any compression, tiles and byte order it supports.
struct LibtiffLayout {
  int Bits = 16;
  int Photometric = PHOTOMETRIC_RGB;
  bool Planar = false;
  uint32_t RowsPerStrip = 4;
  int Compression = COMPRESSION_NONE;
  bool Tiled = false;  // 16 x 16 tiles
  bool BigEndian = false;
  int ExtraSamples = 0;  // unassociated alpha channels after the colour samples
};

/// Writes `image` (plus zero alpha samples) with libtiff; false when libtiff refused.
inline bool WriteWithLibtiff(const std::string& path, const Image& image, const LibtiffLayout& l) {
  TIFF* tif = TIFFOpen(path.c_str(), l.BigEndian ? "wb" : "wl");
  if (!tif) return false;
  const int colour = image.NumberOfChannels;
  const int spp = colour + l.ExtraSamples;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.Width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.Height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, l.Bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.Photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, l.Planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, l.Compression);
  if (l.ExtraSamples > 0) {
    std::vector<uint16_t> kinds(l.ExtraSamples, EXTRASAMPLE_UNASSALPHA);
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(l.ExtraSamples), kinds.data());
  }
  const size_t bytes = static_cast<size_t>(l.Bits) / 8;
  auto sample = [&](int c, size_t i, unsigned char* out) {
    const unsigned short v = c < colour ? image.Data[c][i] : 0;
    if (bytes == 1) *out = static_cast<unsigned char>(Table16To8()[v]);
    else std::memcpy(out, &v, 2);
  };
  bool ok = true;
  if (l.Tiled) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16u);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16u);
    std::vector<unsigned char> tile(static_cast<size_t>(TIFFTileSize(tif)));
    for (int ty = 0; ty < image.Height; ty += 16)
      for (int tx = 0; tx < image.Width; tx += 16) {
        std::fill(tile.begin(), tile.end(), 0);
        for (int y = ty; y < std::min(ty + 16, image.Height); ++y)
          for (int x = tx; x < std::min(tx + 16, image.Width); ++x)
            for (int c = 0; c < spp; ++c)
              sample(c, static_cast<size_t>(y) * image.Width + x,
                     &tile[(((y - ty) * 16 + (x - tx)) * spp + c) * bytes]);
        ok = ok && TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) >= 0;
      }
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, l.RowsPerStrip);
    const int planes = l.Planar ? spp : 1;
    const int perLine = l.Planar ? 1 : spp;
    std::vector<unsigned char> line(static_cast<size_t>(image.Width) * perLine * bytes);
    for (int p = 0; p < planes; ++p)
      for (int y = 0; y < image.Height; ++y) {
        for (int x = 0; x < image.Width; ++x)
          for (int k = 0; k < perLine; ++k)
            sample(l.Planar ? p : k, static_cast<size_t>(y) * image.Width + x,
                   &line[(static_cast<size_t>(x) * perLine + k) * bytes]);
        ok = ok && TIFFWriteScanline(tif, line.data(), static_cast<uint32_t>(y),
                                     static_cast<uint16_t>(p)) >= 0;
      }
  }
  TIFFClose(tif);
  return ok;
}

// ---- Progress and process state ---------------------------------------------------------------

/// Records every event call; answers non-zero from the call at `AbortAtCount` on.
struct ProgressLog {
  struct Call {
    std::string Message;
    int64_t Total;
    int64_t Count;
  };
  std::vector<Call> Calls;
  int64_t AbortAtCount = -1;

  ProgressEvent Event() {
    return [this](ProgressMonitor& m) {
      Calls.push_back({m.Message ? m.Message : "", m.Total, m.Count});
      return AbortAtCount >= 0 && m.Count >= AbortAtCount ? 1 : 0;
    };
  }
};

/// How many file descriptors this process holds open.
inline int OpenDescriptors() {
  int n = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++n;
    ::closedir(dir);
  }
  return n;
}

// ---- Command-line tools -----------------------------------------------------------------------

using ::Quoted;
using ::Shell;

inline bool HaveCommand(const std::string& name) {
  return Shell("command -v " + Quoted(name) + " >/dev/null").has_value();
}

/// A Python interpreter that has tifffile and numpy, or empty. The Debian packages install
/// them for the system interpreter, which need not be the first python3 on the path.
inline const std::string& TifffilePython() {
  static const std::string python = [] {
    for (const char* candidate : {"python3", "/usr/bin/python3"})
      if (Shell(std::string(candidate) + " -c 'import tifffile, numpy'")) return std::string(candidate);
    return std::string();
  }();
  return python;
}

}  // namespace tiff_test
