/*
 * Filters float images one pixel at a time with an integer kernel, and copies and compares such
 * images by their bits. A pixel passes the mask test, the missing-centre test, the replacement of
 * neighbours far from its own value, the weighted sum, the division by the weight present and the
 * mask blend, in that order. The order of the float operations is part of the result, since a
 * change in rounding shows up in a comparison by bits.
 */
#include "tests/support/ReferenceFloatConvolve.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/ChannelSet.h"

void ReferenceFloatConvolve(PixelData<float>& image, const int* weights, int n, uint32_t channels,
                            const EdgeProtection& protection, const SampleScale& scale,
                            const float* uniformMask, BorderMode border, bool fused) {
  bool anyWeight = false;
  for (int i = 0; i < n * n; ++i) anyWeight |= weights[i] != 0;
  if (!anyWeight) return;
  const int W = image.Width, H = image.Height, h = n / 2;
  const float Lo = static_cast<float>(scale.Lo), Hi = static_cast<float>(scale.Hi);
  const double span = scale.Span();
  // Thresholds are fractions of the scale's span, multiplied in double and rounded to float once:
  // 0.5 on a span of 65535 gives 32767.5.
  const float Td = static_cast<float>(static_cast<double>(protection.DarkThreshold) * span);
  const float Tb = static_cast<float>(static_cast<double>(protection.BrightThreshold) * span);
  const bool protect = protection.DarkThreshold < 1.0f || protection.BrightThreshold < 1.0f;
  const float darkFactor = 1.0f - protection.DarkAmount;
  for (int c = 0; c < image.NumberOfChannels; ++c) {
    if (!ChannelSelected(channels, c)) continue;
    // The result is written in place, so the window reads this copy; otherwise it would mix in
    // neighbours that are already filtered.
    const std::vector<float> source(image.Data[c], image.Data[c] + image.PlaneSize());
    auto at = [&](int x, int y) {
      if (x < 0 || x >= W || y < 0 || y >= H) {
        if (border == BorderMode::Zero) return 0.0f;
        if (border == BorderMode::Missing) return NAN;
        x = MirroredIndex(x, W);
        y = MirroredIndex(y, H);
      }
      return source[static_cast<size_t>(y) * W + x];
    };
    const float* maskPlane = nullptr;
    if (!uniformMask && image.Mask)
      maskPlane = image.Mask->Data[image.Mask->NumberOfChannels == 1 ? 0 : c];
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        float M = 1.0f;
        if (uniformMask) M = *uniformMask > 0.0f ? std::min(*uniformMask, 1.0f) : 0.0f;
        else if (maskPlane) M = maskPlane[static_cast<size_t>(y) * W + x];
        if (!(M > 0.0f)) continue;  // mask 0 leaves the pixel
        const float C = at(x, y);
        if (std::isnan(C)) continue;  // a missing centre stays missing

        // With Lo 0, Hi 1, C 0.2, Td 0.1 and DarkAmount 0.5, D is 0.3 and darkSub 0.15, so a
        // neighbour of 0.9 enters the sum as 0.15. When D lies above Hi, no sample within the
        // scale can reach it and the dark side is off.
        const float D = C + Td;
        const bool dark = protect && D <= Hi;
        const float darkSub = Lo + (D - Lo) * darkFactor;
        const float G = C - Tb;
        const bool bright = protect && G > Lo;
        const float brightSub = G + (Hi - G) * protection.BrightAmount;

        float sum = 0.0f, present = 0.0f;
        for (int k = 0; k < n; ++k)
          for (int j = 0; j < n; ++j) {
            const int w = weights[k * n + j];
            if (w == 0) continue;
            float v = at(x + j - h, y + k - h);
            if (std::isnan(v)) continue;  // missing: left out
            if (dark && bright) {
              // Splitting at C means a neighbour is tested against one threshold only; one equal
              // to C is tested against D.
              if (v < C) {
                if (v <= G) v = brightSub;
              } else if (v >= D) {
                v = darkSub;
              }
            } else if (dark) {
              if (v >= D) v = darkSub;
            } else if (bright) {
              if (v <= G) v = brightSub;
            }
            sum = fused ? std::fma(static_cast<float>(w), v, sum) : sum + static_cast<float>(w) * v;
            // A replaced neighbour keeps its weight, a missing one loses it: in the corner of an
            // image without NaN, a 3 x 3 kernel of ones divides by 4 under BorderMode::Missing and
            // by 9 under Zero.
            present = present + static_cast<float>(w);
          }
        if (present == 0.0f) continue;  // no present neighbour: the pixel keeps its value
        const float F = sum / present;
        // A full mask stores F untouched by the blend's rounding. With M 0.25, F 8 and C 4 the
        // pixel becomes 5.
        image.Data[c][static_cast<size_t>(y) * W + x] = M == 1.0f ? F : M * F + (1.0f - M) * C;
      }
  }
}

void CopyFloatSamples(const PixelData<float>& from, PixelData<float>& to) {
  to.Allocate(from.Width, from.Height, from.NumberOfChannels);
  for (int c = 0; c < from.NumberOfChannels; ++c)
    std::memcpy(to.Data[c], from.Data[c], sizeof(float) * from.PlaneSize());
}

int64_t FirstFloatDifference(const PixelData<float>& a, const PixelData<float>& b) {
  if (a.Width != b.Width || a.Height != b.Height || a.NumberOfChannels != b.NumberOfChannels) return -2;
  // Comparing bits makes 0.0 and -0.0 differ, which == would not.
  for (int c = 0; c < a.NumberOfChannels; ++c)
    for (size_t i = 0; i < a.PlaneSize(); ++i)
      if (std::memcmp(&a.Data[c][i], &b.Data[c][i], sizeof(float)) != 0)
        return static_cast<int64_t>(c * a.PlaneSize() + i);
  return -1;
}
