/*
 * Puts an image on disk in one pass: the arguments are checked, the old file is removed, a new one
 * is created, then image header, copied cards, history, pixels and checksums go in, in that order.
 * An Output object holds the open file, so an exception after creation deletes the partial file as
 * the stack unwinds. The result is kept only once the file is closed and its size on disk matches
 * the end of data cfitsio gave. Helpers start from a zero status, since cfitsio calls do nothing
 * once it is positive.
 */
#include "files/FITSWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "files/FITSCards.h"
#include "files/FITSLibrary.h"

namespace {

using Image = RGBImage<unsigned short>;
using fits_library::CallContext;

// Deletes nothing itself: the throw unwinds WriteFITS, whose Output then removes the file.
[[noreturn]] void WriteFailure(Image& image, const std::string& fileName, const std::string& what, int status) {
  CallContext::Failure(what, status);
  throw Image::FileWriteError(&image, fileName);
}

// cfitsio creates only new files; the name is cleared first. A folder or any other kind of
// file is left alone and refused.
void RemoveExisting(Image& image, const std::string& fileName) {
  struct stat status {};
  // lstat looks at a link itself, so a dangling link is found too, and the unlink below removes
  // the link while its target stays.
  if (::lstat(fileName.c_str(), &status) != 0) {
    if (errno == ENOENT) return;
    CallContext::Note(std::strerror(errno));
    throw Image::UnableToCreateFile(&image, fileName);
  }
  if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
    CallContext::Note("an existing entry of that name is not a regular file");
    throw Image::UnableToCreateFile(&image, fileName);
  }
  if (::unlink(fileName.c_str()) != 0) {
    CallContext::Note(std::strerror(errno));
    throw Image::UnableToCreateFile(&image, fileName);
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

void CopyCards(fitsfile* file, const FITSInfo& source, Image& image, const std::string& fileName) {
  for (const std::string& original : source.HeaderCards) {
    std::string card = original.substr(0, 80);
    // Short cards are padded with spaces to the full 80 characters, and the zeroed buffer supplies
    // the terminating null after them.
    card.resize(80, ' ');
    if (fits_cards::DescribesStorage(card)) continue;
    char buffer[FLEN_CARD] = {};
    card.copy(buffer, 80);
    int status = 0;
    // The mark lets the messages of a refused card be dropped again below, so that a skipped card
    // does not show up as the reason of a later failure.
    fits_write_errmark();
    if (fits_test_record(buffer, &status) == 0) fits_write_record(file, buffer, &status);
    if (status == 0) continue;
    if (!CardRefusal(status)) WriteFailure(image, fileName, "the header cannot be written", status);
    fits_clear_errmark();
  }
}

void WriteHistory(fitsfile* file, std::string text, Image& image, const std::string& fileName) {
  if (text.empty()) return;
  // The text is taken by value, so blanking control and non-ASCII bytes leaves the caller's string
  // alone. Each byte becomes one space, so a two-byte UTF-8 character gives two.
  for (char& ch : text)
    if (static_cast<unsigned char>(ch) < 32 || static_cast<unsigned char>(ch) > 126) ch = ' ';
  int status = 0;
  if (fits_write_history(file, text.c_str(), &status) != 0)
    WriteFailure(image, fileName, "the HISTORY card cannot be written", status);
}

void WritePixels(fitsfile* file, Image& image, const std::string& fileName, bool floatOutput,
                 const FloatOutputScale& scale, bool doubles) {
  const size_t width = static_cast<size_t>(image.Width);
  const LONGLONG height = image.Height;
  // At most one of the two row buffers has a size; integer output needs neither and writes
  // straight from the image.
  std::vector<float> floats(floatOutput && !doubles ? width : 0);
  std::vector<double> wide(floatOutput && doubles ? width : 0);
  image.Monitor.BeginProgress("Writing FITS file", int64_t{image.Height} * image.NumberOfChannels);
  for (int c = 0; c < image.NumberOfChannels; ++c) {
    for (LONGLONG r = 1; r <= height; ++r) {
      // FITS rows count from the bottom, memory rows from the top. With height 4 and width 10, r =
      // 1 starts at sample 30 and r = 4 at sample 0. The flags run on through the planes, so with
      // planes of 40 samples row 1 of the second plane starts at flag 70.
      const size_t rowStart = static_cast<size_t>(height - r) * width;
      unsigned short* samples = image.Data[c] + rowStart;
      const size_t flagStart = static_cast<size_t>(c) * image.PlaneSize() + rowStart;
      const auto isUndefined = [&](size_t x) { return scale.Undefined(flagStart + x); };
      // FITS coordinates are 1-based. For a gray image the third one is 1 and the file has no such
      // axis.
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

}  // namespace

void WriteFITS(Image& image, const std::string& fileName, const FITSInfo* source, bool floatOutput,
               const std::string& historyText, const FloatOutputScale* floatScale) {
  CallContext context;
  if (image.Empty() || image.Width <= 0 || image.Height <= 0 ||
      (image.NumberOfChannels != 1 && image.NumberOfChannels != 3)) {
    CallContext::Note("only a gray or RGB image with pixels can be written");
    throw Image::FileWriteError(&image, fileName);
  }

  // The scale may point into the NonFiniteSamples of the source, so that object must stay alive
  // and unchanged until the pixels are written.
  const FloatOutputScale scale =
      floatScale != nullptr
          ? *floatScale
          : FloatOutputScale::OfFITS(
                source, static_cast<size_t>(image.NumberOfChannels) * image.PlaneSize());
  // For example, Lo = 1000 and Hi = 1010 need doubles, as 1010 is more than 64 x 10.
  const bool doubles = floatOutput && scale.NeedsDoubles();

  // Comes after the image check, so a refused image costs no existing file. From here on the old
  // contents are gone even if writing fails.
  RemoveExisting(image, fileName);
  fitsfile* created = nullptr;
  int status = 0;
  if (fits_create_diskfile(&created, fileName.c_str(), &status) != 0) {
    CallContext::Failure("cfitsio cannot create the file", status);
    if (created != nullptr) {
      int ignored = 0;
      fits_close_file(created, &ignored);
    }
    throw Image::UnableToCreateFile(&image, fileName);
  }
  Output output(created, fileName);
  fitsfile* file = output.File();

  LONGLONG axes[3] = {image.Width, image.Height, image.NumberOfChannels};
  const int naxis = image.NumberOfChannels == 3 ? 3 : 2;
  const int bitPix = !floatOutput ? USHORT_IMG : doubles ? DOUBLE_IMG : FLOAT_IMG;
  if (fits_create_imgll(file, bitPix, naxis, axes, &status) != 0)
    WriteFailure(image, fileName, "the image header cannot be written", status);
  // Cards go in before the pixels, as a header that outgrows its blocks later would make cfitsio
  // move the data already written.
  if (source != nullptr) CopyCards(file, *source, image, fileName);
  WriteHistory(file, historyText, image, fileName);
  WritePixels(file, image, fileName, floatOutput, scale, doubles);
  // Must follow the last change to header and data, which the sums cover.
  if (fits_write_chksum(file, &status) != 0)
    WriteFailure(image, fileName, "the checksums cannot be written", status);
  LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
  // Asked before Close, which gives up the handle. With a single HDU the end of its data is the
  // expected file size.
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
    throw Image::FileWriteError(&image, fileName);
  }
  // Reached only when the size matches; on an earlier throw the destructor unlinks the closed
  // file.
  output.Keep();
  image.BitsPerSample = 16;
}
