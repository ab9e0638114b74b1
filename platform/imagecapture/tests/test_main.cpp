// The image-capture layer tests' entry: a GUI application on the main thread, fake Bonjour only.
#include <QApplication>

#include <gtest/gtest.h>

// The layer delivers on the thread of the application object: the tests run on that thread.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  qputenv("OSTREL_BONJOUR", "fake");  // no Avahi daemon in the tests, unless a test asks for it
  return RUN_ALL_TESTS();
}
