// Nimbrel, the push-scan agent: a background program without windows that the application
// starts as its login item.
#include "AgentLog.h"
#include "CZQAGENT_AppDelegate.h"
#include "CZQAGENT_Bonjour.h"
#include "CZQAGENT_Utility.h"

#include <ostrel/events/launch.h>
#include <ostrel/platform/identity.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Runs the agent's event loop and brings the ways of ending it together. Signals reach the loop
// through a pipe and the quit event through a queued call; both make exec() return, after which
// main runs the delegate's termination sequence. A launch that finds another agent running returns
// before the loop and without that sequence.
constexpr ostrel::events::FourCC kQuitApplicationEventID = ostrel::events::fourCC("quit");

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // Only write() is used here because a signal handler may call just async-signal-safe
    // functions; Qt's quit() is left to the notifier.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP (logout) end the event loop, so the termination sequence runs.
bool catchEndingSignals(QCoreApplication& app)
{
    // Created before the handlers are installed, since they write to it. Non-blocking at both
    // ends: a full pipe cannot hang the handler, and the draining loop below stops once the pipe
    // is empty.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char bytes[16];
        while (::read(g_signalPipe[0], bytes, sizeof(bytes)) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::signal(SIGPIPE, SIG_IGN);
    ostrel::platform::setBundleIdentifier(QString::fromLatin1(kNimbrelBundleIdentifier));
    if (!catchEndingSignals(app))
        nimbrelLog() << "ending signals are not caught";

    CZQAGENT_AppDelegate delegate(nimbrel::AgentContext::fromEnvironment(), CZQAGENT_Bonjour::sharedInstance());
    switch (delegate.applicationDidFinishLaunching(QString::fromLatin1(kNimbrelBundleIdentifier))) {
    case CZQAGENT_AppDelegate::Launch::AlreadyRunning:
        return 0;   // one agent per user
    case CZQAGENT_AppDelegate::Launch::Failed:
        // A failed launch may have got part of the way, so termination runs here as well.
        delegate.applicationWillTerminate();
        return 1;
    case CZQAGENT_AppDelegate::Launch::Running:
        break;
    }
    // The login-item switch turned off: the application asks the agent to quit.
    delegate.appEvent()->receiver().installHandler(ostrel::events::kCoreEventClass, kQuitApplicationEventID,
                                                   [](const ostrel::events::Event&) {
                                                       // Queued so that this handler returns its result
                                                       // before the loop is told to end.
                                                       QMetaObject::invokeMethod(
                                                           qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
                                                       return true;
                                                   });
    const int status = app.exec();
    delegate.applicationWillTerminate();
    return nimbrel::terminationRequested() ? 1 : status;
}
