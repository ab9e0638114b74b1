// The agent's own files and identity, and its exception guard.
#include "CZQAGENT_Utility.h"

#include "AgentLog.h"

#include <ostrel/platform/bundlepath.h>
#include <ostrel/platform/fixedpath.h>
#include <ostrel/platform/plist.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

#include <atomic>
#include <exception>

namespace {

constexpr char kNimbrelPlistPath[] = "~/Library/Preferences/Ostrel/ZQ Pictavo2/Nimbrel.plist";
std::atomic<bool> g_terminationRequested {false};

}  // namespace

QString CZQAGENT_Utility::NimbrelPlistURL()
{
    const QString path = ostrel::platform::resolveFixedPath(QString::fromLatin1(kNimbrelPlistPath));
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QString();
    return path;
}

QString CZQAGENT_Utility::agentBundlePath()
{
    return ostrel::platform::runningProgramBundle();
}

QString CZQAGENT_Utility::NimbrelBundleVersion()
{
    const QString bundle = agentBundlePath();
    if (bundle.isEmpty())
        return QString();
    QVariant info;
    if (!ostrel::platform::readPlistFile(bundle + QStringLiteral("/Contents/Info.plist"), &info))
        return QString();
    const QVariant version = info.toMap().value(QStringLiteral("CFBundleVersion"));
    return version.typeId() == QMetaType::QString ? version.toString() : QString();
}

namespace nimbrel {

void terminateAgent(const QString& reason)
{
    nimbrelLog() << "terminating:" << reason;
    g_terminationRequested.store(true);
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
}

bool terminationRequested()
{
    return g_terminationRequested.load();
}

void guardMainThreadEntry(const char* what, const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        terminateAgent(QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(e.what())));
    } catch (...) {
        terminateAgent(QStringLiteral("%1: an exception of unknown kind").arg(QLatin1String(what)));
    }
}

}  // namespace nimbrel
