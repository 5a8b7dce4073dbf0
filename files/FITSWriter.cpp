#include "files/FITSWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <tuple>
#include <vector>

#include "files/FITSCards.h"
#include "files/FITSLibrary.h"
#include "image/Rounding.h"

namespace {

using Image = RGBImage<unsigned short>;
using fits_library::CallContext;

// The image an exception names: the 16-bit image written, or none for a float image.
const PixelData<unsigned short>* Named(const Image& image) { return &image; }
const PixelData<unsigned short>* Named(const FloatImage&) { return nullptr; }

template <class I>
[[noreturn]] void WriteFailure(I& image, const std::string& fileName, const std::string& what, int status) {
  CallContext::Failure(what, status);
  throw Image::FileWriteError(Named(image), fileName);
}

// cfitsio creates only new files; the name is cleared first. A folder or any other kind of
// file is left alone and refused.
template <class I>
void RemoveExisting(I& image, const std::string& fileName) {
  struct stat status {};
  if (::lstat(fileName.c_str(), &status) != 0) {
    if (errno == ENOENT) return;
    CallContext::Note(std::strerror(errno));
    throw Image::UnableToCreateFile(Named(image), fileName);
  }
  if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
    CallContext::Note("an existing entry of that name is not a regular file");
    throw Image::UnableToCreateFile(Named(image), fileName);
  }
  if (::unlink(fileName.c_str()) != 0) {
    CallContext::Note(std::strerror(errno));
    throw Image::UnableToCreateFile(Named(image), fileName);
  }
}

