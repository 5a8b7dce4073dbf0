#include "files/TIFFReader.h"

#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "files/FloatSampleMapping.h"
#include "files/InputFile.h"
#include "files/TIFFLibrary.h"
#include "engine/RowValueCounter.h"
#include "image/ConversionTables.h"

namespace {

using Image = RGBImage<unsigned short>;
using tiff_library::CallContext;
using tiff_library::TIFFHandle;

// The header fields that decide how the pixels are read.
struct Layout {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t RowsPerStrip = 0;
  uint16_t BitsPerSample = 0;
  uint16_t SamplesPerPixel = 0;
  uint16_t PlanarConfiguration = 0;  // 0 when the file does not say
  uint16_t Compression = 0;          // 0 when the file does not say
  uint16_t SampleFormat = SAMPLEFORMAT_UINT;

  size_t BytesPerSample() const { return BitsPerSample / 8u; }
  bool FloatSamples() const { return SampleFormat == SAMPLEFORMAT_IEEEFP; }
  // Signed integers and floats are mapped onto 16 bits; unsigned integers are taken as they are.
  bool Mapped() const { return SampleFormat != SAMPLEFORMAT_UINT; }
};

// The sample formats and depths the reader takes: unsigned or signed integers of 8 or 16
// bits, and 32-bit IEEE floats. Any other combination (floats of 8, 16 or 64 bits, complex
// numbers, untyped data, 32-bit integers) would be garbage if its bytes were taken as
// integers; the reason for the refusal, or empty when the combination is taken.
std::string UnsupportedSamples(const Layout& layout) {
  const std::string bits = std::to_string(layout.BitsPerSample);
  switch (layout.SampleFormat) {
    case SAMPLEFORMAT_UINT:
      if (layout.BitsPerSample == 8 || layout.BitsPerSample == 16) return {};
      return bits + "-bit unsigned integer samples are not supported";
    case SAMPLEFORMAT_INT:
      if (layout.BitsPerSample == 8 || layout.BitsPerSample == 16) return {};
      return bits + "-bit signed integer samples are not supported";
    case SAMPLEFORMAT_IEEEFP:
      if (layout.BitsPerSample == 32) return {};
      return bits + "-bit floating-point samples are not supported, only 32-bit ones";
    case SAMPLEFORMAT_VOID:
      return "untyped samples (SampleFormat 4) are not supported";
    case SAMPLEFORMAT_COMPLEXINT:
      return "complex integer samples (SampleFormat 5) are not supported";
    case SAMPLEFORMAT_COMPLEXIEEEFP:
      return "complex floating-point samples (SampleFormat 6) are not supported";
    default:
      return "SampleFormat " + std::to_string(layout.SampleFormat) + " is not supported";
  }
}

// The image an exception names: the 16-bit image being read, or none for a float image.
const PixelData<unsigned short>* Named(const Image& image) { return &image; }
const PixelData<unsigned short>* Named(const FloatImage&) { return nullptr; }

template <class I>
[[noreturn]] void ReadFailure(I& image, const std::string& fileName, const std::string& why) {
  CallContext::Note(why);
  throw Image::FileReadError(Named(image), fileName);
}

// How many decoded bytes one byte of a strip can at most turn into, for each compression.
// PackBits repeats one byte at most 128 times for a two-byte run; an LZW code of at least
// 9 bits stands for at most 4096 bytes; Deflate's longest match of 258 bytes costs at least
// 2 bits (1032 to 1). The codecs without such a bound (Zstandard, LZMA, LERC, WebP ...) get
// a generous figure that still keeps a few kilobytes of file from claiming gigabytes.
uint64_t MaxExpansion(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE:
    case 0:
      return 1;
    case COMPRESSION_PACKBITS:
      return 64;
    case COMPRESSION_LZW:
      return 4096;
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE:
      return 1100;
    default:
      return 65536;
  }
}

// Claims up to this size are let through unchecked: planes are not zero-filled, so an
// allocation this small costs nothing until the rows arrive, and libtiff stops at the first
// strip it cannot decode.
constexpr uint64_t UncheckedImageBytes = uint64_t{64} << 20;

