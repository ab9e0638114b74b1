// Worker threads with their end records, mutexes, condition variables, sleeps and pool scopes.
#pragma once

#include <Brask/BraskExport.h>
#include <Brask/StatusCode.h>

#include <pthread.h>

#include <cstdint>

// End record of one worker thread, made by ComPthreadCreate and freed by the
// ComPthreadEndWithTimeout that sees the thread's end. Lock order: state mutex, then flag mutex.
struct ComPthreadRecord {
    pthread_t m_thread;
    void* m_pFlagMutex;    // guards the end flag
    void* m_pStateMutex;   // guards the record and the joiner's wait
    void* m_pEndCond;      // signalled when the thread ends while a joiner waits
    uint32_t m_uiEndFlag;  // 1 once the thread has called ComPthreadSetLast
    uint32_t m_uiWaiting;  // 1 while a joiner is inside one of its waits
};

using ComPthreadStartRoutine = void* (*)(void*);

// Join results written to *status by ComPthreadEndWithTimeout.
constexpr int32_t CM_THREAD_ENDED = 0;
constexpr int32_t CM_THREAD_RUNNING = 2;
// Time-out value meaning "no limit".
constexpr uint32_t CM_WAIT_FOREVER = 0xFFFFFFFFu;

BRASK_API StatusCode ComPthreadMutexInit(void** h);
BRASK_API StatusCode ComPthreadMutexLock(void** h);
BRASK_API StatusCode ComPthreadMutexUnlock(void** h);
BRASK_API StatusCode ComPthreadMutexDestroy(void** h);
BRASK_API StatusCode ComPthreadCondInit(void** h);
BRASK_API StatusCode ComPthreadCondDestroy(void** h);

// Starts a detached thread running start(arg). On failure *rec is left null.
BRASK_API StatusCode ComPthreadCreate(ComPthreadRecord** rec, ComPthreadStartRoutine start, void* arg);
// Waits at most `ms` (CM_WAIT_FOREVER: no limit) for the thread's ComPthreadSetLast.
// *status = CM_THREAD_ENDED (record freed, *rec null) or CM_THREAD_RUNNING (record kept).
BRASK_API StatusCode ComPthreadEndWithTimeout(ComPthreadRecord** rec, uint32_t ms, int32_t* status);
BRASK_API StatusCode ComPthreadSetFirst(void);
BRASK_API StatusCode ComPthreadSetLast(ComPthreadRecord* rec);
BRASK_API StatusCode ComPthreadTestcancel(void);
BRASK_API StatusCode ComPthreadCancel(ComPthreadRecord* rec);
BRASK_API StatusCode ComSleep(uint32_t ms);

// Autorelease scopes: a non-null token handed out and taken back, so that thread bodies and
// table-reader calls keep their pool bracket. Nothing is autoreleased on this platform.
BRASK_API void* ComCreateAutoPool(void);
BRASK_API StatusCode ComDeleteAutoPool(void* pool);
