/*
 * Registers a subcommand that rewrites one image through RunImageJobs without the noise reduction,
 * by binding CLI11 options to a shared struct that the returned Run function reads after parsing.
 */
#include "cli/ConvertCommand.h"

#include <memory>

#include "cli/HDUOption.h"
#include "cli/ImageJobs.h"
#include "cli/OutputOptions.h"

namespace {

struct ConvertOptions {
  std::string Input;
  std::string Output;
  OutputOptions Output_;
  HDUOption HDU;
};

}  // namespace

Command AddConvertCommand(CLI::App& app) {
  // CLI11 keeps references into this struct and writes to it while parsing, after this function
  // has returned. The copy captured by Run keeps it alive, so the Command must be held until
  // parsing is done.
  auto options = std::make_shared<ConvertOptions>();
  CLI::App* command = app.add_subcommand(
      "convert", std::string("Read an image and write it as TIFF or FITS without filtering (for instance a JPEG "
                             "as 16-bit TIFF, or a FITS frame, also ") +
                     CompressedFITSNames +
                     ", as TIFF), keeping the TIFF options and IPTC data of a TIFF input and the header of a FITS "
                     "input for a FITS output");
  command->add_option("INPUT", options->Input, std::string("Input file ") + InputFileNames)->required();
  command->add_option("-o,--output", options->Output, std::string("Output ") + OutputFileNames + " file")
      ->required()
      ->take_last();
  options->Output_.Register(*command);
  options->HDU.Register(*command);

  Command result;
  result.App = command;
  result.Run = [options](Console& console) {
    // Filter stays unset, which is what makes RunImageJobs skip the filter stage and print no
    // "Processed" line.
    JobSettings settings;
    settings.Output = options->Output_.Settings();
    settings.Overwrite = options->Output_.Overwrite();
    options->Output_.CheckApplies({options->Output});
    settings.HDU = options->HDU.Check({options->Input});
    return RunImageJobs({{options->Input, options->Output}}, settings, console);
  };
  return result;
}
