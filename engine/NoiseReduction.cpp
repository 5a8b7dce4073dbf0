#include "engine/NoiseReduction.h"

#include <stdexcept>

#include "engine/AssignedEvent.h"
#include "engine/ChannelSet.h"

namespace {

using Image = PixelData<unsigned short>;

// Attaches a mask to an image for a scope and detaches it on every way out.
class AttachedMask {
 public:
  AttachedMask(Image& image, Image* mask) : image_(image) { image_.Mask = mask; }
  ~AttachedMask() { image_.Mask = nullptr; }
  AttachedMask(const AttachedMask&) = delete;
  AttachedMask& operator=(const AttachedMask&) = delete;

 private:
  Image& image_;
};

}  // namespace

EdgeProtection EdgeProtectionOf(const ProcessingParameters& p) {
  EdgeProtection protection;
  protection.DarkThreshold = p.EnableEdgesProtectionDark ? p.EdgesProtectionDarkThreshold : 1.0f;
  protection.DarkAmount = p.EdgesProtectionDarkAmount;
  protection.BrightThreshold = p.EnableEdgesProtectionBright ? p.EdgesProtectionBrightThreshold : 1.0f;
  protection.BrightAmount = p.EdgesProtectionBrightAmount;
  return protection;
}

int64_t RunNoiseReduction(Image& image, const FilterKernel& kernel, const ProcessingParameters& parameters,
                          const MaskLevels& levels, const ProgressEvent& event) {
  return RunNoiseReduction(image, kernel, parameters, levels, event, BorderMode::Zero);
}

int64_t RunNoiseReduction(Image& image, const FilterKernel& kernel,
                          const ProcessingParameters& parameters, const MaskLevels& levels,
                          const ProgressEvent& event, BorderMode border) {
  if (parameters.Iterations < 1) throw std::invalid_argument("RunNoiseReduction: Iterations must be at least 1");
  const EdgeProtection protection = EdgeProtectionOf(parameters);
  AssignedEvent assigned(image, event);

  if (parameters.EnableImageMasks) {
    // Channels are filtered independently, each under the mask made from its own samples.
    for (int c = 0; c < image.NumberOfChannels; ++c) {
      const auto mask = BuildImageMask(image, c, levels, parameters.MidtonesBalance, event);
      AttachedMask attached(image, mask.get());
      for (int pass = 0; pass < parameters.Iterations; ++pass)
        ConvolveWithBorder(image, kernel, ChannelBit(c), protection, border, nullptr);
    }
  } else {
    const unsigned short level = FractionToSample(parameters.UniformMask);
    for (int pass = 0; pass < parameters.Iterations; ++pass)
      ConvolveWithBorder(image, kernel, 7, protection, border, &level);
  }
  return static_cast<int64_t>(image.PlaneSize()) * image.NumberOfChannels;
}
