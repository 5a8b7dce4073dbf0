#pragma once
// The text under the pointer in the image view and the preview: where the pixel is, the
// value of each channel in the units of the file the image came from, and its place on the
// sky when the file's header has a celestial coordinate system.
//
// Positions are the file's own numbering: a FITS image counts as its header does (x and y
// from 1, y upwards from the bottom row, the way CRPIX refers to them); every other image
// counts from 0 at its top-left pixel. The text says which.

#include <string>

#include "document/Document.h"
#include "files/FITSWorldCoordinates.h"

class PixelReadout {
 public:
  /// No source: positions from 0, samples as they are.
  PixelReadout() = default;
  /// For the open image of `width` x `height` pixels that came from `source` (parses the
  /// header's coordinate system once).
  PixelReadout(const ImageSource& source, int width, int height);

  /// The readout of image pixel (sx, sy) (from 0 at the top left of the open image) whose
  /// samples are at (x, y) of `samples` (the open image itself, or a region copy of it):
  /// "x 37  y 81 (FITS, from 1)   K 1234.5", for RGB "R 12  G 13  B 11", and with a
  /// coordinate system a second line "RA 10:00:32.91  Dec +02:12:48.7  (150.137119°, +2.213541°)".
  /// Empty when (x, y) is outside `samples`.
  std::string Text(const Image& samples, int x, int y, int sx, int sy) const;

  /// Sample `v` in the file's units, with the digits its 16-bit step can tell apart.
  std::string ValueText(unsigned short v) const;

  /// The same readout from the float planes of a float document (or a region copy of them):
  /// each channel's value as it is held, in the file's units; a missing sample (NaN) reads
  /// "NaN", or "blank" when the file's integer data marked it with BLANK.
  std::string Text(const FloatImage& samples, int x, int y, int sx, int sy) const;
  /// A float sample as the readout shows it: whole numbers as such (integer data), others with
  /// the seven significant digits a float holds.
  static std::string FloatValueText(float v);

 private:
  bool fits_ = false;
  bool blankIsNaN_ = true;  // the file's undefined samples were NaN (floats), not BLANK
  int width_ = 0, height_ = 0;
  // Value = lo_ + v x scale_; integral_ when both are whole numbers with scale 1.
  double lo_ = 0, scale_ = 1;
  bool integral_ = true;
  std::vector<bool> undefined_;  // a copy: the document's source may be replaced meanwhile
  size_t samples_ = 0;
  FITSWorldCoordinates wcs_;

  // The position part ("x 37  y 81 (FITS, from 1)") and the sky part (a second line, or empty).
  std::string PositionText(int sx, int sy) const;
  std::string SkyText(int sx, int sy) const;
};
