#pragma once
// zelor-cli kernel [--radius R] [--order K]: the size and the centre row of the kernel.

#include <CLI/CLI.hpp>

#include "cli/Command.h"

/// Adds the "kernel" subcommand to `app`.
Command AddKernelCommand(CLI::App& app);
