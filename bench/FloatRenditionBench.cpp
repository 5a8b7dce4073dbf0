// Speed of the 16-bit rendition of a float image (what a float document shows after open,
// Apply, Undo and Redo) on 4000 x 3000 RGB, on all cores and on one: best and median of ten.
//   zelor-float-rendition-bench [--threads N]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/EngineThreads.h"
#include "engine/FloatRendition.h"

int main(int argc, char** argv) {
  int threads = 0;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = std::stoi(argv[++i]);
  PixelData<float> floats;
  floats.Allocate(4000, 3000, 3);
  for (int c = 0; c < 3; ++c)
    for (size_t i = 0; i < floats.PlaneSize(); ++i)
      floats.Data[c][i] = i % 997 == 0 ? NAN : static_cast<float>(0.0015 + 1e-5 * std::sin(i * 0.77 + c));
  const SampleScale scale = FullScaleOf(floats);
  for (const int t : {threads, 1}) {
    SetEngineThreads(t);
    std::vector<double> ms;
    PixelData<unsigned short> rendition;
    for (int run = 0; run < 10; ++run) {
      const auto start = std::chrono::steady_clock::now();
      RenderFloatImage(floats, scale, rendition);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("rendition 4000 x 3000 x 3, %2d threads: %7.2f ms (%.0f Msamples/s), median %7.2f ms\n",
                EngineThreads(), ms.front(), 36e6 / ms.front() / 1000, 0.5 * (ms[4] + ms[5]));
  }
  return 0;
}
