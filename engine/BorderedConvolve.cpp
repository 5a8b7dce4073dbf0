/*
 * Filters an image so that windows reaching past its edges read mirrored samples. Zero mode and
 * empty images go straight to the plain convolution. Otherwise the image and any attached mask are
 * copied into larger buffers, the copy is filtered in place, and its interior is copied back. The
 * caller's samples stay untouched until filtering has finished, so an abort needs no undo.
 */
#include "engine/BorderedConvolve.h"

#include <oneapi/tbb/parallel_for.h>

#include <cstring>
#include <stdexcept>

#include "engine/ChannelSet.h"
#include "engine/EngineArena.h"

namespace {

using Image = PixelData<unsigned short>;

// f(y) for every y in 0 ... rows - 1, on the engine's threads: the copies in and out of the
// mirrored image are a third of a small kernel's time when made on one thread.
template <typename F>
void ForRows(int rows, const F& f) {
  // Calls of f run concurrently, so each may write only to its own row.
  EngineArena().execute([&] {
    tbb::parallel_for(tbb::blocked_range<int>(0, rows, 16), [&](const tbb::blocked_range<int>& r) {
      for (int y = r.begin(); y < r.end(); ++y) f(y);
    });
  });
}

// `source`'s planes (only those in `channels`) into `padded`, h mirrored samples around each.
void CopyMirrored(const Image& source, Image& padded, int h, uint32_t channels) {
  const int W = source.Width, H = source.Height, PW = W + 2 * h;
  for (int c = 0; c < source.NumberOfChannels; ++c) {
    if (!ChannelSelected(channels, c)) continue;
    const unsigned short* from = source.Data[c];
    unsigned short* to = padded.Data[c];
    ForRows(H + 2 * h, [&](int py) {
      // With h = 2 and H = 5, padded row 0 reads row 2, padded row 2 reads row 0, and the last
      // one, 8, reads row 2 again.
      const unsigned short* row = from + static_cast<size_t>(MirroredIndex(py - h, H)) * W;
      unsigned short* out = to + static_cast<size_t>(py) * PW;
      for (int px = 0; px < h; ++px) out[px] = row[MirroredIndex(px - h, W)];
      std::memcpy(out + h, row, sizeof(unsigned short) * W);
      for (int px = 0; px < h; ++px) out[h + W + px] = row[MirroredIndex(W + px, W)];
    });
  }
}

}  // namespace

const char* BorderModeText(BorderMode mode) {
  return mode == BorderMode::Mirror ? "mirror" : "zero";
}

bool ParseBorderMode(const char* text, BorderMode& mode) {
  // The match is case-sensitive, and mode keeps its value when the text is unknown.
  if (std::strcmp(text, "zero") == 0) mode = BorderMode::Zero;
  else if (std::strcmp(text, "mirror") == 0) mode = BorderMode::Mirror;
  else return false;
  return true;
}

int MirroredIndex(int i, int n) {
  // A single sample would give a period of 0 and a division by zero below.
  if (n <= 1) return 0;
  // The end samples are not repeated: for n = 5 the period is 8, so position 5 reads 3, 7 reads 1
  // and 8 reads 0.
  const int period = 2 * (n - 1);
  int m = i % period;
  // The remainder keeps the sign of i: for n = 5, i = -1 gives -1, then 7, and so reads 1.
  if (m < 0) m += period;
  return m < n ? m : period - m;
}

void ConvolveWithBorder(Image& image, const FilterKernel& kernel, uint32_t channels,
                        const EdgeProtection& protection, BorderMode mode,
                        const unsigned short* uniformMask) {
  if (mode == BorderMode::Zero || image.Empty() || image.PlaneSize() == 0) {
    if (uniformMask) ConvolveWithUniformMask(image, kernel, channels, protection, *uniformMask);
    else Convolve(image, kernel, channels, protection);
    return;
  }
  if (kernel.Size == 0) throw std::invalid_argument("Convolve: the kernel is not built");
  const Image* mask = uniformMask ? nullptr : image.Mask;
  // Checked before the copy, since a mask larger than the image would overrun buffers sized from
  // the image.
  if (mask &&
      (mask->Width != image.Width || mask->Height != image.Height || mask->Data == nullptr ||
       (mask->NumberOfChannels != 1 && mask->NumberOfChannels < image.NumberOfChannels)))
    throw Image::InvalidMask(&image);

  // Margins of h mirrored samples: every window of an image pixel then lies inside the copy,
  // so the zeros beyond the copy's own edges are never read for the pixels kept.
  const int h = kernel.Half(), W = image.Width, H = image.Height;
  Image padded;
  // Planes keep their channel numbers; unselected ones are allocated but neither filled nor copied
  // back.
  padded.Allocate(W + 2 * h, H + 2 * h, image.NumberOfChannels);
  CopyMirrored(image, padded, h, channels);
  Image paddedMask;
  if (mask) {
    paddedMask.Allocate(W + 2 * h, H + 2 * h, mask->NumberOfChannels);
    // A one-channel mask has only plane 0, which must be copied even when the set selects, say,
    // channel 2 alone.
    CopyMirrored(*mask, paddedMask, h, mask->NumberOfChannels == 1 ? 1u : channels);
    padded.Mask = &paddedMask;
  }
  padded.Monitor.Event = image.Monitor.Event;
  try {
    if (uniformMask) ConvolveWithUniformMask(padded, kernel, channels, protection, *uniformMask);
    else Convolve(padded, kernel, channels, protection);
  } catch (const Image::AbortProcessEvent&) {
    image.Monitor = padded.Monitor;
    // Thrown anew for the caller's image, because the padded copy is destroyed on the way out.
    throw Image::AbortProcessEvent(&image);
  }
  image.Monitor.Message = padded.Monitor.Message;
  image.Monitor.Total = padded.Monitor.Total;
  image.Monitor.Count = padded.Monitor.Count;
  image.Monitor.Abort = padded.Monitor.Abort;
  // paddedMask is destroyed before padded, so the pointer is cleared first.
  padded.Mask = nullptr;

  const int PW = W + 2 * h;
  for (int c = 0; c < image.NumberOfChannels; ++c) {
    if (!ChannelSelected(channels, c)) continue;
    ForRows(H, [&](int y) {
      // Skips the top and left margins: with W = 100 and h = 3, row 0 starts at sample 3 * 106 + 3
      // = 321.
      std::memcpy(image.Data[c] + static_cast<size_t>(y) * W,
                  padded.Data[c] + static_cast<size_t>(y + h) * PW + h, sizeof(unsigned short) * W);
    });
  }
}
