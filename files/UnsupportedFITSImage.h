#pragma once
// The refusal of a well-formed FITS image whose shape the image model cannot hold.

#include <optional>
#include <string>
#include <utility>

#include "image/PixelData.h"

/// A FITS image that cfitsio reads but that is neither gray nor RGB: more than three axes, or
/// a third axis other than 1 or 3. ErrorText is "Unsupported FITS image shape -- must be 2-D,
/// or 3-D with 1 or 3 planes", ": " and the file name when one was given, and the shape found
/// ("NAXIS = 3: 640 x 480 x 4") on a line of its own.
class UnsupportedFITSImage : public PixelData<unsigned short>::FileException {
 public:
  UnsupportedFITSImage(const PixelData<unsigned short>* image, std::optional<std::string> fileName,
                       std::string shape)
      : FileException(image, std::move(fileName)), Shape(std::move(shape)) {}
  std::string ErrorText() const override {
    return WithFileName("Unsupported FITS image shape -- must be 2-D, or 3-D with 1 or 3 planes") +
           "\n" + Shape;
  }

  std::string Shape;  ///< the axes found, e.g. "NAXIS = 4: 100 x 100 x 1 x 1"
};
