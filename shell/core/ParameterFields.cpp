/*
 * Ties each numeric parameter to a table row with its name, range, page and member pointer,
 * decides when its controls are enabled, and replays whole records through ParameterSetters.
 * InfoOf serves the rows, and ValueOf reads a field through the row's pointer. The two replay
 * functions run the setters one at a time, so between calls the record mixes old and new values;
 * their order holds the shadows clip at 0 while the highlights clip changes.
 */
#include "shell/core/ParameterFields.h"

namespace {

using P = ProcessingParameters;
namespace R = ParameterRanges;

// In the order of the NumericParameter enumeration.
const NumericParameterInfo parameterTable[NumericParameterCount] = {
    {"FilterRadius", R::FilterRadius, ParameterPage::Filter, &P::FilterRadius},
    {"FilterOrder", R::FilterOrder, ParameterPage::Filter, &P::FilterOrder},
    {"EdgesProtectionDarkThreshold", R::EdgesProtectionDarkThreshold,
     ParameterPage::EdgesProtection, &P::EdgesProtectionDarkThreshold},
    {"EdgesProtectionDarkAmount", R::EdgesProtectionDarkAmount, ParameterPage::EdgesProtection,
     &P::EdgesProtectionDarkAmount},
    {"EdgesProtectionBrightThreshold", R::EdgesProtectionBrightThreshold,
     ParameterPage::EdgesProtection, &P::EdgesProtectionBrightThreshold},
    {"EdgesProtectionBrightAmount", R::EdgesProtectionBrightAmount, ParameterPage::EdgesProtection,
     &P::EdgesProtectionBrightAmount},
    {"UniformMask", R::UniformMask, ParameterPage::Masks, &P::UniformMask},
    {"ShadowsClip", R::ShadowsClip, ParameterPage::Masks, &P::ShadowsClip},
    {"HighlightsClip", R::HighlightsClip, ParameterPage::Masks, &P::HighlightsClip},
    {"MidtonesBalance", R::MidtonesBalance, ParameterPage::Masks, &P::MidtonesBalance},
};

}  // namespace

const NumericParameterInfo& InfoOf(NumericParameter parameter) {
  // The enumerator's value is used directly as the row index, so table and enumeration must keep
  // the same order: UniformMask is 6 and reads the seventh row. A misplaced row would pair a
  // parameter with another's range and field.
  return parameterTable[static_cast<int>(parameter)];
}

bool NumericParameterEnabled(NumericParameter parameter, const ProcessingParameters& p) {
  switch (parameter) {
    case NumericParameter::FilterRadius:
    case NumericParameter::FilterOrder: return true;
    case NumericParameter::EdgesProtectionDarkThreshold:
    case NumericParameter::EdgesProtectionDarkAmount: return p.EnableEdgesProtectionDark;
    case NumericParameter::EdgesProtectionBrightThreshold:
    case NumericParameter::EdgesProtectionBrightAmount: return p.EnableEdgesProtectionBright;
    // The inverse of the three cases below, so either the uniform mask or the clips and balance
    // are enabled, never both.
    case NumericParameter::UniformMask: return !p.EnableImageMasks;
    case NumericParameter::ShadowsClip:
    case NumericParameter::HighlightsClip:
    case NumericParameter::MidtonesBalance: return p.EnableImageMasks;
  }
  // Reached only by a value outside the enumeration; leaving out a default label lets compilers
  // warn about an unhandled enumerator.
  return true;
}

void RestoreDefaultParameters(ParameterSetters& setters, const ProcessingParameters& d,
                              ParameterPage page) {
  const bool all = page == ParameterPage::All;
  if (all || page == ParameterPage::Filter) {
    setters.SetFilterOrder(d.FilterOrder);
    setters.SetFilterRadius(d.FilterRadius);
    setters.SetIterations(d.Iterations);
  }
  if (all || page == ParameterPage::EdgesProtection) {
    setters.SetEnableEdgesProtectionDark(d.EnableEdgesProtectionDark);
    setters.SetEdgesProtectionDarkThreshold(d.EdgesProtectionDarkThreshold);
    setters.SetEdgesProtectionDarkAmount(d.EdgesProtectionDarkAmount);
    setters.SetEnableEdgesProtectionBright(d.EnableEdgesProtectionBright);
    setters.SetEdgesProtectionBrightThreshold(d.EdgesProtectionBrightThreshold);
    setters.SetEdgesProtectionBrightAmount(d.EdgesProtectionBrightAmount);
  }
  if (all || page == ParameterPage::Masks) {
    setters.SetUniformMask(d.UniformMask);
    setters.SetEnableImageMasks(d.EnableImageMasks);
    // With 0 here, the new highlights clip never meets the old shadows clip: going from 0.6 and
    // 0.9 to a highlights clip of 0.5 would otherwise pass through 0.6 above 0.5.
    setters.SetShadowsClip(0.0f);
    setters.SetHighlightsClip(d.HighlightsClip);
    setters.SetMidtonesBalance(d.MidtonesBalance);
    setters.SetShadowsClip(d.ShadowsClip);
  }
}

void ApplyLoadedParameters(ParameterSetters& setters, ProcessingParameters& current,
                           const ProcessingParameters& loaded) {
  // The cutoff first, so that the kernel the radius and order setters build uses it.
  current.KernelCutoff = loaded.KernelCutoff;
  setters.SetFilterRadius(loaded.FilterRadius);
  setters.SetFilterOrder(loaded.FilterOrder);
  setters.SetIterations(loaded.Iterations);
  setters.SetEnableEdgesProtectionDark(loaded.EnableEdgesProtectionDark);
  setters.SetEdgesProtectionDarkThreshold(loaded.EdgesProtectionDarkThreshold);
  setters.SetEdgesProtectionDarkAmount(loaded.EdgesProtectionDarkAmount);
  setters.SetEnableEdgesProtectionBright(loaded.EnableEdgesProtectionBright);
  setters.SetEdgesProtectionBrightThreshold(loaded.EdgesProtectionBrightThreshold);
  setters.SetEdgesProtectionBrightAmount(loaded.EdgesProtectionBrightAmount);
  setters.SetUniformMask(loaded.UniformMask);
  setters.SetEnableImageMasks(loaded.EnableImageMasks);
  // Written straight to the record, so no setter runs for this temporary 0. If current were not
  // the record the setters change, the highlights setter would still meet the old shadows clip.
  current.ShadowsClip = 0.0f;
  setters.SetHighlightsClip(loaded.HighlightsClip);
  setters.SetShadowsClip(loaded.ShadowsClip);
  setters.SetMidtonesBalance(loaded.MidtonesBalance);
}
