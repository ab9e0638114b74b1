// The application bundle folder of the running process.
#include "ostrel/platform/bundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

namespace ostrel::platform {

QString mainBundlePath()
{
    const QString configured = qEnvironmentVariable("OSTREL_MAIN_BUNDLE");
    // A configured folder wins and is not checked for existence.
    if (!configured.isEmpty())
        return QDir::cleanPath(configured);
    const QFileInfo exe(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    const QDir macos = exe.dir();
    if (macos.dirName() != QLatin1String("MacOS"))
        return {};
    QDir contents = macos;
    // cdUp moves the QDir itself and fails when the parent folder does not exist.
    // /opt/X.app/Contents/MacOS/X thus gives /opt/X.app, provided these folders are there.
    if (!contents.cdUp() || contents.dirName() != QLatin1String("Contents"))
        return {};
    QDir bundle = contents;
    if (!bundle.cdUp())
        return {};
    return bundle.absolutePath();
}

}  // namespace ostrel::platform
