#pragma once
// The arithmetic of the image view's signed zoom: the zoom steps, scaled sizes, the mapping
// from window to source pixels, the zoom that fits the screen, the source rectangle of an
// exposed area and the caption. Qt-free, so it is tested without a display. Zoom >= 1
// magnifies (zoom:1), zoom <= -2 reduces (1:-zoom); 0 and -1 never occur.

#include <string>

namespace ZoomGeometry {

inline constexpr int MaxZoom = 16;
inline constexpr int MinZoom = -16;

/// 0 and -1 become 1; everything else is returned unchanged.
int Normalise(int zoom);
/// One step up: -2 becomes 1, others grow by one; 16 stays.
int StepUp(int zoom);
/// One step down: 1 becomes -2, others shrink by one; -16 stays.
int StepDown(int zoom);

/// A source length on the screen: length x zoom, or length div -zoom.
int Scaled(int length, int zoom);
/// The source coordinate shown at window coordinate `client` with scroll position `scroll`:
/// (client + scroll) div zoom, or (client + scroll) x -zoom. Truncates.
int ToSource(int client, int scroll, int zoom);

/// The scroll position that puts scaled coordinate `scaledPoint` in the middle of a client
/// length `client`: min(max(scaledPoint - client div 2, 0), scaled - 1).
int CentredScroll(int scaledPoint, int client, int scaled);

/// The zoom that shows a width x height image within available x availableHeight screen
/// pixels: 1 when it fits, else the smallest reduction 1:k that fits, at most 1:16.
int FitZoom(int width, int height, int available, int availableHeight);

/// What the exposed window rectangle [left, right) x [top, bottom) shows.
struct PaintArea {
  bool Background = true;  ///< nothing of the image: fill the whole rectangle
  int Left = 0, Top = 0;   ///< where the bitmap goes (the exposed corner moved to a pixel edge)
  int X = 0, Y = 0;        ///< source rectangle for CreateDisplayBitmap
  int W = 0, H = 0;
};
/// The source rectangle to render for an exposed rectangle of an image of width x height at
/// `zoom` and scroll positions (scrollX, scrollY). The corner moves up and left to the edge
/// of the source pixel (or screen pixel block) under it, so whole pixels are drawn. When
/// reducing, only whole blocks of the scaled image are rendered: a partial block at the right
/// or bottom edge would otherwise be drawn at a smaller reduction.
PaintArea SourceForPaint(int left, int top, int right, int bottom, int scrollX, int scrollY,
                         int zoom, int width, int height);

/// " %d:%d - " and the path: zoom and 1 when magnifying, 1 and -zoom when reducing.
std::string Caption(int zoom, const std::string& path);

}  // namespace ZoomGeometry
