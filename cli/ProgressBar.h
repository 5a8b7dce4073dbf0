#pragma once
// The progress bar on the standard error stream: the running operation's text, a bar and the
// percentage, redrawn in place on one line.

#include <string>

#include "image/ProgressMonitor.h"

class ProgressBar {
 public:
  /// A bar that draws only when `enabled` (the caller decides: stderr is a terminal and the
  /// user did not ask for quiet).
  explicit ProgressBar(bool enabled);

  /// Draws the state of `monitor` (its Message and Count / Total) when the text or the whole
  /// percentage changed since the last drawing.
  void Show(const ProgressMonitor& monitor);
  /// Erases the bar, so that a message can be printed on a clean line; the next Show draws
  /// it again.
  void Clear();

  bool Enabled() const { return enabled_; }

  /// The line drawn for `message` at `percent` within `columns` terminal columns (without
  /// the carriage return and erase sequence).
  static std::string Line(const std::string& message, int percent, int columns);

 private:
  bool enabled_;
  bool visible_ = false;
  std::string lastMessage_;
  int lastPercent_ = -1;
};
