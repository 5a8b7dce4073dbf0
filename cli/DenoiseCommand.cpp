/*
 * Turns the command line of the noise reduction into a JobSettings and a list of input and output
 * pairs, and hands both to RunImageJobs. Registration binds CLI11 options to one shared
 * DenoiseOptions; CLI11 fills it during parsing, and the Run function reads it afterwards. Run
 * first settles method, parameters, strength and border, then lets Jobs name the outputs, and
 * makes the output folder only when these checks have passed. Contradictory options therefore end
 * the command with an exception before an image is processed.
 */
#include "cli/DenoiseCommand.h"

#include <filesystem>
#include <memory>
#include <set>

#include "cli/Failure.h"
#include "cli/HDUOption.h"
#include "cli/ImageJobs.h"
#include "cli/OptionValues.h"
#include "cli/OutputOptions.h"
#include "cli/ParameterOptions.h"
#include "engine/AutoParameters.h"
#include "files/FileTypes.h"

namespace {

// CLI11 holds references to these fields, so the struct must stay at one address from registration
// to the end of parsing. The Option pointers belong to the subcommand and are null until
// AddDenoiseCommand sets them.
struct DenoiseOptions {
  std::vector<std::string> Inputs;
  std::string Output;
  std::string OutputFolder;
  std::string Format;
  // Its count() tells a --format that was given from one left out, which the text alone cannot: an
  // empty value can also be typed.
  CLI::Option* FormatGiven = nullptr;
  ParameterOptions Parameters;
  OutputOptions Output_;
  HDUOption HDU;
  std::string Border;
  CLI::Option* BorderGiven = nullptr;
  bool Auto = false;
  // The default is a valid value, so Run can compare the text directly and needs no Option pointer
  // for it.
  std::string Method = "filter";
  // Kept as text and turned into a number only in Run, where FloatOptionValue gets the option's
  // name and the limits.
  std::string Strength;
  CLI::Option* StrengthGiven = nullptr;
};

// The extension of the outputs written into the --out-dir folder.
std::string FolderExtension(const DenoiseOptions& options) {
  // Without the option Format is empty and must not reach the comparisons below, which would end
  // in the UsageError. They are exact, so "TIFF" in capitals is refused.
  if (options.FormatGiven->count() == 0) return ".tif";
  if (options.Format == "tiff") return ".tif";
  if (options.Format == "fits") return ".fits";
  if (options.Format == "fits.gz") return ".fits.gz";
  // The short name stands for a double extension: "m31.tif" becomes "m31.fits.fz".
  if (options.Format == "fz") return ".fits.fz";
  if (options.Format == "xisf") return ".xisf";
  throw UsageError("--format " + QuotedValue(options.Format) +
                   ": Output format must be tiff, fits, fits.gz, fz or xisf.");
}

// The output of `input` in `folder`: its file name without its extension (both of a
// gzip-compressed FITS name) followed by `extension`.
std::string OutputInFolder(const std::string& folder, const std::string& input,
                           const std::string& extension) {
  return (std::filesystem::path(folder) / (FileStem(input) + extension)).string();
}

// Pairs each input with its output, in the order of the command line, and throws if the output
// options contradict each other. It only looks at the file system and creates nothing; a missing
// folder is left to MakeOutputFolder.
std::vector<ImageJob> Jobs(const DenoiseOptions& options) {
  const bool toFile = !options.Output.empty(), toFolder = !options.OutputFolder.empty();
  // Equal flags mean that both or neither were given. An empty value counts as not given, since
  // only the text is tested.
  if (toFile == toFolder) throw UsageError("give either -o OUTPUT or --out-dir DIR");
  if (toFile && options.Inputs.size() > 1)
    throw UsageError("-o OUTPUT takes one input; use --out-dir DIR for several");
  if (toFile && options.FormatGiven->count() > 0)
    throw UsageError(
        "--format: only --out-dir DIR takes it; the extension of -o OUTPUT chooses its format");
  // With -o this yields an unused ".tif", as --format was refused above. With --out-dir a bad
  // format is reported here, before the folder is looked at.
  const std::string extension = FolderExtension(options);
  std::vector<ImageJob> jobs;
  if (toFile) {
    jobs.push_back({options.Inputs.front(), options.Output});
    return jobs;
  }
  // Inputs from different folders can share a stem: a/m31.fits and b/m31.bmp both become m31.tif,
  // and the second result would collide with the first. The failed insert stops the whole run.
  // Paths are compared as normalized text, so links and letter case are not resolved.
  std::set<std::string> outputs;
  for (const std::string& input : options.Inputs) {
    const std::string output = OutputInFolder(options.OutputFolder, input, extension);
    if (!outputs.insert(std::filesystem::path(output).lexically_normal().string()).second)
      throw UsageError("--out-dir: two inputs would both be written to " + output);
    jobs.push_back({input, output});
  }
  // The error_code overloads report trouble without throwing. Only a path that exists but is not a
  // folder fails here; one that does not exist passes.
  std::error_code error;
  if (std::filesystem::exists(options.OutputFolder, error) &&
      !std::filesystem::is_directory(options.OutputFolder, error))
    throw CommandFailure("Output folder not found:\n" + options.OutputFolder);
  return jobs;
}

// A missing --out-dir folder is made, with its missing parents (permissions from the umask),
// once the options are known to be sound and before any input is read.
void MakeOutputFolder(const std::string& folder) {
  // Empty means that -o was given; that output's folder is not created here.
  if (folder.empty()) return;
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return;
  // The return value is no help, because it is also false when the folder already exists. The
  // error code and a second look at the path decide instead.
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder))
    throw CommandFailure("Unable to create output folder:\n" + folder +
                         (error ? "\n" + error.message() : std::string()));
}

}  // namespace