// The open output: unless it is kept, leaving the scope deletes the file.
class Output {
 public:
  explicit Output(fitsfile* file, std::string fileName) : file_(file), fileName_(std::move(fileName)) {}
  ~Output() {
    int status = 0;
    // While the handle is open cfitsio closes and deletes the file in one call. After Close the
    // handle is null and only the name is left to unlink, unless Keep was called.
    if (file_ != nullptr) fits_delete_file(file_, &status);
    else if (!kept_) ::unlink(fileName_.c_str());
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  fitsfile* File() const { return file_; }

  // cfitsio frees the handle whatever the outcome.
  int Close() {
    int status = 0;
    fits_close_file(file_, &status);
    file_ = nullptr;
    return status;
  }

  // Has an effect only after Close, because the destructor deletes a file whose handle is still
  // open whatever this flag says.
  void Keep() { kept_ = true; }

 private:
  fitsfile* file_;
  std::string fileName_;
  bool kept_ = false;
};

// Header and keyword errors of cfitsio, which refuse one card and harm nothing else.
bool CardRefusal(int status) { return status >= 201 && status <= 299; }

// `tiles`: the HDU is a tile-compressed image, whose table cfitsio names 'COMPRESSED_IMAGE'
// unless the image has a name of its own.
template <class I>
void CopyCards(fitsfile* file, const FITSInfo& source, I& image, const std::string& fileName, bool tiles) {
  for (const std::string& original : source.HeaderCards) {
    std::string card = original.substr(0, 80);
    card.resize(80, ' ');
    if (fits_cards::DescribesStorage(card)) continue;
    char buffer[FLEN_CARD] = {};
    card.copy(buffer, 80);
    int status = 0;
    fits_write_errmark();
    if (fits_test_record(buffer, &status) != 0) {
      // refused below
    } else if (tiles && fits_cards::Keyword(card) == "EXTNAME") {
      char name[] = "EXTNAME";
      fits_update_card(file, name, buffer, &status);
    } else {
      fits_write_record(file, buffer, &status);
    }
    if (status == 0) continue;
    if (!CardRefusal(status)) WriteFailure(image, fileName, "the header cannot be written", status);
    fits_clear_errmark();
  }
}

template <class I>
void WriteHistory(fitsfile* file, std::string text, I& image, const std::string& fileName) {
  if (text.empty()) return;
  for (char& ch : text)
    if (static_cast<unsigned char>(ch) < 32 || static_cast<unsigned char>(ch) > 126) ch = ' ';
  int status = 0;
  if (fits_write_history(file, text.c_str(), &status) != 0)
    WriteFailure(image, fileName, "the HISTORY card cannot be written", status);
}

// Progress: one tick after each row, of `ticks` begun here.
void WritePixels(fitsfile* file, Image& image, const std::string& fileName, bool floatOutput,
                 const FloatOutputScale& scale, bool doubles, int64_t ticks) {
  const size_t width = static_cast<size_t>(image.Width);
  const LONGLONG height = image.Height;
  std::vector<float> floats(floatOutput && !doubles ? width : 0);
  std::vector<double> wide(floatOutput && doubles ? width : 0);
  image.Monitor.BeginProgress("Writing FITS file", ticks);
  for (int c = 0; c < image.NumberOfChannels; ++c) {
    for (LONGLONG r = 1; r <= height; ++r) {
      const size_t rowStart = static_cast<size_t>(height - r) * width;
      unsigned short* samples = image.Data[c] + rowStart;
      const size_t flagStart = static_cast<size_t>(c) * image.PlaneSize() + rowStart;
      const auto isUndefined = [&](size_t x) { return scale.Undefined(flagStart + x); };
      LONGLONG first[3] = {1, r, c + 1};
      int status = 0;
      if (!floatOutput) {
        fits_write_pixll(file, TUSHORT, first, static_cast<LONGLONG>(width), samples, &status);
      } else if (doubles) {
        for (size_t x = 0; x < width; ++x)
          wide[x] = isUndefined(x) ? std::numeric_limits<double>::quiet_NaN() : scale(samples[x]);
        fits_write_pixll(file, TDOUBLE, first, static_cast<LONGLONG>(width), wide.data(), &status);
      } else {
        for (size_t x = 0; x < width; ++x)
          floats[x] = isUndefined(x) ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(scale(samples[x]));
        fits_write_pixll(file, TFLOAT, first, static_cast<LONGLONG>(width), floats.data(), &status);
      }
      if (status != 0)
        WriteFailure(image, fileName,
                     "row " + std::to_string(r) + " of plane " + std::to_string(c + 1) + " cannot be written",
                     status);
      image.Monitor.ProgressTick();
    }
  }
}

// How the pixels of an image HDU are stored.
struct Encoding {
  int BitPix = USHORT_IMG;     // the image type cfitsio creates
  bool FloatSamples = false;   // compressed losslessly as floats; else Rice-compressed integers
  bool Scaled = false;         // unsigned 16-bit samples with BSCALE and BZERO of their own:
  double BScale = 1;           // physical = BZERO + BSCALE x stored value, stored = sample - 32768
  double BZero = 0;
  bool Blank = false;          // stored -32768 (sample 0) marks an undefined pixel
  bool DataRange = false;      // DATAMIN and DATAMAX from the data
  double DataMin = 0;
  double DataMax = 0;
};

// The header and the pixels of the image HDU, into the new, empty `file`; `tiles` makes it a
// tile-compressed image in extension 1 after an empty primary HDU. The file is left open.
// `writePixels()` writes the rows, with `ticks` of progress in all, one after each row.
template <class I, class Pixels>
void WriteImageHDU(fitsfile* file, I& image, const std::string& fileName, const FITSInfo* source,
                   const Encoding& encoding, const std::string& historyText, bool tiles, Pixels writePixels) {
  int status = 0;
  if (tiles) {
    // The observation cards go with the image, as with archive files compressed tile by tile:
    // the primary HDU only says that an extension follows.
    if (fits_create_imgll(file, BYTE_IMG, 0, nullptr, &status) != 0 || fits_write_chksum(file, &status) != 0)
      WriteFailure(image, fileName, "the primary header cannot be written", status);
    // Integers by Rice; floats without quantisation (losslessly, every bit kept, NaN
    // included) by gzip on their bytes in significance order.
    if (fits_set_compression_type(file, encoding.FloatSamples ? GZIP_2 : RICE_1, &status) != 0 ||
        (encoding.FloatSamples && fits_set_quantize_level(file, 0.0f, &status) != 0))
      WriteFailure(image, fileName, "the tile compression cannot be chosen", status);
  }
  LONGLONG axes[3] = {image.Width, image.Height, image.NumberOfChannels};
  const int naxis = image.NumberOfChannels == 3 ? 3 : 2;
  if (fits_create_imgll(file, encoding.BitPix, naxis, axes, &status) != 0)
    WriteFailure(image, fileName, "the image header cannot be written", status);
  if (encoding.Scaled) {
    // The samples stay unsigned 16-bit (stored less 32768); BSCALE and BZERO of their own put
    // them back on the input's physical scale, and cfitsio is told to store them unscaled.
    char scaleKey[] = "BSCALE", zeroKey[] = "BZERO";
    char scaleNote[] = "physical = BZERO + BSCALE x stored value", zeroNote[] = "physical value of stored 0";
    if (fits_update_key_dbl(file, scaleKey, encoding.BScale, -15, scaleNote, &status) != 0 ||
        fits_update_key_dbl(file, zeroKey, encoding.BZero, -15, zeroNote, &status) != 0 ||
        fits_set_bscale(file, 1.0, 32768.0, &status) != 0)
      WriteFailure(image, fileName, "the image scaling cannot be written", status);
  }
  if (encoding.Blank) {
    char blankKey[] = "BLANK", blankNote[] = "stored value of undefined pixels";
    if (fits_update_key_lng(file, blankKey, -32768, blankNote, &status) != 0)
      WriteFailure(image, fileName, "the BLANK card cannot be written", status);
  }
  if (encoding.DataRange) {
    char minKey[] = "DATAMIN", maxKey[] = "DATAMAX";
    char minNote[] = "lowest defined physical value", maxNote[] = "highest defined physical value";
    if (fits_update_key_dbl(file, minKey, encoding.DataMin, -9, minNote, &status) != 0 ||
        fits_update_key_dbl(file, maxKey, encoding.DataMax, -9, maxNote, &status) != 0)
      WriteFailure(image, fileName, "the data range cannot be written", status);
  }
  if (source != nullptr) CopyCards(file, *source, image, fileName, tiles);
  WriteHistory(file, historyText, image, fileName);
  writePixels();
  if (fits_write_chksum(file, &status) != 0)
    WriteFailure(image, fileName, "the checksums cannot be written", status);
}

// The encoding of a 16-bit image: unsigned 16-bit samples, scaled when `scale` puts them on a
// physical scale of their own, or floats (doubles when a float cannot hold them).
Encoding SixteenBitEncoding(bool floatOutput, const FloatOutputScale& scale) {
  Encoding encoding;
  const bool doubles = floatOutput && scale.NeedsDoubles();
  encoding.BitPix = !floatOutput ? USHORT_IMG : doubles ? DOUBLE_IMG : FLOAT_IMG;
  encoding.FloatSamples = floatOutput;
  if (!floatOutput && scale.Scaled()) {
    encoding.Scaled = true;
    std::tie(encoding.BScale, encoding.BZero) = scale.FITSScaling();
  }
  return encoding;
}

// The finite range of a float image's samples and whether any is NaN.
struct FloatSurvey {
  double Lo = std::numeric_limits<double>::infinity();
  double Hi = -std::numeric_limits<double>::infinity();
  bool Missing = false;

