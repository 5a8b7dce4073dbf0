#pragma once
// The error handling of the commands that read one file and print what they found.

#include <functional>
#include <string>

#include "cli/Console.h"

/// Runs `work`, which reads `path` and prints its results, and reports its failures on the
/// console as "denoise" does (the error text, prefixed with the file name where it has none,
/// and the library's reason the document layer gives). Returns ExitSuccess, ExitFailure or, after an
/// interrupt, InterruptExitCode().
int RunFileCommand(Console& console, const std::string& path, const std::function<void()>& work);
