/*
 * Picks between a fixed linear stretch and a kept auto stretch, which is measured again when the
 * image key differs or nothing is kept.
 */
#include "views/core/DisplayStretchCache.h"

const DisplayStretch& DisplayStretchCache::For(DisplayStretchMode mode,
                                               const PixelData<unsigned short>& image) {
  if (mode == DisplayStretchMode::Linear) return linear_;
  const Key key = KeyOf(image);
  if (!measured_ || !(key == key_)) {
    auto_ = DisplayStretch::Auto(image);
    // Recorded only once Auto has returned, so after a throw the next call for this image measures
    // again.
    key_ = key;
    measured_ = true;
  }
  return auto_;
}