  explicit FloatSurvey(const FloatImage& image) {
    for (int c = 0; c < image.NumberOfChannels; ++c)
      for (size_t i = 0; i < image.PlaneSize(); ++i) {
        const float v = image.Data[c][i];
        if (!std::isfinite(v)) {
          Missing = true;
          continue;
        }
        Lo = std::min<double>(Lo, v);
        Hi = std::max<double>(Hi, v);
      }
  }
  bool AnyFinite() const { return Lo <= Hi; }
};

// How a float image is stored: its floats as they are, or unsigned 16-bit samples u with
// physical = BZERO + BSCALE x (u - 32768), the range Lo ... Hi on the 65535 steps from u = 0 to
// 65535 (or, when a sample is NaN, on the 65534 steps from 1 up, u = 0 being the BLANK).
struct FloatStorage {
  Encoding Header;
  double Lo = 0;     // of the 16-bit samples: the value of the lowest sample of a defined pixel
  double Step = 1;   // the value of one step
  unsigned short First = 0;  // the sample of Lo: 1 when 0 is the BLANK

  unsigned short Sample(float v) const {
    if (!std::isfinite(v)) return 0;
    const double steps = (v - Lo) / Step;
    if (!(steps > 0)) return First;
    if (steps >= 65535 - First) return 65535;
    return static_cast<unsigned short>(First + RoundHalfUp(steps));
  }
};

FloatStorage FloatStorageOf(const FloatImage& image, bool floatOutput, bool dataRange) {
  const FloatSurvey survey(image);
  FloatStorage storage;
  Encoding& encoding = storage.Header;
  if (dataRange && survey.AnyFinite()) {
    encoding.DataRange = true;
    encoding.DataMin = survey.Lo;
    encoding.DataMax = survey.Hi;
  }
  if (floatOutput) {
    encoding.BitPix = FLOAT_IMG;
    encoding.FloatSamples = true;
    return storage;
  }
  // The full scale of the image, widened to hold every finite sample.
  double lo = image.Scale.Lo, hi = image.Scale.Hi;
  if (survey.AnyFinite()) {
    lo = std::min(lo, survey.Lo);
    hi = std::max(hi, survey.Hi);
  }
  if (!(hi > lo) || !std::isfinite(hi - lo)) hi = lo + 1;
  storage.First = survey.Missing ? 1 : 0;
  storage.Lo = lo;
  storage.Step = (hi - lo) / (65535 - storage.First);
  encoding.BitPix = USHORT_IMG;
  encoding.Scaled = true;
  encoding.BScale = storage.Step;
  encoding.BZero = lo + (32768 - storage.First) * storage.Step;
  encoding.Blank = survey.Missing;
  return storage;
}

// Whether the header `source` (null: none) has DATAMIN or DATAMAX cards.
bool HasDataRange(const FITSInfo* source) {
  if (source == nullptr) return false;
  for (const std::string& card : source->HeaderCards)
    if (card.compare(0, 8, "DATAMIN ") == 0 || card.compare(0, 8, "DATAMAX ") == 0) return true;
  return false;
}

// The rows of a float image as `storage` says. Progress: one tick after each row, of `ticks`
// begun here.
void WriteFloatPixels(fitsfile* file, FloatImage& image, const std::string& fileName, const FloatStorage& storage,
                      int64_t ticks) {
  const size_t width = static_cast<size_t>(image.Width);
  const LONGLONG height = image.Height;
  const bool floats = storage.Header.FloatSamples;
  std::vector<unsigned short> samples(floats ? 0 : width);
  image.Monitor.BeginProgress("Writing FITS file", ticks);
  for (int c = 0; c < image.NumberOfChannels; ++c) {
    for (LONGLONG r = 1; r <= height; ++r) {
      float* values = image.Data[c] + static_cast<size_t>(height - r) * width;
      LONGLONG first[3] = {1, r, c + 1};
      int status = 0;
      if (floats) {
        fits_write_pixll(file, TFLOAT, first, static_cast<LONGLONG>(width), values, &status);
      } else {
        for (size_t x = 0; x < width; ++x) samples[x] = storage.Sample(values[x]);
        fits_write_pixll(file, TUSHORT, first, static_cast<LONGLONG>(width), samples.data(), &status);
      }
      if (status != 0)
        WriteFailure(image, fileName,
                     "row " + std::to_string(r) + " of plane " + std::to_string(c + 1) + " cannot be written",
                     status);
      image.Monitor.ProgressTick();
    }
  }
}

FloatOutputScale ScaleFor(const Image& image, const FITSInfo* source, const FloatOutputScale* floatScale) {
  return floatScale != nullptr
             ? *floatScale
             : FloatOutputScale::OfFITS(source, static_cast<size_t>(image.NumberOfChannels) * image.PlaneSize());
}

template <class I>
void RefuseUnwritable(I& image, const std::string& fileName) {
  if (image.Empty() || image.Width <= 0 || image.Height <= 0 ||
      (image.NumberOfChannels != 1 && image.NumberOfChannels != 3)) {
    CallContext::Note("only a gray or RGB image with pixels can be written");
    throw Image::FileWriteError(Named(image), fileName);
  }
}

// The bytes of the memory file being built on this thread that hold zeros or what cfitsio
// wrote: cfitsio reads the descriptors of tiles not yet written and takes zeros as "none".
thread_local size_t zeroedBytes = 0;

void* ZeroedRealloc(void* data, size_t size) {
  void* grown = std::realloc(data, size);
  if (grown == nullptr) return nullptr;
  if (size > zeroedBytes) std::memset(static_cast<char*>(grown) + zeroedBytes, 0, size - zeroedBytes);
  zeroedBytes = size;
  return grown;
}

// A FITS file that cfitsio builds in memory (ours, grown with realloc and zeroed), freed at
// the end.
class MemoryFile {
 public:
  explicit MemoryFile(size_t expected) : size_(2880), delta_(std::max<size_t>(expected / 4, 1 << 20)) {
    data_ = std::calloc(size_, 1);
    zeroedBytes = data_ != nullptr ? size_ : 0;
  }
  ~MemoryFile() {
    Close();
    std::free(data_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // The handle of the new file; null when cfitsio cannot make it (status says why).
  fitsfile* Create(int& status) {
    if (data_ == nullptr) {
      status = MEMORY_ALLOCATION;
      return nullptr;
    }
    if (fits_create_memfile(&file_, &data_, &size_, delta_, ZeroedRealloc, &status) != 0) file_ = nullptr;
    return file_;
  }

  // cfitsio frees the handle whatever the outcome; the bytes stay.
  int Close() {
    int status = 0;
    if (file_ != nullptr) fits_close_file(file_, &status);
    file_ = nullptr;
    return status;
  }

  // The length of the closed file: the end of its HDU `hdus` (1 the primary), as its headers
  // say; the buffer may be longer. 0 when it cannot be had.
  LONGLONG Length(int hdus, int& status) {
    fitsfile* check = nullptr;
    LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
    if (fits_open_memfile(&check, "written", READONLY, &data_, &size_, 0, nullptr, &status) == 0 &&
        fits_movabs_hdu(check, hdus, nullptr, &status) == 0)
      fits_get_hduaddrll(check, &headStart, &dataStart, &dataEnd, &status);
    if (check != nullptr) {
      int ignored = 0;
      fits_close_file(check, &ignored);
    }
    return status == 0 && dataEnd > 0 && static_cast<size_t>(dataEnd) <= size_ ? dataEnd : 0;
  }

  const unsigned char* Bytes() const { return static_cast<const unsigned char*>(data_); }

 private:
  void* data_ = nullptr;
  size_t size_;
  size_t delta_;
  fitsfile* file_ = nullptr;
};

// Writes to a duplicate of the caller's descriptor, from its start; closing it reports what
// the file system reported late. A full disk, a quota or a file size limit (EFBIG with
// SIGXFSZ ignored) is an error; short writes and signals are retried.
class DescriptorOutput {
 public:
  template <class I>
  DescriptorOutput(int descriptor, I& image, const std::string& fileName)
      : descriptor_(::fcntl(descriptor, F_DUPFD_CLOEXEC, 0)) {
    if (descriptor_ < 0) {
      CallContext::Note(std::string("the file cannot be written: ") + std::strerror(errno));
      throw Image::UnableToCreateFile(Named(image), fileName);
    }
  }
  ~DescriptorOutput() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  DescriptorOutput(const DescriptorOutput&) = delete;
  DescriptorOutput& operator=(const DescriptorOutput&) = delete;

  bool Write(const unsigned char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(descriptor_, data + done, size - done, static_cast<off_t>(position_));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : ENOSPC;
        return false;
      }
      done += static_cast<size_t>(n);
      position_ += static_cast<uint64_t>(n);
    }
    return true;
  }

