// The bundle folder around a program.
#include "ostrel/platform/bundlepath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ostrel::platform {

// Walks up from the program by name: /opt/X.app/Contents/MacOS/X passes MacOS, then Contents, and
// gives /opt/X.app. Another name at either step gives an empty string.
QString bundleAroundProgram(const QString& programPath)
{
    if (programPath.isEmpty())
        return {};
    // Names only: the folders need not exist for the answer.
    const QString macos = QFileInfo(QDir::cleanPath(programPath)).absolutePath();
    if (QFileInfo(macos).fileName() != QLatin1String("MacOS"))
        return {};
    const QString contents = QFileInfo(macos).path();
    if (QFileInfo(contents).fileName() != QLatin1String("Contents"))
        return {};
    const QString bundle = QFileInfo(contents).path();
    if (bundle == contents)
        return {};
    return bundle;
}

QString runningProgramBundle()
{
    // An unreadable link gives an empty target, which bundleAroundProgram answers with an empty
    // string.
    return bundleAroundProgram(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
}

QString mainBundlePath()
{
    const QString configured = qEnvironmentVariable("OSTREL_MAIN_BUNDLE");
    if (!configured.isEmpty())
        return QDir::cleanPath(configured);
    return runningProgramBundle();
}

}  // namespace ostrel::platform
