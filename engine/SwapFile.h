#pragma once
// The swap file that keeps the image before a transformation on disk for Undo and Redo.
//
// Layout, little-endian, no padding: width, height and channel count as signed 32-bit
// integers, then each channel's plane of unsigned 16-bit samples, row by row from the top.
// The file is 12 + 2 x width x height x channels bytes long. A float image (the planes of a
// float document) is kept the same way with 32-bit IEEE samples, NaN and all: 12 + 4 x width x
// height x channels bytes, so that the length tells the two apart and neither reader takes
// the other's file.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "engine/PosixFile.h"
#include "image/PixelData.h"

/// Writes `image` to `fileName`, replacing any file of that name, and reports progress as
/// "Writing swap file" over 2 x Width x Height x NumberOfChannels units (bytes), one advance
/// per plane. An empty image (no planes) writes a header of three zeros.
/// Throws UnableToCreateSwapFile (naming the file) when the file cannot be created,
/// FileWriteError (no name) when the data did not all reach the disk, and AbortProcessEvent
/// when the progress event asks to stop. A failed or aborted write leaves the partial file
/// for the caller to delete.
void WriteSwapFile(PixelData<unsigned short>& image, const std::string& fileName);
/// The same for float planes (4 bytes a sample), with the exceptions of the float image.
void WriteSwapFile(PixelData<float>& image, const std::string& fileName);

/// Replaces the geometry and samples of `image` by those in `fileName`, reporting progress as
/// "Reading swap file" over 2 x width x height x channels units, one advance per plane.
/// Throws UnableToOpenSwapFile (naming the file) when it cannot be opened, FileReadError
/// (no name) when the header is not that of an image of at least 1 x 1 pixels with 1 or 3
/// channels in a file of exactly this length (checked before anything is allocated; the
/// three zeros of an empty image are refused too) or a read is short, and AbortProcessEvent
/// on abort.
/// The samples are read into new planes, so on any failure the image keeps its geometry and
/// samples; only when memory does not suffice for both copies are the old planes released
/// first, and a failure after that leaves the image empty.
void ReadSwapFile(PixelData<unsigned short>& image, const std::string& fileName);
/// The same for float planes: only a file of 4-byte samples is taken.
void ReadSwapFile(PixelData<float>& image, const std::string& fileName);

/// The swap file of an image written on a thread of its own, in the layout of WriteSwapFile,
/// while the caller goes on (Apply filters a copy of the image meanwhile). No progress is
/// reported and nothing of the image but its geometry and planes is read; the planes must
/// stay unchanged until Finish or Cancel has returned.
class SwapFileWriter {
 public:
  /// Creates the file and starts writing. Throws UnableToCreateSwapFile (naming the file)
  /// when the file cannot be created, as WriteSwapFile does, and std::system_error when no
  /// thread can be started; nothing is left running then (the created file stays).
  SwapFileWriter(const PixelData<unsigned short>& image, const std::string& fileName);
  /// The same for float planes.
  SwapFileWriter(const PixelData<float>& image, const std::string& fileName);
  /// Cancels the write unless it was finished or cancelled.
  ~SwapFileWriter() { Cancel(); }
  SwapFileWriter(const SwapFileWriter&) = delete;
  SwapFileWriter& operator=(const SwapFileWriter&) = delete;

  /// Waits for the end of the write. Throws FileWriteError (no name) on `image` when the
  /// data did not all reach the disk, or when the write was cancelled; the partial file is
  /// left for the caller to delete.
  void Finish(PixelData<unsigned short>& image);
  void Finish(PixelData<float>& image);
  /// Stops the write at its next block and waits for the thread; the partial file stays.
  void Cancel() noexcept;
  /// Waits at most `time` for the write to end (successfully or not); true once it has.
  bool WaitFor(std::chrono::milliseconds time);

 private:
  // The geometry and planes of the image being written, whatever its sample type.
  struct Planes {
    int32_t Width = 0, Height = 0, Channels = 0;  // 0 x 0 x 0 for an empty image
    size_t PlaneBytes = 0;
    const unsigned char* Data[3] = {nullptr, nullptr, nullptr};
  };
  template <class T>
  static Planes PlanesOf(const PixelData<T>& image);
  template <class T>
  void Start(const PixelData<T>& image, const std::string& fileName);
  template <class T>
  void FinishFor(PixelData<T>& image);
  void Write() noexcept;

  Planes planes_;
  PosixFile file_;
  std::atomic<bool> cancel_{false};
  bool written_ = false;  // set by the thread before it ends
  std::mutex endLock_;
  std::condition_variable ended_;
  bool done_ = false;  // under endLock_: the thread has nothing left to do
  std::thread thread_;
};