  bool Close() {
    const int result = ::close(descriptor_);
    descriptor_ = -1;
    if (result != 0) error_ = errno;
    return result == 0;
  }

  std::string Reason() const { return std::strerror(error_); }
  uint64_t Written() const { return position_; }

 private:
  int descriptor_;
  uint64_t position_ = 0;
  int error_ = 0;
};

template <class I>
[[noreturn]] void OutputFailure(I& image, const std::string& fileName, const std::string& reason) {
  CallContext::Note("the file cannot be written: " + reason);
  throw Image::FileWriteError(Named(image), fileName);
}

// `file` gzip-compressed onto `output`, a piece at a time, each piece one tick of `image`'s
// progress.
template <class I>
void WriteGzip(const unsigned char* file, size_t length, size_t piece, DescriptorOutput& output, I& image,
               const std::string& fileName) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    CallContext::Note("zlib cannot start the gzip stream");
    throw Image::FileWriteError(Named(image), fileName);
  }
  struct End {
    z_stream& stream;
    ~End() { deflateEnd(&stream); }
  } end{stream};
  std::vector<unsigned char> buffer(size_t{1} << 18);
  size_t at = 0;
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    const size_t take = std::min(piece, length - at);
    stream.next_in = const_cast<unsigned char*>(file + at);
    stream.avail_in = static_cast<uInt>(take);
    at += take;
    const int flush = at == length ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = buffer.data();
      stream.avail_out = static_cast<uInt>(buffer.size());
      result = deflate(&stream, flush);
      if (result == Z_STREAM_ERROR) {
        CallContext::Note("zlib cannot compress the file");
        throw Image::FileWriteError(Named(image), fileName);
      }
      if (!output.Write(buffer.data(), buffer.size() - stream.avail_out))
        OutputFailure(image, fileName, output.Reason());
    } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    image.Monitor.ProgressTick();
  }
}

