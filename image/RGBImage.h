#pragma once
// The document image: pixel data plus the bit depth of the file it last came from or went to
// (and, for float samples, their full scale).

#include "image/PixelData.h"
#include "image/SampleScale.h"

template <class T>
class RGBImage : public PixelData<T> {
 public:
  using Base = PixelData<T>;

#define ZELOR_RGB_FILE_EXCEPTION(Name, Text)                                        \
  class Name : public Base::FileException {                                        \
   public:                                                                         \
    using Base::FileException::FileException;                                      \
    std::string ErrorText() const override { return this->WithFileName(Text); }     \
  };
  ZELOR_RGB_FILE_EXCEPTION(UnsupportedTIFFColorMode,
                           "Unsupported TIFF color mode -- must be either grayscale or RGB color")
  ZELOR_RGB_FILE_EXCEPTION(UnsupportedTIFFBitsPerSample,
                           "Unsupported TIFF bits per sample -- must be 8- or 16-bit")
  ZELOR_RGB_FILE_EXCEPTION(UnsupportedTIFFSamplesPerPixel,
                           "Unsupported TIFF number of channels -- must be 1 or 3")

#define ZELOR_RGB_EXCEPTION(Name, Text)                              \
  class Name : public Base::Exception {                              \
   public:                                                           \
    using Base::Exception::Exception;                                \
    std::string ErrorText() const override { return Text; }          \
  };
  ZELOR_RGB_EXCEPTION(InvalidBitmapType, "Invalid bitmap type -- should be a DIB")
  ZELOR_RGB_EXCEPTION(InvalidBitmapColorMode,
                      "Invalid bitmap color mode -- must be either 8-bit grayscale or 24-bit RGB")

  /// How a TIFF file is stored and the text tags it carries. The reader fills it from the
  /// file it opened, the writer obeys it. Texts separate lines with a single carriage return
  /// and are written exactly as held. The default values are the reset state.
  struct TIFFOptions {
    bool SixteenBitsPerChannel = false;  ///< 16 bits per sample; otherwise 8
    bool LZWCompression = false;         ///< LZW with horizontal differencing
    bool PlanarOrganization = false;     ///< RGB as separate planes; otherwise interleaved
    bool MetricResolution = false;       ///< resolution in pixels per centimetre; else per inch
    float XResolution = 0;               ///< pixels per unit; 0 gives no resolution
    float YResolution = 0;               ///< pixels per unit; 0 gives no resolution
    std::string SoftwareDescription;     ///< tag 305
    std::string ImageDescription;        ///< tag 270
    std::string ImageCopyright;          ///< tag 33432

    bool operator==(const TIFFOptions&) const = default;
  };

  RGBImage() = default;
  RGBImage(const RGBImage& source, int x, int y, int width, int height)
      : Base(source, x, y, width, height), Scale(source.Scale) {}

  int BitsPerSample = 0;  ///< depth of the file last read or written; 0 if never
  /// Of a float image: the full scale its reader chose (FullScaleOf); 0 ... 65535 otherwise.
  SampleScale Scale;
};

/// A float image: the physical values of its file, NaN where a sample is missing.
using FloatImage = RGBImage<float>;
