/*
 * Turns progress counts into column spans; the caller passes each result's Drawn into the next
 * call, so no column is inverted twice.
 */
#include "shell/core/ProgressColumns.h"

#include <algorithm>
#include <cmath>

int ProgressColumn(int64_t count, int64_t total, int width) {
  // Avoids dividing by zero when there is no work to count.
  if (total <= 0) return 0;
  const double x = static_cast<double>(count) / static_cast<double>(total) * width;
  return static_cast<int>(std::lround(std::clamp(x, 0.0, static_cast<double>(width))));
}

ColumnSpan ProgressColumnsToInvert(int drawn, int64_t count, int64_t total, int width) {
  const int x = ProgressColumn(count, total, width);
  if (x <= drawn) return {drawn, drawn, drawn};
  // Column `width` lies outside the box: counted, not drawn.
  return {drawn, std::min(x + 1, width), x + 1};
}