// Refuses a header whose geometry the image model cannot hold, or whose strips cannot hold
// the pixels it claims, before any plane is allocated: a few bytes of file must cost neither
// gigabytes nor seconds. Compressed strips are allowed their codec's largest expansion.
template <class I>
void CheckStripsHoldImage(TIFF* tif, const Layout& layout, I& image,
                          const std::string& fileName) {
  if (TIFFIsTiled(tif)) ReadFailure(image, fileName, "tiled TIFF images are not supported");
  if (!TIFFIsCODECConfigured(layout.Compression == 0 ? COMPRESSION_NONE : layout.Compression))
    ReadFailure(image, fileName,
                "compression scheme " + std::to_string(layout.Compression) + " cannot be decoded");
  if (layout.Width == 0 || layout.Height == 0)
    ReadFailure(image, fileName, "the image has no pixels");
  if (layout.Width > INT_MAX || layout.Height > INT_MAX)
    ReadFailure(image, fileName, "the image dimensions are too large");

  const uint64_t pixels = uint64_t{layout.Width} * layout.Height;  // below 2^62
  const uint64_t bytesPerPixel = uint64_t{layout.SamplesPerPixel} * layout.BytesPerSample();
  if (pixels > UINT64_MAX / 8 / bytesPerPixel)
    ReadFailure(image, fileName, "the image dimensions are too large");
  const uint64_t needed = pixels * bytesPerPixel;

  const uint64_t strips = TIFFNumberOfStrips(tif);
  const uint64_t rowsPerStrip = std::max<uint32_t>(layout.RowsPerStrip, 1);
  const uint64_t stripsPerPlane = (layout.Height + rowsPerStrip - 1) / rowsPerStrip;
  const uint64_t planes = layout.PlanarConfiguration == PLANARCONFIG_SEPARATE
                              ? layout.SamplesPerPixel : 1;
  if (strips < stripsPerPlane * planes)
    ReadFailure(image, fileName, "the file has fewer strips than its rows need");
  if (needed <= UncheckedImageBytes) return;

  struct stat status {};
  if (fstat(TIFFFileno(tif), &status) != 0 || status.st_size <= 0)
    ReadFailure(image, fileName, "the size of the file cannot be had");
  const uint64_t fileSize = static_cast<uint64_t>(status.st_size);
  // Every strip takes at least one byte of the file; more strips than bytes is a lie, and
  // looking at each of them would cost time.
  if (strips > fileSize) ReadFailure(image, fileName, "the file has more strips than bytes");

  const uint64_t expansion = MaxExpansion(layout.Compression);
  const uint64_t neededInFile = (needed + expansion - 1) / expansion;
  uint64_t available = 0;
  for (uint32_t s = 0; s < strips; ++s) {
    const uint64_t offset = TIFFGetStrileOffset(tif, s);
    const uint64_t byteCount = TIFFGetStrileByteCount(tif, s);
    if (offset < fileSize) available += std::min(byteCount, fileSize - offset);
    if (available >= neededInFile) return;
  }
  ReadFailure(image, fileName,
              "the strips hold " + std::to_string(available) + " bytes, too few for the " +
                  std::to_string(needed) + " bytes of pixels the header claims");
}

// Hands the IPTC block of tag 33723 to the record. libtiff delivers the block with its
// length in bytes whether the file stores it as UNDEFINED bytes or as LONG words. LONG words
// from a big-endian file arrive converted to host order, which on a little-endian host
// reverses every group of 4 bytes; a block must start with the tag marker 0x1C, so a block
// whose fourth byte is the marker instead is such a one and is put back in order.
void ReadIPTC(TIFF* tif, IPTCPhotoInfo& iptc) {
  uint32_t length = 0;
  const unsigned char* data = nullptr;
  if (TIFFGetField(tif, TIFFTAG_RICHTIFFIPTC, &length, &data) != 1 || data == nullptr) {
    iptc.Clear();
    return;
  }
  constexpr unsigned char TagMarker = 0x1C;
  if (length >= 4 && length % 4 == 0 && data[0] != TagMarker && data[3] == TagMarker) {
    std::vector<unsigned char> block(data, data + length);
    for (size_t i = 0; i < block.size(); i += 4) {
      std::swap(block[i], block[i + 3]);
      std::swap(block[i + 1], block[i + 2]);
    }
    iptc.Decode(block.data(), block.size());
  } else {
    iptc.Decode(data, length);
  }
}

