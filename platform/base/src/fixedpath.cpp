// The fixed paths resolved under $HOME and $OSTREL_ROOT.
#include "ostrel/platform/fixedpath.h"

#include <QDir>
#include <QtGlobal>

namespace ostrel::platform {

namespace {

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

QString resolveFixedPath(const QString& macPath)
{
    if (macPath == QLatin1String("~"))
        return homeRoot();
    if (macPath.startsWith(QLatin1String("~/"))) {
        const QString home = homeRoot();
        return (home == QLatin1String("/") ? QString() : home) + macPath.mid(1);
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
