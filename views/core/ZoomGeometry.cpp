#include "views/core/ZoomGeometry.h"

#include <algorithm>
#include <cstdio>

namespace ZoomGeometry {

int Normalise(int zoom) { return zoom == 0 || zoom == -1 ? 1 : zoom; }

int StepUp(int zoom) {
  zoom = Normalise(zoom);
  if (zoom >= MaxZoom) return MaxZoom;
  return zoom == -2 ? 1 : zoom + 1;
}

int StepDown(int zoom) {
  zoom = Normalise(zoom);
  if (zoom <= MinZoom) return MinZoom;
  return zoom == 1 ? -2 : zoom - 1;
}

int Scaled(int length, int zoom) { return zoom >= 1 ? length * zoom : length / -zoom; }

int ToSource(int client, int scroll, int zoom) {
  return zoom >= 1 ? (client + scroll) / zoom : (client + scroll) * -zoom;
}

int CentredScroll(int scaledPoint, int client, int scaled) {
  return std::min(std::max(scaledPoint - client / 2, 0), std::max(scaled - 1, 0));
}

int FitZoom(int width, int height, int available, int availableHeight) {
  available = std::max(available, 1);
  availableHeight = std::max(availableHeight, 1);
  const int n = std::max(height / availableHeight, width / available);
  int zoom = n == 0 ? -1 : -n;
  while (zoom > MinZoom && (width / -zoom > available || height / -zoom > availableHeight)) --zoom;
  zoom = std::max(zoom, MinZoom);  // larger images than 16 screens show at 1:16 with scroll bars
  return zoom == -1 ? 1 : zoom;
}

PaintArea SourceForPaint(int left, int top, int right, int bottom, int scrollX, int scrollY,
                         int zoom, int width, int height) {
  PaintArea area;
  // The corner moves to the edge of the pixel under it in scrolled coordinates, so that the
  // bitmap's pixels line up with the source pixels whatever the scroll position.
  const int unit = zoom >= 1 ? zoom : 1;
  area.Left = (left + scrollX) / unit * unit - scrollX;
  area.Top = (top + scrollY) / unit * unit - scrollY;
  area.X = ToSource(area.Left, scrollX, zoom);
  area.Y = ToSource(area.Top, scrollY, zoom);
  if (area.X >= width || area.Y >= height || area.Left >= right || area.Top >= bottom) return area;
  if (zoom >= 1) {
    area.W = (right - area.Left) / zoom + (right - area.Left) % zoom;
    area.H = (bottom - area.Top) / zoom + (bottom - area.Top) % zoom;
  } else {
    // Whole blocks only: the screen columns and rows the scaled image has from here on.
    const int columns = std::min(right - area.Left, Scaled(width, zoom) - (area.Left + scrollX));
    const int rows = std::min(bottom - area.Top, Scaled(height, zoom) - (area.Top + scrollY));
    if (columns <= 0 || rows <= 0) return area;
    area.W = columns * -zoom;
    area.H = rows * -zoom;
  }
  area.X = std::min(std::max(area.X, 0), width - 1);
  area.Y = std::min(std::max(area.Y, 0), height - 1);
  area.W = std::min(std::max(area.W, 1), width - area.X);
  area.H = std::min(std::max(area.H, 1), height - area.Y);
  area.Background = false;
  return area;
}

std::string Caption(int zoom, const std::string& path) {
  char ratio[32];
  std::snprintf(ratio, sizeof ratio, " %d:%d - ", zoom >= 1 ? zoom : 1, zoom >= 1 ? 1 : -zoom);
  return ratio + path;
}

}  // namespace ZoomGeometry
