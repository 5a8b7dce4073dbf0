#pragma once
// The figures of the information dialog as texts: the open image's path, geometry, depth,
// data size and modified state ("n/a" without an image), and the machine's memory in MB.

#include <string>

#include "document/Document.h"
#include "platform/system/MemoryStatus.h"

struct InformationTexts {
  std::string FilePath;
  std::string Width;              ///< "%d"
  std::string Height;             ///< "%d"
  std::string NumberOfChannels;   ///< "%d"
  std::string Megapixels;         ///< "%.3f" of width × height × 10^-6
  std::string BitsPerSample;      ///< "%d" of the depth of the file the image came from
  std::string TotalDataSize;      ///< "%.3f" MB (2^20 bytes) at that depth
  std::string ImageModified;      ///< "Yes" or "No"
  std::string TotalPhysicalMemory;  ///< "%.3f" MB, also the three below
  std::string PhysicalMemoryFree;
  std::string TotalPagedMemory;
  std::string PagedMemoryFree;
};

/// The texts for `document` and `memory`. The data size is counted in 64 bits, so images
/// beyond 2 GiB read right.
InformationTexts MakeInformationTexts(const Document& document, const MemoryStatus& memory);
