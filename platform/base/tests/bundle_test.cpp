#include "ostrel/platform/bundle.h"

#include <gtest/gtest.h>

#include <QtGlobal>

using ostrel::platform::mainBundlePath;

TEST(MainBundle, ComesFromTheEnvironmentElseFromAroundTheProgram)
{
    const QByteArray saved = qgetenv("OSTREL_MAIN_BUNDLE");
    qputenv("OSTREL_MAIN_BUNDLE", "/tmp/x/../Y.app/");
    EXPECT_EQ(mainBundlePath(), QStringLiteral("/tmp/Y.app"));
    // This test program does not live in a bundle's Contents/MacOS folder.
    qunsetenv("OSTREL_MAIN_BUNDLE");
    EXPECT_EQ(mainBundlePath(), QString());
    if (!saved.isEmpty())
        qputenv("OSTREL_MAIN_BUNDLE", saved);
}
