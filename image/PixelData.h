#pragma once
// The in-memory image: Width x Height samples (16-bit unsigned, or 32-bit float holding a
// file's physical values with NaN for missing samples), one separate plane per channel.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "image/ProgressMonitor.h"

template <class T>
class PixelData {
 public:
  // ---- Exceptions of image operations ----------------------------------------------------

  /// Root of the image exceptions; commands catch it by const reference and show
  /// ErrorText() in a warning box titled ErrorCaption().
  class Exception {
   public:
    explicit Exception(const PixelData* image) : FailedImage(image) {}
    virtual ~Exception() = default;
    virtual std::string ErrorText() const = 0;
    virtual std::string ErrorCaption() const { return "Exception"; }
    const PixelData* FailedImage;  ///< not owned
  };

  /// File failures; their text names the file when a name was given.
  class FileException : public Exception {
   public:
    FileException(const PixelData* image, std::optional<std::string> fileName)
        : Exception(image), FileName(std::move(fileName)) {}
    std::string ErrorCaption() const override { return "File I/O Error"; }
    std::optional<std::string> FileName;  ///< absent when no name was given

   protected:
    std::string WithFileName(const char* fixedText) const {
      std::string text = fixedText;
      if (FileName) text += ": " + *FileName;
      return text;
    }
  };

#define ZELOR_FILE_EXCEPTION(Name, Text)                                        \
  class Name : public FileException {                                         \
   public:                                                                    \
    using FileException::FileException;                                       \
    std::string ErrorText() const override { return this->WithFileName(Text); } \
  };
  ZELOR_FILE_EXCEPTION(UnableToOpenFile, "Unable to open file")
  ZELOR_FILE_EXCEPTION(UnableToCreateFile, "Unable to create file")
  ZELOR_FILE_EXCEPTION(FileReadError, "File read error")
  ZELOR_FILE_EXCEPTION(FileWriteError, "File write error")
  ZELOR_FILE_EXCEPTION(UnableToCreateSwapFile, "Unable to create swap file")
  ZELOR_FILE_EXCEPTION(UnableToOpenSwapFile, "Unable to open swap file")

#define ZELOR_IMAGE_EXCEPTION(Name, Text)                        \
  class Name : public Exception {                                \
   public:                                                       \
    using Exception::Exception;                                  \
    std::string ErrorText() const override { return Text; }      \
  };
  /// The progress event asked to abort; thrown at the end of the monitored operation.
  ZELOR_IMAGE_EXCEPTION(AbortProcessEvent, "Process aborted")
  /// A protection mask whose size or channel count does not fit the image it is attached to.
  ZELOR_IMAGE_EXCEPTION(InvalidMask, "Invalid protection mask -- must match the image size and channels")

  // ---- Image --------------------------------------------------------------------------

  PixelData() = default;
  /// A copy of a rectangle of `source` with all its channels; the rectangle is clamped into
  /// the source (x, then y, then width, then height; lower bound first). An empty source
  /// gives an empty image.
  PixelData(const PixelData& source, int x, int y, int width, int height);
  virtual ~PixelData() { Release(); }
  PixelData(const PixelData&) = delete;
  PixelData& operator=(const PixelData&) = delete;

  /// Sets the geometry and allocates one plane per channel; sample contents are undefined.
  /// An image that still holds planes releases them first. Throws std::bad_alloc (and leaves
  /// the image empty) when the size is negative or absurd, and MemoryShortage (a
  /// std::bad_alloc, with the bytes of all the planes) when the planes cannot be had.
  void Allocate(int width, int height, int channels);
  /// Frees the planes (last channel first); Width and Height keep their values.
  void Release();

  /// Exchanges the planes, geometry and plane bookkeeping of the two images; Mask and
  /// Monitor stay with their images. Planes only ever change hands through this (or
  /// AdoptPlanes), so every image frees its planes with the size they were allocated with.
  void Swap(PixelData& other) noexcept;
  /// Releases this image's planes and takes over those of `source` with its geometry;
  /// `source` is left empty (its Width and Height keep this image's old values).
  void AdoptPlanes(PixelData& source) noexcept;

  /// A new one-channel image holding a copy of plane `channel` of `image`.
  static std::unique_ptr<PixelData> ExtractChannel(const PixelData& image, int channel);

  /// Samples in one plane.
  size_t PlaneSize() const { return static_cast<size_t>(Width) * static_cast<size_t>(Height); }
  bool Empty() const { return Data == nullptr; }

  T** Data = nullptr;      ///< NumberOfChannels planes, row after row from the top row
  int Width = 0;
  int Height = 0;
  int NumberOfChannels = 0;
  PixelData* Mask = nullptr;  ///< protection mask of the noise reduction; not owned
  ProgressMonitor Monitor;

 protected:
  void CopyRegionFrom(const PixelData& source, int x, int y, int width, int height);

 private:
  size_t planeSamples_ = 0;  // as allocated, whatever Width and Height say later
};

extern template class PixelData<unsigned short>;
extern template class PixelData<float>;
