#include "files/TIFFWriter.h"

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "files/TIFFLibrary.h"
#include "image/ConversionTables.h"
#include "image/Rounding.h"

namespace {

using Image = RGBImage<unsigned short>;
using tiff_library::CallContext;
using tiff_library::TIFFHandle;

// The file behind the libtiff handle. libtiff's own close ignores what close() says, so the
// writer supplies the file procedures and keeps every failure here to check after closing.
// libtiff hands over each strip with a seek to the end and a write of its own; collecting
// them into large writes keeps a file of one-row strips from costing two system calls a row.
class OutputFile {
 public:
  explicit OutputFile(int descriptor) : descriptor_(descriptor) { pending_.reserve(Capacity); }
  ~OutputFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Failed() const { return failed_; }

  tmsize_t Write(const void* data, size_t size) {
    if (failed_) return -1;
    if (pending_.empty()) pendingStart_ = position_;
    if (pending_.size() + size > Capacity) {
      if (!Flush()) return -1;
      pendingStart_ = position_;
    }
    if (size >= Capacity) {
      if (!WriteAt(static_cast<const char*>(data), size, position_)) return -1;
    } else {
      pending_.insert(pending_.end(), static_cast<const char*>(data),
                      static_cast<const char*>(data) + size);
    }
    position_ += size;
    end_ = std::max(end_, position_);
    return static_cast<tmsize_t>(size);
  }

  tmsize_t Read(void* data, size_t size) {
    if (!Flush()) return -1;
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pread(descriptor_, static_cast<char*>(data) + done, size - done,
                                static_cast<off_t>(position_ + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    position_ += done;
    return static_cast<tmsize_t>(done);
  }

  // Moving away from the end of the collected bytes writes them first.
  toff_t Seek(toff_t offset, int whence) {
    const uint64_t base = whence == SEEK_CUR ? position_ : whence == SEEK_END ? end_ : 0;
    const uint64_t target = base + offset;
    if (target != position_ && !Flush()) return static_cast<toff_t>(-1);
    position_ = target;
    return target;
  }

  toff_t Size() const { return end_; }

  int Close() {
    Flush();
    if (::close(descriptor_) != 0) failed_ = true;
    descriptor_ = -1;
    return failed_ ? -1 : 0;
  }

 private:
  static constexpr size_t Capacity = size_t{1} << 20;

  bool Flush() {
    if (pending_.empty()) return !failed_;
    const bool ok = WriteAt(pending_.data(), pending_.size(), pendingStart_);
    pending_.clear();
    return ok;
  }

  // Writes everything or records the failure: short writes and signals are retried, and a
  // full disk, a quota or a file size limit (EFBIG with SIGXFSZ ignored) ends it.
  bool WriteAt(const char* data, size_t size, uint64_t at) {
    size_t done = 0;
    while (!failed_ && done < size) {
      const ssize_t n = ::pwrite(descriptor_, data + done, size - done, static_cast<off_t>(at + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) failed_ = true;
      else done += static_cast<size_t>(n);
    }
    return !failed_;
  }

  int descriptor_;
  bool failed_ = false;
  std::vector<char> pending_;
  uint64_t pendingStart_ = 0;  // file offset of pending_[0]
  uint64_t position_ = 0;      // where libtiff believes it is
  uint64_t end_ = 0;           // size of the file once everything is written
};

OutputFile& FileOf(thandle_t handle) { return *static_cast<OutputFile*>(handle); }

tmsize_t ReadProcedure(thandle_t handle, void* buffer, tmsize_t size) {
  return FileOf(handle).Read(buffer, static_cast<size_t>(size));
}
tmsize_t WriteProcedure(thandle_t handle, void* buffer, tmsize_t size) {
  return FileOf(handle).Write(buffer, static_cast<size_t>(size));
}
toff_t SeekProcedure(thandle_t handle, toff_t offset, int whence) {
  return FileOf(handle).Seek(offset, whence);
}
int CloseProcedure(thandle_t handle) { return FileOf(handle).Close(); }
toff_t SizeProcedure(thandle_t handle) { return FileOf(handle).Size(); }
int MapProcedure(thandle_t, void**, toff_t*) { return 0; }
void UnmapProcedure(thandle_t, void*, toff_t) {}

// The image an exception names: the 16-bit image written, or none for a float image.
const PixelData<unsigned short>* Named(const Image& image) { return &image; }
const PixelData<unsigned short>* Named(const FloatImage&) { return nullptr; }

// How the rows go to libtiff.
struct Plan {
  const FloatOutputScale* Float = nullptr;  // 32-bit float samples by this map; else integers
  bool Floats = false;  // 32-bit float samples of a float image, as they are

  bool FloatSamples() const { return Float != nullptr || Floats; }
  bool SixteenBits = false;
  bool Compressed = false;
  bool ChannelByChannel = true;  // scan lines per sample; else one interleaved line per row
};

template <class I>
void SetTag(bool ok, I& image, const std::string& fileName) {
  if (!ok) throw Image::FileWriteError(Named(image), fileName);
}

template <class I>
void SetTags(TIFF* tif, I& image, const Plan& plan, const Image::TIFFOptions* options,
             const std::vector<unsigned char>& iptcBlock, const std::string& fileName) {
  const bool rgb = image.NumberOfChannels == 3;
  const uint32_t width = static_cast<uint32_t>(image.Width);
  // Strips of about 8 KiB for one 16-bit channel, whatever is actually written.
  const uint32_t rowsPerStrip = std::max<uint32_t>(8192u / (2u * width), 1u);
  auto set = [&](bool ok) { SetTag(ok, image, fileName); };

  set(TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB));
  set(TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT));
  set(TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK));
  set(TIFFSetField(tif, TIFFTAG_PLANARCONFIG,
                   rgb && plan.ChannelByChannel ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
  set(TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width));
  set(TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.Height)));
  set(TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE,
                   plan.FloatSamples() ? 32
                   : plan.SixteenBits    ? 16
                                         : 8));
  if (plan.FloatSamples()) set(TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP));
  set(TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, image.NumberOfChannels));
  set(TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip));
  if (plan.Compressed) {
    set(TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW));
    // Differences of whole floats compress poorly; the floating-point predictor takes their
    // bytes apart first.
    set(TIFFSetField(tif, TIFFTAG_PREDICTOR,
                     plan.FloatSamples() ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL));
  }
  if (options != nullptr) {
    if (options->MetricResolution)
      set(TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER));
    // A resolution that is not a positive number cannot be stored as a rational.
    if (options->XResolution > 0 && std::isfinite(options->XResolution))
      set(TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<double>(options->XResolution)));
    if (options->YResolution > 0 && std::isfinite(options->YResolution))
      set(TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<double>(options->YResolution)));
    if (!options->SoftwareDescription.empty())
      set(TIFFSetField(tif, TIFFTAG_SOFTWARE, options->SoftwareDescription.c_str()));
    if (!options->ImageDescription.empty())
      set(TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, options->ImageDescription.c_str()));
    if (!options->ImageCopyright.empty())
      set(TIFFSetField(tif, TIFFTAG_COPYRIGHT, options->ImageCopyright.c_str()));
  }
  // libtiff knows tag 33723 as an UNDEFINED byte array counted in bytes.
  if (!iptcBlock.empty())
    set(TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC, static_cast<uint32_t>(iptcBlock.size()),
                     iptcBlock.data()));
}

