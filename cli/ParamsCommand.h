#pragma once
// zelor-cli params [FILE] [--write OUT] [parameter options]: print or write a parameters file.

#include <CLI/CLI.hpp>

#include "cli/Command.h"
#include "engine/ProcessingParameters.h"

/// Adds the "params" subcommand to `app`.
Command AddParamsCommand(CLI::App& app);

/// The record as printed: one "Field value" line per field in file order, numbers in the
/// shortest form that reads back as the same float, flags as true or false.
std::string ParametersText(const ProcessingParameters& parameters);
