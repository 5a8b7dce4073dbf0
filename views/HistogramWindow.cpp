#include "views/HistogramWindow.h"

#include "views/ViewHost.h"

THistogramWindow::THistogramWindow(ViewHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window), host_(host) {
  setObjectName("HistogramWindow");
}

void THistogramWindow::ResetHistogram() {}
void THistogramWindow::ResetHistogramControls() {}
void THistogramWindow::UpdateHistogramControls() {}
