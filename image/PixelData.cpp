#include "image/PixelData.h"

#include "image/ResourceShortage.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace {

constexpr std::align_val_t PlaneAlignment{64};
// Large planes sit on huge-page boundaries and ask for huge pages: filling a fresh plane then
// costs one page fault per 2 MiB instead of one per 4 KiB.
constexpr size_t HugePage = size_t{2} << 20;
constexpr std::align_val_t HugePageAlignment{HugePage};

std::align_val_t AlignmentFor(size_t bytes) { return bytes >= 2 * HugePage ? HugePageAlignment : PlaneAlignment; }

template <class T>
T* AllocatePlane(size_t samples) {
  // Uninitialised on purpose: a reader fills every sample, and a plane claimed by a bogus
  // file header must not cost the time (or the resident memory) of zero-filling it.
  const size_t bytes = samples * sizeof(T);
  void* plane = ::operator new(bytes, AlignmentFor(bytes));
#ifdef MADV_HUGEPAGE
  if (bytes >= 2 * HugePage) madvise(plane, bytes / HugePage * HugePage, MADV_HUGEPAGE);
#endif
  return static_cast<T*>(plane);
}

template <class T>
void FreePlane(T* plane, size_t samples) {
  ::operator delete(plane, AlignmentFor(samples * sizeof(T)));
}

}  // namespace

template <class T>
PixelData<T>::PixelData(const PixelData& source, int x, int y, int width, int height) {
  if (source.Empty() || source.Width <= 0 || source.Height <= 0) return;
  x = std::min(std::max(x, 0), source.Width - 1);
  y = std::min(std::max(y, 0), source.Height - 1);
  width = std::min(std::max(width, 1), source.Width - x);
  height = std::min(std::max(height, 1), source.Height - y);
  CopyRegionFrom(source, x, y, width, height);
}

template <class T>
void PixelData<T>::CopyRegionFrom(const PixelData& source, int x, int y, int width, int height) {
  Allocate(width, height, source.NumberOfChannels);
  for (int c = 0; c < NumberOfChannels; ++c)
    for (int row = 0; row < height; ++row)
      std::memcpy(Data[c] + static_cast<size_t>(row) * width,
                  source.Data[c] + static_cast<size_t>(y + row) * source.Width + x,
                  static_cast<size_t>(width) * sizeof(T));
}

template <class T>
void PixelData<T>::Allocate(int width, int height, int channels) {
  Release();
  Width = width;
  Height = height;
  if (width < 0 || height < 0 || channels < 0) throw std::bad_alloc();
  const size_t samples = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (width != 0 && samples / static_cast<size_t>(width) != static_cast<size_t>(height))
    throw std::bad_alloc();
  // No plane beyond what a 64-bit address space can map is ever asked of the allocator.
  if (samples > (size_t{1} << 46) / sizeof(T)) throw std::bad_alloc();
  if (channels == 0) return;

  // What a failure reports it asked for: all the planes.
  const uint64_t bytes = static_cast<uint64_t>(std::max<size_t>(samples, 1)) * sizeof(T) *
                         static_cast<uint64_t>(channels);
  ResourceFaults::CheckImageAllocation(bytes);
  try {
    Data = new T*[channels]();
  } catch (const std::bad_alloc&) {
    throw MemoryShortage(bytes);
  }
  planeSamples_ = std::max<size_t>(samples, 1);
  try {
    for (NumberOfChannels = 0; NumberOfChannels < channels; ++NumberOfChannels)
      Data[NumberOfChannels] = AllocatePlane<T>(planeSamples_);
  } catch (const std::bad_alloc&) {
    Release();
    throw MemoryShortage(bytes);
  }
}

template <class T>
void PixelData<T>::Release() {
  if (Data == nullptr) return;
  while (NumberOfChannels > 0) {
    --NumberOfChannels;
    FreePlane(Data[NumberOfChannels], planeSamples_);
  }
  delete[] Data;
  Data = nullptr;
}

template <class T>
void PixelData<T>::Swap(PixelData& other) noexcept {
  std::swap(Data, other.Data);
  std::swap(Width, other.Width);
  std::swap(Height, other.Height);
  std::swap(NumberOfChannels, other.NumberOfChannels);
  std::swap(planeSamples_, other.planeSamples_);
}

template <class T>
void PixelData<T>::AdoptPlanes(PixelData& source) noexcept {
  if (&source == this) return;
  Release();
  Swap(source);
}

template <class T>
std::unique_ptr<PixelData<T>> PixelData<T>::ExtractChannel(const PixelData& image, int channel) {
  if (channel < 0 || channel >= image.NumberOfChannels)
    throw std::out_of_range("ExtractChannel: no such channel");
  auto result = std::make_unique<PixelData>();
  result->Allocate(image.Width, image.Height, 1);
  std::memcpy(result->Data[0], image.Data[channel], image.PlaneSize() * sizeof(T));
  return result;
}

template class PixelData<unsigned short>;
template class PixelData<float>;
