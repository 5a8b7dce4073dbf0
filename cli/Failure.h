#pragma once
// How a command ends: its exit codes and the two kinds of failure the tool raises itself.

#include <stdexcept>
#include <string>

/// The exit codes of zelor-cli. An interrupt ends with 128 + the signal (130 for Ctrl-C).
enum ExitCode : int {
  ExitSuccess = 0,  ///< every file done
  ExitFailure = 1,  ///< a processing or file error (with several inputs: any file failed)
  ExitUsage = 2,    ///< a wrong command line; nothing was done
};

/// A processing or file failure found by the tool itself; the text is the whole message.
class CommandFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A wrong command line: a bad option value, a missing or contradictory option. The text
/// names the option.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The message of a failure met while working on `fileName`: `text` as it is when it already
/// names the file, else "fileName: " followed by `text`.
std::string FailureMessage(const std::string& text, const std::string& fileName);
