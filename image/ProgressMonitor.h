#pragma once
// Progress and abort protocol shared by every long image operation.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>

struct ProgressMonitor;

/// The receiver of progress reports. An empty function is the unassigned state.
/// It is called with the monitor; a non-zero result asks the operation to abort.
using ProgressEvent = std::function<int(ProgressMonitor&)>;

/// Progress state embedded in every image. Counts are 64-bit so that progress and abort
/// stay correct for images whose sample count exceeds 2^31 (large mosaics).
struct ProgressMonitor {
  ProgressEvent Event;          ///< unassigned when empty
  const char* Message = nullptr;///< static text naming the running operation
  int64_t Total = 0;            ///< work units of the running operation
  int64_t Count = 0;            ///< units done so far
  int64_t Step = 0;             ///< units between two event calls
  int64_t Countdown = 0;        ///< units left until the next event call
  int Abort = 0;                ///< result of the most recent event call

  bool Assigned() const { return static_cast<bool>(Event); }

  /// Starts a monitored operation: one event call with Count 0 whose result is ignored.
  void BeginProgress(const char* message, int64_t total) {
    if (!Assigned()) return;
    Message = message;
    Total = total;
    Count = 0;
    Step = std::max<int64_t>(total / 256, 1);
    Countdown = Step;
    Abort = 0;
    Event(*this);
  }

  /// One unit is about to be done. Returns the abort state; non-zero means stop before the unit.
  int ProgressTick() {
    if (!Assigned()) return 0;
    ++Count;
    if (Count >= Total || --Countdown <= 0) {
      Countdown = Step;
      Abort = Event(*this);
    }
    return Abort;
  }

  /// n units were skipped or done at once. Returns the abort state.
  int ProgressAdvance(int64_t n) {
    if (!Assigned()) return 0;
    Count += n;
    if (Count >= Total) {
      Countdown = Step;
      Abort = Event(*this);
    } else {
      Countdown -= n;
      if (Countdown <= 0) {
        Countdown = Step;
        Abort = Event(*this);
      }
    }
    return Abort;
  }

  /// How many of the following ticks would neither call the event nor report an abort.
  /// Lets an operation do those units in one batch with the very same monitor state.
  int64_t SilentTicksAvailable() const {
    if (!Assigned()) return std::numeric_limits<int64_t>::max();
    if (Abort != 0) return 0;
    return std::max<int64_t>(0, std::min(Total - Count - 1, Countdown - 1));
  }

  /// Accounts k silent ticks at once (k must not exceed SilentTicksAvailable()).
  void SilentTicks(int64_t k) {
    if (!Assigned()) return;
    Count += k;
    Countdown -= k;
  }
};

/// Runs n units of work, one ProgressTick before each, but hands the units between two
/// event calls to `process(begin, end)` as one batch. The event is called exactly where the
/// unit-by-unit loop would call it, after every earlier unit is done and before its own unit.
/// Returns the non-zero abort state when a tick stopped the run, else 0.
template <class Process>
int ForEachMonitoredUnit(ProgressMonitor& monitor, int64_t n, Process&& process) {
  int64_t pos = 0;
  bool ticked = false;  // unit `pos` has had its tick but is not done yet
  while (pos < n) {
    const int64_t begin = pos;
    if (ticked) ++pos;
    const int64_t silent = std::min(monitor.SilentTicksAvailable(), n - pos);
    monitor.SilentTicks(silent);
    pos += silent;
    if (pos > begin) process(begin, pos);
    ticked = false;
    if (pos < n) {
      if (const int abort = monitor.ProgressTick()) return abort;
      ticked = true;
    }
  }
  return 0;
}