std::string TextTag(TIFF* tif, uint32_t tag) {
  const char* text = nullptr;
  if (TIFFGetField(tif, tag, &text) == 1 && text != nullptr) return text;
  return {};
}

void ReadOptions(TIFF* tif, const Layout& layout, Image::TIFFOptions& options) {
  uint16_t unit = 0;
  float x = 0, y = 0;
  // Float samples are held as 16 bits, and written back so by default.
  options.SixteenBitsPerChannel = layout.BitsPerSample != 8;
  options.LZWCompression = layout.Compression == COMPRESSION_LZW;
  options.PlanarOrganization = layout.PlanarConfiguration == PLANARCONFIG_SEPARATE;
  options.MetricResolution =
      TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit) == 1 && unit == RESUNIT_CENTIMETER;
  options.XResolution = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) == 1 ? x : 0.0f;
  options.YResolution = TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) == 1 ? y : 0.0f;
  options.SoftwareDescription = TextTag(tif, TIFFTAG_SOFTWARE);
  options.ImageDescription = TextTag(tif, TIFFTAG_IMAGEDESCRIPTION);
  options.ImageCopyright = TextTag(tif, TIFFTAG_COPYRIGHT);
}

// Float and signed samples are read in at most two passes over the file, each handed the
// mapping to store the values by and, in the first, the survey of their range. The first
// pass maps by the rule most files of the kind meet: floats within [0, 1], as stackers write
// them, and signed integers without negative values, as cameras give them; only when the
// survey shows otherwise does a second pass map them over their range. The progress total
// counts both passes; a skipped second pass is advanced at once.
template <class Pass>
FloatSampleMapping ReadMappedPasses(Image& image, const Layout& layout, const char* message, int64_t units,
                                    Pass pass) {
  image.Monitor.BeginProgress(message, 2 * units);
  FloatSampleMapping expected;
  expected.Rule = layout.FloatSamples()        ? FloatSampleMapping::UnitRange
                  : layout.BitsPerSample == 8 ? FloatSampleMapping::Bytes
                                              : FloatSampleMapping::Unchanged;
  FloatSampleSurvey survey;
  survey.FlagPlaces(static_cast<size_t>(image.NumberOfChannels) * image.PlaneSize());
  pass(expected, &survey);
  if (image.Monitor.Abort != 0) return {};
  FloatSampleMapping mapping =
      layout.FloatSamples() ? survey.Mapping() : survey.IntegerMapping(layout.BitsPerSample);
  mapping.NonFiniteSamples = survey.TakeFlags();
  mapping.SampleFormat = layout.SampleFormat;
  mapping.BitsPerSample = layout.BitsPerSample;
  if (mapping.Rule == expected.Rule)
    image.Monitor.ProgressAdvance(units);
  else
    pass(mapping, nullptr);
  return mapping;
}

// Maps one row of float or signed samples into a plane (every `stride`-th value from `in`),
// surveying them when asked; `first` is the index of the row's first sample in the image.
template <class Sample>
inline void MapSamples(const Sample* in, size_t stride, unsigned short* out, size_t n,
                       const FloatSampleMapping& mapping, FloatSampleSurvey* survey, size_t first) {
  for (size_t x = 0; x < n; ++x) {
    const double v = in[x * stride];
    if (survey != nullptr) survey->Add(v, first + x);
    out[x] = mapping.Map(v);
  }
}