Command AddDenoiseCommand(CLI::App& app) {
  // Shared with the Run function below, because CLI11 writes into the struct after this function
  // has returned.
  auto options = std::make_shared<DenoiseOptions>();
  CLI::App* command = app.add_subcommand(
      "denoise",
      std::string("Reduce the noise of TIFF, BMP, JPEG or FITS images (FITS also as ") + CompressedFITSNames +
          ") and write them as TIFF or FITS (also compressed). Each file ends with a \"Processed ...\" line on stdout. "
          "Thresholds, strengths, the uniform mask, clips and mask levels are fractions of the full scale: "
          "0 to 65535 for 8- and 16-bit images; FITS and 32-bit float or signed TIFF images are float images, "
          "filtered with their own values (NaN left out), and " + FullScaleRule + ".");
  command->add_option("INPUT", options->Inputs, std::string("Input files ") + InputFileNames)
      ->required()
      ->type_name("FILE");
  // With take_last a repeated option replaces the earlier value, where CLI11 would otherwise
  // reject the repetition. The other single-value options here do the same.
  command->add_option("-o,--output", options->Output,
                      std::string("Output ") + OutputFileNames + " file (one input only)")
      ->take_last()
      ->type_name("FILE");
  command
      ->add_option(
          "--out-dir", options->OutputFolder,
          "Folder for the outputs, named after the inputs with .tif (or .fits, .fits.gz or .fits.fz with "
          "--format fits, fits.gz or fz)")
      ->take_last()
      ->type_name("DIR");
  options->FormatGiven = command
                             ->add_option("--format", options->Format,
                                          "Format of the --out-dir outputs (default: tiff): TIFF, FITS, FITS "
                                          "gzip-compressed, FITS tile-compressed or XISF")
                             ->take_last()
                             ->type_name("tiff|fits|fits.gz|fz|xisf");
  options->Parameters.Register(*command, true, /*floatThresholds*/ true);
  options->BorderGiven =
      command
          ->add_option("--border", options->Border,
                       "What the filter reads beyond the image's edges: zero (samples count as 0, "
                       "the edges darken; the default), mirror (the image reflected at its "
                       "edges; the default with --auto for 8- and 16-bit images) or missing (no "
                       "samples: the filter averages over the neighbours inside the image, as it "
                       "leaves out a float image's NaN; the default with --auto for float images)")
          ->take_last()
          ->type_name("zero|mirror|missing");
  command->add_flag(
      "--auto", options->Auto,
      "Choose the parameters of each file from its estimated noise: edge protection at 4 (dark "
      "side) and 3.25 (bright side) noise deviations (for float images also below 0.001 of the "
      "full scale), a kernel of order 3 whose radius lowers the background noise by --strength, "
      "and, unless --border is given, missing borders for float images and mirrored ones for 8- "
      "and 16-bit images; --verbose prints them as options (instead of --params and the "
      "parameter options)");
  options->StrengthGiven = command
                               ->add_option("--strength", options->Strength,
                                            "With --auto or --method patch: factor by which the "
                                            "background noise falls, as measured on even white "
                                            "noise of the estimated deviation (1.2 to 8, default 3)")
                               ->take_last()
                               ->type_name("NUMBER");
  command
      ->add_option("--method", options->Method,
                   "The noise reduction: filter (the edge-protecting filter; the default) or patch "
                   "(non-local means: each pixel averaged with those whose 3 x 3 neighbourhoods look "
                   "like its own, parameters always chosen from the file's noise at --strength, "
                   "nothing read beyond the edges; --verbose prints them)")
      ->take_last()
      ->type_name("filter|patch");
  options->Output_.Register(*command);
  options->HDU.Register(*command);

  Command result;
  result.App = command;
  // The order matters: the options are checked against each other first, then against the files,
  // and the folder is made last.
  result.Run = [options](Console& console) {
    JobSettings settings;
    if (options->Method != "filter" && options->Method != "patch")
      throw UsageError("--method: \"" + options->Method + "\" is neither filter nor patch");
    const bool patch = options->Method == "patch";
    if (patch) {
      settings.Method = DenoiseMethod::Patch;
      if (options->Parameters.AnyGiven())
        throw UsageError(
            "--method patch chooses its parameters from the noise: leave out --params and the "
            "parameter options");
      if (options->BorderGiven->count() > 0)
        throw UsageError("--border: the patch method reads nothing beyond the image's edges");
      // The patch method always works from a strength, so it gets the default even without --auto;
      // --strength may replace it below.
      settings.AutoStrength = AutoStrength::Default;
    }
    // Needed for the patch method and --auto too, although their parameters come from the noise:
    // RunImageJobs reduces noise only if Filter is set, and would otherwise just convert the file.
    settings.Filter = options->Parameters.Resolve();
    if (options->Auto) {
      if (options->Parameters.AnyGiven())
        throw UsageError(
            "--auto chooses every parameter: leave out --params and the parameter options");
      settings.AutoStrength = AutoStrength::Default;
    }
    // Comes after both defaults so that the given number wins: "--auto --strength 2" first stores
    // the default, then 2. Alone, the option would have nothing to act on and is refused.
    if (options->StrengthGiven->count() > 0) {
      if (!options->Auto && !patch) throw UsageError("--strength needs --auto");
      settings.AutoStrength =
          FloatOptionValue("--strength", options->Strength, AutoStrength::Low, AutoStrength::High);
    }
    // Without --border, --auto chooses the border of each file by its kind (RunImageJobs).
    if (options->BorderGiven->count() > 0) {
      BorderMode border = BorderMode::Zero;
      if (!ParseBorderMode(options->Border.c_str(), border))
        throw UsageError("--border: \"" + options->Border + "\" is none of zero, mirror and missing");
      settings.Border = border;
    } else if (options->Auto) {
      // An empty Border makes FilterImage ask AutoBorderFor for each image. With neither option,
      // the initial value of JobSettings stays.
      settings.Border.reset();
    }
    // Whether an input is a float image is known only after reading it, so the refusal travels as
    // text. If it is not empty, RunImageJobs raises it for each 8- or 16-bit input of the filter
    // method, while float inputs in the same run go on.
    settings.SixteenBitRefusal = options->Parameters.SixteenBitRefusal();
    settings.Output = options->Output_.Settings();
    settings.Overwrite = options->Output_.Overwrite();
    // Must come before CheckApplies, which needs the final output names, and these depend on
    // --format and the inputs.
    const std::vector<ImageJob> jobs = Jobs(*options);
    std::vector<std::string> outputs;
    for (const ImageJob& job : jobs) outputs.push_back(job.Output);
    options->Output_.CheckApplies(outputs);
    settings.HDU = options->HDU.Check(options->Inputs);
    // Stands after the last check so that a wrong command line leaves no new folder behind.
    MakeOutputFolder(options->OutputFolder);
    return RunImageJobs(jobs, settings, console);
  };
  return result;
}
