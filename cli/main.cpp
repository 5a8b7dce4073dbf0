// zelor-cli: the command-line denoiser, for batch, scripting and headless use. It runs the
// very engine and file code of the application; this file only parses the command line and
// hands over to the command chosen.

#include <CLI/CLI.hpp>
#include <oneapi/tbb/global_control.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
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
#include "document/OutputFile.h"
#include "engine/EngineThreads.h"
#include "shell/core/Version.h"

namespace {

int ReportUsageError(const std::string& message) {
  std::fprintf(stderr, "zelor-cli: %s\nRun with --help for more information.\n", message.c_str());
  return ExitUsage;
}

// Results that did not all reach the standard output (a full disk, an I/O error) must not
// pass for a success: the exit code becomes 1 and stderr says why. A reader that went away
// (SIGPIPE) ends the run as an interrupt, without a message.
int FinishStandardOutput(int exitCode) {
  std::cout.flush();
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  int error = StandardOutputError();
  if (error == 0 && !flushed) error = errno;
  if (flushed && error == 0 && !std::ferror(stdout)) return exitCode;
  if (InterruptSignal() == SIGPIPE) return InterruptExitCode();
  std::fprintf(stderr, "zelor-cli: cannot write the results to the standard output%s%s\n", error != 0 ? ": " : "",
               error != 0 ? std::strerror(error) : "");
  return exitCode == ExitSuccess ? ExitFailure : exitCode;
}

int Run(int argc, char** argv) {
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

  // oneTBB keeps its workers below the core count and warns on stderr when an arena asks
  // for more; the limit follows --threads so that the count asked for is used, quietly.
  std::unique_ptr<tbb::global_control> workerLimit;
  try {
    if (threadsGiven->count() > 0) {
      const int count = IntegerOptionValue("--threads", threads, 1, 4096);
      SetEngineThreads(count);
      workerLimit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                          static_cast<size_t>(count));
    }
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

}  // namespace

int main(int argc, char** argv) {
  InstallInterruptHandlers();
  // A second interrupt removes the temporary file of the output being written.
  SetTemporaryFileHook(SetPendingFile);
  return FinishStandardOutput(Run(argc, argv));
}
