/*
 * Builds the information dialog's texts from the document, the memory figures and the noise
 * estimates. The mapping and noise texts start as "n/a" and are overwritten only where the image's
 * source or the estimates supply them; the image's own texts are filled in or set to "n/a" as a
 * group. The memory texts do not depend on an image. Numbers pass through a few small formatters,
 * so equal quantities read alike.
 */
#include "views/core/InformationTexts.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "shell/core/StatisticsText.h"

namespace {

std::string Format3(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

std::string Megabytes(uint64_t bytes) { return Format3(static_cast<double>(bytes) / 1048576.0); }

// 17 significant digits in the "C" locale's notation, as `zelor-cli info --json` writes them.
std::string Exact(double value) {
  // Infinities and NaN have no digits to show.
  if (!std::isfinite(value)) return "n/a";
  char text[40];
  // Seventeen digits are enough to read the same double back, so 0.1 appears as
  // 0.10000000000000001. to_chars writes no terminating zero, hence the string is built up to the
  // returned end.
  const auto end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17).ptr;
  return std::string(text, end);
}

std::string CardLines(const std::vector<std::string>& cards) {
  std::string lines;
  for (const std::string& card : cards) {
    // A card of blanks only gives npos and becomes an empty line, so the number of lines still
    // equals the number of cards.
    const size_t end = card.find_last_not_of(' ');
    lines += card.substr(0, end == std::string::npos ? 0 : end + 1);
    lines += '\n';
  }
  return lines;
}

void SetMappingTexts(InformationTexts& texts, int rule, double lo, double hi, int64_t nonFinite) {
  texts.SampleMapping = MappingRuleText(rule);
  texts.LowestValue = Exact(lo);
  texts.HighestValue = Exact(hi);
  texts.NonFiniteSamples = std::to_string(nonFinite);
}

}  // namespace

std::string MappingRuleText(int rule) {
  const char* name = "samples as they were";
  switch (rule) {
    case FITSInfo::Bytes: name = "8-bit integers x 257"; break;
    case FITSInfo::Unchanged: name = "integers as they were"; break;
    case FITSInfo::UnitRange: name = "0 ... 1 x 65535"; break;
    case FITSInfo::MinimumToMaximum: name = "minimum to maximum"; break;
    default: break;
  }
  return std::string(name) + " (rule " + std::to_string(rule) + ")";
}

InformationTexts MakeInformationTexts(const Document& document, const MemoryStatus& memory,
                                      const std::vector<NoiseSigma>& noise) {
  InformationTexts texts;
  // HeaderCards is not in this list: without a header it stays empty rather than "n/a".
  for (std::string* field : {&texts.SampleMapping, &texts.LowestValue, &texts.HighestValue,
                             &texts.NonFiniteSamples, &texts.Noise})
    *field = "n/a";
  if (const Image* image = document.OpenImage.get()) {
    texts.FilePath = document.ImagePath;
    texts.Width = std::to_string(image->Width);
    texts.Height = std::to_string(image->Height);
    texts.NumberOfChannels = std::to_string(image->NumberOfChannels);
    // Widened before multiplying, since 50000 x 50000 pixels already exceed a 32-bit int.
    const uint64_t pixels = static_cast<uint64_t>(image->Width) * static_cast<uint64_t>(image->Height);
    texts.Megapixels = Format3(static_cast<double>(pixels) * 1e-6);
    texts.BitsPerSample = std::to_string(image->BitsPerSample);
    // 6000 x 4000 pixels of 16 bits in 3 channels make 144000000 bytes, shown as 137.329.
    const uint64_t bytes = pixels * static_cast<uint64_t>(image->BitsPerSample / 8) *
                           static_cast<uint64_t>(image->NumberOfChannels);
    texts.TotalDataSize = Megabytes(bytes);
    texts.ImageModified = document.Modified() ? "Yes" : "No";
    const ImageSource& source = document.Source;
    if (source.Type == InputFileType::FITS && source.FITS.Rule != FITSInfo::NotRead) {
      const FITSInfo& f = source.FITS;
      SetMappingTexts(texts, f.Rule, f.Lo, f.Hi, f.NonFinite);
      texts.HeaderCards = CardLines(f.HeaderCards);
    } else if (source.Type == InputFileType::TIFF &&
               source.Float.Rule != FloatSampleMapping::NotFloat) {
      const FloatSampleMapping& m = source.Float;
      SetMappingTexts(texts, m.Rule, m.Lo, m.Hi, m.NonFinite);
    }
    // After a save the header is that of the file written, HISTORY cards and all.
    if (document.SavedHeaderCards) texts.HeaderCards = CardLines(*document.SavedHeaderCards);
    if (!noise.empty()) {
      // The "n/a" has to go first, because an empty text is what tells the loop to leave out the
      // separator before the first channel.
      texts.Noise.clear();
      for (const NoiseSigma& channel : noise)
        texts.Noise +=
            (texts.Noise.empty() ? "" : ", ") + NoiseText(channel, StatisticsScale::SixteenBits);
    }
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
