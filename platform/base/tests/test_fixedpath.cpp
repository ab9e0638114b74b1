// The fixed paths under the home, desktop and system roots.
#include "ostrel/platform/fixedpath.h"

#include <ostrel/testing/privatehome.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

using ostrel::platform::resolveFixedPath;

namespace {

// Every variable the resolution reads, put back as it was.
class EnvGuard : public ostrel::testing::EnvironmentGuard {
public:
    // The base class only saves and restores; it clears nothing. Each test therefore has to set or
    // unset the variables its results depend on.
    EnvGuard() : EnvironmentGuard({"HOME", "OSTREL_ROOT", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {}
};

// Replaces the whole list on each call. The file is closed when the function returns, so the
// content is on disk before the caller resolves a path.
void writeUserDirs(const QString& configHome, const QByteArray& content)
{
    QDir().mkpath(configHome);
    QFile file(configHome + QStringLiteral("/user-dirs.dirs"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

}  // namespace

TEST(FixedPath, MapsHomeAndSystemFoldersUnderTheirRoots)
{
    // Declared before the first change, so it saves the original values, and its destructor puts
    // them back even when an ASSERT leaves the test early.
    EnvGuard guard;
    qputenv("HOME", "/tmp/h");
    // The trailing slash must not double: "/Library" becomes "/tmp/r/Library", not
    // "/tmp/r//Library".
    qputenv("OSTREL_ROOT", "/tmp/r/");
    // A desktop session may have these set, which would move the expected paths away from /tmp/h.
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_DATA_HOME");
    // A prefix counts only when it ends at a folder boundary: "~/Library/Preferences/x.plist"
    // loses its first two folders to ".config", while "~/Library/PreferencesX/a" just gets the
    // home folder in front. Paths outside the known folders, relative ones and "~user" come back
    // unchanged. The Pictures and Documents rows need /tmp/h/.config to hold no user-dirs.dirs
    // that says otherwise.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"~", "/tmp/h"},
        {"~/x/y", "/tmp/h/x/y"},
        {"~/Library/Preferences/x.plist", "/tmp/h/.config/x.plist"},
        {"~/Library/Preferences", "/tmp/h/.config"},
        {"~/Library/PreferencesX/a", "/tmp/h/Library/PreferencesX/a"},
        {"~/Library/Caches/Ostrel", "/tmp/h/.cache/Ostrel"},
        {"~/Library/Application Support/Ostrel/a b", "/tmp/h/.local/share/Ostrel/a b"},
        {"~/Library/Other", "/tmp/h/Library/Other"},
        {"~/Pictures/Tidewell Box", "/tmp/h/Pictures/Tidewell Box"},
        {"~/Documents", "/tmp/h/Documents"},
        {"~/DropBox", "/tmp/h/DropBox"},
        {"~user/x", "~user/x"},
        {"/Library", "/tmp/r/Library"},
        {"/Library/Printers/a b", "/tmp/r/Library/Printers/a b"},
        {"/Library/Preferences/x.plist", "/tmp/r/Library/Preferences/x.plist"},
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

TEST(FixedPath, TheDesktopsBaseFoldersAreTakenWhenAbsolute)
{
    EnvGuard guard;
    qputenv("HOME", "/tmp/h");
    // The trailing slash is dropped before the rest is joined, giving "/tmp/conf/Ostrel/ZQ
    // Pictavo2" below.
    qputenv("XDG_CONFIG_HOME", "/tmp/conf/");
    qputenv("XDG_CACHE_HOME", "/tmp/cache");
    qputenv("XDG_DATA_HOME", "relative/data");   // not absolute: the default
    EXPECT_EQ(resolveFixedPath(QStringLiteral("~/Library/Preferences/Ostrel/ZQ Pictavo2")),
              QStringLiteral("/tmp/conf/Ostrel/ZQ Pictavo2"));
    EXPECT_EQ(resolveFixedPath(QStringLiteral("~/Library/Caches/x")), QStringLiteral("/tmp/cache/x"));
    EXPECT_EQ(resolveFixedPath(QStringLiteral("~/Library/Application Support/x")),
              QStringLiteral("/tmp/h/.local/share/x"));
    // Joining "/" and "/.config" as they stand would give "//.config", which POSIX lets a system
    // treat specially.
    qputenv("HOME", "/");   // root's home on a minimal system
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(ostrel::platform::configHome(), QStringLiteral("/.config"));
    EXPECT_EQ(resolveFixedPath(QStringLiteral("~/x")), QStringLiteral("/x"));
}

TEST(FixedPath, PicturesAndDocumentsAreTheFoldersTheDesktopNames)
{
    EnvGuard guard;
    QTemporaryDir dir;
    // This folder is never created, so the results cannot depend on whether the folders named
    // exist.
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString config = dir.filePath(QStringLiteral("config"));
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));

    // No list: the usual names below the home folder.
    EXPECT_EQ(ostrel::platform::picturesFolder(), home + QStringLiteral("/Pictures"));
    EXPECT_EQ(resolveFixedPath(QStringLiteral("~/Documents/x")), home + QStringLiteral("/Documents/x"));

    // Each row is the full content of user-dirs.dirs with the two folders expected from it. In the
    // second row the leading spaces are skipped, the escaped quotes become plain ones and the
    // final slash goes, which leaves /srv/a "b". In the third, Documents is not mentioned and
    // keeps its default.
    const struct {
        const char* content;
        QString pictures;
        QString documents;
    } cases[] = {
        // A localised desktop, as xdg-user-dirs-update writes it.
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
         "XDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
         home + "/Bilder", home + "/Dokumente"},
        // Absolute paths, escapes, spaces around the line, the last assignment counting.
        {"  XDG_PICTURES_DIR=\"/srv/a \\\"b\\\"/\"\nXDG_DOCUMENTS_DIR=\"/x\"\nXDG_DOCUMENTS_DIR=\"/y\"\n",
         "/srv/a \"b\"", "/y"},
        // "$HOME/" disables the folder: the home folder itself.
        {"XDG_PICTURES_DIR=\"$HOME/\"\n", home, home + "/Documents"},
        // What names no folder is ignored: unquoted, relative, another variable, a comment.
        {"XDG_PICTURES_DIR=$HOME/Unquoted\nXDG_DOCUMENTS_DIR=\"relative/Docs\"\n"
         "#XDG_PICTURES_DIR=\"/commented\"\nXDG_PICTURES_DIRX=\"/other\"\n",
         home + "/Pictures", home + "/Documents"},
    };
    // The list changes between rows within one process, so the lookups must read it afresh; a
    // result remembered from the first row would fail the second.
    for (const auto& c : cases) {
        writeUserDirs(config, c.content);
        EXPECT_EQ(ostrel::platform::picturesFolder(), c.pictures) << c.content;
        EXPECT_EQ(ostrel::platform::documentsFolder(), c.documents) << c.content;
    }
    writeUserDirs(config, "XDG_PICTURES_DIR=\"$HOME/Images\"\n");
    // The fixed path goes through the same lookup: "~/Pictures" is replaced by the folder named in
    // the list and the rest is appended.
    EXPECT_EQ(resolveFixedPath(QStringLiteral("~/Pictures/Tidewell Box")), home + QStringLiteral("/Images/Tidewell Box"));
    EXPECT_EQ(resolveFixedPath(QStringLiteral("~/Pictures")), home + QStringLiteral("/Images"));
}

// An unset root and a root of "/" have to give the same result. With "/", plain joining would turn
// "/System/B" into "//System/B".
TEST(FixedPath, DefaultRootLeavesSystemPathsAlone)
{
    EnvGuard guard;
    qunsetenv("OSTREL_ROOT");
    EXPECT_EQ(resolveFixedPath(QStringLiteral("/Library/A")), QStringLiteral("/Library/A"));
    qputenv("OSTREL_ROOT", "/");
    EXPECT_EQ(resolveFixedPath(QStringLiteral("/System/B")), QStringLiteral("/System/B"));
}
