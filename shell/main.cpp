// zelor: the desktop application.

#include <QApplication>
#include <QMainWindow>

#include "platform/Application.h"
#include "shell/core/Version.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  InitialiseApplication(application);
  QMainWindow window;
  window.setWindowTitle(QString::fromStdString(ApplicationTitle()));
  window.show();
  return application.exec();
}
