#pragma once
// zelor-cli convert INPUT -o OUTPUT [output options]: read and write without filtering.

#include <CLI/CLI.hpp>

#include "cli/Command.h"

/// Adds the "convert" subcommand to `app`.
Command AddConvertCommand(CLI::App& app);
