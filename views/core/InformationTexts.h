#pragma once
// The figures of the information dialog as texts: the open image's path, geometry, depth,
// data size and modified state ("n/a" without an image), how the samples of a FITS or float
// TIFF file were mapped to 16 bits and that file's header cards, the noise of each channel,
// and the machine's memory in MB.

#include <string>
#include <vector>

#include "document/Document.h"
#include "engine/NoiseEstimate.h"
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
  /// How a FITS file's or a float or signed TIFF's samples became 16-bit samples, as
  /// `zelor-cli info --json` reports them: the rule's name and number, the smallest and
  /// largest finite value (17 significant digits) and the count of NaN, infinite and
  /// undefined samples; "n/a" for images whose samples were taken as they were.
  std::string SampleMapping;
  std::string LowestValue;
  std::string HighestValue;
  std::string NonFiniteSamples;
  /// The estimated noise (sigma) of each channel in 16-bit units, as `zelor-cli stats` prints
  /// it, joined by ", "; "n/a" without an estimate.
  std::string Noise;
  /// The FITS header cards of the file, one a line without trailing blanks: those read from
  /// the file opened, or after a save those of the file written (SavedHeaderCards); empty for
  /// other files.
  std::string HeaderCards;
  std::string TotalPhysicalMemory;  ///< "%.3f" MB, also the three below
  std::string PhysicalMemoryFree;
  std::string TotalPagedMemory;
  std::string PagedMemoryFree;
};

/// The texts for `document`, `memory` and the `noise` of the document image's channels
/// (EstimateNoiseOfChannels; empty: not estimated). The data size is counted in 64 bits, so
/// images beyond 2 GiB read right.
InformationTexts MakeInformationTexts(const Document& document, const MemoryStatus& memory,
                                      const std::vector<NoiseSigma>& noise = {});

/// The name of a mapping rule (FITSInfo::MappingRule, FloatSampleMapping::MappingRule) with
/// its number, e.g. "minimum to maximum (rule 4)".
std::string MappingRuleText(int rule);
