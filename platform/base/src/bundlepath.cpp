// The bundle folder around a program.
#include "ostrel/platform/bundlepath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ostrel::platform {

QString bundleAroundProgram(const QString& programPath)
{
    if (programPath.isEmpty())
        return {};
    QDir macos = QFileInfo(programPath).absoluteDir();
    if (macos.dirName() != QLatin1String("MacOS"))
        return {};
    QDir contents = macos;
    if (!contents.cdUp() || contents.dirName() != QLatin1String("Contents"))
        return {};
    QDir bundle = contents;
    if (!bundle.cdUp())
        return {};
    return bundle.absolutePath();
}

QString runningProgramBundle()
{
    return bundleAroundProgram(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
}

}  // namespace ostrel::platform
