#pragma once
// zelor-cli denoise INPUT... (-o OUTPUT | --out-dir DIR) [parameter and output options]

#include <CLI/CLI.hpp>

#include "cli/Command.h"

/// Adds the "denoise" subcommand to `app`.
Command AddDenoiseCommand(CLI::App& app);
