/*
 * Copies samples between numpy arrays of channels x rows x columns and the engine's separate
 * channel planes. Each direction has one template that does the loops and takes a per-sample
 * conversion; the CopyIn and CopyOut overloads only choose sample type and conversion. Both
 * directions map rows through SourceRow, so the same origin in and out keeps the row order. Bad
 * shapes and types are thrown as std::invalid_argument, which pybind11 hands to Python as
 * ValueError.
 */
#include "python/ArrayImage.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "image/ConversionTables.h"

namespace zelor_python {

namespace {

// The geometry of a channels x rows x columns array, checked.
struct Planes {
  int channels, rows, columns;
};

Planes GeometryOf(const py::array& array) {
  if (array.ndim() != 3) throw std::invalid_argument("expected a channels x rows x columns array");
  const auto c = array.shape(0), h = array.shape(1), w = array.shape(2);
  if (c != 1 && c != 3) throw std::invalid_argument("an image has 1 (gray) or 3 (RGB) channels, not " + std::to_string(c));
  if (h < 1 || w < 1) throw std::invalid_argument("an image needs at least one row and one column");
  // Tested before the casts below, since a larger extent would not survive the narrowing to int.
  if (h > 0x7fffffff || w > 0x7fffffff) throw std::invalid_argument("the image is too large");
  return {static_cast<int>(c), static_cast<int>(h), static_cast<int>(w)};
}

// Row r of the image reads array row `SourceRow(r)`.
int SourceRow(int r, int rows, Origin origin) { return origin == Origin::Upper ? r : rows - 1 - r; }

// The c_style and forcecast flags make pybind11 pass a contiguous array of From, copying a strided
// or differently typed one first; the pointer arithmetic below depends on that.
template <class From, class To, class Convert>
void CopyPlanes(const py::array_t<From, py::array::c_style | py::array::forcecast>& source, PixelData<To>& image,
                Origin origin, Convert convert) {
  const Planes g = GeometryOf(source);
  image.Allocate(g.columns, g.rows, g.channels);
  const From* data = source.data();
  for (int c = 0; c < g.channels; ++c)
    for (int r = 0; r < g.rows; ++r) {
      // With 10 rows and a lower origin, row 0 of channel 1 reads array row 1 * 10 + 9 = 19. The
      // size_t cast keeps the index of a large image from overflowing int.
      const From* in = data + (static_cast<size_t>(c) * g.rows + SourceRow(r, g.rows, origin)) * g.columns;
      To* out = image.Data[c] + static_cast<size_t>(r) * g.columns;
      for (int x = 0; x < g.columns; ++x) out[x] = convert(in[x]);
    }
}

template <class To, class From, class Convert>
py::array OutPlanes(const PixelData<From>& image, Origin origin, Convert convert) {
  py::array_t<To> result({static_cast<py::ssize_t>(image.NumberOfChannels), static_cast<py::ssize_t>(image.Height),
                          static_cast<py::ssize_t>(image.Width)});
  To* data = result.mutable_data();
  for (int c = 0; c < image.NumberOfChannels; ++c)
    for (int r = 0; r < image.Height; ++r) {
      const From* in = image.Data[c] + static_cast<size_t>(r) * image.Width;
      // SourceRow is its own inverse, so the mapping that read the rows also puts them back.
      To* out = data + (static_cast<size_t>(c) * image.Height + SourceRow(r, image.Height, origin)) * image.Width;
      for (int x = 0; x < image.Width; ++x) out[x] = convert(in[x]);
    }
  return result;
}

}  // namespace

Origin ParseOrigin(const std::string& text) {
  if (text == "upper") return Origin::Upper;
  if (text == "lower") return Origin::Lower;
  throw std::invalid_argument("origin must be \"upper\" or \"lower\", not \"" + text + "\"");
}

void CopyIn(const py::array& array, RGBImage<unsigned short>& image, Origin origin) {
  // isinstance compares the sample type without converting, so an int32 array is refused below
  // instead of being cast.
  if (py::isinstance<py::array_t<uint8_t>>(array)) {
    const unsigned short* widen = Table8To16();
    CopyPlanes<uint8_t>(array, image, origin, [widen](uint8_t v) { return widen[v]; });
    // The depth of the array, although the samples are now 16 bits wide: the noise readout and the
    // default output depth go by it.
    image.BitsPerSample = 8;
  } else if (py::isinstance<py::array_t<uint16_t>>(array)) {
    CopyPlanes<uint16_t>(array, image, origin, [](uint16_t v) { return v; });
    image.BitsPerSample = 16;
  } else {
    throw std::invalid_argument("expected samples of uint8 or uint16");
  }
}

// Without a type check: other numeric arrays are cast to float32, their values unscaled.
void CopyIn(const py::array& array, FloatImage& image, Origin origin) {
  CopyPlanes<float>(array, image, origin, [](float v) { return v; });
  image.BitsPerSample = 32;
}

py::array CopyOut(const RGBImage<unsigned short>& image, bool eightBit, Origin origin) {
  if (eightBit) {
    const unsigned short* narrow = Table16To8();
    return OutPlanes<uint8_t>(image, origin, [narrow](unsigned short v) { return static_cast<uint8_t>(narrow[v]); });
  }
  return OutPlanes<uint16_t>(image, origin, [](unsigned short v) { return v; });
}

py::array CopyOut(const FloatImage& image, Origin origin) {
  return OutPlanes<float>(image, origin, [](float v) { return v; });
}

}  // namespace zelor_python
