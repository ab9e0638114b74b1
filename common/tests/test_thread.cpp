// Worker threads: joins with time-outs, handles, threads that cannot start, cancellation, sleeps.
#include <Brask/CMThread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int64_t msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A worker that runs until told to stop, as the engines' thread bodies do.
struct Worker {
    ComPthreadRecord* rec = nullptr;
    std::atomic<bool> stop {false};
    std::atomic<bool> started {false};
    std::atomic<int> poolOk {0};

    static void* body(void* arg)
    {
        auto* w = static_cast<Worker*>(arg);
        ComPthreadSetFirst();
        void* pool = ComCreateAutoPool();
        w->poolOk = pool != nullptr ? 1 : -1;
        w->started = true;
        while (!w->stop)
            ComSleep(5);
        ComDeleteAutoPool(pool);
        // The record is read from the shared object, never from a copy taken before
        // ComPthreadCreate stored it.
        ComPthreadSetLast(w->rec);
        return nullptr;
    }
};

}  // namespace

TEST(Threads, JoinAThreadThatHasEnded)
{
    Worker w;
    w.stop = true;
    ASSERT_EQ(ComPthreadCreate(&w.rec, &Worker::body, &w), 0u);
    ASSERT_NE(w.rec, nullptr);
    int32_t st = -1;
    // Poll with zero-time looks until the end is seen (the bound only catches a hang).
    const auto until = Clock::now() + std::chrono::minutes(5);
    while (w.rec && Clock::now() < until) {
        ASSERT_EQ(ComPthreadEndWithTimeout(&w.rec, 0, &st), 0u);
        if (w.rec)
            ComSleep(5);
    }
    EXPECT_EQ(st, CM_THREAD_ENDED);
    EXPECT_EQ(w.rec, nullptr);
    EXPECT_EQ(w.poolOk, 1);
}

TEST(Threads, FiniteJoinTimesOutInStepsThenUnlimitedJoinSeesTheEnd)
{
    Worker w;
    ASSERT_EQ(ComPthreadCreate(&w.rec, &Worker::body, &w), 0u);
    ComPthreadRecord* const rec = w.rec;
    int32_t st = -1;
    auto start = Clock::now();
    ASSERT_EQ(ComPthreadEndWithTimeout(&w.rec, 100, &st), 0u);
    const int64_t waited = msSince(start);
    EXPECT_EQ(st, CM_THREAD_RUNNING);
    EXPECT_EQ(w.rec, rec);
    EXPECT_GE(waited, 95);
    EXPECT_LT(waited, 1000);

    start = Clock::now();
    ASSERT_EQ(ComPthreadEndWithTimeout(&w.rec, 0, &st), 0u);  // one look
    EXPECT_EQ(st, CM_THREAD_RUNNING);
    EXPECT_LT(msSince(start), 50);

    std::thread stopper([&] {
        ComSleep(150);
        w.stop = true;
    });
    start = Clock::now();
    ASSERT_EQ(ComPthreadEndWithTimeout(&w.rec, CM_WAIT_FOREVER, &st), 0u);
    EXPECT_EQ(st, CM_THREAD_ENDED);
    EXPECT_EQ(w.rec, nullptr);
    EXPECT_LT(msSince(start), 900);  // woken by the end signal, not the 1 s step
    stopper.join();
}

