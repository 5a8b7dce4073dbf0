#pragma once
// zelor-cli stats FILE [--json]: the statistics of every channel in the three scales of the
// statistics dialog.

#include <CLI/CLI.hpp>

#include "cli/Command.h"

/// Adds the "stats" subcommand to `app`.
Command AddStatsCommand(CLI::App& app);
