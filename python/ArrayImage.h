#pragma once
// Numpy arrays in and out of the engine's images: planes of channels x rows x columns, in the
// samples the engine holds (16-bit for 8- and 16-bit arrays, 32-bit floats for float arrays).

#include <pybind11/numpy.h>

#include "image/RGBImage.h"

namespace zelor_python {

namespace py = pybind11;

/// Which way the rows of an array run: "upper" puts row 0 at the top of the image (as it is
/// shown and as TIFF stores it), "lower" at the bottom (FITS and astropy's convention).
enum class Origin { Upper, Lower };
Origin ParseOrigin(const std::string& text);

/// A channels x rows x columns array (1 or 3 channels) of uint8 (as v x 257), uint16 or
/// float32 copied into `image`. Throws std::invalid_argument for another shape or type.
void CopyIn(const py::array& array, RGBImage<unsigned short>& image, Origin origin);
void CopyIn(const py::array& array, FloatImage& image, Origin origin);

/// The planes of `image` as a new channels x rows x columns array: uint16, or uint8 by the
/// 16-to-8 table; float32 for float images.
py::array CopyOut(const RGBImage<unsigned short>& image, bool eightBit, Origin origin);
py::array CopyOut(const FloatImage& image, Origin origin);

}  // namespace zelor_python
