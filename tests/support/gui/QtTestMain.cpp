// The main of every widget test program: one QApplication (offscreen unless the environment
// asks for another platform) around the GoogleTest run.

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/Application.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // What Qt remembers on its own (the file dialogs' history in QtProject.conf, settings a test
  // did not point elsewhere) goes to a folder of this run, never to the user's configuration.
  const QTemporaryDir configuration;
  if (configuration.isValid()) qputenv("XDG_CONFIG_HOME", configuration.path().toUtf8());
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
