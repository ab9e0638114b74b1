// The signals that end a session: each reaches the main loop, and the bound of the ending is kept
// by the catcher's own thread, so that the cut-short comes also while the main thread is stuck.
#include "tests/support/AppTestEnv.h"

#include "startup/EndingSignals.h"

#include <QObject>

#include <atomic>
#include <csignal>
#include <future>

using namespace apptest;
using namespace std::chrono_literals;

namespace {

void (*handlerOf(int signal))(int)
{
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    return now.sa_handler;
}

}  // namespace

TEST(EndingSignals, TheCutShortComesWhileTheMainThreadWaitsOutsideItsLoop)
{
    const auto before = handlerOf(SIGTERM);
    QObject context;
    QList<int> ended;
    std::atomic<int> cuts{0};
    std::promise<void> cut;
    std::future<void> cutCame = cut.get_future();
    {
        const EndingSignals::Catcher catcher(&context, [&](int signal) { ended << signal; }, 200ms, [&] {
            if (cuts++ == 0)
                cut.set_value();
        });
        ASSERT_TRUE(catcher.ok());
        ::raise(SIGTERM);
        // The main thread waits without turning its loop, as one stuck in a join does.
        EXPECT_EQ(cutCame.wait_for(2min), std::future_status::ready);
        EXPECT_TRUE(ended.isEmpty());
        // Once the loop turns, the signal is handed to it all the same.
        EXPECT_TRUE(pumpUntil([&] { return !ended.isEmpty(); }));
        EXPECT_EQ(ended, QList<int>{SIGTERM});
    }
    EXPECT_EQ(cuts, 1);
    // The catcher gives the signals back as it found them.
    EXPECT_EQ(handlerOf(SIGTERM), before);
}

// An application that ends by itself within the bound calls the cut-short off; the next catcher
// hears only its own signals.
TEST(EndingSignals, ACatcherThatGoesCallsTheCutShortOff)
{
    QObject context;
    std::atomic<int> cuts{0};
    QList<int> ended;
    {
        const EndingSignals::Catcher first(&context, [&](int signal) { ended << signal; }, 10min, [&] { ++cuts; });
        ::raise(SIGINT);
        EXPECT_TRUE(pumpUntil([&] { return !ended.isEmpty(); }));
    }
    ended.clear();
    {
        const EndingSignals::Catcher second(&context, [&](int signal) { ended << signal; }, 10min, [&] { ++cuts; });
        ::raise(SIGHUP);
        EXPECT_TRUE(pumpUntil([&] { return !ended.isEmpty(); }));
        pump(100);
        EXPECT_EQ(ended, QList<int>{SIGHUP});
    }
    EXPECT_EQ(cuts, 0);
}
