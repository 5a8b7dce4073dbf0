#pragma once
// Float documents for the command tests: a small frame of normalised units with missing
// samples, copies and comparisons of float planes, and the check that the document's 16-bit
// image is the rendition of its planes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include "document/Document.h"
#include "engine/FloatRendition.h"
#include "engine/NoiseReduction.h"
#include "engine/ProtectionMask.h"
#include "tests/support/SampleCompare.h"

/// A float document of `width` x `height` in normalised units (sky 0.0015, noise 1.5e-5: one
/// 16-bit step; a star of 0.02 at (12, 15)) with two missing samples ((4, 3) of the first
/// channel, the last sample of the last), its kernel (radius 2) and levels prepared as the main
/// window prepares them after opening, and the missing-samples border.
inline void OpenFloatSky(Document& document, int width, int height, int channels, bool imageMasks) {
  auto floats = std::make_unique<FloatImage>();
  floats->Allocate(width, height, channels);
  std::mt19937_64 random(3);
  std::normal_distribution<double> noise(0.0, 1.5e-5);
  for (int c = 0; c < channels; ++c)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const double r2 = (x - 12.0) * (x - 12.0) + (y - 15.0) * (y - 15.0);
        floats->Data[c][static_cast<size_t>(y) * width + x] =
            static_cast<float>(0.0015 + 0.02 * std::exp(-r2 / 5.0) + noise(random));
      }
  floats->Data[0][3 * static_cast<size_t>(width) + 4] = std::numeric_limits<float>::quiet_NaN();
  floats->Data[channels - 1][floats->PlaneSize() - 1] = std::numeric_limits<float>::quiet_NaN();
  floats->Scale = FullScaleOf(*floats);
  floats->BitsPerSample = 32;
  document.OpenFloats = std::move(floats);
  document.OpenImage.reset();
  document.RenderDisplayImage();
  document.ModifiedCount = 0;
  document.UndoAvailable = document.RedoAvailable = false;
  document.Parameters.EnableImageMasks = imageMasks;
  document.Parameters.FilterRadius = 2.0f;
  document.Border = BorderMode::Missing;
  const ProcessingParameters& p = document.Parameters;
  document.Kernel.Build(p.FilterRadius, p.FilterOrder, p.KernelCutoff);
  document.Levels.Clear();
  ComputeMaskLevels(*document.OpenFloats, document.OpenFloats->Scale, p, document.Levels, {});
}

inline std::unique_ptr<FloatImage> FloatCopy(const FloatImage& image) {
  return std::make_unique<FloatImage>(image, 0, 0, image.Width, image.Height);
}

/// What a plain float filter run makes of `image` with the document's kernel, parameters,
/// levels and border mode, on the image's scale.
inline std::unique_ptr<FloatImage> Filtered(const FloatImage& image, const Document& document) {
  auto copy = FloatCopy(image);
  RunNoiseReduction(*copy, document.Kernel, document.Parameters, document.Levels, {}, document.Border, image.Scale);
  return copy;
}

/// The same geometry and the same bits in every sample (NaN as NaN).
inline ::testing::AssertionResult SameBits(const PixelData<float>& a, const PixelData<float>& b) {
  if (a.Width != b.Width || a.Height != b.Height || a.NumberOfChannels != b.NumberOfChannels)
    return ::testing::AssertionFailure() << "geometry differs";
  for (int c = 0; c < a.NumberOfChannels; ++c)
    for (size_t i = 0; i < a.PlaneSize(); ++i) {
      const float x = a.Data[c][i], y = b.Data[c][i];
      if (std::memcmp(&x, &y, sizeof x) != 0 && !(std::isnan(x) && std::isnan(y)))
        return ::testing::AssertionFailure() << "channel " << c << " sample " << i << ": " << x << " vs " << y;
    }
  return ::testing::AssertionSuccess();
}

/// The document's 16-bit image is the rendition of its planes, with their depth.
inline ::testing::AssertionResult RenditionInStep(const Document& document) {
  Image expected;
  RenderFloatImage(*document.OpenFloats, document.OpenFloats->Scale, expected);
  if (const int64_t at = FirstDifference(expected, *document.OpenImage); at != -1)
    return ::testing::AssertionFailure() << "rendition differs at sample " << at;
  if (document.OpenImage->BitsPerSample != document.OpenFloats->BitsPerSample)
    return ::testing::AssertionFailure() << "depth not the planes'";
  return ::testing::AssertionSuccess();
}
