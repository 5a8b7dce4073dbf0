// zelor-cli: the command-line denoiser, for batch, scripting and headless use. It runs the
// very engine and file code of the application; this file only parses the command line and
// hands over to the command chosen.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/ConvertCommand.h"
#include "cli/DenoiseCommand.h"
#include "cli/Failure.h"
#include "cli/InfoCommand.h"
#include "cli/Interrupt.h"
#include "cli/KernelCommand.h"
#include "cli/OptionValues.h"
#include "cli/ParamsCommand.h"
#include "cli/StatsCommand.h"
#include "engine/EngineThreads.h"
#include "shell/core/Version.h"

namespace {

int ReportUsageError(const std::string& message) {
  std::fprintf(stderr, "zelor-cli: %s\nRun with --help for more information.\n", message.c_str());
  return ExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  InstallInterruptHandlers();

  CLI::App app{ApplicationTitle() + ": noise reduction for astronomical images", "zelor-cli"};
  app.set_version_flag("--version", ApplicationTitle(), "Print the application title and exit");
  app.require_subcommand(1);
  app.fallthrough();  // the options below are also taken after the subcommand
  bool quiet = false, verbose = false;
  std::string threads;
  app.add_flag("-q,--quiet", quiet, "No progress bar and no verbose reports");
  app.add_flag("-v,--verbose", verbose, "Report each step with its time, and the peak memory");
  CLI::Option* threadsGiven =
      app.add_option("--threads", threads, "Threads of the engine (default: all cores)")->take_last()->type_name("N");

  const std::vector<Command> commands = {AddDenoiseCommand(app), AddConvertCommand(app), AddStatsCommand(app),
                                         AddInfoCommand(app),    AddParamsCommand(app),  AddKernelCommand(app)};

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {  // --help and --version print and end with 0
    return app.exit(done);
  } catch (const CLI::ParseError& error) {
    return ReportUsageError(error.what());
  }

  try {
    if (threadsGiven->count() > 0) SetEngineThreads(IntegerOptionValue("--threads", threads, 1, 4096));
    for (const Command& command : commands)
      if (command.App->parsed()) {
        Console console(quiet, verbose);
        return command.Run(console);
      }
    return ReportUsageError("no command given");
  } catch (const UsageError& error) {
    return ReportUsageError(error.what());
  } catch (const CommandFailure& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return ExitFailure;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zelor-cli: unexpected error: %s\n", error.what());
    return ExitFailure;
  }
}
