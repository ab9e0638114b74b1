// Finding the bundle folder around a program.
#include "ostrel/platform/bundlepath.h"

#include <gtest/gtest.h>

using namespace ostrel::platform;

TEST(BundlePath, OnlyAProgramInContentsMacOSHasABundle)
{
    struct Case {
        const char* program;
        const char* bundle;
    };
    // In the first row two bundles enclose the program and the inner one is the answer. The third
    // and fourth rows each miss one of the two folder names, Contents and MacOS, and give an empty
    // string.
    const Case cases[] = {
        {"/opt/A B.app/Contents/Library/LoginItems/Nimbrel.app/Contents/MacOS/Nimbrel",
         "/opt/A B.app/Contents/Library/LoginItems/Nimbrel.app"},
        {"/opt/A.app/Contents/MacOS/A", "/opt/A.app"},
        {"/opt/A.app/Contents/bin/A", ""},
        {"/opt/A.app/MacOS/A", ""},
        {"/usr/bin/prog", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bundleAroundProgram(QString::fromUtf8(c.program)), QString::fromUtf8(c.bundle)) << c.program;
}

TEST(BundlePath, ATestProgramSitsInNoBundle)
{
    // Holds as long as the test program is not itself built into a Contents/MacOS folder.
    EXPECT_TRUE(runningProgramBundle().isEmpty());
}

TEST(BundlePath, TheMainBundleIsTheConfiguredOneElseTheProgramsOwn)
{
    const QByteArray saved = qgetenv("OSTREL_MAIN_BUNDLE");
    // The path is expected back in clean form: "x/.." cancels out and the trailing slash goes,
    // though nothing here creates these folders.
    qputenv("OSTREL_MAIN_BUNDLE", "/tmp/x/../Y.app/");
    EXPECT_EQ(mainBundlePath(), QStringLiteral("/tmp/Y.app"));
    qunsetenv("OSTREL_MAIN_BUNDLE");
    // Compared with the other function instead of an empty string, so it holds wherever the test
    // program lies.
    EXPECT_EQ(mainBundlePath(), runningProgramBundle());
    if (!saved.isEmpty())
        qputenv("OSTREL_MAIN_BUNDLE", saved);
}
