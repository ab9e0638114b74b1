// The ending signals through a pipe to the event loop: a signal handler may do next to nothing,
// so the application's own ending runs where Qt may be called.
#include "startup/EndingSignals.h"

#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace EndingSignals {
namespace {

int g_pipe[2] = {-1, -1};

void onSignal(int signal)
{
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

bool install(QObject* context, std::function<void(int)> ended)
{
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [ended = std::move(ended)] {
        char arrived[16];
        ssize_t n = 0;
        while ((n = ::read(g_pipe[0], arrived, sizeof(arrived))) > 0)
            for (ssize_t i = 0; i < n; ++i)
                ended(static_cast<unsigned char>(arrived[i]));
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    return true;
}

}  // namespace EndingSignals
