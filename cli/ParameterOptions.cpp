/*
 * Declares the noise-reduction options, merges them with a parameters file, and can write a record
 * back as options. Register fills two tables, numeric_ and switches_, that tie each option to a
 * member pointer into ProcessingParameters; after parsing, Resolve, AnyGiven and SixteenBitRefusal
 * walk these tables instead of naming the fields. Values stay text until Resolve reads them, so
 * range errors come from the numeric entry parser. Precedence runs from the defaults through the
 * file to the options. A new numeric field needs an entry in Register and one in
 * ParameterOptionsText.
 */
#include "cli/ParameterOptions.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>

#include "cli/Failure.h"
#include "cli/OptionValues.h"
#include "files/ParametersFile.h"
#include "shell/core/NumericEntry.h"

namespace {

// " (0.10 to 10.00, default 1.50)" for the help texts, with the field's display decimals.
std::string RangeHelp(const ParameterRange& range, float defaultValue) {
  return " (" + FloatText(range.Low, range.Decimals) + " to " + FloatText(range.High, range.Decimals) +
         ", default " + FloatText(defaultValue, range.Decimals) + ")";
}

// The cutoff as the shortest text that reads back as the same float.
std::string CutoffText(float cutoff) {
  char text[32];
  // to_chars writes no terminating zero, so the string is built from the start and end pointers.
  const auto end = std::to_chars(text, text + sizeof text, cutoff).ptr;
  return std::string(text, end);
}

// The shortest plain decimal that reads back as the same float: the options take no exponent.
std::string PlainDecimal(float value) {
  // Without an exponent the smallest floats need many zeros after the point, close to 50
  // characters in all, which 64 hold.
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr;
  return std::string(text, end);
}

// " (0.001 to 0.750, default 0.250; for float images down to 0.000001)".
std::string ThresholdHelp(const ParameterRange& range, float low, float defaultValue) {
  std::string help = RangeHelp(range, defaultValue);
  // Inserting at size() - 1 puts the addition just before the closing parenthesis that RangeHelp
  // wrote. Options whose lowest value equals range.Low keep the plain text.
  if (low < range.Low) help.insert(help.size() - 1, "; for float images down to " + PlainDecimal(low));
  return help;
}

}  // namespace

ProcessingParameters ReadParametersOption(const std::string& path) {
  try {
    return ReadParametersFile(path);
  } catch (const ParametersFileError& error) {
    // The file error is rethrown as CommandFailure, not UsageError: the command line was well
    // formed and the file is at fault.
    throw CommandFailure(error.Text() + ":\n" + path);
  }
}

