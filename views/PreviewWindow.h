#pragma once
// The preview window: a small region of the image, filtered on demand, and its masks.

#include <QWidget>

class ViewHost;

class TPreviewWindow : public QWidget {
  Q_OBJECT
 public:
  explicit TPreviewWindow(ViewHost& host, QWidget* parent = nullptr);

  void ResetPreview();
  void EnableImagePreviewButton();
  void EnablePreviewButtons();
  void DisablePreviewButtons();
  void DisableMaskPreviewButton();
  void UpdateChannelControls();
  void InvalidatePreviews();
  void SetStayOnTop(bool on);
  void CentrePreviewOn(int sx, int sy);

 private:
  ViewHost& host_;
};
