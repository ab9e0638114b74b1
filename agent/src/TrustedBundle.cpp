// Ownership and write-permission checks on a program named by a system-wide file.
#include "TrustedBundle.h"

#include <ostrel/events/launch.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbrel {
namespace {

// Decides whether a path may be used by looking at owner, type and write permission of the entry
// and of the folders around it. Both public checks first resolve symbolic links and then judge
// only the resolved path, and they stop at the first refusal, whose reason goes to `why` when the
// caller passed one. The bundle check adds the inner folders and the property list, then follows
// that list to the program and puts it through the file check.
void say(QString* why, const QString& text)
{
    if (why)
        *why = text;
}

QString realPath(const QString& path)
{
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), resolved))
        return QString();
    return QFile::decodeName(resolved);
}

// Owned by root or the user and writable by nobody else.
bool closed(const struct stat& st)
{
    // Mode 0755 passes and 0775 does not, since the group write bit alone is enough to refuse.
    return (st.st_uid == 0 || st.st_uid == ::geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool closedEntry(const QString& path, bool folder, QString* why)
{
    struct stat st {};
    // The callers pass resolved paths, so lstat normally meets the entry itself; a link put there
    // since then is refused as the wrong type.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        say(why, QStringLiteral("%1 is missing").arg(path));
        return false;
    }
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
        say(why, QStringLiteral("%1 is not a %2").arg(path, folder ? QStringLiteral("folder") : QStringLiteral("file")));
        return false;
    }
    if (!closed(st)) {
        say(why, QStringLiteral("%1 may be changed by others").arg(path));
        return false;
    }
    return true;
}

// Every folder from the root down to `real` (itself excluded): others may not write to it unless
// it is sticky, where nobody may rename another's entries.
bool foldersAboveSafe(const QString& real, QString* why)
{
    QString folder = QFileInfo(real).path();
    for (;;) {
        struct stat st {};
        if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            say(why, QStringLiteral("%1 is not a folder").arg(folder));
            return false;
        }
        // Mode 1777 passes, 0777 is refused.
        if ((st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX)) {
            say(why, QStringLiteral("%1 may be changed by others").arg(folder));
            return false;
        }
        // Tested after the checks, so the root folder is examined too; its parent is again "/",
        // and the loop would not end without this.
        if (folder == QLatin1String("/"))
            return true;
        folder = QFileInfo(folder).path();
    }
}

bool trustedFileAt(const QString& real, QString* why)
{
    return closedEntry(real, false, why) && closedEntry(QFileInfo(real).path(), true, why) &&
           foldersAboveSafe(QFileInfo(real).path(), why);
}

}  // namespace

bool isTrustedFile(const QString& path, QString* why)
{
    const QString real = realPath(path);
    if (real.isEmpty()) {
        say(why, QStringLiteral("%1 is missing").arg(path));
        return false;
    }
    return trustedFileAt(real, why);
}

bool isTrustedBundle(const QString& bundlePath, QString* realBundle, QString* why)
{
    if (!QDir::isAbsolutePath(bundlePath) || !bundlePath.startsWith(QLatin1Char('/'))) {
        say(why, QStringLiteral("the application path %1 is not absolute").arg(bundlePath));
        return false;
    }
    const QString bundle = realPath(bundlePath);
    if (bundle.isEmpty()) {
        say(why, QStringLiteral("%1 is missing").arg(bundlePath));
        return false;
    }
    const QString contents = bundle + QStringLiteral("/Contents");
    if (!closedEntry(bundle, true, why) || !foldersAboveSafe(bundle, why) || !closedEntry(contents, true, why) ||
        !closedEntry(contents + QStringLiteral("/MacOS"), true, why) ||
        !closedEntry(contents + QStringLiteral("/Info.plist"), false, why))
        return false;
    // The property list is read only now, after its own entry and the folders leading to it have
    // passed.
    QString error;
    const std::optional<ostrel::events::BundleInfo> info = ostrel::events::readBundleInfo(bundle, &error);
    if (!info) {
        say(why, error);
        return false;
    }
    // The executable may be a link that leads out of the bundle, so its resolved place is judged
    // with its own folder and those above it.
    const QString program = realPath(info->executablePath);
    if (program.isEmpty()) {
        say(why, QStringLiteral("%1 is missing").arg(info->executablePath));
        return false;
    }
    if (!trustedFileAt(program, why))
        return false;
    // Written on success only; after a refusal the caller's string is as it was.
    if (realBundle)
        *realBundle = bundle;
    return true;
}

}  // namespace nimbrel
