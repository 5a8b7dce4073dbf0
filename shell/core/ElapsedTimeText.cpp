#include "shell/core/ElapsedTimeText.h"

#include <cmath>

#include "shell/core/NumericEntry.h"

namespace {

// "%0*.*f" in the "C" locale: zeros between the sign and the digits up to `width` characters.
std::string ZeroPadded(double value, int width, int decimals) {
  std::string text = DecimalText(value, decimals);
  const size_t digitsAt = !text.empty() && text[0] == '-' ? 1 : 0;
  if (text.size() < static_cast<size_t>(width)) text.insert(digitsAt, static_cast<size_t>(width) - text.size(), '0');
  return text;
}

}  // namespace

std::string ProcessedSamplesText(int64_t samples, int64_t startTicks, int64_t endTicks) {
  const double hours = (static_cast<double>(endTicks) - static_cast<double>(startTicks)) / 36000000000.0;
  double h = std::trunc(hours);
  const double minutes = (hours - h) * 60.0;
  double m = std::trunc(minutes);
  double s = (minutes - m) * 60.0;
  s = std::round(s * 10.0) * 0.1;
  if (s == 60.0) {
    s = 0.0;
    m += 1.0;
    if (m == 60.0) {
      m = 0.0;
      h += 1.0;
    }
  }
  // Formatted without printf, which would write "00,5s" under a German locale.
  return "Processed " + std::to_string(samples) + " samples in " + ZeroPadded(h, 2, 0) + "h" + ZeroPadded(m, 2, 0) +
         "m" + ZeroPadded(s, 4, 1) + "s";
}