void ParameterOptions::Register(CLI::App& command, bool withFileOption, bool floatThresholds) {
  using P = ProcessingParameters;
  namespace R = ParameterRanges;
  // Used only for the default values in the help texts; Resolve starts from a record of its own.
  const ProcessingParameters defaults;
  command_ = &command;
  if (withFileOption)
    command.add_option("--params", file_, "Parameters file (.ZELOR-p) to start from; the options below override it")
        ->take_last()
        ->type_name("FILE");

  // Reserved up front: CLI11 keeps pointers to the Text members.
  numeric_.reserve(10);
  // The ten number calls and three flags calls below fill these reservations exactly. An eleventh
  // number call without a larger reserve would reallocate numeric_ and leave CLI11 writing to Text
  // members that no longer exist.
  switches_.reserve(3);
  // Thresholds are fractions of the full scale, whose step is 1/65535 only for 16-bit images:
  // a float image takes lower ones.
  const auto lowest = [&](float P::*field, const ParameterRange& range) {
    // The two thresholds are recognised by comparing member pointers, so any other field keeps its
    // range whatever floatThresholds says.
    const bool threshold = field == &P::EdgesProtectionDarkThreshold || field == &P::EdgesProtectionBrightThreshold;
    return threshold && floatThresholds ? std::min(R::FloatThresholdLow, range.Low) : range.Low;
  };
  const auto number = [&](const char* option, float P::*field, const ParameterRange& range, const char* help) {
    const float low = lowest(field, range);
    // The reference stays good because of the reserve above. The entry must be in the vector
    // before add_option is called, since CLI11 is given the address of its Text.
    NumericField& added = numeric_.emplace_back(NumericField{option, field, range, low, {}, nullptr});
    added.Given = command.add_option(option, added.Text, help + ThresholdHelp(range, low, defaults.*field))
                      ->take_last()
                      ->type_name("NUMBER");
  };
  // Neither flag writes to a variable; Resolve compares the two stored Option pointers with the
  // parse order to find the later one.
  const auto flags = [&](const char* on, const char* off, bool P::*field, const char* onHelp, const char* offHelp) {
    Switch& added = switches_.emplace_back(Switch{field, nullptr, nullptr});
    added.On = command.add_flag(on)->description(onHelp);
    added.Off = command.add_flag(off)->description(offHelp);
  };

  // In the order of the application's pages: Filter, Edges Protection, Masks.
  number("--radius", &P::FilterRadius, R::FilterRadius, "Filter radius");
  number("--order", &P::FilterOrder, R::FilterOrder, "Filter order");
  // Iterations is an integer field and does not fit the float member pointers of numeric_, so each
  // method treats it separately. The range in this help text is written by hand and has to follow
  // IterationsLow and IterationsHigh.
  iterationsGiven_ = command.add_option("--iterations", iterations_, "Filter passes (1 to 6, default 1)")
                         ->take_last()
                         ->type_name("N");
  flags("--dark", "--no-dark", &P::EnableEdgesProtectionDark, "Protect dark sides of edges (default)",
        "Do not protect dark sides of edges");
  number("--dark-threshold", &P::EdgesProtectionDarkThreshold, R::EdgesProtectionDarkThreshold, "Dark sides threshold, a fraction of the full scale");
  number("--dark-amount", &P::EdgesProtectionDarkAmount, R::EdgesProtectionDarkAmount, "Dark sides strength");
  flags("--bright", "--no-bright", &P::EnableEdgesProtectionBright, "Protect bright sides of edges (default)",
        "Do not protect bright sides of edges");
  number("--bright-threshold", &P::EdgesProtectionBrightThreshold, R::EdgesProtectionBrightThreshold,
         "Bright sides threshold, a fraction of the full scale");
  number("--bright-amount", &P::EdgesProtectionBrightAmount, R::EdgesProtectionBrightAmount, "Bright sides strength");
  number("--uniform-mask", &P::UniformMask, R::UniformMask, "Uniform mask level, without image masks");
  flags("--image-masks", "--no-image-masks", &P::EnableImageMasks,
        "Protection masks made from each image (auto levels from the clips below)", "Uniform mask (default)");
  number("--shadows-clip", &P::ShadowsClip, R::ShadowsClip, "Image masks: shadows clip");
  number("--highlights-clip", &P::HighlightsClip, R::HighlightsClip, "Image masks: highlights clip");
  number("--midtones", &P::MidtonesBalance, R::MidtonesBalance, "Image masks: midtones balance");
}

