/*
 * Builds a filter kernel from an optional radius and order and prints its size and centre row,
 * without reading an image. The option texts are stored while parsing and converted only when the
 * command runs.
 */
#include "cli/KernelCommand.h"

#include <memory>

#include "cli/Failure.h"
#include "cli/OptionValues.h"
#include "engine/FilterKernel.h"
#include "shell/core/EngineTexts.h"
#include "engine/ProcessingParameters.h"

namespace {

// The values stay as text so that FloatOptionValue can judge them and quote them in its message.
// The Option pointers belong to the CLI app and tell whether an option was given.
struct KernelOptions {
  std::string Radius;
  CLI::Option* RadiusGiven = nullptr;
  std::string Order;
  CLI::Option* OrderGiven = nullptr;
};

}  // namespace

Command AddKernelCommand(CLI::App& app) {
  auto options = std::make_shared<KernelOptions>();
  CLI::App* command = app.add_subcommand(
      "kernel", "Print the matrix size of the filter kernel and the weights of its centre row (0 to 1000)");
  // With take_last a repeated option is no error; the last value counts.
  options->RadiusGiven = command->add_option("--radius", options->Radius, "Filter radius (0.10 to 10.00, default 1.50)")
                             ->take_last()
                             ->type_name("NUMBER");
  options->OrderGiven = command->add_option("--order", options->Order, "Filter order (0.15 to 3.00, default 1.00)")
                            ->take_last()
                            ->type_name("NUMBER");

  Command result;
  result.App = command;
  result.Run = [options](Console& console) {
    namespace R = ParameterRanges;
    ProcessingParameters parameters;
    // The count is tested and not the text, so an empty value that was given goes to the parser
    // instead of silently meaning the default.
    if (options->RadiusGiven->count() > 0)
      parameters.FilterRadius = FloatOptionValue("--radius", options->Radius, R::FilterRadius.Low, R::FilterRadius.High);
    if (options->OrderGiven->count() > 0)
      parameters.FilterOrder = FloatOptionValue("--order", options->Order, R::FilterOrder.Low, R::FilterOrder.High);
    FilterKernel kernel;
    kernel.Build(parameters.FilterRadius, parameters.FilterOrder, parameters.KernelCutoff);
    // The matrix size text without its leading blank, then the row through the centre.
    console.Result(MatrixSizeText(kernel).substr(1));
    std::string row;
    // Blanks go only between the weights, none at either end.
    for (int column = 0; column < kernel.Size; ++column)
      row += (column == 0 ? "" : " ") + std::to_string(kernel.At(kernel.Half(), column));
    console.Result(row);
    return static_cast<int>(ExitSuccess);
  };
  return result;
}
