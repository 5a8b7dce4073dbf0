// The main of every widget test program: one QApplication (offscreen unless the environment
// asks for another platform) around the GoogleTest run.

#include <QApplication>

#include <gtest/gtest.h>

#include "platform/Application.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
