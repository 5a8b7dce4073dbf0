/*
 * Runs the convolution with a chosen reading of the samples beyond the image's edges. Zero goes
 * straight to the plain pass; mirror filters an enlarged copy whose margins are filled by
 * reflection and cuts the middle out again; missing hands NaN to the float pass as the outside
 * value, for 16-bit images by way of a float copy. Where a copy is filtered, it borrows the
 * image's progress event, its monitor state is handed back afterwards, and results reach the image
 * after the pass has finished, so an abort leaves the samples untouched.
 */
#include "engine/BorderedConvolve.h"

#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "engine/ChannelSet.h"
#include "engine/EngineArena.h"
#include "engine/FloatConvolve.h"
#include "image/Rounding.h"

namespace {

using Image = PixelData<unsigned short>;
using FloatPlanes = PixelData<float>;

// f(y) for every y in 0 ... rows - 1, on the engine's threads: the copies in and out of the
// mirrored image are a third of a small kernel's time when made on one thread.
template <typename F>
void ForRows(int rows, const F& f) {
  // Returns once every row is done, so callers may capture locals by reference. Rows run
  // concurrently and in no fixed order, so f(y) must write nothing that another row reads or
  // writes.
  EngineArena().execute([&] {
    tbb::parallel_for(tbb::blocked_range<int>(0, rows, 16), [&](const tbb::blocked_range<int>& r) {
      for (int y = r.begin(); y < r.end(); ++y) f(y);
    });
  });
}

// `source`'s planes (only those in `channels`) into `padded`, h mirrored samples around each.
template <class T>
void CopyMirrored(const PixelData<T>& source, PixelData<T>& padded, int h, uint32_t channels) {
  // `padded` must already be allocated with W + 2h columns and H + 2h rows. Planes outside the set
  // are skipped, so their contents in `padded` must not be relied on.
  const int W = source.Width, H = source.Height, PW = W + 2 * h;
  for (int c = 0; c < source.NumberOfChannels; ++c) {
    if (!ChannelSelected(channels, c)) continue;
    const T* from = source.Data[c];
    T* to = padded.Data[c];
    ForRows(H + 2 * h, [&](int py) {
      // Row py of the copy stands for image row py - h. With h = 2 and H = 5, py = 0 asks for row
      // -2 and gets row 2. The cast to size_t comes before the product, which could overflow an
      // int on large images.
      const T* row = from + static_cast<size_t>(MirroredIndex(py - h, H)) * W;
      T* out = to + static_cast<size_t>(py) * PW;
      for (int px = 0; px < h; ++px) out[px] = row[MirroredIndex(px - h, W)];
      std::memcpy(out + h, row, sizeof(T) * W);
      for (int px = 0; px < h; ++px) out[h + W + px] = row[MirroredIndex(W + px, W)];
    });
  }
}

// Checked against the image before any copy is made, so the exception names the caller's image and
// CopyMirrored never reads past a smaller mask. A mask has either one plane for all channels or at
// least as many planes as the image.
template <class T>
void CheckBorderMask(const PixelData<T>& image, const PixelData<T>* mask) {
  if (mask &&
      (mask->Width != image.Width || mask->Height != image.Height || mask->Data == nullptr ||
       (mask->NumberOfChannels != 1 && mask->NumberOfChannels < image.NumberOfChannels)))
    throw typename PixelData<T>::InvalidMask(&image);
}

// The monitor state of the pass run on `from` (a copy of the image), taken over by the image.
template <class T, class U>
void TakeProgress(PixelData<T>& image, const PixelData<U>& from) {
  // Copied field by field because the two images may have different sample types. Event is not
  // among the fields: the image keeps its own.
  image.Monitor.Message = from.Monitor.Message;
  image.Monitor.Total = from.Monitor.Total;
  image.Monitor.Count = from.Monitor.Count;
  image.Monitor.Step = from.Monitor.Step;
  image.Monitor.Countdown = from.Monitor.Countdown;
  image.Monitor.Abort = from.Monitor.Abort;
}

// The 16-bit image under the missing border: its float copy on the scale 0 ... 65535,
// filtered by the float pass, rounded half up back into the selected channels.
void ConvolveMissing(Image& image, const FilterKernel& kernel, uint32_t channels,
                     const EdgeProtection& protection, const unsigned short* uniformMask) {
  // A uniform mask takes precedence: the attached one is then neither checked nor read.
  const Image* mask = uniformMask ? nullptr : image.Mask;
  CheckBorderMask(image, mask);
  const int W = image.Width, H = image.Height;
  auto toFloat = [&](const Image& from, FloatPlanes& to, uint32_t selected, float divisor) {
    to.Allocate(W, H, from.NumberOfChannels);
    for (int c = 0; c < from.NumberOfChannels; ++c) {
      if (!ChannelSelected(selected, c)) continue;
      ForRows(H, [&](int y) {
        const size_t at = static_cast<size_t>(y) * W;
        // With divisor 1 the conversion is exact, since a float holds every integer up to 2^24.
        for (int x = 0; x < W; ++x) to.Data[c][at + x] = static_cast<float>(from.Data[c][at + x]) / divisor;
      });
    }
  };
  FloatPlanes floats;
  toFloat(image, floats, channels, 1.0f);
  FloatPlanes floatMask;
  if (mask) {
    // A single-plane mask is selected as channel 0 whatever `channels` says; with only channel 2
    // selected, passing `channels` on would leave its one plane uncopied.
    toFloat(*mask, floatMask, mask->NumberOfChannels == 1 ? 1u : channels, 65535.0f);
    floats.Mask = &floatMask;
  }
  floats.Monitor.Event = image.Monitor.Event;
  const float level = uniformMask ? static_cast<float>(*uniformMask) / 65535.0f : 1.0f;
  const SampleScale scale{0.0, 65535.0};
  const float missing = std::numeric_limits<float>::quiet_NaN();
  try {
    // The pass works on `floats`, so its abort exception names that local copy; it is caught and
    // thrown anew for the caller's image, whose samples have not been written yet.
    ConvolveWithOutside(floats, kernel, channels, protection, scale, uniformMask ? &level : nullptr, missing);
  } catch (const FloatPlanes::AbortProcessEvent&) {
    TakeProgress(image, floats);
    throw Image::AbortProcessEvent(&image);
  }
  TakeProgress(image, floats);
  floats.Mask = nullptr;
  for (int c = 0; c < image.NumberOfChannels; ++c) {
    if (!ChannelSelected(channels, c)) continue;
    ForRows(H, [&](int y) {
      const size_t at = static_cast<size_t>(y) * W;
      for (int x = 0; x < W; ++x) {
        // The clamp must precede the cast, because converting a value outside the range of
        // unsigned short is undefined. A result of 12.5 is stored as 13.
        const double v = std::clamp(static_cast<double>(floats.Data[c][at + x]), 0.0, 65535.0);
        image.Data[c][at + x] = static_cast<unsigned short>(RoundHalfUp(v));
      }
    });
  }
}

}  // namespace

