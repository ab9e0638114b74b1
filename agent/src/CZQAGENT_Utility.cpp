// The agent's own files and identity, and its exception guard.
#include "CZQAGENT_Utility.h"

#include "AgentLog.h"

#include <ostrel/platform/bundlepath.h>
#include <ostrel/platform/fixedpath.h>
#include <ostrel/platform/plist.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QVariantMap>

#include <atomic>
#include <exception>

namespace {

// Locates the agent's settings file, bundle, version and display texts, and turns an exception on
// the main thread into an ordered end of the event loop. The lookups report a miss by an empty
// string, or by the key itself for display texts. A guarded entry point hands its error to
// terminateAgent, which sets a shared flag and queues the exit.
constexpr char kNimbrelPlistPath[] = "~/Library/Preferences/Ostrel/ZQ Pictavo2/Nimbrel.plist";
// A strings file is a JSON object of texts; a larger file is not one.
constexpr qint64 kMaxStringsFileSize = 4 * 1024 * 1024;
std::atomic<bool> g_terminationRequested {false};

}  // namespace

QString CZQAGENT_Utility::NimbrelPlistURL()
{
    const QString path = ostrel::platform::resolveFixedPath(QString::fromLatin1(kNimbrelPlistPath));
    // Succeeds as well when the folder exists already. The settings file itself may still be
    // missing when its path is returned.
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

QString CZQAGENT_Utility::localizedString(const QString& key)
{
    const QString bundle = agentBundlePath();
    if (bundle.isEmpty())
        return key;
    QStringList languages;
    for (QString language : QLocale().uiLanguages()) {
        language.replace(QLatin1Char('-'), QLatin1Char('_'));
        // The full form is tried before the bare language: "de-DE" gives "de_DE", then "de".
        languages << language << language.section(QLatin1Char('_'), 0, 0);
    }
    languages << QStringLiteral("en");
    for (const QString& language : languages) {
        QFile file(bundle + QStringLiteral("/Contents/Resources/") + language + QStringLiteral(".lproj/Localizable.json"));
        if (!QFileInfo(file).isFile())
            continue;
        // The first strings file found decides. When it is too large or cannot be opened, the key
        // is returned and no further language is tried.
        if (file.size() > kMaxStringsFileSize || !file.open(QIODevice::ReadOnly))
            return key;
        const QJsonValue text = QJsonDocument::fromJson(file.readAll()).object().value(key);
        // Malformed JSON reads as an empty object, so it ends here with the key as well.
        return text.isString() ? text.toString() : key;
    }
    return key;
}

namespace nimbrel {

void terminateAgent(const QString& reason)
{
    nimbrelLog() << "terminating:" << reason;
    g_terminationRequested.store(true);
    // Queued, so the exit runs from the event loop and not inside the caller. Without an
    // application object only the flag is set.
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
        // Both texts go into a single arg call, so a "%1" inside the message is not replaced.
        terminateAgent(QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(e.what())));
    } catch (...) {
        terminateAgent(QStringLiteral("%1: an exception of unknown kind").arg(QLatin1String(what)));
    }
}

}  // namespace nimbrel
