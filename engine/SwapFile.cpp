/*
 * Saves the planes of an image to a file and brings them back. The layout is a 12-byte header of
 * width, height and channel count, then the raw planes one after another. The synchronous
 * templates serve both sample types and report progress in bytes, while SwapFileWriter writes the
 * same layout on a thread of its own, reading the planes where they lie. Its constructor starts
 * that thread; Finish and Cancel join it, and Finish turns a failed or cancelled write into an
 * exception.
 */
#include "engine/SwapFile.h"

#include "image/ResourceShortage.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

#include "engine/PosixFile.h"

namespace {

constexpr size_t HeaderSize = 12;
// The document holds gray or RGB images; any other count in a header means a damaged file.
constexpr int MaxChannels = 3;

static_assert(std::endian::native == std::endian::little,
              "the swap file stores planes as they lie in memory, little-endian");
static_assert(sizeof(float) == 4, "float planes are kept as 32-bit IEEE samples");

// Lowest byte first: 300 (0x12C) becomes 2C 01 00 00. The shifts work on the unsigned value, so a
// negative number keeps its bit pattern and GetInt32 returns it unchanged.
void PutInt32(unsigned char* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
}

int32_t GetInt32(const unsigned char* p) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
  return static_cast<int32_t>(u);
}

// Bytes of one plane of `sampleBytes` samples for a header's geometry, or none when the header
// does not describe a swap file of exactly `fileSize` bytes. Only images are ever kept for
// Undo: a header without pixels or planes (an empty image writes one) describes nothing to
// bring back.
std::optional<uint64_t> PlaneBytesFor(int32_t width, int32_t height, int32_t channels,
                                      int64_t fileSize, uint64_t sampleBytes) {
  // Two channels are refused as well. The size test must come before the subtraction below, which
  // would wrap for a file shorter than its header.
  if (width < 1 || height < 1 || (channels != 1 && channels != MaxChannels) ||
      fileSize < static_cast<int64_t>(HeaderSize))
    return std::nullopt;
  // width x height < 2^62, so the plane size cannot overflow; the body is divided, not multiplied.
  const uint64_t planeSamples = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const uint64_t bodyBytes = static_cast<uint64_t>(fileSize) - HeaderSize;
  // A 100 x 50 RGB file of 16-bit samples has a body of 30000 bytes: 30000 % 6 is 0 and 30000 / 3
  // / 2 gives the 5000 samples. Read as float, it gives 2500 and is refused, which matters because
  // the header does not record the sample type. Without the remainder test, a body of 30005 bytes
  // would pass, since the divisions round down.
  if (bodyBytes % (static_cast<uint64_t>(channels) * sampleBytes) != 0 ||
      bodyBytes / static_cast<uint64_t>(channels) / sampleBytes != planeSamples)
    return std::nullopt;
  // Cannot overflow: the test above has shown that this many bytes fit in the file's body.
  const uint64_t planeBytes = planeSamples * sampleBytes;
  if (planeBytes > SIZE_MAX) return std::nullopt;
  return planeBytes;
}

// The header of a swap file for `image` (an empty image has no geometry).
template <class T>
void PutHeader(const PixelData<T>& image, unsigned char* header) {
  const bool empty = image.Empty();
  PutInt32(header, empty ? 0 : image.Width);
  PutInt32(header + 4, empty ? 0 : image.Height);
  PutInt32(header + 8, empty ? 0 : image.NumberOfChannels);
}

// An empty image writes three zeros and no planes, a file that ReadSwapFileOf refuses. Commit
// comes last, so a failed write or an abort leaves by exception without reaching it.
template <class T>
void WriteSwapFileOf(PixelData<T>& image, const std::string& fileName) {
  using Image = PixelData<T>;
  PosixFile file = PosixFile::CreateForWriting(fileName);
  if (!file.IsOpen()) throw typename Image::UnableToCreateSwapFile(&image, fileName);

  const bool empty = image.Empty();
  const int channels = empty ? 0 : image.NumberOfChannels;
  const size_t planeBytes = empty ? 0 : image.PlaneSize() * sizeof(T);
  image.Monitor.BeginProgress("Writing swap file", static_cast<int64_t>(planeBytes) * channels);

  unsigned char header[HeaderSize];
  PutHeader(image, header);
  for (size_t field = 0; field < HeaderSize; field += 4)
    if (!file.Write(header + field, 4)) throw typename Image::FileWriteError(&image, std::nullopt);

  for (int c = 0; c < channels; ++c) {
    if (!file.Write(image.Data[c], planeBytes))
      throw typename Image::FileWriteError(&image, std::nullopt);
    if (image.Monitor.ProgressAdvance(static_cast<int64_t>(planeBytes)))
      throw typename Image::AbortProcessEvent(&image);
  }
  if (!file.Commit()) throw typename Image::FileWriteError(&image, std::nullopt);
}