// Scan lines of one sample: rows x channels units (twice for float samples). 16-bit rows go
// straight into the planes.
FloatSampleMapping ReadPlanar(TIFF* tif, const Layout& layout, Image& image, const std::string& fileName) {
  const uint32_t width = layout.Width;
  const size_t rowBytes = size_t{width} * layout.BytesPerSample();
  // libtiff writes a whole scan line into the buffer it is given.
  if (TIFFScanlineSize64(tif) != rowBytes)
    ReadFailure(image, fileName, "the scan line size does not match the image width");

  const int channels = image.NumberOfChannels;
  constexpr const char* message = "Loading Planar TIFF file";
  const int64_t units = int64_t{layout.Height} * channels;
  if (layout.Mapped()) {
    const auto read = [&]<class Sample>(Sample*) {
      std::unique_ptr<Sample[]> row(new Sample[width]);
      return ReadMappedPasses(image, layout, message, units,
                              [&](const FloatSampleMapping& mapping, FloatSampleSurvey* survey) {
                                for (int c = 0; c < channels; ++c) {
                                  for (uint32_t r = 0; r < layout.Height; ++r) {
                                    if (image.Monitor.ProgressTick()) return;
                                    if (TIFFReadScanline(tif, row.get(), r, static_cast<uint16_t>(c)) < 0)
                                      throw Image::FileReadError(&image, fileName);
                                    MapSamples(row.get(), 1, image.Data[c] + size_t{r} * width,
                                               width, mapping, survey,
                                               static_cast<size_t>(c) * image.PlaneSize() +
                                                   size_t{r} * width);
                                  }
                                }
                              });
    };
    if (layout.FloatSamples()) return read(static_cast<float*>(nullptr));
    if (layout.BitsPerSample == 8) return read(static_cast<int8_t*>(nullptr));
    return read(static_cast<int16_t*>(nullptr));
  }
  image.Monitor.BeginProgress(message, units);
  if (layout.BitsPerSample == 16) {
    for (int c = 0; c < channels; ++c) {
      for (uint32_t r = 0; r < layout.Height; ++r) {
        if (image.Monitor.ProgressTick()) break;
        if (TIFFReadScanline(tif, image.Data[c] + size_t{r} * width, r,
                             static_cast<uint16_t>(c)) < 0)
          throw Image::FileReadError(&image, fileName);
      }
    }
  } else {
    const unsigned short* widen = Table8To16();
    std::unique_ptr<unsigned char[]> row(new unsigned char[rowBytes]);
    for (int c = 0; c < channels; ++c) {
      for (uint32_t r = 0; r < layout.Height; ++r) {
        if (image.Monitor.ProgressTick()) break;
        if (TIFFReadScanline(tif, row.get(), r, static_cast<uint16_t>(c)) < 0)
          throw Image::FileReadError(&image, fileName);
        unsigned short* out = image.Data[c] + size_t{r} * width;
        for (uint32_t x = 0; x < width; ++x) out[x] = widen[row[x]];
      }
    }
  }
  return {};
}

// Takes the rows of one decoded strip apart into the three planes, one tick per row.
// `Sample` is the stored sample type; `store(in, red, green, blue, count)` takes a row of
// interleaved samples apart into the three plane rows.
template <class Sample, class I, class Store>
void SplitRows(const unsigned char* strip, I& image, uint32_t firstRow, uint32_t rows,
               uint32_t& rowsDone, Store store) {
  const size_t width = static_cast<size_t>(image.Width);
  for (uint32_t i = 0; i < rows; ++i) {
    if (image.Monitor.ProgressTick()) return;
    const size_t row = firstRow + i;
    // The strip buffer comes from operator new and every row starts at a multiple of
    // 3 * sizeof(Sample) bytes, so the samples are suitably aligned.
    const Sample* in = reinterpret_cast<const Sample*>(strip) + size_t{i} * width * 3;
    store(in, image.Data[0] + row * width, image.Data[1] + row * width, image.Data[2] + row * width, width);
    ++rowsDone;
  }
}

// One pass over the encoded strips of interleaved RGB, one tick per row. A strip never
// gives more rows than the bytes it decoded to can hold.
template <class Sample, class I, class Store>
void ReadChunkyStrips(TIFF* tif, const Layout& layout, I& image, const std::string& fileName,
                      unsigned char* strip, tmsize_t stripSize, Store store,
                      RowValueCounter* rowCounter = nullptr) {
  const size_t rowBytes = size_t{layout.Width} * 3 * layout.BytesPerSample();
  const uint32_t strips = TIFFNumberOfStrips(tif);
  uint32_t row = 0;
  for (uint32_t s = 0; s < strips && image.Monitor.Abort == 0 && row < layout.Height; ++s) {
    // Read without memory mapping, an uncompressed strip is taken as the strip size's worth of
    // bytes from its offset whatever its byte count says: a strip libtiff knows nothing of
    // (offset and count 0) would give the bytes of the header as pixels.
    if (TIFFGetStrileByteCount(tif, s) == 0)
      ReadFailure(image, fileName, "strip " + std::to_string(s) + " has no data");
    const tmsize_t got = TIFFReadEncodedStrip(tif, s, strip, stripSize);
    if (got < 0) throw Image::FileReadError(Named(image), fileName);
    const uint32_t rows = std::min(layout.RowsPerStrip, layout.Height - row);
    if (static_cast<uint64_t>(got) < uint64_t{rows} * rowBytes)
      ReadFailure(image, fileName,
                  "strip " + std::to_string(s) + " holds fewer rows than RowsPerStrip says");
    const uint32_t first = row;
    SplitRows<Sample>(strip, image, first, rows, row, store);
    if constexpr (std::is_same_v<I, Image>)
      if (rowCounter != nullptr) rowCounter->RowsStored(image, static_cast<int>(first), static_cast<int>(row - first));
  }
  if (image.Monitor.Abort == 0 && row < layout.Height)
    ReadFailure(image, fileName, "the strips end before the last row");
}