// A plain file by name: the image HDU as `encoding` says, its rows by `writePixels(ticks)`.
template <class I, class Pixels>
void WritePlainFile(I& image, const std::string& fileName, const FITSInfo* source, const Encoding& encoding,
                    const std::string& historyText, Pixels writePixels) {
  RemoveExisting(image, fileName);
  fitsfile* created = nullptr;
  int status = 0;
  if (fits_create_diskfile(&created, fileName.c_str(), &status) != 0) {
    CallContext::Failure("cfitsio cannot create the file", status);
    if (created != nullptr) {
      int ignored = 0;
      fits_close_file(created, &ignored);
    }
    throw Image::UnableToCreateFile(Named(image), fileName);
  }
  Output output(created, fileName);
  fitsfile* file = output.File();
  const int64_t ticks = int64_t{image.Height} * image.NumberOfChannels;
  WriteImageHDU(file, image, fileName, source, encoding, historyText, false, [&] { writePixels(file, ticks); });
  LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
  if (fits_get_hduaddrll(file, &headStart, &dataStart, &dataEnd, &status) != 0)
    WriteFailure(image, fileName, "the size of the file cannot be had", status);
  if (const int closeStatus = output.Close(); closeStatus != 0)
    WriteFailure(image, fileName, "the file cannot be completed", closeStatus);
  // cfitsio does not report a failure to write its last buffered bytes when it closes the
  // file (a full disk or a size limit just before the end): the size on disk tells.
  struct stat written {};
  if (::stat(fileName.c_str(), &written) != 0 || written.st_size != dataEnd) {
    CallContext::Note("the file holds " + std::to_string(written.st_size) + " of the " + std::to_string(dataEnd) +
                      " bytes written");
    throw Image::FileWriteError(Named(image), fileName);
  }
  output.Keep();
}

