#include "engine/NoiseReduction.h"

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "engine/AssignedEvent.h"
#include "engine/ChannelSet.h"
#include "engine/EngineArena.h"
#include "engine/ProtectionMask.h"

namespace {

using Image = PixelData<unsigned short>;

// Attaches a mask to an image for a scope and detaches it on every way out.
template <class T>
class AttachedMask {
 public:
  AttachedMask(PixelData<T>& image, PixelData<T>* mask) : image_(image) { image_.Mask = mask; }
  ~AttachedMask() { image_.Mask = nullptr; }
  AttachedMask(const AttachedMask&) = delete;
  AttachedMask& operator=(const AttachedMask&) = delete;

 private:
  PixelData<T>& image_;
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
    // The mask of channel c + 1 is computed on the engine's workers while channel c is being
    // filtered, and its progress is reported when its turn comes: built between the
    // channels, the masks (bound by memory) were a part of the pass that the filtering
    // (bound by arithmetic) did not hide, and every channel's pass drained to its last chunk
    // before the next mask began. The mask reads only its own channel, which no earlier
    // channel's passes touch, so it is the mask built in turn; the events are the same calls
    // at the same counts, and an abort stops at the same call (the mask built ahead is then
    // thrown away).
    tbb::task_arena& arena = EngineArena();
    std::unique_ptr<Image> next;  // written by the task in `ahead`, so it outlives `join`
    tbb::task_group ahead;
    struct Join {  // the mask built ahead is finished before anything it uses goes away
      tbb::task_arena& arena;
      tbb::task_group& group;
      ~Join() {
        try {
          arena.execute([&] { group.wait(); });
        } catch (...) {
        }
      }
    } join{arena, ahead};
    const int channels = image.NumberOfChannels;
    const int withMasks = std::min(channels, 3);  // BuildImageMask refuses channels from 3 on
    const float balance = parameters.MidtonesBalance;
    for (int c = 0; c < channels; ++c) {
      std::unique_ptr<Image> mask;
      try {
        if (c == 0 || c >= withMasks) {
          arena.execute([&] { mask = ComputeImageMask(image, c, levels, balance); });
        } else {
          arena.execute([&] { ahead.wait(); });
          mask = std::move(next);
        }
      } catch (const std::invalid_argument&) {
        // Refused levels or channel: BuildImageMask reports what it reports before it refuses
        // them, and throws.
        mask = BuildImageMask(image, c, levels, balance, event);
      }
      ReportImageMaskProgress(*mask, c, levels, balance, event);
      if (c + 1 < withMasks)
        arena.enqueue(
            ahead.defer([&, c] { next = ComputeImageMask(image, c + 1, levels, balance); }));
      AttachedMask<unsigned short> attached(image, mask.get());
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

int64_t RunNoiseReduction(PixelData<float>& image, const FilterKernel& kernel,
                          const ProcessingParameters& parameters, const MaskLevels& levels,
                          const ProgressEvent& event, BorderMode border, const SampleScale& scale) {
  using FloatPlanes = PixelData<float>;
  if (parameters.Iterations < 1) throw std::invalid_argument("RunNoiseReduction: Iterations must be at least 1");
  const EdgeProtection protection = EdgeProtectionOf(parameters);
  AssignedEvent assigned(image, event);
  // A mask left attached by the caller is not this run's: every path ends without one.
  AttachedMask<float> detached(image, nullptr);

  if (parameters.EnableImageMasks) {
    for (int c = 0; c < image.NumberOfChannels; ++c) {
      std::unique_ptr<FloatPlanes> mask =
          BuildImageMask(image, scale, c, levels, parameters.MidtonesBalance, event);
      AttachedMask<float> attached(image, mask.get());
      for (int pass = 0; pass < parameters.Iterations; ++pass)
        ConvolveWithBorder(image, kernel, ChannelBit(c), protection, scale, border, nullptr);
    }
  } else {
    const float level = parameters.UniformMask > 0.0f ? std::min(parameters.UniformMask, 1.0f) : 0.0f;
    for (int pass = 0; pass < parameters.Iterations; ++pass)
      ConvolveWithBorder(image, kernel, 7, protection, scale, border, &level);
  }
  return static_cast<int64_t>(image.PlaneSize()) * image.NumberOfChannels;
}