// Whole encoded strips of interleaved RGB: rows units (twice for float samples).
FloatSampleMapping ReadChunky(TIFF* tif, const Layout& layout, Image& image, const std::string& fileName,
                              RowValueCounter* rowCounter) {
  const size_t rowBytes = size_t{layout.Width} * 3 * layout.BytesPerSample();
  if (TIFFScanlineSize64(tif) != rowBytes)
    ReadFailure(image, fileName, "the scan line size does not match the image width");

  const tmsize_t stripSize = TIFFStripSize(tif);
  if (stripSize <= 0) ReadFailure(image, fileName, "the strip size cannot be had");
  std::unique_ptr<unsigned char[]> strip(new unsigned char[static_cast<size_t>(stripSize)]);
  constexpr const char* message = "Loading Chunky TIFF file";
  if (layout.Mapped()) {
    const auto read = [&]<class Sample>(Sample*) {
      return ReadMappedPasses(
          image, layout, message, layout.Height,
          [&](const FloatSampleMapping& mapping, FloatSampleSurvey* survey) {
            ReadChunkyStrips<Sample>(
                tif, layout, image, fileName, strip.get(), stripSize,
                [&](const Sample* in, unsigned short* red, unsigned short* green,
                    unsigned short* blue, size_t n) {
                  const size_t first = static_cast<size_t>(red - image.Data[0]);
                  MapSamples(in, 3, red, n, mapping, survey, first);
                  MapSamples(in + 1, 3, green, n, mapping, survey, first + image.PlaneSize());
                  MapSamples(in + 2, 3, blue, n, mapping, survey, first + 2 * image.PlaneSize());
                });
          });
    };
    if (layout.FloatSamples()) return read(static_cast<float*>(nullptr));
    if (layout.BitsPerSample == 8) return read(static_cast<int8_t*>(nullptr));
    return read(static_cast<int16_t*>(nullptr));
  }
  image.Monitor.BeginProgress(message, layout.Height);
  if (layout.BitsPerSample == 16) {
    ReadChunkyStrips<uint16_t>(tif, layout, image, fileName, strip.get(), stripSize,
                               [](const uint16_t* in, unsigned short* __restrict red, unsigned short* __restrict green,
                                  unsigned short* __restrict blue, size_t n) {
                                 for (size_t x = 0; x < n; ++x) {
                                   red[x] = in[3 * x];
                                   green[x] = in[3 * x + 1];
                                   blue[x] = in[3 * x + 2];
                                 }
                               },
                               rowCounter);
  } else {
    const unsigned short* widen = Table8To16();
    ReadChunkyStrips<uint8_t>(tif, layout, image, fileName, strip.get(), stripSize,
                              [widen](const uint8_t* in, unsigned short* __restrict red,
                                      unsigned short* __restrict green, unsigned short* __restrict blue, size_t n) {
                                for (size_t x = 0; x < n; ++x) {
                                  red[x] = widen[in[3 * x]];
                                  green[x] = widen[in[3 * x + 1]];
                                  blue[x] = widen[in[3 * x + 2]];
                                }
                              },
                              rowCounter);
  }
  return {};
}

