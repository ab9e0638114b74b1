// Path tests, folder keys and free space.
#include "base/Paths.h"

#include <ostrel/platform/fixedpath.h>

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

bool IsPackage(const QString& path)
{
    const QFileInfo info(path);
    return info.isDir() && info.fileName().endsWith(QLatin1String(".app"), Qt::CaseInsensitive);
}

bool IsDirectory(const QString& path)
{
    const QFileInfo info(path);
    return QDir::isAbsolutePath(path) && info.isDir() && !IsPackage(path);
}

bool IsExec(const QString& path)
{
    return QDir::isAbsolutePath(path) && !IsDirectory(path) && QFileInfo(path).isExecutable();
}

bool IsApplication(const QString& path)
{
    const QFileInfo info(path);
    return IsExec(path) || (QDir::isAbsolutePath(path) && info.isFile() &&
                            info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0);
}

bool IsFile(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool IsEnableAccess(const QString& path)
{
    return !path.isEmpty() && ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

bool IsValidFileName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char(':'));
}

bool IsVisibleFileName(const QString& name)
{
    return !name.startsWith(QLatin1Char('.'));
}

int64_t GetCurrentProcessId()
{
    return static_cast<int64_t>(::getpid());
}

bool IsSymbolicLink(const QString& path)
{
    struct stat st {};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool RemoveFolderTree(const QString& path)
{
    if (path.isEmpty())
        return true;
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        return QFile::remove(path);
    // Qt removes a link met inside as the link itself.
    return !info.exists() || QDir(path).removeRecursively();
}

void CreateDeepDirectory(const QString& path)
{
    if (path.isEmpty() || QFileInfo(path).isDir())
        return;
    QDir().mkpath(path);
}

namespace {

// The folder keys and their folders in a Mac home; the fixed-path layer turns "~/Pictures" and
// "~/Documents" into the folders the desktop names.
const struct {
    const char* key;
    const char* folder;
} kFolderKeys[] = {{"@Document", "~/Documents"},
                   {"@Picture", "~/Pictures"},
                   {"@GLFolder", "~/Pictures/Gearloft"},
                   {"@TDWFolder", "~/Pictures/Tidewell Box"},
                   {"@TDWEXFolder", "~/Pictures/Tidewell Box Ex"}};

}  // namespace

bool IsFolderKey(const QString& key)
{
    for (const auto& entry : kFolderKeys)
        if (key == QLatin1String(entry.key))
            return true;
    return false;
}

QString ExpandDirectory(const QString& keyOrPath)
{
    if (!keyOrPath.startsWith(QLatin1Char('@')))
        return keyOrPath;
    for (const auto& entry : kFolderKeys)
        if (keyOrPath == QLatin1String(entry.key))
            return QDir::cleanPath(ostrel::platform::resolveFixedPath(QString::fromUtf8(entry.folder)));
    return QString();
}

QString ExpandSaveFolder(const QString& keyOrPath)
{
    const QString folder = ExpandDirectory(keyOrPath);
    // The desktop makes its pictures and documents folders at login, and a fresh home may not
    // have them yet; a folder the user chose that is gone stays missing, and the caller says so.
    if (IsFolderKey(keyOrPath))
        CreateDeepDirectory(folder);
    return folder;
}

bool CheckDiskspace(const QString& path, double mebibytes)
{
    // The file system itself, not the mount table (a container's root is often no mount point of
    // its own). Where even that cannot be read there is nothing to warn about: the scan goes on.
    struct statvfs fs {};
    if (path.isEmpty() || ::statvfs(QFile::encodeName(path).constData(), &fs) != 0)
        return true;
    const double available = static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize);
    return available / 1024.0 / 1024.0 >= mebibytes;
}
