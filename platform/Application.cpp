#include "platform/Application.h"

#include <QApplication>
#include <QIcon>

#include <clocale>

#include "platform/QtDialogServices.h"

void InitialiseApplication(QApplication& application) {
  // Qt took the user's locale for everything; numbers are read and written with a decimal
  // point whatever the language (under de_DE "0.25" would read as 0 and print as "0,250").
  std::setlocale(LC_NUMERIC, "C");
  application.setApplicationName("zelor");
  application.setDesktopFileName("zelor");
  application.setWindowIcon(ApplicationIcon());
  static QtDialogServices services;
  if (DialogServices* previous = SetDialogs(&services)) SetDialogs(previous);
}

QIcon ApplicationIcon() { return QIcon(":/zelor.svg"); }

void ProcessPendingEvents() { QCoreApplication::processEvents(); }
