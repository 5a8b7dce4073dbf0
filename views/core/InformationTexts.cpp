#include "views/core/InformationTexts.h"

#include <cstdint>
#include <cstdio>

namespace {

std::string Format3(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

std::string Megabytes(uint64_t bytes) { return Format3(static_cast<double>(bytes) / 1048576.0); }

}  // namespace

InformationTexts MakeInformationTexts(const Document& document, const MemoryStatus& memory) {
  InformationTexts texts;
  if (const Image* image = document.OpenImage.get()) {
    texts.FilePath = document.ImagePath;
    texts.Width = std::to_string(image->Width);
    texts.Height = std::to_string(image->Height);
    texts.NumberOfChannels = std::to_string(image->NumberOfChannels);
    const uint64_t pixels = static_cast<uint64_t>(image->Width) * static_cast<uint64_t>(image->Height);
    texts.Megapixels = Format3(static_cast<double>(pixels) * 1e-6);
    texts.BitsPerSample = std::to_string(image->BitsPerSample);
    const uint64_t bytes = pixels * static_cast<uint64_t>(image->BitsPerSample / 8) *
                           static_cast<uint64_t>(image->NumberOfChannels);
    texts.TotalDataSize = Megabytes(bytes);
    texts.ImageModified = document.Modified() ? "Yes" : "No";
  } else {
    for (std::string* field : {&texts.FilePath, &texts.Width, &texts.Height, &texts.NumberOfChannels,
                               &texts.Megapixels, &texts.BitsPerSample, &texts.TotalDataSize,
                               &texts.ImageModified})
      *field = "n/a";
  }
  texts.TotalPhysicalMemory = Megabytes(memory.TotalPhysical);
  texts.PhysicalMemoryFree = Megabytes(memory.AvailablePhysical);
  texts.TotalPagedMemory = Megabytes(memory.TotalPaged);
  texts.PagedMemoryFree = Megabytes(memory.AvailablePaged);
  return texts;
}
