#include "platform/Application.h"

#include <QApplication>
#include <QIcon>

#include "platform/QtDialogServices.h"

void InitialiseApplication(QApplication& application) {
  application.setApplicationName("zelor");
  application.setDesktopFileName("zelor");
  application.setWindowIcon(ApplicationIcon());
  static QtDialogServices services;
  if (DialogServices* previous = SetDialogs(&services)) SetDialogs(previous);
}

QIcon ApplicationIcon() { return QIcon(":/zelor.svg"); }

void ProcessPendingEvents() { QCoreApplication::processEvents(); }