const char* BorderModeText(BorderMode mode) {
  switch (mode) {
    case BorderMode::Mirror: return "mirror";
    case BorderMode::Missing: return "missing";
    default: return "zero";
  }
}

bool ParseBorderMode(const char* text, BorderMode& mode) {
  // The match is exact and case-sensitive; on an unknown text `mode` keeps its previous value.
  if (std::strcmp(text, "zero") == 0) mode = BorderMode::Zero;
  else if (std::strcmp(text, "mirror") == 0) mode = BorderMode::Mirror;
  else if (std::strcmp(text, "missing") == 0) mode = BorderMode::Missing;
  else return false;
  return true;
}

int MirroredIndex(int i, int n) {
  // A line of one sample would give a period of 0 and a division by zero below.
  if (n <= 1) return 0;
  // The end samples are not repeated, so the pattern recurs after 2(n - 1) steps. For n = 5 the
  // period is 8: i = -1 becomes 7 and reads 1, i = 5 reads 8 - 5 = 3, and i = 9 becomes 1.
  const int period = 2 * (n - 1);
  int m = i % period;
  // The remainder of a negative i is negative or zero in C++, so it is shifted into 0 ... period -
  // 1.
  if (m < 0) m += period;
  return m < n ? m : period - m;
}

void ConvolveWithBorder(Image& image, const FilterKernel& kernel, uint32_t channels,
                        const EdgeProtection& protection, BorderMode mode,
                        const unsigned short* uniformMask) {
  // An image without samples also goes this way, as there is nothing to reflect.
  if (mode == BorderMode::Zero || image.Empty() || image.PlaneSize() == 0) {
    if (uniformMask) ConvolveWithUniformMask(image, kernel, channels, protection, *uniformMask);
    else Convolve(image, kernel, channels, protection);
    return;
  }
  // Tested before kernel.Half() sizes the margins; the branch above leaves this test to the
  // functions it calls.
  if (kernel.Size == 0) throw std::invalid_argument("Convolve: the kernel is not built");
  if (mode == BorderMode::Missing) {
    ConvolveMissing(image, kernel, channels, protection, uniformMask);
    return;
  }
  const Image* mask = uniformMask ? nullptr : image.Mask;
  CheckBorderMask(image, mask);

  // Margins of h mirrored samples: every window of an image pixel then lies inside the copy,
  // so the zeros beyond the copy's own edges are never read for the pixels kept.
  const int h = kernel.Half(), W = image.Width, H = image.Height;
  Image padded;
  padded.Allocate(W + 2 * h, H + 2 * h, image.NumberOfChannels);
  CopyMirrored(image, padded, h, channels);
  Image paddedMask;
  if (mask) {
    paddedMask.Allocate(W + 2 * h, H + 2 * h, mask->NumberOfChannels);
    CopyMirrored(*mask, paddedMask, h, mask->NumberOfChannels == 1 ? 1u : channels);
    padded.Mask = &paddedMask;
  }
  padded.Monitor.Event = image.Monitor.Event;
  try {
    // A constant mask has no position, so it needs no mirrored copy.
    if (uniformMask) ConvolveWithUniformMask(padded, kernel, channels, protection, *uniformMask);
    else Convolve(padded, kernel, channels, protection);
  } catch (const Image::AbortProcessEvent&) {
    image.Monitor = padded.Monitor;
    throw Image::AbortProcessEvent(&image);
  }
  image.Monitor.Message = padded.Monitor.Message;
  image.Monitor.Total = padded.Monitor.Total;
  image.Monitor.Count = padded.Monitor.Count;
  image.Monitor.Abort = padded.Monitor.Abort;
  padded.Mask = nullptr;

  const int PW = W + 2 * h;
  for (int c = 0; c < image.NumberOfChannels; ++c) {
    if (!ChannelSelected(channels, c)) continue;
    ForRows(H, [&](int y) {
      // Skips h rows and h columns of margin. With W = 100 and h = 2 a padded row has 104 samples,
      // and image row 0 starts at 2 * 104 + 2 = 210. Unselected channels are never written.
      std::memcpy(image.Data[c] + static_cast<size_t>(y) * W,
                  padded.Data[c] + static_cast<size_t>(y + h) * PW + h, sizeof(unsigned short) * W);
    });
  }
}

