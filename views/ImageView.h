#pragma once
// The image view: the whole image at an integer zoom, with scroll bars.

#include <QWidget>

#include "document/Document.h"

class ViewHost;
class TPreviewWindow;

class TImageView : public QWidget {
  Q_OBJECT
 public:
  TImageView(ViewHost& host, TPreviewWindow& preview, QWidget* parent = nullptr);

  /// Shows `image` (null: none); a new image is zoomed to the screen.
  void SetImage(const Image* image);
  void ZoomToScreen();

 private:
  ViewHost& host_;
  TPreviewWindow& preview_;
  const Image* image_ = nullptr;
};
