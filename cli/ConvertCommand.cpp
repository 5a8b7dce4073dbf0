#include "cli/ConvertCommand.h"

#include <memory>

#include "cli/ImageJobs.h"
#include "cli/OutputOptions.h"

namespace {

struct ConvertOptions {
  std::string Input;
  std::string Output;
  OutputOptions Output_;
};

}  // namespace

Command AddConvertCommand(CLI::App& app) {
  auto options = std::make_shared<ConvertOptions>();
  CLI::App* command = app.add_subcommand(
      "convert", "Read an image and write it as TIFF without filtering (for instance a JPEG as 16-bit TIFF), "
                 "keeping the TIFF options and IPTC data of a TIFF input");
  command->add_option("INPUT", options->Input, "Input file (.tif, .tiff, .bmp, .jpg, .jpeg)")->required();
  command->add_option("-o,--output", options->Output, "Output TIFF file")->required()->take_last();
  options->Output_.Register(*command);

  Command result;
  result.App = command;
  result.Run = [options](Console& console) {
    JobSettings settings;
    settings.Output = options->Output_.Settings();
    settings.Overwrite = options->Output_.Overwrite();
    return RunImageJobs({{options->Input, options->Output}}, settings, console);
  };
  return result;
}