void ConvolveWithBorder(FloatPlanes& image, const FilterKernel& kernel, uint32_t channels,
                        const EdgeProtection& protection, const SampleScale& scale, BorderMode mode,
                        const float* uniformMask) {
  // Float samples can hold NaN themselves, so the pass runs directly on the image, without the
  // copy the 16-bit version needs.
  if (mode == BorderMode::Missing) {
    ConvolveWithOutside(image, kernel, channels, protection, scale, uniformMask,
                        std::numeric_limits<float>::quiet_NaN());
    return;
  }
  if (mode == BorderMode::Zero || image.Empty() || image.PlaneSize() == 0) {
    ConvolveWithOutside(image, kernel, channels, protection, scale, uniformMask, 0.0f);
    return;
  }
  if (kernel.Size == 0) throw std::invalid_argument("Convolve: the kernel is not built");
  const FloatPlanes* mask = uniformMask ? nullptr : image.Mask;
  CheckBorderMask(image, mask);

  // Margins of h mirrored samples, as for 16-bit images.
  const int h = kernel.Half(), W = image.Width, H = image.Height;
  FloatPlanes padded;
  padded.Allocate(W + 2 * h, H + 2 * h, image.NumberOfChannels);
  CopyMirrored(image, padded, h, channels);
  FloatPlanes paddedMask;
  if (mask) {
    paddedMask.Allocate(W + 2 * h, H + 2 * h, mask->NumberOfChannels);
    CopyMirrored(*mask, paddedMask, h, mask->NumberOfChannels == 1 ? 1u : channels);
    padded.Mask = &paddedMask;
  }
  padded.Monitor.Event = image.Monitor.Event;
  try {
    // The 0.0 outside reaches only windows centred in the margins, which are dropped below.
    ConvolveWithOutside(padded, kernel, channels, protection, scale, uniformMask, 0.0f);
  } catch (const FloatPlanes::AbortProcessEvent&) {
    TakeProgress(image, padded);
    throw FloatPlanes::AbortProcessEvent(&image);
  }
  TakeProgress(image, padded);
  padded.Mask = nullptr;

  const int PW = W + 2 * h;
  for (int c = 0; c < image.NumberOfChannels; ++c) {
    if (!ChannelSelected(channels, c)) continue;
    ForRows(H, [&](int y) {
      std::memcpy(image.Data[c] + static_cast<size_t>(y) * W,
                  padded.Data[c] + static_cast<size_t>(y + h) * PW + h, sizeof(float) * W);
    });
  }
}
