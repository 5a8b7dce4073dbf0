#pragma once
// zelor-cli info FILE [--json]: size, channels, depth, TIFF options and IPTC items of a file.

#include <CLI/CLI.hpp>

#include "cli/Command.h"

/// Adds the "info" subcommand to `app`.
Command AddInfoCommand(CLI::App& app);
