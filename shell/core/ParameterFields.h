#pragma once
// The parameters as the main window shows them: which page each numeric parameter is on,
// its range and precision, when its controls are enabled, and the orders in which the resets
// and a loaded parameters file go through the setters.

#include <string_view>

#include "engine/ProcessingParameters.h"

/// The three parameter pages in tab order (page index 0, 1, 2), and All for the resets.
enum class ParameterPage { Filter = 0, EdgesProtection = 1, Masks = 2, All = 3 };

/// The ten parameters shown with an edit and a track bar, in field order.
enum class NumericParameter {
  FilterRadius,
  FilterOrder,
  EdgesProtectionDarkThreshold,
  EdgesProtectionDarkAmount,
  EdgesProtectionBrightThreshold,
  EdgesProtectionBrightAmount,
  UniformMask,
  ShadowsClip,
  HighlightsClip,
  MidtonesBalance,
};
inline constexpr int NumericParameterCount = 10;

struct NumericParameterInfo {
  std::string_view Name;  ///< field name; the controls are Name_Edit, Name_TrackBar, Name_Label
  ParameterRange Range;
  ParameterPage Page;
  float ProcessingParameters::*Field;
};

const NumericParameterInfo& InfoOf(NumericParameter parameter);

/// The field's value in `parameters`.
inline float ValueOf(NumericParameter parameter, const ProcessingParameters& parameters) {
  return parameters.*InfoOf(parameter).Field;
}

/// Whether the label, edit and track bar of `parameter` are enabled: the dark-side pair with
/// EnableEdgesProtectionDark, the bright-side pair with EnableEdgesProtectionBright, the
/// uniform mask while image masks are off, the clips and midtones balance while they are on;
/// the filter parameters always.
bool NumericParameterEnabled(NumericParameter parameter, const ProcessingParameters& parameters);

/// The setters through which the resets and a loaded file change the parameters; the main
/// window implements them (each stores, shows and marks the preview stale).
class ParameterSetters {
 public:
  virtual ~ParameterSetters() = default;
  virtual void SetFilterRadius(float value) = 0;
  virtual void SetFilterOrder(float value) = 0;
  virtual void SetIterations(int value) = 0;
  virtual void SetEnableEdgesProtectionDark(bool value) = 0;
  virtual void SetEdgesProtectionDarkThreshold(float value) = 0;
  virtual void SetEdgesProtectionDarkAmount(float value) = 0;
  virtual void SetEnableEdgesProtectionBright(bool value) = 0;
  virtual void SetEdgesProtectionBrightThreshold(float value) = 0;
  virtual void SetEdgesProtectionBrightAmount(float value) = 0;
  virtual void SetUniformMask(float value) = 0;
  virtual void SetEnableImageMasks(bool value) = 0;
  virtual void SetShadowsClip(float value) = 0;
  virtual void SetHighlightsClip(float value) = 0;
  virtual void SetMidtonesBalance(float value) = 0;
};

/// Calls the setters of `page` with the values of `defaults`: Filter sets order, radius,
/// iterations; EdgesProtection the dark flag, threshold, amount, then the same for the bright
/// side; Masks the uniform mask, the image-masks flag, the shadows clip with 0, the highlights
/// clip, the midtones balance, then the shadows clip with its default (so every intermediate
/// pair of clips passes the levels check); All the three pages in that order. KernelCutoff is
/// never reset.
void RestoreDefaultParameters(ParameterSetters& setters, const ProcessingParameters& defaults,
                              ParameterPage page);

/// Applies a record read from a parameters file to `current`, the record the setters change:
/// KernelCutoff assigned (before the kernel is rebuilt), radius, order, iterations, the dark side,
/// the bright side, uniform mask, image masks, ShadowsClip assigned 0, highlights clip, shadows
/// clip, midtones balance.
void ApplyLoadedParameters(ParameterSetters& setters, ProcessingParameters& current,
                           const ProcessingParameters& loaded);
