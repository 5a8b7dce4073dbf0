/*
 * Tries left, right, above and below in turn and returns the first fit; only the axis being tried
 * is checked against the screen. UnionOf can then extend the occupied rectangle.
 */
#include "shell/core/WindowPlacement.h"

#include <algorithm>

WindowPoint PlaceBeside(int width, int height, const WindowRect& beside, int screenWidth,
                        int screenHeight) {
  // With Left 500, a 300-wide window lands at 180.
  const int left = beside.Left - width - PlacementGap;
  if (left >= 0) return {left, beside.Top};
  if (beside.Right + PlacementGap + width < screenWidth)
    return {beside.Right + PlacementGap, beside.Top};
  const int above = beside.Top - height - PlacementGap;
  if (above >= 0) return {beside.Left, above};
  if (beside.Bottom + PlacementGap + height < screenHeight)
    return {beside.Left, beside.Bottom + PlacementGap};
  return {0, 0};
}

WindowRect UnionOf(const WindowRect& a, const WindowRect& b) {
  return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
          std::max(a.Bottom, b.Bottom)};
}