// Float or signed samples as they are stored, into float planes: scan lines of one sample
// (rows x channels units), or whole strips of interleaved RGB (rows units).
template <class Sample>
void ReadFloatSamples(TIFF* tif, const Layout& layout, FloatImage& image, const std::string& fileName) {
  const uint32_t width = layout.Width;
  const int channels = image.NumberOfChannels;
  const size_t pixelBytes = size_t{width} * layout.BytesPerSample();
  if (channels == 1 || layout.PlanarConfiguration == PLANARCONFIG_SEPARATE) {
    if (TIFFScanlineSize64(tif) != pixelBytes)
      ReadFailure(image, fileName, "the scan line size does not match the image width");
    image.Monitor.BeginProgress("Loading Planar TIFF file", int64_t{layout.Height} * channels);
    std::unique_ptr<Sample[]> row(new Sample[width]);
    for (int c = 0; c < channels; ++c)
      for (uint32_t r = 0; r < layout.Height; ++r) {
        if (image.Monitor.ProgressTick()) return;
        if (TIFFReadScanline(tif, row.get(), r, static_cast<uint16_t>(c)) < 0)
          throw Image::FileReadError(nullptr, fileName);
        float* out = image.Data[c] + size_t{r} * width;
        for (uint32_t x = 0; x < width; ++x) out[x] = static_cast<float>(row[x]);
      }
    return;
  }
  if (TIFFScanlineSize64(tif) != 3 * pixelBytes)
    ReadFailure(image, fileName, "the scan line size does not match the image width");
  const tmsize_t stripSize = TIFFStripSize(tif);
  if (stripSize <= 0) ReadFailure(image, fileName, "the strip size cannot be had");
  std::unique_ptr<unsigned char[]> strip(new unsigned char[static_cast<size_t>(stripSize)]);
  image.Monitor.BeginProgress("Loading Chunky TIFF file", layout.Height);
  ReadChunkyStrips<Sample>(tif, layout, image, fileName, strip.get(), stripSize,
                           [](const Sample* in, float* __restrict red, float* __restrict green,
                              float* __restrict blue, size_t n) {
                             for (size_t x = 0; x < n; ++x) {
                               red[x] = static_cast<float>(in[3 * x]);
                               green[x] = static_cast<float>(in[3 * x + 1]);
                               blue[x] = static_cast<float>(in[3 * x + 2]);
                             }
                           });
}

// What a float image's samples were in the file, and the range of their finite values.
FloatSampleMapping DescribeFloats(const FloatImage& image, const Layout& layout) {
  FloatSampleSurvey survey;
  for (int c = 0; c < image.NumberOfChannels; ++c)
    for (size_t i = 0; i < image.PlaneSize(); ++i) survey.Add(image.Data[c][i]);
  FloatSampleMapping mapping = survey.Mapping();
  mapping.Rule = FloatSampleMapping::Physical;
  mapping.SampleFormat = layout.SampleFormat;
  mapping.BitsPerSample = layout.BitsPerSample;
  return mapping;
}

// The header of an opened file, checked and read into `layout`, and the records it carries
// into `options` and `iptc` (when given): the part both readers share.
template <class I>
void ReadHeader(TIFF* tif, I& image, const std::string& fileName, Layout& layout, Image::TIFFOptions* options,
                IPTCPhotoInfo* iptc) {
  uint16_t photometric = 0;
  if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 1 ||
      (photometric != PHOTOMETRIC_MINISBLACK && photometric != PHOTOMETRIC_RGB))
    throw Image::UnsupportedTIFFColorMode(Named(image), fileName);

  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &layout.Width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &layout.Height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &layout.RowsPerStrip);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &layout.BitsPerSample);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &layout.SamplesPerPixel);
  TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &layout.PlanarConfiguration);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &layout.Compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &layout.SampleFormat);
  if (const std::string reason = UnsupportedSamples(layout); !reason.empty()) {
    CallContext::Note(reason);
    throw Image::UnsupportedTIFFBitsPerSample(Named(image), fileName);
  }
  if (layout.SamplesPerPixel != 1 && layout.SamplesPerPixel != 3)
    throw Image::UnsupportedTIFFSamplesPerPixel(Named(image), fileName);
  if (layout.BitsPerSample == 8) Table8To16();

  // The records describe the new file before any pixel is read.
  if (options != nullptr) ReadOptions(tif, layout, *options);
  if (iptc != nullptr) ReadIPTC(tif, *iptc);
}