// A compressed file onto `descriptor`, built in memory; samples of `sampleBytes` each.
template <class I, class Pixels>
void WriteCompressedFile(I& image, int descriptor, const std::string& fileName, FITSStorage storage,
                         const FITSInfo* source, const Encoding& encoding, size_t sampleBytes,
                         const std::string& historyText, Pixels writePixels) {
  const bool gzip = storage == FITSStorage::Gzip;
  DescriptorOutput output(descriptor, image, fileName);

  const size_t rows = static_cast<size_t>(image.Height) * static_cast<size_t>(image.NumberOfChannels);
  const size_t expected = rows * static_cast<size_t>(image.Width) * sampleBytes;
  MemoryFile memory(gzip ? expected : expected / 2);
  int status = 0;
  fitsfile* file = memory.Create(status);
  if (file == nullptr) {
    CallContext::Failure("cfitsio cannot create the file in memory", status);
    throw Image::UnableToCreateFile(Named(image), fileName);
  }
  // The rows go into memory; the gzip stream, one tick per row's worth of the file, after them.
  const int64_t ticks = static_cast<int64_t>(rows) * (gzip ? 2 : 1);
  WriteImageHDU(file, image, fileName, source, encoding, historyText, !gzip, [&] { writePixels(file, ticks); });
  if (const int closeStatus = memory.Close(); closeStatus != 0)
    WriteFailure(image, fileName, "the file cannot be completed", closeStatus);
  const LONGLONG length = memory.Length(gzip ? 1 : 2, status);
  if (length <= 0) WriteFailure(image, fileName, "the size of the file cannot be had", status);

  if (gzip) {
    // zlib takes at most 4 GiB at a time.
    const size_t piece = std::min<size_t>(static_cast<size_t>(length) / rows + 1, size_t{1} << 30);
    WriteGzip(memory.Bytes(), static_cast<size_t>(length), piece, output, image, fileName);
    if (image.Monitor.Assigned() && image.Monitor.Count < ticks) image.Monitor.ProgressAdvance(ticks - image.Monitor.Count);
  } else if (!output.Write(memory.Bytes(), static_cast<size_t>(length))) {
    OutputFailure(image, fileName, output.Reason());
  }
  if (!output.Close()) OutputFailure(image, fileName, output.Reason());
}

