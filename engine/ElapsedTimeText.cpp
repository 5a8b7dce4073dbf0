/*
 * Turns a sample count and two clock readings in 100-nanosecond ticks into one line of text with
 * the elapsed hours, minutes and seconds.
 */
#include "engine/ElapsedTimeText.h"

#include <chrono>
#include <cmath>
#include <cstdio>

int64_t SystemTimeTicks() {
  using namespace std::chrono;
  return duration_cast<duration<int64_t, std::ratio<1, 10000000>>>(system_clock::now().time_since_epoch()).count();
}

std::string ProcessedSamplesText(int64_t samples, int64_t startTicks, int64_t endTicks) {
  const double hours = (static_cast<double>(endTicks) - static_cast<double>(startTicks)) / 36000000000.0;
  double h = std::trunc(hours);
  const double minutes = (hours - h) * 60.0;
  double m = std::trunc(minutes);
  double s = (minutes - m) * 60.0;
  // Rounded to tenths before formatting, so that 59.97 s carries into the next minute instead of
  // printing as 60.0s.
  s = std::round(s * 10.0) * 0.1;
  if (s == 60.0) {
    s = 0.0;
    m += 1.0;
    if (m == 60.0) {
      m = 0.0;
      h += 1.0;
    }
  }
  char text[128];
  std::snprintf(text, sizeof text, "Processed %lld samples in %02.0fh%02.0fm%04.1fs", static_cast<long long>(samples),
                h, m, s);
  return text;
}
