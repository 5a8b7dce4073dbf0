#pragma once
// The preview region: which rectangle of the image the preview window shows, the copy of it
// (enlarged by margins so the filter sees real neighbours at the edges) and its protection
// masks. Qt-free: the preview window keeps one and draws it; the Preview and Preview Mask
// commands filter and transform its copies in place.

#include <array>
#include <cstdint>
#include <memory>

#include "document/Document.h"

/// The margin allowance of the preview copy: kernel side div 2 + 2 source pixels.
int PreviewMarginAllowance(const FilterKernel& kernel);

struct PreviewData {
  /// Copy of (RegionX - MarginLeft, RegionY - MarginTop) with size (w + MarginLeft +
  /// MarginRight) x (h + MarginTop + MarginBottom) of the image; no progress event.
  std::unique_ptr<Image> PreviewImage;
  /// The protection mask of channel c for the same rectangle (slots from the image's channel
  /// count on stay empty).
  std::array<std::unique_ptr<PixelData<unsigned short>>, 3> PreviewMasks;
  /// The same rectangle as PreviewImage, as copied: the region before filtering, for the
  /// before/after views, the noise readout and the live preview's runs.
  std::unique_ptr<Image> UnfilteredImage;
  /// Of a float document: the same rectangle of its float planes (with their full scale),
  /// which Preview filters; PreviewImage and UnfilteredImage are then their renditions, as
  /// the document image is of its planes. Null for a 16-bit document.
  std::unique_ptr<FloatImage> PreviewFloats;
  std::unique_ptr<FloatImage> UnfilteredFloats;
  /// Counts the copies made (Build and Reset), so that a result computed from an older copy
  /// is recognised as out of date.
  uint64_t Generation = 0;
  /// The margin allowance the copy was made with (0 before the first copy).
  int Allowance = 0;

  int RegionX = 0, RegionY = 0;  ///< top-left source pixel of the visible region
  int MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0;

  /// Frees the copies and the masks; region and margins become 0.
  void Reset();

  /// Keeps a visible region of w x h inside a width x height image: RegionX = max(min(
  /// RegionX, width - w), 0), and RegionY likewise.
  void ClampRegion(int width, int height, int w, int h);
  /// The margins for allowance s: as many of s pixels as the image has beyond each side of
  /// the (clamped) region.
  void ComputeMargins(int width, int height, int w, int h, int s);

  /// Frees the copy (and, `withMasks`, the masks); with an image open, clamps the region for
  /// a visible w x h (limited to the image), computes the margins from the document's kernel
  /// and copies the rectangle. `withMasks`: one mask per channel, the channel inverted when
  /// image masks are on, else filled with UniformMask x 65535 (rounded half up). The clip
  /// and balance curves are left to the previews. Throws std::bad_alloc (copy and masks then
  /// freed) when memory runs out.
  void Build(const Document& document, int w, int h, bool withMasks);

  /// Centres the visible region of w x h on source pixel (sx, sy) of a width x height image,
  /// kept inside the image.
  void CentreOn(int sx, int sy, int width, int height, int w, int h);

  /// The region after the mouse moved from lastX to x (and lastY to y) during a drag: it
  /// moves against the mouse by one source pixel per screen pixel, so the content follows
  /// the mouse, and stops at the image's border. Returns true when it changed.
  bool DragBy(int lastX, int lastY, int x, int y, int width, int height, int w, int h);

  /// The visible w x h limited to the image (at least 1 x 1).
  static int VisibleLength(int length, int imageLength);
};
