// The parameters as the main window handles them: pages, enabling, and the orders of the
// resets and of a loaded parameters file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/core/ParameterFields.h"

namespace {

// Records every setter call as "Name=value"; the clips also record the pair the levels check
// would see at that moment.
class RecordingSetters : public ParameterSetters {
 public:
  // Keeps a reference, so the record must outlive this object, and each setter call changes the
  // caller's record at once.
  explicit RecordingSetters(ProcessingParameters& p) : p_(p) {}
  std::vector<std::string> Calls;
  // Filled by the two clip setters only, one entry for each call, as shadows first and highlights
  // second.
  std::vector<std::pair<float, float>> ClipPairs;

  // The assignment is itself the argument: it stores the value and hands the stored result to
  // Record. The other setters work the same way.
  void SetFilterRadius(float v) override { Record("FilterRadius", p_.FilterRadius = v); }
  void SetFilterOrder(float v) override { Record("FilterOrder", p_.FilterOrder = v); }
  void SetIterations(int v) override { Record("Iterations", p_.Iterations = v); }
  void SetEnableEdgesProtectionDark(bool v) override {
    Record("EnableDark", p_.EnableEdgesProtectionDark = v);
  }
  void SetEdgesProtectionDarkThreshold(float v) override {
    Record("DarkThreshold", p_.EdgesProtectionDarkThreshold = v);
  }
  void SetEdgesProtectionDarkAmount(float v) override {
    Record("DarkAmount", p_.EdgesProtectionDarkAmount = v);
  }
  void SetEnableEdgesProtectionBright(bool v) override {
    Record("EnableBright", p_.EnableEdgesProtectionBright = v);
  }
  void SetEdgesProtectionBrightThreshold(float v) override {
    Record("BrightThreshold", p_.EdgesProtectionBrightThreshold = v);
  }
  void SetEdgesProtectionBrightAmount(float v) override {
    Record("BrightAmount", p_.EdgesProtectionBrightAmount = v);
  }
  void SetUniformMask(float v) override { Record("UniformMask", p_.UniformMask = v); }
  void SetEnableImageMasks(bool v) override { Record("EnableImageMasks", p_.EnableImageMasks = v); }
  void SetShadowsClip(float v) override {
    Record("ShadowsClip", p_.ShadowsClip = v);
    // Taken after the store, so the pair shows the state this call leaves behind. Taken before it,
    // the last pair of a sequence would be lost.
    ClipPairs.emplace_back(p_.ShadowsClip, p_.HighlightsClip);
  }
  void SetHighlightsClip(float v) override {
    Record("HighlightsClip", p_.HighlightsClip = v);
    ClipPairs.emplace_back(p_.ShadowsClip, p_.HighlightsClip);
  }
  void SetMidtonesBalance(float v) override { Record("MidtonesBalance", p_.MidtonesBalance = v); }

