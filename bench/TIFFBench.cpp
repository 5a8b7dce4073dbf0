// Writes and reads a 4000 x 3000 RGB 16-bit TIFF (uncompressed and LZW, interleaved and
// planar) and prints the times next to tiffcp copying the same file in the same run, which
// does the same work: decode every strip and encode it again. The goal is our write plus read
// within 1.3 times tiffcp's copy.
// Usage: zelor-tiff-bench [width height [repetitions]]

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "files/TIFFReader.h"
#include "files/TIFFWriter.h"

namespace {

using Image = RGBImage<unsigned short>;
using Clock = std::chrono::steady_clock;

// A sky-like picture: smooth gradients with a few bright blobs and sample noise, so that LZW
// finds about as much to do as in a real photograph.
void MakePicture(Image& image, int width, int height) {
  image.Allocate(width, height, 3);
  uint32_t state = 12345;
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        state = state * 1664525u + 1013904223u;
        const int noise = static_cast<int>(state >> 26);  // 0 .. 63
        const int base = 2000 + (x * 7 + y * 5 + c * 3000) % 20000;
        const int star = ((x / 37) * (y / 41)) % 97 == 0 ? 30000 : 0;
        image.Data[c][static_cast<size_t>(y) * width + x] =
            static_cast<unsigned short>(std::min(base + star + noise, 65535));
      }
}

// The best of `repetitions` runs, in seconds.
double Best(int repetitions, const std::function<void()>& run) {
  double best = 1e30;
  for (int i = 0; i < repetitions; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// posix_spawn rather than fork: copying the page tables of this process, which holds the
// picture, would be charged to tiffcp.
bool RunTiffcp(const std::string& compression, const std::string& from, const std::string& to) {
  std::string arguments[] = {"tiffcp", "-c", compression, from, to};
  char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(),
                  arguments[3].data(), arguments[4].data(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, "tiffcp", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int width = argc > 2 ? std::atoi(argv[1]) : 4000;
  const int height = argc > 2 ? std::atoi(argv[2]) : 3000;
  const int repetitions = argc > 3 ? std::atoi(argv[3]) : 3;

  std::string pattern = (std::filesystem::temp_directory_path() / "zelor-tiff-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path dir = pattern;

  Image image;
  MakePicture(image, width, height);
  std::printf("%d x %d RGB 16-bit, best of %d runs\n", width, height, repetitions);
  std::printf("%-22s %9s %9s %11s %9s %7s %9s\n", "layout", "write s", "read s", "write+read",
              "tiffcp s", "ratio", "file MB");

  struct Case {
    const char* Name;
    bool LZW, Planar;
  };
  int status = 0;
  for (const Case& c : {Case{"uncompressed chunky", false, false}, Case{"uncompressed planar", false, true},
                        Case{"LZW chunky", true, false}, Case{"LZW planar", true, true}}) {
    Image::TIFFOptions options;
    options.SixteenBitsPerChannel = true;
    options.LZWCompression = c.LZW;
    options.PlanarOrganization = c.Planar;
    const std::string ours = (dir / "ours.tif").string();
    const std::string copy = (dir / "copy.tif").string();
    try {
      const double write = Best(repetitions, [&] { WriteTIFF(image, ours, &options, nullptr); });
      Image read;
      const double load = Best(repetitions, [&] { ReadTIFF(read, ours, nullptr, nullptr); });
      bool copied = true;
      const double tiffcp = Best(repetitions, [&] {
        copied = copied && RunTiffcp(c.LZW ? "lzw:2" : "none", ours, copy);
      });
      const double megabytes = static_cast<double>(std::filesystem::file_size(ours)) / 1e6;
      if (copied)
        std::printf("%-22s %9.3f %9.3f %11.3f %9.3f %7.2f %9.1f\n", c.Name, write, load, write + load,
                    tiffcp, (write + load) / tiffcp, megabytes);
      else
        std::printf("%-22s %9.3f %9.3f %11.3f %9s %7s %9.1f\n", c.Name, write, load, write + load,
                    "n/a", "", megabytes);
    } catch (const PixelData<unsigned short>::Exception& e) {
      std::printf("%-22s failed: %s\n", c.Name, e.ErrorText().c_str());
      status = 1;
    }
  }
  // What any reader pays before its own work: fresh planes are page-faulted in as the rows
  // arrive, which tiffcp, streaming through one strip buffer, never does.
  const double planes = Best(repetitions, [&] {
    Image fresh;
    fresh.Allocate(width, height, 3);
    for (int c = 0; c < 3; ++c)
      for (size_t i = 0; i < fresh.PlaneSize(); i += 2048) fresh.Data[c][i] = 0;
  });
  std::printf("of each read: %.3f s to fault in the fresh planes (Allocate, first touch)\n", planes);
  std::filesystem::remove_all(dir);
  return status;
}