// 32-bit float rows: each channel's row on its own, or the three interleaved.
// `value(c, r, x)` is the float of sample x of row r of channel c.
template <class I, class Value>
void WriteFloatRows(TIFF* tif, I& image, const Plan& plan, const std::string& fileName, Value value) {
  const size_t width = static_cast<size_t>(image.Width);
  const int channels = image.NumberOfChannels;
  const uint32_t height = static_cast<uint32_t>(image.Height);
  const size_t interleaved = plan.ChannelByChannel ? 1 : static_cast<size_t>(channels);
  std::vector<float> row(width * interleaved);
  const auto fill = [&](int c, uint32_t r, size_t offset) {
    for (size_t x = 0; x < width; ++x) row[x * interleaved + offset] = value(c, r, x);
  };
  const auto write = [&](uint32_t r, int sample) {
    // The predictor changes the row it is given; it is rebuilt for every call anyway.
    if (TIFFWriteScanline(tif, row.data(), r, static_cast<uint16_t>(sample)) < 0)
      throw Image::FileWriteError(Named(image), fileName);
    image.Monitor.ProgressTick();  // writing always runs to the last row
  };
  if (plan.ChannelByChannel) {
    image.Monitor.BeginProgress("Writing TIFF file", int64_t{height} * channels);
    for (int c = 0; c < channels; ++c)
      for (uint32_t r = 0; r < height; ++r) {
        fill(c, r, 0);
        write(r, c);
      }
    return;
  }
  image.Monitor.BeginProgress("Writing TIFF file", height);
  for (uint32_t r = 0; r < height; ++r) {
    for (int c = 0; c < channels; ++c) fill(c, r, static_cast<size_t>(c));
    write(r, 0);
  }
}

