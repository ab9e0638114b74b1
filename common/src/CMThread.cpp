// Worker threads, mutexes, condition variables and the pool scopes.
#include <Brask/CMThread.h>

#include "Internal.h"

#include <cerrno>
#include <ctime>
#include <new>

namespace {

// Wraps pthread mutexes and condition variables behind void* handles and builds on them a detached
// worker thread whose end is reported through a shared record. ComPthreadCreate makes the record,
// ComPthreadSetLast sets its end flag from the thread, and ComPthreadEndWithTimeout waits for that
// flag and then frees the record. Where both mutexes are held, the state mutex is taken before the
// flag mutex.
pthread_mutex_t* asMutex(void** h) { return static_cast<pthread_mutex_t*>(*h); }
pthread_cond_t* asCond(void** h) { return static_cast<pthread_cond_t*>(*h); }

// Opens a short window in which a pending cancel can take effect, then leaves cancellation
// disabled, whatever it was before. The thread may not return from this call, so it must hold no
// lock here.
void passCancellationPoint()
{
    int old = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &old);
    pthread_testcancel();
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
}

// Frees whatever part of a record was made.
void freeRecord(ComPthreadRecord* rec)
{
    // Handles are tested one by one, because creation can stop part-way and the destroy functions
    // refuse a null handle.
    if (rec->m_pEndCond)
        ComPthreadCondDestroy(&rec->m_pEndCond);
    if (rec->m_pStateMutex)
        ComPthreadMutexDestroy(&rec->m_pStateMutex);
    if (rec->m_pFlagMutex)
        ComPthreadMutexDestroy(&rec->m_pFlagMutex);
    delete rec;
}

struct AutoPoolToken {
    uint32_t magic = 0x504F4F4C;  // "POOL"
};

}  // namespace

StatusCode ComPthreadMutexInit(void** h)
{
    // The slot must hold null, so that a live mutex is not overwritten and lost.
    if (h == nullptr || *h != nullptr)
        return CM_ERR_INVALID_ARG;
    auto* m = new (std::nothrow) pthread_mutex_t;
    if (!m)
        return CM_ERR_NO_MEMORY;
    if (pthread_mutex_init(m, nullptr) != 0) {
        delete m;
        return CM_ERR_SYSTEM_CALL;
    }
    *h = m;
    return CM_OK;
}

StatusCode ComPthreadMutexLock(void** h)
{
    if (h == nullptr || *h == nullptr)
        return CM_ERR_INVALID_ARG;
    return pthread_mutex_lock(asMutex(h)) == 0 ? CM_OK : CM_ERR_SYSTEM_CALL;
}

StatusCode ComPthreadMutexUnlock(void** h)
{
    if (h == nullptr || *h == nullptr)
        return CM_ERR_INVALID_ARG;
    return pthread_mutex_unlock(asMutex(h)) == 0 ? CM_OK : CM_ERR_SYSTEM_CALL;
}

StatusCode ComPthreadMutexDestroy(void** h)
{
    if (h == nullptr || *h == nullptr)
        return CM_ERR_INVALID_ARG;
    // On failure, for instance because the mutex is locked, the memory and the handle are kept.
    if (pthread_mutex_destroy(asMutex(h)) != 0)
        return CM_ERR_SYSTEM_CALL;
    delete asMutex(h);
    *h = nullptr;
    return CM_OK;
}

StatusCode ComPthreadCondInit(void** h)
{
    if (h == nullptr || *h != nullptr)
        return CM_ERR_INVALID_ARG;
    auto* c = new (std::nothrow) pthread_cond_t;
    if (!c)
        return CM_ERR_NO_MEMORY;
    if (pthread_cond_init(c, nullptr) != 0) {
        delete c;
        return CM_ERR_SYSTEM_CALL;
    }
    *h = c;
    return CM_OK;
}

StatusCode ComPthreadCondDestroy(void** h)
{
    if (h == nullptr || *h == nullptr)
        return CM_ERR_INVALID_ARG;
    if (pthread_cond_destroy(asCond(h)) != 0)
        return CM_ERR_SYSTEM_CALL;
    delete asCond(h);
    *h = nullptr;
    return CM_OK;
}

StatusCode ComPthreadCreate(ComPthreadRecord** rec, ComPthreadStartRoutine start, void* arg)
{
    if (rec == nullptr || start == nullptr)
        return CM_ERR_INVALID_ARG;
    auto* r = new (std::nothrow) ComPthreadRecord{};
    if (!r) {
        *rec = nullptr;
        return CM_ERR_NO_MEMORY;
    }
    // A record whose thread never started is freed here, so that no later join can wait on
    // a thread that does not exist.
    auto fail = [&](StatusCode code) {
        freeRecord(r);
        *rec = nullptr;
        return code;
    };
    StatusCode code = ComPthreadMutexInit(&r->m_pFlagMutex);
    if (code == CM_OK)
        code = ComPthreadMutexInit(&r->m_pStateMutex);
    if (code == CM_OK)
        code = ComPthreadCondInit(&r->m_pEndCond);
    if (code != CM_OK)
        return fail(code);
    r->m_uiWaiting = 0;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return fail(CM_ERR_SYSTEM_CALL);
    // A detached thread cannot be joined with pthread_join; its system resources are released when
    // it ends, and the record's end flag tells the waiter.
    if (pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) != 0) {
        pthread_attr_destroy(&attr);
        return fail(CM_ERR_SYSTEM_CALL);
    }
    // The record is visible to the caller before the thread can reach ComPthreadSetLast.
    *rec = r;
    const int created = pthread_create(&r->m_thread, &attr, start, arg);
    pthread_attr_destroy(&attr);
    if (created != 0)
        return fail(CM_ERR_SYSTEM_CALL);
    return CM_OK;
}

