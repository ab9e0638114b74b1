// The fixed paths under the home and system roots.
#include "ostrel/platform/fixedpath.h"

#include <gtest/gtest.h>

#include <QtGlobal>

using ostrel::platform::resolveFixedPath;

namespace {

struct EnvGuard {
    QByteArray home = qgetenv("HOME");
    QByteArray root = qgetenv("OSTREL_ROOT");
    bool hadRoot = qEnvironmentVariableIsSet("OSTREL_ROOT");
    ~EnvGuard()
    {
        qputenv("HOME", home);
        if (hadRoot)
            qputenv("OSTREL_ROOT", root);
        else
            qunsetenv("OSTREL_ROOT");
    }
};

}  // namespace

TEST(FixedPath, MapsHomeAndSystemFoldersUnderTheirRoots)
{
    EnvGuard guard;
    qputenv("HOME", "/tmp/h");
    qputenv("OSTREL_ROOT", "/tmp/r/");
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"~", "/tmp/h"},
        {"~/Library/Preferences/x.plist", "/tmp/h/Library/Preferences/x.plist"},
        {"~user/x", "~user/x"},
        {"/Library", "/tmp/r/Library"},
        {"/Library/Printers/a b", "/tmp/r/Library/Printers/a b"},
        {"/LibraryX/a", "/LibraryX/a"},
        {"/Applications/App.app", "/tmp/r/Applications/App.app"},
        {"/Users/Shared/Pictavo.txt", "/tmp/r/Users/Shared/Pictavo.txt"},
        {"/Users/someone/x", "/Users/someone/x"},
        {"/System/Library/Frameworks/T.framework", "/tmp/r/System/Library/Frameworks/T.framework"},
        {"/tmp/other", "/tmp/other"},
        {"relative/Library", "relative/Library"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveFixedPath(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(FixedPath, DefaultRootLeavesSystemPathsAlone)
{
    EnvGuard guard;
    qunsetenv("OSTREL_ROOT");
    EXPECT_EQ(resolveFixedPath(QStringLiteral("/Library/A")), QStringLiteral("/Library/A"));
    qputenv("OSTREL_ROOT", "/");
    EXPECT_EQ(resolveFixedPath(QStringLiteral("/System/B")), QStringLiteral("/System/B"));
}
