#pragma once
// The noise-reduction parameters on the command line: a parameters file and one option per
// controlled field of ProcessingParameters, the options overriding the file.

#include <string>
#include <vector>

#include "engine/ProcessingParameters.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

class ParameterOptions {
 public:
  /// Adds "--params FILE" (unless `withFileOption` is false) and the options of the fields
  /// to `command`: a value option per numeric field, --iterations, and an on and an off
  /// flag per switch (--dark/--no-dark, --bright/--no-bright, --image-masks/--no-image-masks),
  /// of which the later one given wins. With `floatThresholds` the edge thresholds are accepted
  /// down to ParameterRanges::FloatThresholdLow, the lowest a float image takes (see
  /// SixteenBitRefusal). The object and `command` must outlive Resolve.
  void Register(CLI::App& command, bool withFileOption = true, bool floatThresholds = false);

  /// The parameters: the defaults, or the record of the parameters file (--params, or
  /// `baseFile` when that option was not given), then every field option that was given,
  /// read with the entry parser against the field's accepted range. Every value is checked
  /// before the file is read. Throws UsageError for a bad value or for a radius and order
  /// whose kernel, at the file's cutoff, would be larger than 253 x 253, and CommandFailure
  /// ("<parameters file message>:\n<path>") for a file that cannot be read or is not valid.
  ProcessingParameters Resolve(const std::string& baseFile = {}) const;

  /// Whether --params or any field option was given.
  bool AnyGiven() const;

  /// The usage message, for a 16-bit image, of the first value given below the range a 16-bit
  /// image accepts (a threshold under 0.001, which only float images take), in the words the
  /// option has without `floatThresholds`; empty when there is none. Call after Resolve.
  std::string SixteenBitRefusal() const;

 private:
  struct NumericField {
    const char* Option;
    float ProcessingParameters::*Field;
    ParameterRange Range;
    float Low;  ///< the lowest value taken: Range.Low, or lower for the thresholds of float images
    std::string Text;
    CLI::Option* Given = nullptr;
  };
  struct Switch {
    bool ProcessingParameters::*Field;
    CLI::Option* On = nullptr;
    CLI::Option* Off = nullptr;
  };

  CLI::App* command_ = nullptr;
  std::string file_;
  std::string iterations_;
  CLI::Option* iterationsGiven_ = nullptr;
  std::vector<NumericField> numeric_;
  std::vector<Switch> switches_;
};

/// The record read from the parameters file at `path`; a failure becomes CommandFailure
/// with the file's message, ":", a line break and the path.
ProcessingParameters ReadParametersOption(const std::string& path);

/// The options that stand for every controlled field of `p` ("--radius 0.85 --order 2
/// --iterations 1 --dark --dark-threshold 0.0024 ..."), each number as the shortest plain
/// decimal that reads back as the same float (no exponent, which the options refuse, also for
/// the small thresholds of float images): given to denoise or params they give `p` again
/// (with the default cutoff).
std::string ParameterOptionsText(const ProcessingParameters& p);
