#include "views/ImageView.h"

#include "views/PreviewWindow.h"
#include "views/ViewHost.h"

TImageView::TImageView(ViewHost& host, TPreviewWindow& preview, QWidget* parent)
    : QWidget(parent, Qt::Window), host_(host), preview_(preview) {
  setObjectName("ImageView");
}

void TImageView::SetImage(const Image* image) { image_ = image; }
void TImageView::ZoomToScreen() {}