// Integer rows of 8 or 16 bits from the 16-bit samples `rowOf(c, r)` gives for row r of
// channel c (a row that may be changed until the next call for the same channel).
template <class I, class RowOf>
void WriteIntegerRows(TIFF* tif, I& image, const Plan& plan, const std::string& fileName, RowOf rowOf) {
  const size_t width = static_cast<size_t>(image.Width);
  const int channels = image.NumberOfChannels;
  const uint32_t height = static_cast<uint32_t>(image.Height);
  const unsigned short* narrow = Table16To8();
  // One scratch buffer: an interleaved row, or one channel's row.
  std::unique_ptr<unsigned short[]> scratch(
      new unsigned short[plan.ChannelByChannel ? width : width * 3]);
  unsigned char* bytes = reinterpret_cast<unsigned char*>(scratch.get());
  auto write = [&](void* row, uint32_t r, int sample) {
    if (TIFFWriteScanline(tif, row, r, static_cast<uint16_t>(sample)) < 0)
      throw Image::FileWriteError(Named(image), fileName);
    image.Monitor.ProgressTick();  // writing always runs to the last row
  };

  if (plan.ChannelByChannel) {
    image.Monitor.BeginProgress("Writing TIFF file", int64_t{height} * channels);
    for (int c = 0; c < channels; ++c) {
      for (uint32_t r = 0; r < height; ++r) {
        unsigned short* row = rowOf(c, r);
        if (!plan.SixteenBits) {
          for (size_t x = 0; x < width; ++x) bytes[x] = static_cast<unsigned char>(narrow[row[x]]);
          write(bytes, r, c);
        } else if (plan.Compressed) {
          // The differencing predictor changes the row it is given: hand it a copy.
          std::memcpy(scratch.get(), row, width * sizeof(unsigned short));
          write(scratch.get(), r, c);
        } else {
          write(row, r, c);
        }
      }
    }
    return;
  }

  image.Monitor.BeginProgress("Writing TIFF file", height);
  for (uint32_t r = 0; r < height; ++r) {
    const unsigned short* red = rowOf(0, r);
    const unsigned short* green = rowOf(1, r);
    const unsigned short* blue = rowOf(2, r);
    if (plan.SixteenBits) {
      unsigned short* out = scratch.get();
      for (size_t x = 0; x < width; ++x) {
        out[3 * x] = red[x];
        out[3 * x + 1] = green[x];
        out[3 * x + 2] = blue[x];
      }
    } else {
      for (size_t x = 0; x < width; ++x) {
        bytes[3 * x] = static_cast<unsigned char>(narrow[red[x]]);
        bytes[3 * x + 1] = static_cast<unsigned char>(narrow[green[x]]);
        bytes[3 * x + 2] = static_cast<unsigned char>(narrow[blue[x]]);
      }
    }
    write(scratch.get(), r, 0);
  }
}

void WriteRows(TIFF* tif, Image& image, const Plan& plan, const std::string& fileName) {
  const size_t width = static_cast<size_t>(image.Width);
  if (plan.Float != nullptr) {
    const FloatOutputScale& scale = *plan.Float;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    WriteFloatRows(tif, image, plan, fileName, [&](int c, uint32_t r, size_t x) {
      const size_t at = size_t{r} * width + x;
      return scale.Undefined(static_cast<size_t>(c) * image.PlaneSize() + at) ? nan
                                                                                : static_cast<float>(scale(image.Data[c][at]));
    });
    return;
  }
  WriteIntegerRows(tif, image, plan, fileName, [&](int c, uint32_t r) { return image.Data[c] + size_t{r} * width; });
}

// The 16-bit sample that shows float value `v` of the full scale `scale`: FractionOf(v) x 65535
// rounded half up and clamped to 0 ... 65535; NaN gives 0.
unsigned short RenditionOf(const SampleScale& scale, float v) {
  const double scaled = scale.FractionOf(v) * 65535;
  if (!(scaled > 0)) return 0;
  if (scaled >= 65535) return 65535;
  return static_cast<unsigned short>(RoundHalfUp(scaled));
}

