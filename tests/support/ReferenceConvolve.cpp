/*
 * Convolves the selected channels in place with an n by n integer kernel, normalised by the sum of
 * its weights. For each pixel the main function derives limits and substitutes from the centre
 * sample, stores them in a Window, and picks the WeightedSum instantiation that applies them.
 * Source rows are read from a ring of copies, because the plane itself is overwritten as the scan
 * proceeds. A mask then blends the result with the old sample, and an abort stops the loops and
 * ends in an exception.
 */
#include "tests/support/ReferenceConvolve.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/ChannelSet.h"

namespace {

using Image = PixelData<unsigned short>;

// Integer part plus one when the fractional part is at least one half.
int RoundHalfUp(double v) {
  // Truncation goes toward zero, so 2.5 gives 3 but -2.5 gives -2: the fraction of a negative
  // value never reaches 0.5.
  const double whole = std::trunc(v);
  return static_cast<int>(whole) + (v - whole >= 0.5 ? 1 : 0);
}

// Computed in float throughout. A threshold of 0.5 gives 32767.5 and so 32768, while 1.0 gives
// 65535, the value that counts as no protection.
int ThresholdToSample(float threshold) {
  const float product = threshold * 65535.0f;
  const float whole = std::trunc(product);
  return static_cast<int>(whole) + (product - whole >= 0.5f ? 1 : 0);
}

enum class Variant { Plain, DarkOnly, BrightOnly, Both };

// The first eight members from rows to weights are not all fixed: sum, column, centre, the limits
// and the substitutes change per pixel. A limit is meaningful only in the variants that test it.
struct Window {
  double sum;
  int rows;
  int fullRuns;
  int remainder;
  int column;
  const std::vector<unsigned short*>* ring;
  const int* weights;
  int centre;
  int darkSubstitute;
  int brightSubstitute;
  unsigned darkLimit;
  unsigned brightLimit;
};

template <Variant V>
int Substitute(const Window& w, int v) {
  if constexpr (V == Variant::Plain) {
    return v;
  } else if constexpr (V == Variant::DarkOnly) {
    return static_cast<unsigned>(v) >= w.darkLimit ? w.darkSubstitute : v;
  } else if constexpr (V == Variant::BrightOnly) {
    return static_cast<unsigned>(v) <= w.brightLimit ? w.brightSubstitute : v;
  } else {
    // Splitting at the centre means each sample meets one limit only. A sample equal to the centre
    // takes the dark test.
    if (v < w.centre) return static_cast<unsigned>(v) <= w.brightLimit ? w.brightSubstitute : v;
    return static_cast<unsigned>(v) >= w.darkLimit ? w.darkSubstitute : v;
  }
}

// Runs of up to 32 products in a 32-bit integer, run totals accumulated in double.
template <Variant V>
void WeightedSum(Window& w) {
  w.sum = 0;
  const int* weight = w.weights;
  for (int k = 0; k < w.rows; ++k) {
    const unsigned short* row = (*w.ring)[k] + w.column;
    int j = 0;
    for (int run = 0; run < w.fullRuns; ++run) {
      int32_t partial = 0;
      // A run of 32 full-scale samples fits in 32 bits while weights stay within 1024 in size: 32
      // * 65535 * 1024 = 2147450880. The weight pointer runs on across rows, so the kernel is read
      // row by row.
      for (int i = 0; i < 32; ++i, ++j) partial += Substitute<V>(w, row[j]) * *weight++;
      w.sum += partial;
    }
    int32_t partial = 0;
    for (int i = 0; i < w.remainder; ++i, ++j) partial += Substitute<V>(w, row[j]) * *weight++;
    w.sum += partial;
  }
}

}  // namespace

