#pragma once
// Where the auxiliary windows go around the main window: each beside the rectangle of the
// windows placed so far, on the first side where it fits on the screen.

struct WindowRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;  ///< exclusive, as Left + width
  int Bottom = 0;
};

struct WindowPoint {
  int X = 0;
  int Y = 0;
};

/// The gap between a placed window and the rectangle, in pixels.
inline constexpr int PlacementGap = 20;

/// The top-left corner for a window of `width` x `height` beside `beside` on a screen of
/// `screenWidth` x `screenHeight`: left of it with top edges aligned if that stays at x >= 0;
/// else right of it if right + gap + width is below the screen width; else above it with left
/// edges aligned if y >= 0; else below it if bottom + gap + height is below the screen
/// height; else the screen origin.
WindowPoint PlaceBeside(int width, int height, const WindowRect& beside, int screenWidth,
                        int screenHeight);

/// The smallest rectangle holding both.
WindowRect UnionOf(const WindowRect& a, const WindowRect& b);
