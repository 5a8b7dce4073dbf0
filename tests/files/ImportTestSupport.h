#pragma once
// Shared helpers of the bitmap and JPEG import tests: portable pixmaps as the reference
// format of the real tools, pixel patterns, the tools themselves and the regression inputs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image/RGBImage.h"
#include "tests/support/ScratchFiles.h"

namespace import_test {

/// An 8-bit raster as PGM (1 channel) or PPM (3 channels, red green blue) hold it, top row first.
struct Pixmap {
  int Width = 0;
  int Height = 0;
  int Channels = 0;
  std::vector<std::uint8_t> Samples;  ///< interleaved, Width * Height * Channels

  std::uint8_t At(int x, int y, int c) const {
    return Samples[(static_cast<size_t>(y) * Width + x) * Channels + c];
  }
};

/// A pattern in which neighbouring samples differ and, when there are at least 256 samples per
/// channel, each channel holds every value 0..255 (167 is prime to 256, so the first 256
/// samples of a channel run through all values); the rest is pseudo-random.
inline Pixmap Pattern(int width, int height, int channels, std::uint32_t seed) {
  Pixmap p{width, height, channels, {}};
  p.Samples.resize(static_cast<size_t>(width) * height * channels);
  std::uint32_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < p.Samples.size(); ++i) {
    const size_t pixel = i / channels;
    const int c = static_cast<int>(i % channels);
    state = state * 1664525u + 1013904223u;
    p.Samples[i] = pixel < 256 ? static_cast<std::uint8_t>((pixel * 167 + seed + 85 * c) & 0xFF)
                               : static_cast<std::uint8_t>(state >> 24);
  }
  return p;
}

inline void WritePixmap(const std::string& path, const Pixmap& p) {
  std::ofstream out(path, std::ios::binary);
  out << (p.Channels == 1 ? "P5" : "P6") << '\n' << p.Width << ' ' << p.Height << "\n255\n";
  out.write(reinterpret_cast<const char*>(p.Samples.data()), static_cast<std::streamsize>(p.Samples.size()));
}

/// Reads a binary PGM or PPM of maxval 255 (what djpeg writes); an empty pixmap on failure.
inline Pixmap ReadPixmap(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  in >> magic >> width >> height >> maxval;
  in.get();  // the single white-space byte before the samples
  if (!in || (magic != "P5" && magic != "P6") || maxval != 255 || width <= 0 || height <= 0) return {};
  Pixmap p{width, height, magic == "P5" ? 1 : 3, {}};
  p.Samples.resize(static_cast<size_t>(width) * height * p.Channels);
  in.read(reinterpret_cast<char*>(p.Samples.data()), static_cast<std::streamsize>(p.Samples.size()));
  if (!in) return {};
  return p;
}

/// Whether `image` holds exactly the pixmap's samples widened by 257, channel by channel.
inline ::testing::AssertionResult SamplesMatch(const RGBImage<unsigned short>& image, const Pixmap& p) {
  if (image.Width != p.Width || image.Height != p.Height || image.NumberOfChannels != p.Channels)
    return ::testing::AssertionFailure()
           << "image " << image.Width << "x" << image.Height << "x" << image.NumberOfChannels
           << ", expected " << p.Width << "x" << p.Height << "x" << p.Channels;
  for (int y = 0; y < p.Height; ++y)
    for (int x = 0; x < p.Width; ++x)
      for (int c = 0; c < p.Channels; ++c) {
        const unsigned expected = p.At(x, y, c) * 257u;
        const unsigned got = image.Data[c][static_cast<size_t>(y) * p.Width + x];
        if (got != expected)
          return ::testing::AssertionFailure() << "channel " << c << " at (" << x << ", " << y
                                               << "): " << got << ", expected " << expected;
      }
  return ::testing::AssertionSuccess();
}

/// Whether a program is on the PATH.
inline bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

/// Runs a shell command with its output silenced; true when it exited with status 0.
inline bool Run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

/// Single-quotes a path for the shell.
inline std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

#define ZELOR_REQUIRE_TOOL(name) \
  if (!::import_test::HaveTool(name)) GTEST_SKIP() << name << " is not installed (scripts/setup.sh installs it)"

/// The repository's root, found from this header's own path.
inline std::filesystem::path SourceRoot() {
  return std::filesystem::path(ZELOR_SOURCE_DIR);
}

/// The regular files of a directory of the repository, sorted; none when it is missing.
inline std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& directory) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

/// A small image with known contents, to show that a failed import left it alone.
inline void FillSentinel(RGBImage<unsigned short>& image) {
  image.Allocate(2, 2, 1);
  for (int i = 0; i < 4; ++i) image.Data[0][i] = static_cast<unsigned short>(1000 + i);
  image.BitsPerSample = 16;
}

inline ::testing::AssertionResult IsSentinel(const RGBImage<unsigned short>& image) {
  if (image.Empty() || image.Width != 2 || image.Height != 2 || image.NumberOfChannels != 1 ||
      image.BitsPerSample != 16)
    return ::testing::AssertionFailure() << "the image was changed";
  for (int i = 0; i < 4; ++i)
    if (image.Data[0][i] != 1000 + i) return ::testing::AssertionFailure() << "a sample was changed";
  return ::testing::AssertionSuccess();
}

}  // namespace import_test