StatusCode ComPthreadEndWithTimeout(ComPthreadRecord** rec, uint32_t ms, int32_t* status)
{
    if (rec == nullptr || *rec == nullptr || status == nullptr)
        return CM_ERR_INVALID_ARG;
    ComPthreadRecord* r = *rec;
    const bool unlimited = ms == CM_WAIT_FOREVER;
    // A limit is counted in whole 50 ms steps, not read from a clock: with ms = 120 the checks see
    // 0, 50, 100 and 150, so it gives up after three sleeps. With ms = 0 it looks at the flag
    // once.
    const uint32_t step = unlimited ? 1000 : 50;
    uint64_t elapsed = 0;

    if (ComPthreadMutexLock(&r->m_pStateMutex) != CM_OK)
        return CM_ERR_SYSTEM_CALL;
    if (ComPthreadMutexLock(&r->m_pFlagMutex) != CM_OK) {
        ComPthreadMutexUnlock(&r->m_pStateMutex);
        return CM_ERR_SYSTEM_CALL;
    }
    while (r->m_uiEndFlag != 1) {
        if (!unlimited && elapsed >= ms) {
            ComPthreadMutexUnlock(&r->m_pFlagMutex);
            ComPthreadMutexUnlock(&r->m_pStateMutex);
            *status = CM_THREAD_RUNNING;
            return CM_OK;
        }
        ComPthreadMutexUnlock(&r->m_pFlagMutex);
        r->m_uiWaiting = 1;
        if (unlimited) {
            timespec until {};
            clock_gettime(CLOCK_REALTIME, &until);
            until.tv_sec += 1;
            // The wait releases the state mutex, so the ending thread can get in and signal. The
            // result is not needed, since the loop tests the flag again; the one-second deadline
            // brings the waiter to the cancellation point below.
            pthread_cond_timedwait(asCond(&r->m_pEndCond), asMutex(&r->m_pStateMutex), &until);
        } else {
            // Sleep holding the state mutex: a thread that ends meanwhile waits for it in
            // ComPthreadSetLast.
            ComSleep(step);
        }
        r->m_uiWaiting = 0;
        ComPthreadMutexUnlock(&r->m_pStateMutex);
        // Both mutexes are free here; a waiter cancelled while holding one would leave it locked
        // for the ending thread.
        passCancellationPoint();
        elapsed += step;
        ComPthreadMutexLock(&r->m_pStateMutex);
        ComPthreadMutexLock(&r->m_pFlagMutex);
    }
    r->m_uiEndFlag = 0;
    ComPthreadMutexUnlock(&r->m_pFlagMutex);
    ComPthreadMutexUnlock(&r->m_pStateMutex);
    *status = CM_THREAD_ENDED;

    // ComPthreadSetLast holds the state mutex until its last step, so once the flag was seen under
    // that mutex the thread is done with the record.
    StatusCode code = ComPthreadMutexDestroy(&r->m_pFlagMutex);
    if (code == CM_OK)
        code = ComPthreadMutexDestroy(&r->m_pStateMutex);
    if (code == CM_OK)
        code = ComPthreadCondDestroy(&r->m_pEndCond);
    if (code != CM_OK)
        return code;
    delete r;
    *rec = nullptr;
    return CM_OK;
}

StatusCode ComPthreadSetFirst(void)
{
    int old = 0;
    // A request made by ComPthreadCancel now stays pending until the thread opens a window for it,
    // as in ComPthreadTestcancel.
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
    return CM_OK;
}

// Must be the thread's last use of the record: once the state mutex is released, a waiter may
// delete it.
StatusCode ComPthreadSetLast(ComPthreadRecord* rec)
{
    if (rec == nullptr)
        return CM_ERR_INVALID_ARG;
    ComPthreadMutexLock(&rec->m_pStateMutex);
    ComPthreadMutexLock(&rec->m_pFlagMutex);
    rec->m_uiEndFlag = 1;
    ComPthreadMutexUnlock(&rec->m_pFlagMutex);
    if (rec->m_uiWaiting)
        pthread_cond_signal(asCond(&rec->m_pEndCond));
    ComPthreadMutexUnlock(&rec->m_pStateMutex);
    return CM_OK;
}

StatusCode ComPthreadTestcancel(void)
{
    passCancellationPoint();
    return CM_OK;
}

StatusCode ComPthreadCancel(ComPthreadRecord* rec)
{
    if (rec == nullptr)
        return CM_ERR_INVALID_ARG;
    return pthread_cancel(rec->m_thread) == 0 ? CM_OK : CM_ERR_SYSTEM_CALL;
}

StatusCode ComSleep(uint32_t ms)
{
    // 1500 ms becomes 1 s and 500000000 ns. A signal can cut the sleep short; the loop then sleeps
    // the time that remains.
    timespec req {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    timespec rem {};
    while (nanosleep(&req, &rem) != 0 && errno == EINTR)
        req = rem;
    return CM_OK;
}

void* ComCreateAutoPool(void)
{
    // Null when memory runs out; ComDeleteAutoPool accepts that null.
    return new (std::nothrow) AutoPoolToken;
}

StatusCode ComDeleteAutoPool(void* pool)
{
    if (pool != nullptr)
        delete static_cast<AutoPoolToken*>(pool);
    return CM_OK;
}
