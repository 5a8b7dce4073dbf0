#pragma once
// The arithmetic of the status line's progress bar: which columns of the paint box a progress
// report inverts. Each column is inverted once per operation, so the bar grows from the left
// however the reports are spaced.

#include <cstdint>

/// The column a report with `count` of `total` reaches on a box `width` columns wide:
/// count / total x width in double precision, rounded half away from zero.
int ProgressColumn(int64_t count, int64_t total, int width);

/// What one report draws, given `drawn` columns counted as inverted before it.
struct ColumnSpan {
  int First = 0;  ///< first column to invert
  int Last = 0;   ///< one past the last; never beyond the box
  int Drawn = 0;  ///< the count of inverted columns afterwards
  bool Empty() const { return Last <= First; }
};

/// When the report's column x lies beyond `drawn`: the columns drawn .. x, and Drawn = x + 1;
/// else nothing, Drawn unchanged. Total 1000 on 396 columns, count 500, none drawn: columns
/// 0 .. 198 (x = 198).
ColumnSpan ProgressColumnsToInvert(int drawn, int64_t count, int64_t total, int width);