template <class I>
void RefusePlainStorage(I& image, const std::string& fileName, FITSStorage storage) {
  if (storage == FITSStorage::Plain) {
    CallContext::Note("a plain FITS file is written by name");
    throw Image::FileWriteError(Named(image), fileName);
  }
}

}  // namespace

void WriteFITS(Image& image, const std::string& fileName, const FITSInfo* source, bool floatOutput,
               const std::string& historyText, const FloatOutputScale* floatScale) {
  CallContext context;
  RefuseUnwritable(image, fileName);
  const FloatOutputScale scale = ScaleFor(image, source, floatScale);
  const Encoding encoding = SixteenBitEncoding(floatOutput, scale);
  WritePlainFile(image, fileName, source, encoding, historyText, [&](fitsfile* file, int64_t ticks) {
    WritePixels(file, image, fileName, floatOutput, scale, encoding.BitPix == DOUBLE_IMG, ticks);
  });
  image.BitsPerSample = 16;
}

void WriteCompressedFITS(Image& image, int descriptor, const std::string& fileName, FITSStorage storage,
                         const FITSInfo* source, bool floatOutput, const std::string& historyText,
                         const FloatOutputScale* floatScale) {
  CallContext context;
  RefuseUnwritable(image, fileName);
  RefusePlainStorage(image, fileName, storage);
  const FloatOutputScale scale = ScaleFor(image, source, floatScale);
  const Encoding encoding = SixteenBitEncoding(floatOutput, scale);
  const size_t sampleBytes = !floatOutput ? 2 : encoding.BitPix == DOUBLE_IMG ? 8 : 4;
  WriteCompressedFile(image, descriptor, fileName, storage, source, encoding, sampleBytes, historyText,
                      [&](fitsfile* file, int64_t ticks) {
                        WritePixels(file, image, fileName, floatOutput, scale, encoding.BitPix == DOUBLE_IMG, ticks);
                      });
  image.BitsPerSample = 16;
}

void WriteFITS(FloatImage& image, const std::string& fileName, const FITSInfo* source, bool floatOutput,
               const std::string& historyText) {
  CallContext context;
  RefuseUnwritable(image, fileName);
  const FloatStorage storage = FloatStorageOf(image, floatOutput, HasDataRange(source));
  WritePlainFile(image, fileName, source, storage.Header, historyText, [&](fitsfile* file, int64_t ticks) {
    WriteFloatPixels(file, image, fileName, storage, ticks);
  });
  image.BitsPerSample = floatOutput ? 32 : 16;
}

void WriteCompressedFITS(FloatImage& image, int descriptor, const std::string& fileName, FITSStorage storage,
                         const FITSInfo* source, bool floatOutput, const std::string& historyText) {
  CallContext context;
  RefuseUnwritable(image, fileName);
  RefusePlainStorage(image, fileName, storage);
  const FloatStorage samples = FloatStorageOf(image, floatOutput, HasDataRange(source));
  WriteCompressedFile(image, descriptor, fileName, storage, source, samples.Header, floatOutput ? 4 : 2, historyText,
                      [&](fitsfile* file, int64_t ticks) { WriteFloatPixels(file, image, fileName, samples, ticks); });
  image.BitsPerSample = floatOutput ? 32 : 16;
}
