#pragma once
// The auto stretch of the open image, measured on the whole image once and kept, so that the
// image view and the preview window show the same tables: the preview's region is drawn with
// the whole image's stretch, never one of its own. Qt-free.

#include "image/PixelData.h"
#include "views/core/DisplayStretch.h"

class DisplayStretchCache {
 public:
  /// The stretch for `mode`: "Linear" at once; "Auto stretch" measured on the whole of `image`
  /// the first time it is asked for that image after construction or Invalidate, then the
  /// kept tables. A different image (another object, size, channel count or planes) is
  /// measured afresh; a change of the samples in place is not seen: call Invalidate then.
  const DisplayStretch& For(DisplayStretchMode mode, const PixelData<unsigned short>& image);
  /// Forgets the measured stretch (the image's samples changed).
  void Invalidate() { measured_ = false; }
  /// Whether an auto stretch is kept.
  bool Measured() const { return measured_; }

 private:
  struct Key {
    const void* Image = nullptr;
    const void* Planes = nullptr;
    int Width = 0, Height = 0, Channels = 0;
    bool operator==(const Key&) const = default;
  };
  static Key KeyOf(const PixelData<unsigned short>& image) {
    return {&image, image.Data, image.Width, image.Height, image.NumberOfChannels};
  }

  DisplayStretch linear_;
  DisplayStretch auto_;
  Key key_;
  bool measured_ = false;
};
