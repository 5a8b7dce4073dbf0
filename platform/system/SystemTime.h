#pragma once
// System time as the elapsed-time texts and the IPTC "System Date" need it.

#include <cstdint>

/// Wall-clock time in 100-nanosecond units (monotonic, for measuring durations).
int64_t SystemTime100ns();

struct CalendarDate {
  int Year = 0;
  int Month = 0;  ///< 1 .. 12
  int Day = 0;    ///< 1 .. 31
};

/// Today's local date.
CalendarDate Today();