void ReferenceConvolve(Image& image, const int* weights, int n, uint32_t channels,
                       const EdgeProtection& protection) {
  int64_t S = 0;
  for (int i = 0; i < n * n; ++i) S += weights[i];
  // The sum is the divisor below. A zero-sum kernel leaves the image untouched and starts no
  // progress.
  if (S == 0) return;

  const int Td = ThresholdToSample(protection.DarkThreshold);
  const int Tb = ThresholdToSample(protection.BrightThreshold);
  // With both at 65535 protection is off altogether, even for a centre of 0, whose dark limit
  // would otherwise be exactly 65535.
  const bool protect = Td < 65535 || Tb < 65535;
  const int W = image.Width, H = image.Height, h = n / 2;

  image.Monitor.BeginProgress("Performing convolution",
                              static_cast<int64_t>(W) * H * image.NumberOfChannels);

  std::vector<std::vector<unsigned short>> storage(n, std::vector<unsigned short>(W + 2 * h, 0));
  std::vector<unsigned short*> ring(n);
  for (int k = 0; k < n; ++k) ring[k] = storage[k].data();

  // Clearing first gives the zero margins, and rows above or below the image stay entirely zero.
  auto loadRow = [&](unsigned short* buffer, const unsigned short* plane, int y) {
    std::memset(buffer, 0, sizeof(unsigned short) * (W + 2 * h));
    if (y >= 0 && y < H) std::memcpy(buffer + h, plane + static_cast<size_t>(y) * W, sizeof(unsigned short) * W);
  };

  Window w{};
  w.rows = n;
  w.fullRuns = n / 32;
  w.remainder = n % 32;
  w.ring = &ring;
  w.weights = weights;

  bool aborted = false;
  for (int c = 0; c < image.NumberOfChannels && !aborted; ++c) {
    if (!ChannelSelected(channels, c)) {
      // A skipped channel still reports its whole plane, since the announced total covers all
      // channels.
      if (image.Monitor.ProgressAdvance(static_cast<int64_t>(W) * H)) aborted = true;
      continue;
    }
    unsigned short* plane = image.Data[c];
    // Each channel refills the ring, which still holds the previous channel's rows. For n = 5
    // these are rows -2 to 2.
    for (int k = 0; k < n; ++k) loadRow(ring[k], plane, k - h);
    const unsigned short* mask = nullptr;
    if (image.Mask) mask = image.Mask->NumberOfChannels == 1 ? image.Mask->Data[0] : image.Mask->Data[c];

    for (int y = 0; y < H && !aborted; ++y) {
      for (int x = 0; x < W; ++x) {
        // Ticks come before the mask test, so masked pixels count toward the total too.
        if (image.Monitor.ProgressTick()) {
          aborted = true;
          break;
        }
        const size_t at = static_cast<size_t>(y) * W + x;
        if (mask && mask[at] == 0) continue;
        const int C = plane[at];
        Variant variant = Variant::Plain;
        if (protect) {
          const unsigned D = static_cast<unsigned>(C + Td);
          // The guard prevents unsigned wrap-around when the threshold exceeds the centre; 0 then
          // means no bright limit.
          const unsigned G = Tb < C ? static_cast<unsigned>(C - Tb) : 0u;
          const bool dark = D <= 65535;
          const bool bright = G != 0;
          // For C = 1000, Td = 500 and an amount of 0.5, the limit is 1500 and the substitute 750.
          // Fractions are cut off, not rounded.
          if (dark) w.darkSubstitute = static_cast<int>(D * (1.0 - static_cast<double>(protection.DarkAmount)));
          if (bright)
            w.brightSubstitute = static_cast<int>(G + (65535.0 - G) * static_cast<double>(protection.BrightAmount));
          w.darkLimit = D;
          w.brightLimit = G;
          variant = dark && bright ? Variant::Both : dark ? Variant::DarkOnly : bright ? Variant::BrightOnly : Variant::Plain;
        }
        w.centre = C;
        // Buffers start h samples left of the image, so buffer column x is the window's left edge
        // for pixel x.
        w.column = x;
        switch (variant) {
          case Variant::Plain: WeightedSum<Variant::Plain>(w); break;
          case Variant::DarkOnly: WeightedSum<Variant::DarkOnly>(w); break;
          case Variant::BrightOnly: WeightedSum<Variant::BrightOnly>(w); break;
          case Variant::Both: WeightedSum<Variant::Both>(w); break;
        }
        double F = w.sum / static_cast<double>(S);
        if (mask) {
          const double M = mask[at];
          // A full mask value skips the blend and keeps F exactly as computed.
          if (M != 65535) F = (M * F + (65535.0 - M) * C) / 65535.0;
        }
        // Writing in place is harmless to later sums: rows up to y + h are already copied, and row
        // y + h + 1 is loaded before the scan reaches it.
        plane[at] = static_cast<unsigned short>(RoundHalfUp(F));
      }
      if (aborted) break;
      // Rotate: buffer 0 becomes the last one and receives row y + h + 1.
      unsigned short* first = ring[0];
      for (int k = 0; k + 1 < n; ++k) ring[k] = ring[k + 1];
      ring[n - 1] = first;
      loadRow(first, plane, y + h + 1);
    }
  }
  // Pixels processed before the abort keep their new values; nothing is rolled back here.
  if (image.Monitor.Abort) throw Image::AbortProcessEvent(&image);
}
