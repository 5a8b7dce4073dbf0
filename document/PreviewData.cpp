/*
 * Cuts the rectangle the preview shows, widened by margins, out of the document's image and keeps
 * one copy to be filtered and one left untouched. Build limits the visible size to the image, then
 * clamps the region, then derives the margins, since each step relies on the one before. CentreOn
 * and DragBy move only RegionX and RegionY, so margins, copies and masks stay those of the earlier
 * rectangle until Build runs again.
 */
#include "document/PreviewData.h"

#include <algorithm>

#include "engine/SampleOperations.h"

int PreviewMarginAllowance(const FilterKernel& kernel) { return kernel.Size / 2 + 2; }

void PreviewData::Reset() {
  ++Generation;
  PreviewImage.reset();
  UnfilteredImage.reset();
  PreviewFloats.reset();
  UnfilteredFloats.reset();
  for (auto& mask : PreviewMasks) mask.reset();
  RegionX = RegionY = 0;
  Allowance = 0;
  MarginLeft = MarginTop = MarginRight = MarginBottom = 0;
}

int PreviewData::VisibleLength(int length, int imageLength) {
  return std::max(1, std::min(length, imageLength));
}

// The outer max decides where the region is larger than the image: width - w is then negative and
// the region starts at 0. With width 1000 and w 300, a RegionX of 900 becomes 700.
void PreviewData::ClampRegion(int width, int height, int w, int h) {
  RegionX = std::max(std::min(RegionX, width - w), 0);
  RegionY = std::max(std::min(RegionY, height - h), 0);
}

// Needs a clamped region, because the left and top margins have no lower bound of their own. With
// s 4, width 1000, w 300 and RegionX 698, the left margin is 4 and the right one min(4, 2) = 2.
void PreviewData::ComputeMargins(int width, int height, int w, int h, int s) {
  MarginLeft = std::min(s, RegionX);
  MarginTop = std::min(s, RegionY);
  MarginRight = std::max(0, std::min(s, width - w - RegionX));
  MarginBottom = std::max(0, std::min(s, height - h - RegionY));
}

void PreviewData::Build(const Document& document, int w, int h, bool withMasks) {
  // Counted before the early return, so a Build that makes no copy also outdates earlier results.
  ++Generation;
  PreviewImage.reset();
  UnfilteredImage.reset();
  PreviewFloats.reset();
  UnfilteredFloats.reset();
  if (withMasks)
    for (auto& mask : PreviewMasks) mask.reset();
  if (!document.HasImage() || document.OpenImage->Empty()) return;
  const Image& image = *document.OpenImage;
  w = VisibleLength(w, image.Width);
  h = VisibleLength(h, image.Height);
  ClampRegion(image.Width, image.Height, w, h);
  Allowance = PreviewMarginAllowance(document.Kernel);
  ComputeMargins(image.Width, image.Height, w, h, Allowance);
  try {
    PreviewImage = std::make_unique<Image>(image, RegionX - MarginLeft, RegionY - MarginTop,
                                           w + MarginLeft + MarginRight, h + MarginTop + MarginBottom);
    PreviewImage->BitsPerSample = 0;
    UnfilteredImage =
        std::make_unique<Image>(*PreviewImage, 0, 0, PreviewImage->Width, PreviewImage->Height);
    UnfilteredImage->BitsPerSample = 0;
    if (document.IsFloat()) {
      // The rendition is made sample by sample on the whole image's scale, so the region of
      // the document's rendition is the rendition of the float region.
      const FloatImage& floats = *document.OpenFloats;
      PreviewFloats = std::make_unique<FloatImage>(floats, RegionX - MarginLeft, RegionY - MarginTop,
                                                   PreviewImage->Width, PreviewImage->Height);
      PreviewFloats->BitsPerSample = 0;
      UnfilteredFloats = std::make_unique<FloatImage>(*PreviewFloats, 0, 0, PreviewFloats->Width,
                                                      PreviewFloats->Height);
      UnfilteredFloats->BitsPerSample = 0;
    }
    if (!withMasks) return;
    const ProcessingParameters& p = document.Parameters;
    for (int c = 0; c < PreviewImage->NumberOfChannels && c < 3; ++c) {
      if (p.EnableImageMasks) {
        auto mask = PixelData<unsigned short>::ExtractChannel(*PreviewImage, c);
        Invert(*mask, ~uint32_t{0});
        PreviewMasks[c] = std::move(mask);
      } else {
        PreviewMasks[c] = BuildUniformMask(*PreviewImage, p.UniformMask, {});
      }
    }
  } catch (...) {
    // A failure partway, say in the float copies after the 16-bit ones succeeded, must not leave a
    // mixed set.
    PreviewImage.reset();
    UnfilteredImage.reset();
    PreviewFloats.reset();
    UnfilteredFloats.reset();
    for (auto& mask : PreviewMasks) mask.reset();
    throw;
  }
}

void PreviewData::CentreOn(int sx, int sy, int width, int height, int w, int h) {
  RegionX = std::max(std::min(sx - w / 2, width - w), 0);
  RegionY = std::max(std::min(sy - h / 2, height - h), 0);
}

// With RegionX 100, a mouse move from 50 to 60 gives 90. At RegionX 0 the same move is clamped
// back to 0, and the result is false if RegionY stays too.
bool PreviewData::DragBy(int lastX, int lastY, int x, int y, int width, int height, int w, int h) {
  const int newX = std::max(std::min(RegionX + lastX - x, width - w), 0);
  const int newY = std::max(std::min(RegionY + lastY - y, height - h), 0);
  if (newX == RegionX && newY == RegionY) return false;
  RegionX = newX;
  RegionY = newY;
  return true;
}
