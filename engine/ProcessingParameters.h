#pragma once
// The fifteen noise-reduction parameters, their defaults and accepted ranges.

struct ProcessingParameters {
  float FilterRadius = 1.5f;
  float FilterOrder = 1.0f;
  float KernelCutoff = 0.001f;
  int Iterations = 1;
  bool EnableEdgesProtectionDark = true;
  float EdgesProtectionDarkThreshold = 0.25f;
  float EdgesProtectionDarkAmount = 0.5f;
  bool EnableEdgesProtectionBright = true;
  float EdgesProtectionBrightThreshold = 0.25f;
  float EdgesProtectionBrightAmount = 0.5f;
  float UniformMask = 0.8f;
  bool EnableImageMasks = false;
  float ShadowsClip = 0.0f;
  float HighlightsClip = 0.75f;
  float MidtonesBalance = 0.5f;
};

/// Accepted range and display precision of one numeric parameter.
struct ParameterRange {
  float Low;
  float High;
  int Decimals;
  float TrackBarScale;  ///< snapping scale of its track bar (20 or 200)
};

namespace ParameterRanges {
inline constexpr ParameterRange FilterRadius{0.1f, 10.0f, 2, 20.0f};
inline constexpr ParameterRange FilterOrder{0.15f, 3.0f, 2, 20.0f};
inline constexpr int IterationsLow = 1;
inline constexpr int IterationsHigh = 6;
inline constexpr ParameterRange EdgesProtectionDarkThreshold{0.001f, 0.75f, 3, 200.0f};
inline constexpr ParameterRange EdgesProtectionDarkAmount{0.0f, 1.0f, 2, 200.0f};
inline constexpr ParameterRange EdgesProtectionBrightThreshold{0.001f, 0.75f, 3, 200.0f};
inline constexpr ParameterRange EdgesProtectionBrightAmount{0.0f, 1.0f, 2, 200.0f};
inline constexpr ParameterRange UniformMask{0.1f, 1.0f, 2, 200.0f};
inline constexpr ParameterRange ShadowsClip{0.0f, 0.999f, 3, 200.0f};
inline constexpr ParameterRange HighlightsClip{0.0f, 0.999f, 3, 200.0f};
inline constexpr ParameterRange MidtonesBalance{0.001f, 0.999f, 3, 200.0f};
/// The largest kernel side the ranges of radius and order give at the default cutoff
/// (radius 10, order near 0.37): a set of parameters asking for more would run for hours.
inline constexpr int MaxKernelSize = 253;
/// The lowest edge-protection threshold of a float image: its samples are not in steps of
/// 1/65535 of the scale, so thresholds below EdgesProtection*Threshold.Low still tell
/// noise from edges there (a frame whose noise is a small part of a step).
inline constexpr float FloatThresholdLow = 1e-6f;
}  // namespace ParameterRanges

/// True when every controlled field lies within its accepted range, Iterations within 1..6,
/// KernelCutoff strictly between 0 and 1 and not far below its default (>= 1e-6), and the
/// kernel of radius, order and cutoff no larger than MaxKernelSize x MaxKernelSize.
bool ParametersWithinRanges(const ProcessingParameters& p);
/// The same for the image kind: for a float image the dark and bright thresholds may lie
/// down to FloatThresholdLow; for a 16-bit one (floatImage false) exactly the one above.
bool ParametersWithinRanges(const ProcessingParameters& p, bool floatImage);

/// True when the kernel of the radius, order and cutoff of `p` is built and no larger than
/// MaxKernelSize x MaxKernelSize.
bool KernelWithinLimit(const ProcessingParameters& p);
