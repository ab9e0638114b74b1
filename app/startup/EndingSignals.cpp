// The ending signals through a pipe to the event loop: a signal handler may do next to nothing,
// so the application's own ending runs where Qt may be called. The bound of that ending is kept
// by a thread of its own, woken by a semaphore the handler posts, so that a main thread that
// waits for ever cannot keep the process from ending.
#include "startup/EndingSignals.h"

#include <QObject>
#include <QSocketNotifier>

#include <condition_variable>
#include <iterator>
#include <mutex>
#include <thread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

namespace EndingSignals {
namespace {

int g_pipe[2] = {-1, -1};
// Posted once per signal (sem_post may be called from a handler); never destroyed, as the
// handler stays installed until the process ends.
sem_t g_arrived;

void onSignal(int signal)
{
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    ::sem_post(&g_arrived);
    errno = saved;
}

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Made once; what an earlier catcher left in them (its signals, its own wake-up) is drained.
bool makePipe()
{
    if (g_pipe[0] < 0) {
        if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        ::sem_init(&g_arrived, 0, 0);
    }
    char stale[16];
    while (::read(g_pipe[0], stale, sizeof(stale)) > 0) {
    }
    while (::sem_trywait(&g_arrived) == 0) {
    }
    return true;
}

}  // namespace

struct Catcher::Watch {
    std::mutex mutex;
    std::condition_variable calledOffChanged;
    bool calledOff = false;
    std::thread thread;
    // The actions the signals had before, given back when the catcher goes.
    struct sigaction before[std::size(kEndingSignals)] {};

    void run(std::chrono::milliseconds bound, const std::function<void()>& cutShort)
    {
        while (::sem_wait(&g_arrived) != 0 && errno == EINTR) {
        }
        std::unique_lock<std::mutex> lock(mutex);
        if (calledOffChanged.wait_for(lock, bound, [this] { return calledOff; }))
            return;
        cutShort();
    }
};

Catcher::Catcher(QObject* context, std::function<void(int)> ended, std::chrono::milliseconds bound,
                 std::function<void()> cutShort)
{
    if (!makePipe())
        return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [ended = std::move(ended)] {
        char arrived[16];
        ssize_t n = 0;
        while ((n = ::read(g_pipe[0], arrived, sizeof(arrived))) > 0)
            for (ssize_t i = 0; i < n; ++i)
                ended(static_cast<unsigned char>(arrived[i]));
    });
    m_watch = std::make_unique<Watch>();
    m_watch->thread = std::thread([watch = m_watch.get(), bound, cutShort = std::move(cutShort)] {
        watch->run(bound, cutShort);
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kEndingSignals); ++i)
        ::sigaction(kEndingSignals[i], &action, &m_watch->before[i]);
    m_ok = true;
}

Catcher::~Catcher()
{
    if (!m_watch)
        return;
    for (size_t i = 0; i < std::size(kEndingSignals); ++i)
        ::sigaction(kEndingSignals[i], &m_watch->before[i], nullptr);
    {
        std::lock_guard<std::mutex> lock(m_watch->mutex);
        m_watch->calledOff = true;
    }
    m_watch->calledOffChanged.notify_all();
    // Wakes a watch that has seen no signal yet.
    ::sem_post(&g_arrived);
    m_watch->thread.join();
}

}  // namespace EndingSignals
