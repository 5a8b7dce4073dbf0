#pragma once
// Fixtures of the command-line tests: input files written with the file code, outputs read
// back, the engine's own result for comparison, and the check that a failed run left
// nothing behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/FilterKernel.h"
#include "engine/NoiseReduction.h"
#include "engine/ProtectionMask.h"
#include "files/IPTCPhotoInfo.h"
#include "files/TIFFReader.h"
#include "files/TIFFWriter.h"
#include "image/ConversionTables.h"
#include "tests/cli/CliRunner.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/StarField.h"

namespace cli_test {

using Image = RGBImage<unsigned short>;
using Options = Image::TIFFOptions;

/// Writes a noisy star field of the given geometry as a TIFF of `bits` bits per sample.
inline void WriteStarField(const std::string& path, int width, int height, int channels, int bits,
                           uint64_t seed = 1) {
  Image image;
  MakeNoisyStarField(image, width, height, channels, seed);
  Options options;
  options.SixteenBitsPerChannel = bits == 16;
  WriteTIFF(image, path, &options, nullptr);
}

/// A TIFF file read back with its options and IPTC record.
struct TIFFContents {
  Image Pixels;
  Options TIFF;
  IPTCPhotoInfo IPTC;
};

inline std::unique_ptr<TIFFContents> ReadBack(const std::string& path) {
  auto contents = std::make_unique<TIFFContents>();
  ReadTIFF(contents->Pixels, path, &contents->TIFF, &contents->IPTC);
  return contents;
}

/// What the engine makes of the TIFF file `input` with `parameters`, computed in this
/// process the way the application's Apply does: kernel, auto levels for image masks (a
/// refused pair of clips falling back to a shadows clip of 0), the noise-reduction run.
inline std::unique_ptr<Image> EngineResult(const std::string& input,
                                           ProcessingParameters parameters,
                                           BorderMode border = BorderMode::Zero) {
  auto image = std::make_unique<Image>();
  ReadTIFF(*image, input, nullptr, nullptr);
  FilterKernel kernel;
  kernel.Build(parameters.FilterRadius, parameters.FilterOrder, parameters.KernelCutoff);
  MaskLevels levels;
  if (parameters.EnableImageMasks) {
    ComputeLevelsHistograms(*image, levels, {});
    if (ComputeMaskLevels(*image, parameters, levels, {}) == MaskLevelsResult::BadClipping) {
      parameters.ShadowsClip = 0;
      ComputeMaskLevels(*image, parameters, levels, {});
    }
  }
  RunNoiseReduction(*image, kernel, parameters, levels, {}, border);
  return image;
}

/// Equal geometry and samples; with `eightBit`, `actual` holds `expected` as an 8-bit file
/// stores it.
inline ::testing::AssertionResult SameSamples(const PixelData<unsigned short>& expected,
                                              const PixelData<unsigned short>& actual, bool eightBit = false) {
  if (expected.Width != actual.Width || expected.Height != actual.Height ||
      expected.NumberOfChannels != actual.NumberOfChannels)
    return ::testing::AssertionFailure() << "geometry " << actual.Width << "x" << actual.Height << "x"
                                         << actual.NumberOfChannels << ", expected " << expected.Width << "x"
                                         << expected.Height << "x" << expected.NumberOfChannels;
  for (int c = 0; c < expected.NumberOfChannels; ++c)
    for (size_t i = 0; i < expected.PlaneSize(); ++i) {
      unsigned short want = expected.Data[c][i];
      if (eightBit) want = Table8To16()[Table16To8()[want] & 0xFF];
      if (actual.Data[c][i] != want)
        return ::testing::AssertionFailure() << "channel " << c << " sample " << i << ": " << actual.Data[c][i]
                                             << ", expected " << want;
    }
  return ::testing::AssertionSuccess();
}

/// The names in `folder` that a run would leave for `target`: the target itself and its
/// temporary files.
inline std::vector<std::string> LeftOver(const std::filesystem::path& folder, const std::string& target) {
  std::vector<std::string> found;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name == target || name.rfind(".zelor-", 0) == 0) found.push_back(name);
  }
  return found;
}

/// Any temporary file of the tool in `folder`.
inline std::vector<std::string> TemporaryFiles(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".zelor-") != std::string::npos) found.push_back(name);
  }
  return found;
}

}  // namespace cli_test
