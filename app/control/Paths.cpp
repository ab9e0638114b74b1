// Path tests, folder keys and free space.
#include "Paths.h"

#include <ostrel/platform/fixedpath.h>

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <unistd.h>

// True for an existing folder whose name ends in ".app" in any case; a plain file of that name
// fails the isDir test.
bool IsPackage(const QString& path)
{
    const QFileInfo info(path);
    return info.isDir() && info.fileName().endsWith(QLatin1String(".app"), Qt::CaseInsensitive);
}

// A bundle is a folder on disk but counts as an application here, so "/x/Foo.app" is no directory
// while "/x/Foo" is.
bool IsDirectory(const QString& path)
{
    const QFileInfo info(path);
    return QDir::isAbsolutePath(path) && info.isDir() && !IsPackage(path);
}

// The executable bit of a folder means it can be entered, so ordinary folders are ruled out first.
// A bundle folder passes IsDirectory's exclusion and can still count as executable.
bool IsExec(const QString& path)
{
    return QDir::isAbsolutePath(path) && !IsDirectory(path) && QFileInfo(path).isExecutable();
}

// A desktop entry needs no executable bit, so it is accepted by its suffix as a regular file.
bool IsApplication(const QString& path)
{
    const QFileInfo info(path);
    return IsExec(path) || (QDir::isAbsolutePath(path) && info.isFile() &&
                            info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0);
}

// Tests existence only, so a folder passes too.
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

// mkpath also creates missing parents. Its result is dropped, so a caller that depends on the
// folder must test for it afterwards.
void CreateDeepDirectory(const QString& path)
{
    if (path.isEmpty() || QFileInfo(path).isDir())
        return;
    QDir().mkpath(path);
}

QString ExpandDirectory(const QString& keyOrPath)
{
    // Text without a leading "@" is already a path and is returned unchanged.
    if (!keyOrPath.startsWith(QLatin1Char('@')))
        return keyOrPath;
    static const struct {
        const char* key;
        const char* folder;
    } kFolders[] = {{"@Document", "~/Documents"},
                    {"@Picture", "~/Pictures"},
                    {"@GLFolder", "~/Pictures/Gearloft"},
                    {"@TDWFolder", "~/Pictures/Tidewell Box"},
                    {"@TDWEXFolder", "~/Pictures/Tidewell Box Ex"}};
    for (const auto& entry : kFolders)
        if (keyOrPath == QLatin1String(entry.key))
            return QDir::cleanPath(ostrel::platform::resolveFixedPath(QString::fromUtf8(entry.folder)));
    // An unknown key gives an empty string. Keys must match whole, so "@Picture/a" ends here too.
    return QString();
}

bool CheckDiskspace(const QString& path, double mebibytes)
{
    const QStorageInfo storage(path);
    if (!storage.isValid())
        return false;
    // The limit is inclusive: 104857600 available bytes are exactly 100 MiB and satisfy a request
    // for 100.
    return static_cast<double>(storage.bytesAvailable()) / 1024.0 / 1024.0 >= mebibytes;
}