TEST(Threads, HandlesAndArguments)
{
    void* m = nullptr;
    ASSERT_EQ(ComPthreadMutexInit(&m), 0u);
    void* const kept = m;
    EXPECT_EQ(ComPthreadMutexInit(&m), CM_ERR_INVALID_ARG);
    EXPECT_EQ(m, kept);
    EXPECT_EQ(ComPthreadMutexLock(&m), 0u);
    EXPECT_EQ(ComPthreadMutexUnlock(&m), 0u);
    EXPECT_EQ(ComPthreadMutexDestroy(&m), 0u);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(ComPthreadMutexLock(&m), CM_ERR_INVALID_ARG);
    EXPECT_EQ(ComPthreadMutexDestroy(&m), CM_ERR_INVALID_ARG);

    void* c = nullptr;
    ASSERT_EQ(ComPthreadCondInit(&c), 0u);
    EXPECT_EQ(ComPthreadCondInit(&c), CM_ERR_INVALID_ARG);
    EXPECT_EQ(ComPthreadCondDestroy(&c), 0u);
    EXPECT_EQ(c, nullptr);

    EXPECT_EQ(ComPthreadSetLast(nullptr), CM_ERR_INVALID_ARG);
    EXPECT_EQ(ComPthreadCancel(nullptr), CM_ERR_INVALID_ARG);
    ComPthreadRecord* rec = nullptr;
    EXPECT_EQ(ComPthreadCreate(&rec, nullptr, nullptr), CM_ERR_INVALID_ARG);
    EXPECT_EQ(rec, nullptr);  // no half-made record is left for a join to wait on
    int32_t st = 0;
    EXPECT_EQ(ComPthreadEndWithTimeout(&rec, 0, &st), CM_ERR_INVALID_ARG);

    void* pool = ComCreateAutoPool();
    EXPECT_NE(pool, nullptr);
    EXPECT_EQ(ComDeleteAutoPool(pool), 0u);
    EXPECT_EQ(ComDeleteAutoPool(nullptr), 0u);
}

TEST(Threads, ThreadThatCannotStartLeavesNoRecord)
{
    // In a child process, make every new thread ask for a stack that cannot be mapped, so
    // that the thread creation itself fails.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        if (pthread_attr_setstacksize(&huge, size_t(1) << 46) != 0 || pthread_setattr_default_np(&huge) != 0)
            ::_exit(10);
        ComPthreadRecord* rec = nullptr;
        if (ComPthreadCreate(&rec, [](void*) -> void* { return nullptr; }, nullptr) != CM_ERR_SYSTEM_CALL)
            ::_exit(11);
        if (rec != nullptr)
            ::_exit(12);  // a record left here would be joined and waited on for ever
        int32_t st = -1;
        ::_exit(ComPthreadEndWithTimeout(&rec, CM_WAIT_FOREVER, &st) == CM_ERR_INVALID_ARG ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Threads, CancellationHappensOnlyAtTestcancel)
{
    struct Ctx {
        ComPthreadRecord* rec = nullptr;
        std::atomic<int> phase {0};
    } ctx;
    auto body = [](void* arg) -> void* {
        auto* c = static_cast<Ctx*>(arg);
        ComPthreadSetFirst();
        c->phase = 1;
        while (c->phase == 1)
            ComSleep(2);  // a sleep is no cancellation point while cancellation is disabled
        c->phase = 3;
        for (;;) {
            ComPthreadTestcancel();
            ComSleep(2);
        }
        return nullptr;
    };
    ASSERT_EQ(ComPthreadCreate(&ctx.rec, body, &ctx), 0u);
    while (ctx.phase != 1)
        ComSleep(2);
    ASSERT_EQ(ComPthreadCancel(ctx.rec), 0u);
    ComSleep(30);
    EXPECT_EQ(ctx.phase, 1);  // still alive
    ctx.phase = 2;
    for (int i = 0; i < 500 && ctx.phase != 3; ++i)
        ComSleep(2);
    EXPECT_EQ(ctx.phase, 3);
    // The thread ended inside ComPthreadTestcancel without ComPthreadSetLast, so it looks
    // alive to every join; the record is the starter's to keep.
    int32_t st = -1;
    ComSleep(20);
    EXPECT_EQ(ComPthreadEndWithTimeout(&ctx.rec, 0, &st), 0u);
    EXPECT_EQ(st, CM_THREAD_RUNNING);
    ASSERT_EQ(ComPthreadSetLast(ctx.rec), 0u);  // mark it ended so the join frees the record
    EXPECT_EQ(ComPthreadEndWithTimeout(&ctx.rec, 0, &st), 0u);
    EXPECT_EQ(st, CM_THREAD_ENDED);
}

TEST(Threads, SleepLastsItsTime)
{
    for (uint32_t ms : {0u, 30u, 1050u}) {
        const auto start = Clock::now();
        EXPECT_EQ(ComSleep(ms), 0u);
        const int64_t slept = msSince(start);
        EXPECT_GE(slept, static_cast<int64_t>(ms));
        EXPECT_LT(slept, static_cast<int64_t>(ms) + 500);
    }
}
