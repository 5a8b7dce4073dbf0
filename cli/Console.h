#pragma once
// Where the tool speaks: results on the standard output, messages, warnings, verbose
// reports and the progress bar on the standard error stream.

#include <string>

#include "cli/ProgressBar.h"
#include "image/ProgressMonitor.h"

class Console {
 public:
  /// `quiet` silences the progress bar (which is drawn only when stderr is a terminal) and
  /// the verbose reports; errors and warnings are always printed.
  Console(bool quiet, bool verbose);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  /// The progress event for every long operation: it draws the bar and returns 1 (abort)
  /// once an interrupt arrived, else 0. Valid while the console lives.
  ProgressEvent Event();

  /// A line on stdout (a result), flushed at once; a failure is kept for
  /// StandardOutputError.
  void Result(const std::string& line);
  /// A message on stderr, as it is.
  void Error(const std::string& message);
  /// "warning: " and the message on stderr.
  void Warning(const std::string& message);
  /// A report on stderr, only with --verbose.
  void Verbose(const std::string& message);
  bool IsVerbose() const { return verbose_; }

 private:
  ProgressBar bar_;
  bool verbose_;
};

/// The system's error code of the first result line that did not reach stdout, 0 while
/// every one did.
int StandardOutputError();
