#pragma once
// How a command ends: its exit codes and the two kinds of failure the tool raises itself.

#include <stdexcept>
#include <string>

#include "document/DocumentError.h"

/// The exit codes of zelor-cli. An interrupt ends with 128 + the signal (130 for Ctrl-C).
enum ExitCode : int {
  ExitSuccess = 0,  ///< every file done
  ExitFailure = 1,  ///< a processing or file error (with several inputs: any file failed)
  ExitUsage = 2,    ///< a wrong command line; nothing was done
};

/// A processing or file failure: the document layer's user-facing error, whose what() is the
/// whole message.
using CommandFailure = DocumentError;

/// A wrong command line: a bad option value, a missing or contradictory option. The text
/// names the option.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
