/*
 * Adds a subcommand that resolves a set of parameters and either prints them as aligned text or
 * saves them to a file. Parsing fills a shared ParamsOptions; Run then has
 * ParameterOptions::Resolve merge the defaults, the optional FILE and the options, and the
 * presence of --write picks the output. The record is resolved completely before anything is
 * printed or written, so a bad value or an unreadable file leaves no output behind.
 */
#include "cli/ParamsCommand.h"

#include <charconv>
#include <filesystem>
#include <memory>

#include "cli/Failure.h"
#include "cli/ParameterOptions.h"
#include "document/ParametersFileOutput.h"
#include "files/ParametersFile.h"

namespace {

struct ParamsOptions {
  std::string File;
  std::string Write;
  CLI::Option* WriteGiven = nullptr;
  bool Overwrite = false;
  ParameterOptions Parameters;
};

std::string Shortest(float value) {
  // The general form may use an exponent when that is shorter: 0.000001 prints as 1e-06. The
  // options refuse exponents, so this text is for reading and ParameterOptionsText serves for
  // passing values back.
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

}  // namespace

std::string ParametersText(const ProcessingParameters& p) {
  const auto line = [](const char* name, const std::string& value) {
    std::string text = name;
    // resize pads the name to a column of 32, but would also cut a longer one. The longest name,
    // EdgesProtectionBrightThreshold, has 30 characters and leaves two blanks.
    text.resize(32, ' ');
    return text + value + "\n";
  };
  const auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
  return line("FilterRadius", Shortest(p.FilterRadius)) + line("FilterOrder", Shortest(p.FilterOrder)) +
         line("KernelCutoff", Shortest(p.KernelCutoff)) + line("Iterations", std::to_string(p.Iterations)) +
         line("EnableEdgesProtectionDark", flag(p.EnableEdgesProtectionDark)) +
         line("EdgesProtectionDarkThreshold", Shortest(p.EdgesProtectionDarkThreshold)) +
         line("EdgesProtectionDarkAmount", Shortest(p.EdgesProtectionDarkAmount)) +
         line("EnableEdgesProtectionBright", flag(p.EnableEdgesProtectionBright)) +
         line("EdgesProtectionBrightThreshold", Shortest(p.EdgesProtectionBrightThreshold)) +
         line("EdgesProtectionBrightAmount", Shortest(p.EdgesProtectionBrightAmount)) +
         line("UniformMask", Shortest(p.UniformMask)) + line("EnableImageMasks", flag(p.EnableImageMasks)) +
         line("ShadowsClip", Shortest(p.ShadowsClip)) + line("HighlightsClip", Shortest(p.HighlightsClip)) +
         line("MidtonesBalance", Shortest(p.MidtonesBalance));
}

Command AddParamsCommand(CLI::App& app) {
  // CLI11 keeps addresses inside this object and parses after this function has returned. The copy
  // of the shared pointer captured by Run keeps it alive until then.
  auto options = std::make_shared<ParamsOptions>();
  CLI::App* command = app.add_subcommand(
      "params", "Print a parameters file (or the defaults), with the options below applied; with --write, "
                "save the result as a parameters file the application reads");
  command->add_option("FILE", options->File, "Parameters file (.ZELOR-p) to start from instead of the defaults");
  options->WriteGiven =
      command->add_option("--write", options->Write, "Write the parameters to this file (324 bytes)")->take_last();
  command->add_flag("--overwrite", options->Overwrite, "Replace an existing file given to --write");
  // No --params here, since the positional FILE takes its place and reaches Resolve as baseFile.
  // Float thresholds are accepted because no image is at hand that could rule them out.
  options->Parameters.Register(*command, false, /*floatThresholds*/ true);

  Command result;
  result.App = command;
  result.Run = [options](Console& console) {
    // An empty name would otherwise look the same as no --write below, and the parameters would be
    // printed instead of saved.
    if (options->WriteGiven->count() > 0 && options->Write.empty()) throw UsageError("--write \"\": File name expected.");
    const ProcessingParameters parameters = options->Parameters.Resolve(options->File);
    if (options->Write.empty()) {
      std::string text = ParametersText(parameters);
      // ParametersText ends its last line with a line break too; it is removed before the text
      // goes to Result.
      text.pop_back();
      console.Result(text);
      return static_cast<int>(ExitSuccess);
    }
    try {
      SaveParametersFile(options->Write, parameters, options->Overwrite);
    } catch (const ParametersFileError& error) {
      throw CommandFailure(error.Text() + ":\n" + options->Write);
    }
    console.Verbose("Parameters saved to file: " + std::filesystem::path(options->Write).filename().string());
    return static_cast<int>(ExitSuccess);
  };
  return result;
}