 private:
  // std::to_string writes a bool as 0 or 1 and a float with six decimals, so a radius of 1.5 is
  // recorded as "FilterRadius=1.500000".
  template <class T>
  void Record(const char* name, T value) {
    Calls.push_back(std::string(name) + "=" + std::to_string(value));
  }
  ProcessingParameters& p_;
};

// Drops the values so that the order tests depend on the sequence of calls alone: "Iterations=4"
// becomes "Iterations".
std::vector<std::string> Names(const std::vector<std::string>& calls) {
  std::vector<std::string> names;
  for (const std::string& call : calls) names.push_back(call.substr(0, call.find('=')));
  return names;
}

using Names_ = std::vector<std::string>;
// A reset sets the order before the radius, while a loaded file goes the other way round; the two
// sequences are pinned separately.
const Names_ filterOrder = {"FilterOrder", "FilterRadius", "Iterations"};
const Names_ edgesOrder = {"EnableDark",   "DarkThreshold",   "DarkAmount",
                           "EnableBright", "BrightThreshold", "BrightAmount"};
// ShadowsClip appears twice on purpose: it is first lowered to zero, then given its default once
// HighlightsClip is in place.
const Names_ masksOrder = {"UniformMask",    "EnableImageMasks", "ShadowsClip",
                           "HighlightsClip", "MidtonesBalance",  "ShadowsClip"};

struct ResetCase {
  const char* Name;
  ParameterPage Page;
  Names_ Expected;
};

std::ostream& operator<<(std::ostream& out, const ResetCase& c) { return out << c.Name; }

class RestoreDefaultsTest : public testing::TestWithParam<ResetCase> {};

// Current values and defaults are equal here, so the test shows that setters are called even when
// nothing changes, and in which order.
TEST_P(RestoreDefaultsTest, CallsThePageSettersInOrder) {
  ProcessingParameters current;
  RecordingSetters setters(current);
  RestoreDefaultParameters(setters, ProcessingParameters(), GetParam().Page);
  EXPECT_EQ(Names(setters.Calls), GetParam().Expected);
}

// Takes pointers so that the lists are copied only once, into the result. They need to live only
// as long as the call.
Names_ Joined(std::initializer_list<const Names_*> parts) {
  Names_ all;
  for (const Names_* part : parts) all.insert(all.end(), part->begin(), part->end());
  return all;
}

// The All row expects the three page lists one after the other, 15 calls in total, so a change to
// one page's order has to be made in one list only.
INSTANTIATE_TEST_SUITE_P(
    Pages, RestoreDefaultsTest,
    testing::Values(ResetCase{"Filter", ParameterPage::Filter, filterOrder},
                    ResetCase{"EdgesProtection", ParameterPage::EdgesProtection, edgesOrder},
                    ResetCase{"Masks", ParameterPage::Masks, masksOrder},
                    ResetCase{"All", ParameterPage::All,
                              Joined({&filterOrder, &edgesOrder, &masksOrder})}),
    [](const auto& info) { return std::string(info.param.Name); });

// The starting clips (0.6, 0.9) and the defaults (0.2, 0.5) are chosen so that the new highlights
// lie below the old shadows. Setting the highlights first would then cross the pair.
TEST(RestoreDefaultsTest, MasksResetZeroesTheShadowsClipFirstAndKeepsTheCutoff) {
  ProcessingParameters current;
  current.ShadowsClip = 0.6f;
  current.HighlightsClip = 0.9f;
  current.KernelCutoff = 0.002f;
  ProcessingParameters defaults;
  defaults.ShadowsClip = 0.2f;
  defaults.HighlightsClip = 0.5f;
  RecordingSetters setters(current);
  RestoreDefaultParameters(setters, defaults, ParameterPage::All);
  // Never (0.6, 0.5): shadows above highlights.
  const std::vector<std::pair<float, float>> pairs = {{0.0f, 0.9f}, {0.0f, 0.5f}, {0.2f, 0.5f}};
  EXPECT_EQ(setters.ClipPairs, pairs);
  // The setters recorded here include none for the cutoff, so even a reset of all pages leaves the
  // current 0.002 in place.
  EXPECT_EQ(current.KernelCutoff, 0.002f);
}

// Here HighlightsClip comes before ShadowsClip and each is set once, unlike in the reset, where
// ShadowsClip is called twice.
TEST(ApplyLoadedParametersTest, GoesThroughTheSettersInFileOrder) {
  ProcessingParameters current;
  RecordingSetters setters(current);
  ApplyLoadedParameters(setters, current, ProcessingParameters());
  const Names_ expected = {"FilterRadius",  "FilterOrder",    "Iterations",       "EnableDark",
                           "DarkThreshold", "DarkAmount",     "EnableBright",     "BrightThreshold",
                           "BrightAmount",  "UniformMask",    "EnableImageMasks", "HighlightsClip",
                           "ShadowsClip",   "MidtonesBalance"};
  EXPECT_EQ(Names(setters.Calls), expected);
}

// Uses the same crossing clip values as the reset test, and gives further fields new values to
// show that they reach the current record.
TEST(ApplyLoadedParametersTest, ClipsNeverCrossAndEveryFieldArrives) {
  ProcessingParameters current;
  current.ShadowsClip = 0.6f;
  current.HighlightsClip = 0.9f;
  ProcessingParameters loaded;
  loaded.FilterRadius = 3.0f;
  loaded.KernelCutoff = 0.002f;
  loaded.Iterations = 4;
  loaded.EnableEdgesProtectionBright = false;
  loaded.EnableImageMasks = true;
  loaded.ShadowsClip = 0.2f;
  loaded.HighlightsClip = 0.5f;
  loaded.MidtonesBalance = 0.3f;
  RecordingSetters setters(current);
  ApplyLoadedParameters(setters, current, loaded);
  // The first pair already has shadows at 0 although no ShadowsClip call comes before it.
  // ApplyLoadedParameters therefore zeroes that field directly in current, without the setter,
  // before it sets the highlights. This works only if current is the record behind the setters.
  const std::vector<std::pair<float, float>> pairs = {{0.0f, 0.5f}, {0.2f, 0.5f}};
  EXPECT_EQ(setters.ClipPairs, pairs);
  EXPECT_EQ(current.FilterRadius, 3.0f);
  // The cutoff arrives without a setter call, so it is copied straight into current; the reset, by
  // contrast, leaves it alone.
  EXPECT_EQ(current.KernelCutoff, 0.002f);
  EXPECT_EQ(current.Iterations, 4);
  EXPECT_FALSE(current.EnableEdgesProtectionBright);
  EXPECT_TRUE(current.EnableImageMasks);
  EXPECT_EQ(current.MidtonesBalance, 0.3f);
}

// Each edges flag governs its own fields: switching dark off leaves the bright amount enabled.
// EnableImageMasks works as a switch between two groups: off, UniformMask is enabled and
// ShadowsClip is not; on, UniformMask is disabled and the three image mask fields are enabled.
TEST(ParameterFieldsTest, EnablingFollowsTheFlags) {
  ProcessingParameters p;
  p.EnableEdgesProtectionDark = false;
  EXPECT_FALSE(NumericParameterEnabled(NumericParameter::EdgesProtectionDarkThreshold, p));
  EXPECT_FALSE(NumericParameterEnabled(NumericParameter::EdgesProtectionDarkAmount, p));
  EXPECT_TRUE(NumericParameterEnabled(NumericParameter::EdgesProtectionBrightAmount, p));
  EXPECT_TRUE(NumericParameterEnabled(NumericParameter::UniformMask, p));
  EXPECT_FALSE(NumericParameterEnabled(NumericParameter::ShadowsClip, p));
  p.EnableImageMasks = true;
  EXPECT_FALSE(NumericParameterEnabled(NumericParameter::UniformMask, p));
  for (NumericParameter q : {NumericParameter::ShadowsClip, NumericParameter::HighlightsClip,
                             NumericParameter::MidtonesBalance})
    EXPECT_TRUE(NumericParameterEnabled(q, p));
  EXPECT_TRUE(NumericParameterEnabled(NumericParameter::FilterRadius, p));
}

TEST(ParameterFieldsTest, TableMatchesTheRecord) {
  ProcessingParameters p;
  // The expected numbers are the defaults of ProcessingParameters, so changing a default there
  // means changing it here. Both 1.5 and 0.75 are exact in binary, which makes the plain
  // comparison reliable.
  EXPECT_EQ(ValueOf(NumericParameter::FilterRadius, p), 1.5f);
  EXPECT_EQ(ValueOf(NumericParameter::HighlightsClip, p), 0.75f);
  EXPECT_EQ(InfoOf(NumericParameter::MidtonesBalance).Name, "MidtonesBalance");
  EXPECT_EQ(InfoOf(NumericParameter::UniformMask).Page, ParameterPage::Masks);
  EXPECT_EQ(InfoOf(NumericParameter::EdgesProtectionBrightAmount).Page,
            ParameterPage::EdgesProtection);
  EXPECT_EQ(InfoOf(NumericParameter::FilterOrder).Range.Decimals, 2);
}

}  // namespace
