// Waits of the device layer's tests. The suite runs at many jobs at once on busy machines: a test
// waits for the event or the state it needs, and the bound of a wait only catches a hang.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace vordak_test {

// How long a wait may last before the test counts as hung.
inline constexpr int kHangMs = 3 * 60 * 1000;

// Turns the main thread's event loop (sleeping in it between events) for about ms.
inline void turnEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Turns the event loop until done() holds; false when the bound passed first.
template <class Pred>
bool pumpUntil(Pred done, int boundMs = kHangMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > boundMs)
            return done();
        turnEventLoop(5);
    }
    return true;
}

// Only for checks that something does NOT happen: turns the event loop for ms. A slow machine
// can make such a check miss a fault, never fail a sound run.
inline void pumpFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        turnEventLoop(5);
}

// Runs work on a thread of its own while the main thread turns its event loop (the device layer's
// callbacks arrive there); tick runs on the main thread meanwhile. When the work has not ended
// within the bound, stop() is asked to end it (for example by unplugging the scanners, which ends
// every wait of the layer) and the work is waited for again: the test never returns with its
// thread still running. False when the work had to be stopped.
inline bool runOffMain(const std::function<void()>& work, const std::function<void()>& tick,
                       const std::function<void()>& stop)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        work();
        done = true;
    });
    auto step = [&] {
        if (tick)
            tick();
        return done.load();
    };
    const bool ended = pumpUntil(step);
    if (!ended) {
        if (stop)
            stop();
        if (!pumpUntil(step)) {
            std::fprintf(stderr, "the test's work did not end after it was stopped\n");
            std::abort();   // its thread uses the test's objects: nothing may run on without them
        }
    }
    t.join();
    return ended;
}

}  // namespace vordak_test