void WriteRows(TIFF* tif, FloatImage& image, const Plan& plan, const std::string& fileName) {
  const size_t width = static_cast<size_t>(image.Width);
  if (plan.Floats) {
    WriteFloatRows(tif, image, plan, fileName,
                   [&](int c, uint32_t r, size_t x) { return image.Data[c][size_t{r} * width + x]; });
    return;
  }
  // One rendered row per channel, as the 16-bit rows of the image's rendition.
  std::vector<unsigned short> rendered(width * static_cast<size_t>(image.NumberOfChannels));
  WriteIntegerRows(tif, image, plan, fileName, [&](int c, uint32_t r) {
    unsigned short* out = rendered.data() + static_cast<size_t>(c) * width;
    const float* in = image.Data[c] + size_t{r} * width;
    for (size_t x = 0; x < width; ++x) out[x] = RenditionOf(image.Scale, in[x]);
    return out;
  });
}

// The file for both kinds of image: refused before it is opened, tagged, the rows written as
// `plan` says, flushed and closed with every failure seen.
template <class I>
void WriteFile(I& image, int descriptorToWrite, const std::string& fileName, const Image::TIFFOptions* options,
               const IPTCPhotoInfo* iptc, Plan plan) {
  CallContext context;
  // Refused before the file is opened, so an existing file is not truncated for nothing.
  if (image.Empty() || image.Width <= 0 || image.Height <= 0 ||
      (image.NumberOfChannels != 1 && image.NumberOfChannels != 3)) {
    CallContext::Note("the image is empty or has neither 1 nor 3 channels");
    throw Image::FileWriteError(Named(image), fileName);
  }

  plan.SixteenBits = options != nullptr && options->SixteenBitsPerChannel;
  plan.Compressed = options != nullptr && options->LZWCompression;
  plan.ChannelByChannel =
      image.NumberOfChannels == 1 || options == nullptr || options->PlanarOrganization;
  const std::vector<unsigned char> iptcBlock =
      iptc != nullptr ? iptc->Encode() : std::vector<unsigned char>{};

  // A descriptor given is the caller's: the writer works on a duplicate of its own.
  const int descriptor =
      descriptorToWrite >= 0
          ? ::fcntl(descriptorToWrite, F_DUPFD_CLOEXEC, 0)
          : ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    CallContext::Note(std::string("cannot create the file: ") + std::strerror(errno));
    throw Image::UnableToCreateFile(Named(image), fileName);
  }
  // Declared before the handle: the handle's close still writes to it.
  OutputFile file(descriptor);
  TIFFHandle handle(TIFFClientOpenExt(fileName.c_str(), "w", &file, ReadProcedure,
                                      WriteProcedure, SeekProcedure, CloseProcedure,
                                      SizeProcedure, MapProcedure, UnmapProcedure,
                                      context.Options()));
  if (!handle) throw Image::UnableToCreateFile(Named(image), fileName);

  SetTags(handle.get(), image, plan, options, iptcBlock, fileName);
  WriteRows(handle.get(), image, plan, fileName);

  // libtiff's close cannot report a failed final flush: flush the last strip and the
  // directory first and check, then check what the close itself says.
  if (TIFFFlush(handle.get()) != 1 || file.Failed()) throw Image::FileWriteError(Named(image), fileName);
  TIFFClose(handle.release());
  if (file.Failed()) {
    CallContext::Note("writing the last bytes or closing the file failed");
    throw Image::FileWriteError(Named(image), fileName);
  }
}

}  // namespace

void WriteTIFF(Image& image, const std::string& fileName, const Image::TIFFOptions* options,
               const IPTCPhotoInfo* iptc, const FloatOutputScale* floatOutput) {
  WriteTIFF(image, -1, fileName, options, iptc, floatOutput);
}

void WriteTIFF(Image& image, int descriptorToWrite, const std::string& fileName,
               const Image::TIFFOptions* options, const IPTCPhotoInfo* iptc,
               const FloatOutputScale* floatOutput) {
  Plan plan;
  plan.Float = floatOutput;
  WriteFile(image, descriptorToWrite, fileName, options, iptc, plan);
  image.BitsPerSample = (options != nullptr && options->SixteenBitsPerChannel) || floatOutput != nullptr ? 16 : 8;
}

void WriteTIFF(FloatImage& image, const std::string& fileName, const Image::TIFFOptions* options,
               const IPTCPhotoInfo* iptc, bool floatSamples) {
  WriteTIFF(image, -1, fileName, options, iptc, floatSamples);
}

void WriteTIFF(FloatImage& image, int descriptor, const std::string& fileName, const Image::TIFFOptions* options,
               const IPTCPhotoInfo* iptc, bool floatSamples) {
  Plan plan;
  plan.Floats = floatSamples;
  WriteFile(image, descriptor, fileName, options, iptc, plan);
  image.BitsPerSample = floatSamples ? 32 : options != nullptr && options->SixteenBitsPerChannel ? 16 : 8;
}
