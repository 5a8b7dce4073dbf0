#pragma once
// The histogram window: 256-level histograms of the image, per channel or overlaid.

#include <QWidget>

class ViewHost;

class THistogramWindow : public QWidget {
  Q_OBJECT
 public:
  explicit THistogramWindow(ViewHost& host, QWidget* parent = nullptr);

  void ResetHistogram();
  void ResetHistogramControls();
  void UpdateHistogramControls();

 private:
  ViewHost& host_;
};
