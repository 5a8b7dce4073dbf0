/*
 * Prints results on stdout and everything else on stderr, where the progress bar is drawn too.
 * Each printing method clears the bar first, so its text doesn't run into a half-drawn one.
 */
#include "cli/Console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "cli/Interrupt.h"

namespace {
int outputError = 0;  // the first failure of a write to stdout
}  // namespace

int StandardOutputError() { return outputError; }

Console::Console(bool quiet, bool verbose)
    : bar_(!quiet && ::isatty(STDERR_FILENO) == 1), verbose_(verbose && !quiet) {}

Console::~Console() { bar_.Clear(); }

ProgressEvent Console::Event() {
  return [this](ProgressMonitor& monitor) {
    if (Interrupted()) return 1;
    bar_.Show(monitor);
    return 0;
  };
}

void Console::Result(const std::string& line) {
  bar_.Clear();
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  // The flush forces the buffered line out, so a write error shows here. Later failures don't
  // replace the first, and EIO stands in for an errno of 0, which would read as success.
  if (std::fflush(stdout) != 0 && outputError == 0) outputError = errno != 0 ? errno : EIO;
}

void Console::Error(const std::string& message) {
  bar_.Clear();
  std::fprintf(stderr, "%s\n", message.c_str());
}

void Console::Warning(const std::string& message) {
  bar_.Clear();
  std::fprintf(stderr, "warning: %s\n", message.c_str());
}

void Console::Verbose(const std::string& message) {
  if (!verbose_) return;
  bar_.Clear();
  std::fprintf(stderr, "%s\n", message.c_str());
}