ProcessingParameters ParameterOptions::Resolve(const std::string& baseFile) const {
  // Every value is checked before the file is read, so a wrong command line is reported as
  // such whatever the file holds.
  std::vector<std::pair<float ProcessingParameters::*, float>> values;
  // Each accepted value is held with its member pointer and applied after the file is loaded. The
  // lower bound is field.Low, not Range.Low, so a registration for float images takes smaller
  // thresholds here.
  for (const NumericField& field : numeric_)
    if (field.Given->count() > 0)
      values.emplace_back(field.Field, FloatOptionValue(field.Option, field.Text, field.Low, field.Range.High));
  // Zero stands for "not given", which works because the accepted range starts at 1.
  int iterations = 0;
  if (iterationsGiven_->count() > 0)
    iterations = IntegerOptionValue("--iterations", iterations_, ParameterRanges::IterationsLow,
                                    ParameterRanges::IterationsHigh);

  ProcessingParameters parameters;
  // The path from --params wins over baseFile. When both are empty no file is read and the
  // defaults remain.
  const std::string& file = file_.empty() ? baseFile : file_;
  if (!file.empty()) parameters = ReadParametersOption(file);
  for (const auto& [field, value] : values) parameters.*field = value;
  if (iterations != 0) parameters.Iterations = iterations;
  // The on and off flags of a switch in the order given: the later one wins.
  for (const CLI::Option* given : command_->parse_order())
    for (const Switch& s : switches_) {
      // The member access binds before the pointer-to-member operator, so this reads as
      // parameters.*(s.Field). A switch with neither flag given keeps the value from the file or
      // the defaults.
      if (given == s.On) parameters.*s.Field = true;
      if (given == s.Off) parameters.*s.Field = false;
    }
  // A parameters file is refused when its own values give too large a kernel, so only a
  // radius or an order from the command line, with the file's cutoff, can lead here.
  if (!KernelWithinLimit(parameters)) {
    // The limit is checked on the merged record because the kernel depends on radius, order and
    // cutoff together: each value can be within its own range and the combination still be too
    // large.
    const int limit = ParameterRanges::MaxKernelSize;
    throw UsageError("--radius, --order: the filter kernel of radius " +
                     FloatText(parameters.FilterRadius, ParameterRanges::FilterRadius.Decimals) + ", order " +
                     FloatText(parameters.FilterOrder, ParameterRanges::FilterOrder.Decimals) + " and cutoff " +
                     CutoffText(parameters.KernelCutoff) + " would be larger than " + std::to_string(limit) + " x " +
                     std::to_string(limit));
  }
  return parameters;
}

bool ParameterOptions::AnyGiven() const {
  // The text of --params is tested, not a count, so this also works when Register added no such
  // option and file_ stays empty. A baseFile passed to Resolve does not count as given.
  if (!file_.empty() || iterationsGiven_->count() > 0) return true;
  for (const NumericField& field : numeric_)
    if (field.Given->count() > 0) return true;
  for (const Switch& s : switches_)
    if (s.On->count() > 0 || s.Off->count() > 0) return true;
  return false;
}

std::string ParameterOptions::SixteenBitRefusal() const {
  for (const NumericField& field : numeric_) {
    // Only options whose lower bound was extended can hold a value a 16-bit image refuses. Without
    // floatThresholds every field is skipped here and the result is empty.
    if (field.Given->count() == 0 || field.Low >= field.Range.Low) continue;
    try {
      // Called only for its exception. Resolve has already accepted the text down to field.Low, so
      // what can still fail is the stricter lower bound: 0.0005 for --dark-threshold passed there
      // and is refused here against 0.001.
      FloatOptionValue(field.Option, field.Text, field.Range.Low, field.Range.High);
    } catch (const UsageError& error) {
      return error.what();
    }
  }
  return {};
}

// KernelCutoff is left out because no option sets it. Each switch is written as either its on or
// its off flag, so the text fixes every switch even when it is applied over a file with other
// settings.
std::string ParameterOptionsText(const ProcessingParameters& p) {
  auto number = [](const char* option, float value) {
    return std::string(option) + " " + PlainDecimal(value);
  };
  auto flag = [](bool on, const char* yes, const char* no) { return std::string(on ? yes : no); };
  return number("--radius", p.FilterRadius) + " " + number("--order", p.FilterOrder) +
         " --iterations " + std::to_string(p.Iterations) + " " +
         flag(p.EnableEdgesProtectionDark, "--dark", "--no-dark") + " " +
         number("--dark-threshold", p.EdgesProtectionDarkThreshold) + " " +
         number("--dark-amount", p.EdgesProtectionDarkAmount) + " " +
         flag(p.EnableEdgesProtectionBright, "--bright", "--no-bright") + " " +
         number("--bright-threshold", p.EdgesProtectionBrightThreshold) + " " +
         number("--bright-amount", p.EdgesProtectionBrightAmount) + " " +
         number("--uniform-mask", p.UniformMask) + " " +
         flag(p.EnableImageMasks, "--image-masks", "--no-image-masks") + " " +
         number("--shadows-clip", p.ShadowsClip) + " " +
         number("--highlights-clip", p.HighlightsClip) + " " +
         number("--midtones", p.MidtonesBalance);
}