// Reads the pixels of the file whose header `layout` describes into `floats` (float and
// signed samples) or `image`; true for floats.
bool ReadPixels(TIFF* tif, const Layout& layout, Image& image, FloatImage* floats, const std::string& fileName,
                FloatSampleMapping* floatMapping, RowValueCounter* rowCounter) {
  if (floats != nullptr && layout.Mapped()) {
    FloatImage& f = *floats;
    f.Release();
    CheckStripsHoldImage(tif, layout, f, fileName);
    f.Allocate(static_cast<int>(layout.Width), static_cast<int>(layout.Height), layout.SamplesPerPixel);
    try {
      if (layout.FloatSamples()) ReadFloatSamples<float>(tif, layout, f, fileName);
      else if (layout.BitsPerSample == 8) ReadFloatSamples<int8_t>(tif, layout, f, fileName);
      else ReadFloatSamples<int16_t>(tif, layout, f, fileName);
    } catch (...) {
      f.Release();
      throw;
    }
    if (f.Monitor.Abort != 0) {
      f.Release();
      throw Image::AbortProcessEvent(nullptr);
    }
    const FloatSampleMapping mapping = DescribeFloats(f, layout);
    // NaN are missing samples; the infinities, which no full scale holds, count as missing too.
    for (int c = 0; c < f.NumberOfChannels; ++c)
      for (size_t i = 0; i < f.PlaneSize(); ++i)
        if (std::isinf(f.Data[c][i])) f.Data[c][i] = std::numeric_limits<float>::quiet_NaN();
    f.BitsPerSample = 32;
    f.Scale = FullScaleOf(f);
    if (floatMapping != nullptr) *floatMapping = mapping;
    return true;
  }

  image.Release();
  CheckStripsHoldImage(tif, layout, image, fileName);
  image.Allocate(static_cast<int>(layout.Width), static_cast<int>(layout.Height),
                 layout.SamplesPerPixel);

  const FloatSampleMapping mapping =
      layout.PlanarConfiguration == PLANARCONFIG_SEPARATE || layout.SamplesPerPixel == 1
          ? ReadPlanar(tif, layout, image, fileName)
          : ReadChunky(tif, layout, image, fileName, rowCounter);

  if (image.Monitor.Abort != 0) {
    image.Release();
    throw Image::AbortProcessEvent(&image);
  }
  // Mapped samples are 16-bit values, except signed bytes taken as bytes.
  image.BitsPerSample = !layout.Mapped() || mapping.Rule == FloatSampleMapping::Bytes ? layout.BitsPerSample : 16;
  if (floatMapping != nullptr) *floatMapping = mapping;
  return false;
}

// Opens `fileName` for reading as TIFF, or throws.
template <class I>
TIFFHandle OpenTIFF(I& image, const std::string& fileName, CallContext& context) {
  // A regular file, found out without blocking on a named pipe; libtiff then reads it with
  // read() ("m": no memory mapping), so a file cut short while it is read gives a read error
  // instead of a SIGBUS.
  PosixFile file = OpenInputFile(fileName, Named(image));
  TIFFHandle handle(TIFFFdOpenExt(file.Descriptor(), fileName.c_str(), "rm", context.Options()));
  if (!handle) throw Image::UnableToOpenFile(Named(image), fileName);
  file.ReleaseDescriptor();  // closed by libtiff with the handle from now on
  return handle;
}

}  // namespace

bool ReadTIFF(Image& image, FloatImage& floats, const std::string& fileName, Image::TIFFOptions* options,
              IPTCPhotoInfo* iptc, FloatSampleMapping* floatMapping, RowValueCounter* rowCounter) {
  CallContext context;
  TIFFHandle handle = OpenTIFF(image, fileName, context);
  Layout layout;
  ReadHeader(handle.get(), image, fileName, layout, options, iptc);
  const bool read = ReadPixels(handle.get(), layout, image, &floats, fileName, floatMapping, rowCounter);
  handle.reset();
  return read;
}

void ReadTIFF(Image& image, const std::string& fileName, Image::TIFFOptions* options,
              IPTCPhotoInfo* iptc, FloatSampleMapping* floatMapping, RowValueCounter* rowCounter) {
  CallContext context;
  TIFFHandle handle = OpenTIFF(image, fileName, context);
  Layout layout;
  ReadHeader(handle.get(), image, fileName, layout, options, iptc);
  ReadPixels(handle.get(), layout, image, nullptr, fileName, floatMapping, rowCounter);
  handle.reset();
}
