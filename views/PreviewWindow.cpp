#include "views/PreviewWindow.h"

#include "views/ViewHost.h"

TPreviewWindow::TPreviewWindow(ViewHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window), host_(host) {
  setObjectName("PreviewWindow");
}

void TPreviewWindow::ResetPreview() {}
void TPreviewWindow::EnableImagePreviewButton() {}
void TPreviewWindow::EnablePreviewButtons() {}
void TPreviewWindow::DisablePreviewButtons() {}
void TPreviewWindow::DisableMaskPreviewButton() {}
void TPreviewWindow::UpdateChannelControls() {}
void TPreviewWindow::InvalidatePreviews() {}
void TPreviewWindow::SetStayOnTop(bool) {}
void TPreviewWindow::CentrePreviewOn(int, int) {}
