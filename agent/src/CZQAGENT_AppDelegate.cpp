// Launch and termination of the agent, and the network-settings event.
#include "CZQAGENT_AppDelegate.h"

#include "AgentLog.h"
#include "CZQAGENT_Bonjour.h"
#include "CZQAGENT_Utility.h"

#include <ostrel/events/channel.h>

#include <QFile>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Whether a live receiver answers at the socket of `identifier`.
bool receiverListens(const QString& identifier)
{
    const QByteArray path = QFile::encodeName(ostrel::events::socketPathForBundleIdentifier(identifier));
    sockaddr_un address {};
    // The path must leave room in sun_path for its ending null, which the zeroed address provides.
    if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Only a listening process accepts the connection; a socket file left behind by a dead one
    // refuses it.
    const bool alive = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return alive;
}

}  // namespace

CZQAGENT_AppDelegate::CZQAGENT_AppDelegate(nimbrel::AgentContext context, CZQAGENT_Bonjour& bonjour)
    : m_context(std::move(context)), m_bonjour(bonjour)
{
}

CZQAGENT_AppDelegate::~CZQAGENT_AppDelegate()
{
    // After a completed termination both pointers are null, so only stopBrowse() is repeated here.
    applicationWillTerminate();
}

CZQAGENT_AppDelegate::Launch CZQAGENT_AppDelegate::applicationDidFinishLaunching(const QString& identifier)
{
    // Failed is the result of each path through the lambda that assigns nothing else, such as a
    // listen() error with no live receiver.
    Launch launch = Launch::Failed;
    nimbrel::guardMainThreadEntry("launch", [&] {
        // Held locally until listen() succeeds, so a failed launch leaves m_appEvent null and
        // termination skips it.
        auto appEvent = std::make_unique<CZQAGENT_AppEvent>();
        QString error;
        if (!appEvent->listen(identifier, &error)) {
            if (receiverListens(identifier)) {
                launch = Launch::AlreadyRunning;
                return;
            }
            nimbrelLog() << "cannot receive events:" << error;
            return;
        }
        m_appEvent = std::move(appEvent);
        // The delegate is set before the handler is installed, because an event that finds no
        // delegate is dropped.
        m_appEvent->setDelegate(this);
        m_appEvent->installAppleEventHandler();
        m_bonjour.startBrowse();
        m_polling = std::make_unique<CZQAGENT_Polling>(m_context, m_bonjour);
        m_polling->refreshPollingThread();   // the devices the last event left in the file
        launch = Launch::Running;
    });
    return launch;
}

void CZQAGENT_AppDelegate::applicationWillTerminate()
{
    try {
        // Event input ends before m_polling is destroyed, so no settings event asks for a refresh
        // during the teardown. The destructor also comes through here, where an escaping exception
        // would end the process.
        if (m_appEvent) {
            m_appEvent->uninstallAppleEventHandler();
            m_appEvent->setDelegate(nullptr);
            m_appEvent.reset();
        }
        m_bonjour.stopBrowse();
        m_polling.reset();
    } catch (const std::exception& e) {
        nimbrelLog() << "termination cut short:" << e.what();
    }
}

void CZQAGENT_AppDelegate::agentAppEvent(CZQAGENT_AppEvent&, const std::optional<CZQPV_ICANWSelect>& settings)
{
    if (!settings) {
        nimbrelLog() << "network-settings event without settings: ignored";
        return;
    }
    const QString url = CZQAGENT_Utility::NimbrelPlistURL();
    QString error;
    if (url.isEmpty() || !settings->writeToURL(url, &error)) {
        nimbrelLog() << "network settings not kept:" << (url.isEmpty() ? QStringLiteral("no settings folder") : error);
        return;
    }
    // m_polling is null until launch has built it; settings written before that are picked up by
    // launch's own refresh.
    if (m_polling)
        m_polling->refreshPollingThread();
}
