#include "engine/FloatRendition.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>

#include "engine/EngineArena.h"

namespace {

// Rows of the rectangle [x, x + width) x [y, y + height) of every channel, rendered on the
// engine's workers in bands of rows (a few hundred thousand samples are a few hundred
// microseconds: smaller images run on the calling thread).
void RenderRows(const PixelData<float>& floats, const SampleScale& scale, int x, int y, int width,
                int height, PixelData<unsigned short>& rendition) {
  const double lo = scale.Lo, steps = RenditionStepsPerUnit(scale);
  const int channels = rendition.NumberOfChannels;
  const int64_t rows = static_cast<int64_t>(height) * channels;
  auto render = [&](int64_t first, int64_t last) {
    for (int64_t r = first; r < last; ++r) {
      const int c = static_cast<int>(r / height), row = static_cast<int>(r % height);
      const float* from = floats.Data[c] + static_cast<size_t>(y + row) * floats.Width + x;
      unsigned short* to = rendition.Data[c] + static_cast<size_t>(row) * width;
      for (int i = 0; i < width; ++i) to[i] = RenditionOf(from[i], lo, steps);
    }
  };
  if (rows * width < (int64_t{1} << 17) || EngineThreads() <= 1) {
    render(0, rows);
    return;
  }
  const int64_t band = std::max<int64_t>(1, 65536 / std::max(width, 1));
  EngineArena().execute([&] {
    tbb::parallel_for(tbb::blocked_range<int64_t>(0, rows, band),
                      [&](const tbb::blocked_range<int64_t>& r) { render(r.begin(), r.end()); });
  });
}

}  // namespace

void RenderFloatImage(const PixelData<float>& floats, const SampleScale& scale,
                      PixelData<unsigned short>& rendition) {
  rendition.Allocate(floats.Width, floats.Height, floats.Empty() ? 0 : floats.NumberOfChannels);
  if (floats.Empty()) return;
  RenderRows(floats, scale, 0, 0, floats.Width, floats.Height, rendition);
}

void RenderFloatRegion(const PixelData<float>& floats, const SampleScale& scale, int x, int y,
                       int width, int height, PixelData<unsigned short>& rendition) {
  if (floats.Empty() || floats.Width <= 0 || floats.Height <= 0) {
    rendition.Allocate(0, 0, 0);
    return;
  }
  // The clamping of the region copy constructor.
  x = std::min(std::max(x, 0), floats.Width - 1);
  y = std::min(std::max(y, 0), floats.Height - 1);
  width = std::min(std::max(width, 1), floats.Width - x);
  height = std::min(std::max(height, 1), floats.Height - y);
  rendition.Allocate(width, height, floats.NumberOfChannels);
  RenderRows(floats, scale, x, y, width, height, rendition);
}
