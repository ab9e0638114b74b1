// The agent's login item: its autostart entry, its start and its end.
#include "desktop/AgentLoginItem.h"

#include "base/AppBundle.h"
#include "desktop/AutostartEntry.h"

#include <Brask/Codes.h>
#include <VORDAK/CZQPV_ICAUtility.h>

#include <ostrel/platform/identity.h>
#include <ostrel/platform/plist.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QThread>
#include <QVariantMap>

#include <algorithm>
#include <csignal>
#include <sys/types.h>

namespace {

Q_LOGGING_CATEGORY(lcLoginItem, "pictavo.loginitem")

// The login item's name, which names its autostart entry.
const char kLoginItemIdentifier[] = "ostrelhq.zq.pictavo2.Nimbrel";
const char kAgentName[] = "Nimbrel";
constexpr int kStartWaitMs = 10000;
constexpr int kStartPollMs = 100;

NWScanAgentSwitch& hook()
{
    static NWScanAgentSwitch h;
    return h;
}

QString agentIdentifier()
{
    QString own = AppBundle::infoValue(QStringLiteral("CFBundleIdentifier")).toString();
    if (own.isEmpty())
        own = ostrel::platform::bundleIdentifier();
    return own + QStringLiteral(".Nimbrel");
}

std::vector<int64_t> runningAgents()
{
    return ostrel::platform::runningApplications()->processesWithIdentifier(agentIdentifier());
}

// Switches on: the entry is there for the next login, and the agent is started now.
void switchOn(bool running)
{
    const QString program = NWScanAgentProgram();
    if (program.isEmpty()) {
        qCWarning(lcLoginItem, "the application bundle holds no agent program");
        return;
    }
    if (!AutostartEntry::write(QLatin1String(kLoginItemIdentifier), QLatin1String(kAgentName), program))
        qCWarning(lcLoginItem, "the agent's autostart entry could not be written");
    if (running)
        return;
    if (!QProcess::startDetached(program, {})) {
        qCWarning(lcLoginItem, "the agent could not be started: %s", qUtf8Printable(program));
        return;
    }
    // The settings sent right after this reach a running agent.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kStartWaitMs) {
        if (IsRunningNWScanAgent())
            return;
        // The last sleep ends with the wait, not after it.
        const qint64 left = std::clamp<qint64>(kStartWaitMs - waited.elapsed(), 0, kStartPollMs);
        QThread::msleep(static_cast<unsigned long>(left));
    }
}

void switchOff()
{
    if (!AutostartEntry::remove(QLatin1String(kLoginItemIdentifier)))
        qCWarning(lcLoginItem, "the agent's autostart entry could not be removed");
    // Only processes of this user that registered as the agent are in the list.
    for (const int64_t pid : runningAgents())
        ::kill(static_cast<pid_t>(pid), SIGTERM);
}

}  // namespace

bool IsRunningNWScanAgent()
{
    return !runningAgents().empty();
}

QString NWScanAgentProgram()
{
    const QString agent = CZQPV_ICAUtility::agentURL();
    if (agent.isEmpty())
        return {};
    QVariant info;
    QString executable = QLatin1String(kAgentName);
    if (ostrel::platform::readPlistFile(agent + QStringLiteral("/Contents/Info.plist"), &info)) {
        const QString named = info.toMap().value(QStringLiteral("CFBundleExecutable")).toString();
        if (!named.isEmpty() && !named.contains(QLatin1Char('/')) && named != QLatin1String("..") &&
            named != QLatin1String("."))
            executable = named;
    }
    const QFileInfo program(agent + QStringLiteral("/Contents/MacOS/") + executable);
    return program.isFile() && program.isExecutable() ? program.absoluteFilePath() : QString();
}

void SetNWScanAgent(int mode)
{
    if (hook()) {
        hook()(mode);
        return;
    }
    if (mode == CM_ON)
        switchOn(IsRunningNWScanAgent());
    else if (mode == CM_OFF)
        switchOff();
}

void setNWScanAgentSwitch(NWScanAgentSwitch h)
{
    hook() = std::move(h);
}
