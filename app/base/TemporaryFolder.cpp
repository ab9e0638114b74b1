// The user's own temporary folder of the application.
#include "base/TemporaryFolder.h"

#include <ostrel/platform/fixedpath.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

// Makes the folder and then checks what really stands at the path, because one that already
// existed may be anything.
QString SystemTemporaryFolder()
{
    const QString parent = ostrel::platform::cacheHome() + QStringLiteral("/Ostrel ZQ Pictavo2");
    const QString folder = parent + QStringLiteral("/tmp");
    if (!QDir().mkpath(parent))
        return QString();
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    struct stat st {};
    // lstat does not follow a symbolic link, so a link here fails the directory test even when its
    // target is a folder.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return QString();
    if ((st.st_mode & 0077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return QString();
    return folder;
}
