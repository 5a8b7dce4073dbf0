/*
 * Draws a one-line progress bar on stderr and rewrites it in place. Show redraws only on a change
 * of message or whole percentage, and Clear resets the visible state so that the next Show draws
 * again even with the same values.
 */
#include "cli/ProgressBar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

int TerminalColumns() {
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

ProgressBar::ProgressBar(bool enabled) : enabled_(enabled) {}

std::string ProgressBar::Line(const std::string& message, int percent, int columns) {
  // Keeps filled between 0 and cells; a negative count would become a huge size_t.
  percent = std::clamp(percent, 0, 100);
  char tail[16];
  std::snprintf(tail, sizeof tail, " %3d%%", percent);
  // "message [=====     ] 100%", the bar taking what the message leaves, 10 to 40 cells.
  const int room = columns - 1 - static_cast<int>(message.size()) - 3 - static_cast<int>(std::string(tail).size());
  // With 30 columns and a 9-byte message, 30 - 1 - 9 - 3 - 5 leaves 12 cells, 6 of them filled at
  // 50%.
  const int cells = std::min(40, room);
  if (cells < 10) return (message + tail).substr(0, static_cast<size_t>(std::max(columns - 1, 0)));
  const int filled = cells * percent / 100;
  return message + " [" + std::string(static_cast<size_t>(filled), '=') +
         std::string(static_cast<size_t>(cells - filled), ' ') + "]" + tail;
}

void ProgressBar::Show(const ProgressMonitor& monitor) {
  if (!enabled_) return;
  const std::string message = monitor.Message ? monitor.Message : "";
  const int percent = monitor.Total > 0 ? static_cast<int>(std::min<int64_t>(monitor.Count, monitor.Total) * 100 / monitor.Total) : 0;
  if (visible_ && percent == lastPercent_ && message == lastMessage_) return;
  lastMessage_ = message;
  lastPercent_ = percent;
  visible_ = true;
  // The erase sequence removes the rest of a longer previous line.
  std::fprintf(stderr, "\r%s\x1b[K", Line(message, percent, TerminalColumns()).c_str());
  std::fflush(stderr);
}

void ProgressBar::Clear() {
  if (!enabled_ || !visible_) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  visible_ = false;
  lastPercent_ = -1;
}
