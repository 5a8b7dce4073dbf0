#pragma once
// A subcommand of zelor-cli: its CLI11 parser and what runs it once the line is parsed.

#include <functional>

#include "cli/Console.h"

namespace CLI {
class App;
}

struct Command {
  CLI::App* App = nullptr;                ///< owned by the main parser
  std::function<int(Console&)> Run;       ///< returns the exit code; may throw UsageError
};
