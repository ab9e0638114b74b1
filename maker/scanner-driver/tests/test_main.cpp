// The stand-in driver tests' entry: a GUI application on the main thread and the one test root.
#include <QApplication>

#include <gtest/gtest.h>

#include "DriverHarness.h"

// The layer delivers on the thread of the application object: the tests run on that thread.
// A GUI application gives the stand-in real fonts for the text of its test pages.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  qputenv("OSTREL_BONJOUR", "fake");  // only the records the stand-in publishes
  standin_test::g_root = new standin_test::RootEnvironment;
  ::testing::AddGlobalTestEnvironment(standin_test::g_root);
  return RUN_ALL_TESTS();
}