template <class T>
void ReadSwapFileOf(PixelData<T>& image, const std::string& fileName) {
  using Image = PixelData<T>;
  PosixFile file = PosixFile::OpenForReading(fileName);
  if (!file.IsOpen()) throw typename Image::UnableToOpenSwapFile(&image, fileName);

  unsigned char header[HeaderSize];
  for (size_t field = 0; field < HeaderSize; field += 4)
    if (file.Read(header + field, 4) != 4) throw typename Image::FileReadError(&image, std::nullopt);
  const int32_t width = GetInt32(header);
  const int32_t height = GetInt32(header + 4);
  const int32_t channels = GetInt32(header + 8);
  const std::optional<uint64_t> planeBytes =
      PlaneBytesFor(width, height, channels, file.Size(), sizeof(T));
  // Checked before anything is allocated, so a damaged header cannot ask for more memory than the
  // file has samples for.
  if (!planeBytes) throw typename Image::FileReadError(&image, std::nullopt);

  // New planes first, so that a failed read leaves the image as it was.
  Image loaded;
  try {
    loaded.Allocate(width, height, channels);
  } catch (const std::bad_alloc&) {
    // Gives up the old planes to make room for the new ones. From here on a failed read no longer
    // finds the earlier samples in the image. A second std::bad_alloc goes to the caller.
    image.Release();
    loaded.Allocate(width, height, channels);
  }

  image.Monitor.BeginProgress("Reading swap file", static_cast<int64_t>(*planeBytes) * channels);
  for (int c = 0; c < channels; ++c) {
    if (file.Read(loaded.Data[c], *planeBytes) != *planeBytes)
      throw typename Image::FileReadError(&image, std::nullopt);
    if (image.Monitor.ProgressAdvance(static_cast<int64_t>(*planeBytes)))
      throw typename Image::AbortProcessEvent(&image);
  }

  // Reached only when every plane has been read in full and no tick asked to abort, even the last
  // one.
  image.AdoptPlanes(loaded);
}

}  // namespace

void WriteSwapFile(PixelData<unsigned short>& image, const std::string& fileName) {
  WriteSwapFileOf(image, fileName);
}

void WriteSwapFile(PixelData<float>& image, const std::string& fileName) {
  WriteSwapFileOf(image, fileName);
}

void ReadSwapFile(PixelData<unsigned short>& image, const std::string& fileName) {
  ReadSwapFileOf(image, fileName);
}

void ReadSwapFile(PixelData<float>& image, const std::string& fileName) {
  ReadSwapFileOf(image, fileName);
}

// Takes pointers, not copies: the image's planes must stay in place and unchanged until Finish or
// Cancel has joined the thread.
template <class T>
SwapFileWriter::Planes SwapFileWriter::PlanesOf(const PixelData<T>& image) {
  Planes planes;
  if (image.Empty()) return planes;
  planes.Width = image.Width;
  planes.Height = image.Height;
  planes.Channels = image.NumberOfChannels;
  planes.PlaneBytes = image.PlaneSize() * sizeof(T);
  for (int c = 0; c < image.NumberOfChannels && c < 3; ++c)
    planes.Data[c] = reinterpret_cast<const unsigned char*>(image.Data[c]);
  return planes;
}

// Throws before a thread exists when the file could not be created. The thread sets done_ under
// endLock_, so a waiter cannot miss the notification between testing its condition and going to
// sleep.
template <class T>
void SwapFileWriter::Start(const PixelData<T>& image, const std::string& fileName) {
  if (!file_.IsOpen()) throw typename PixelData<T>::UnableToCreateSwapFile(&image, fileName);
  ResourceFaults::CheckThreadStart();  // std::thread throws std::system_error likewise
  thread_ = std::thread([this] {
    Write();
    const std::lock_guard<std::mutex> lock(endLock_);
    done_ = true;
    ended_.notify_all();
  });
}

SwapFileWriter::SwapFileWriter(const PixelData<unsigned short>& image, const std::string& fileName)
    : planes_(PlanesOf(image)), file_(PosixFile::CreateForWriting(fileName)) {
  Start(image, fileName);
}

SwapFileWriter::SwapFileWriter(const PixelData<float>& image, const std::string& fileName)
    : planes_(PlanesOf(image)), file_(PosixFile::CreateForWriting(fileName)) {
  Start(image, fileName);
}

// False means the time ran out. True means only that the thread has ended its work or that there
// is none left to join; whether the write succeeded is for Finish to tell.
bool SwapFileWriter::WaitFor(std::chrono::milliseconds time) {
  std::unique_lock<std::mutex> lock(endLock_);
  return ended_.wait_for(lock, time, [this] { return done_ || !thread_.joinable(); });
}

// Runs on the writer's thread, where an exception would have nowhere to go, so a failure or a
// cancel just returns before written_ is assigned.
void SwapFileWriter::Write() noexcept {
  unsigned char header[HeaderSize];
  PutInt32(header, planes_.Width);
  PutInt32(header + 4, planes_.Height);
  PutInt32(header + 8, planes_.Channels);
  if (!file_.Write(header, HeaderSize)) return;
  // Blocks of a few megabytes, so that a cancelled write stops within milliseconds.
  constexpr size_t Block = size_t{8} << 20;
  for (int c = 0; c < planes_.Channels; ++c) {
    const unsigned char* plane = planes_.Data[c];
    for (size_t at = 0; at < planes_.PlaneBytes; at += Block) {
      if (cancel_.load(std::memory_order_relaxed)) return;
      // The last block is the remainder: a plane of 24000000 bytes goes out as two blocks of
      // 8388608 and one of 7222784.
      if (!file_.Write(plane + at, std::min(Block, planes_.PlaneBytes - at))) return;
    }
  }
  written_ = file_.Commit();
}

template <class T>
void SwapFileWriter::FinishFor(PixelData<T>& image) {
  // The join comes first: it makes the thread's final written_ visible here. A cancel that came
  // too late to stop the write still counts as a failure.
  if (thread_.joinable()) thread_.join();
  if (!written_ || cancel_.load(std::memory_order_relaxed))
    throw typename PixelData<T>::FileWriteError(&image, std::nullopt);
}

void SwapFileWriter::Finish(PixelData<unsigned short>& image) { FinishFor(image); }
void SwapFileWriter::Finish(PixelData<float>& image) { FinishFor(image); }

void SwapFileWriter::Cancel() noexcept {
  // Relaxed order is enough, as the flag hands over no other data. After the join the thread no
  // longer reads the planes.
  cancel_.store(true, std::memory_order_relaxed);
  if (thread_.joinable()) thread_.join();
}
