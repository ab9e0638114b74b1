// The fixed paths resolved under $HOME, the desktop's folders and $OSTREL_ROOT.
#include "ostrel/platform/fixedpath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

namespace ostrel::platform {

namespace {

// user-dirs.dirs is a few lines; a larger file is no such list.
constexpr qint64 kMaxUserDirsSize = 64 * 1024;

QString trimmedRoot(QString root)
{
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}

bool isUnder(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// A path below the home folder ("" for the home folder itself), with "/" as home taken as none.
QString belowHome(const QString& relative)
{
    const QString home = homeRoot();
    if (relative.isEmpty())
        return home;
    return (home == QLatin1String("/") ? QString() : home) + QLatin1Char('/') + relative;
}

QString xdgBase(const char* variable, const char* fallback)
{
    const QString value = qEnvironmentVariable(variable);
    if (QDir::isAbsolutePath(value))
        return trimmedRoot(value);
    return belowHome(QLatin1String(fallback));
}

// One value of user-dirs.dirs as the shell would read it: "$HOME/rest" or an absolute path, in
// double quotes with backslash escapes. Anything else names no folder.
QString userDirValue(QString value)
{
    value = value.trimmed();
    if (value.size() < 2 || !value.startsWith(QLatin1Char('"')) || !value.endsWith(QLatin1Char('"')))
        return QString();
    QString text;
    for (qsizetype i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == QLatin1Char('\\') && i + 2 < value.size())
            ++i;
        text += value[i];
    }
    if (text == QLatin1String("$HOME") || text.startsWith(QLatin1String("$HOME/")))
        return trimmedRoot(belowHome(text.mid(6)));
    return text.startsWith(QLatin1Char('/')) ? trimmedRoot(QDir::cleanPath(text)) : QString();
}

QString userDir(const char* name, const char* fallback)
{
    const QString path = configHome() + QStringLiteral("/user-dirs.dirs");
    const QFileInfo info(path);
    QFile file(path);
    if (info.isFile() && info.size() <= kMaxUserDirsSize && file.open(QIODevice::ReadOnly)) {
        const QString key = QStringLiteral("XDG_%1_DIR=").arg(QLatin1String(name));
        QString found;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.startsWith(key))
                found = userDirValue(line.mid(key.size()));   // the last assignment counts
        }
        if (!found.isEmpty())
            return found;
    }
    return belowHome(QLatin1String(fallback));
}

}  // namespace

QString homeRoot()
{
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        home = QDir::homePath();
    return trimmedRoot(home);
}

QString systemRoot()
{
    QString root = qEnvironmentVariable("OSTREL_ROOT");
    if (root.isEmpty())
        root = QStringLiteral("/");
    return trimmedRoot(root);
}

QString configHome() { return xdgBase("XDG_CONFIG_HOME", ".config"); }
QString cacheHome() { return xdgBase("XDG_CACHE_HOME", ".cache"); }
QString dataHome() { return xdgBase("XDG_DATA_HOME", ".local/share"); }
QString picturesFolder() { return userDir("PICTURES", "Pictures"); }
QString documentsFolder() { return userDir("DOCUMENTS", "Documents"); }

QString resolveFixedPath(const QString& macPath)
{
    if (macPath == QLatin1String("~") || macPath.startsWith(QLatin1String("~/"))) {
        // The user's folders of a Mac home and where a Linux desktop keeps them.
        static const struct {
            const char* folder;
            QString (*resolve)();
        } kUserFolders[] = {{"~/Library/Preferences", configHome},
                            {"~/Library/Caches", cacheHome},
                            {"~/Library/Application Support", dataHome},
                            {"~/Pictures", picturesFolder},
                            {"~/Documents", documentsFolder}};
        for (const auto& entry : kUserFolders) {
            const QLatin1String folder(entry.folder);
            if (isUnder(macPath, folder))
                return entry.resolve() + macPath.mid(folder.size());
        }
        return belowHome(macPath.mid(2));
    }
    static const char* const systemFolders[] = {"/Library", "/Applications", "/Users/Shared", "/System"};
    for (const char* folder : systemFolders) {
        if (isUnder(macPath, QLatin1String(folder))) {
            const QString root = systemRoot();
            return root == QLatin1String("/") ? macPath : root + macPath;
        }
    }
    return macPath;
}

}  // namespace ostrel::platform
