// One POSIX thread of the discovery with its record, its state and its start and end signals.
// Cancel is a stop request that the thread reads at its own cancellation points; it then runs
// its clean-up and ends as cancelled. Releasing the item stops the thread, waits for its end
// signal and joins it.
#pragma once

#include "CZQR_SIGNAL.h"

#include <pthread.h>

#include <atomic>
#include <memory>
#include <mutex>

class CZQAGENT_THREAD_LIST;

// The record a thread works on (its "user data"); each kind of thread derives its own.
struct CZQAGENT_ThreadRecord {
    virtual ~CZQAGENT_ThreadRecord();
};

enum : int {
    kThreadCreated = 0,
    kThreadFinished = 1,
    kThreadRunning = 2,
    kThreadCancelled = 3,
};

class CZQAGENT_THREAD_ITEM {
public:
    using Function = void (*)(CZQAGENT_THREAD_ITEM* item);

    CZQAGENT_THREAD_ITEM() = default;
    ~CZQAGENT_THREAD_ITEM();
    CZQAGENT_THREAD_ITEM(const CZQAGENT_THREAD_ITEM&) = delete;
    CZQAGENT_THREAD_ITEM& operator=(const CZQAGENT_THREAD_ITEM&) = delete;

    // A fresh, value-initialised record of type Record; status 0.
    template <class Record>
    Record* setSize()
    {
        auto record = std::make_unique<Record>();
        Record* raw = record.get();
        userdata = std::move(record);
        status.store(kThreadCreated);
        return raw;
    }
    template <class Record>
    Record& userData() const
    {
        return static_cast<Record&>(*userdata);
    }

    // Creates the thread running `function(this)` and returns once it has given its start
    // signal; 0, or the creation error, after which the item counts as finished (status 1, end
    // signal sent) so that nothing waits for it.
    int Start(Function function);
    void Cancel() { m_stopRequested.store(true); }
    bool stopRequested() const { return m_stopRequested.load(); }
    // YES for status 1 or 3; for 0 or 2 pauses 100 ms and answers NO.
    bool Over() const;
    int Status() const { return status.load(); }
    void SetStatus(int value) { status.store(value); }

    void Lock() { thread_item_mutex.lock(); }
    void UnLock() { thread_item_mutex.unlock(); }

    CZQR_SIGNAL signal_start;
    CZQR_SIGNAL signal_end;

private:
    friend class CZQAGENT_THREAD_LIST;
    static void* run(void* item);

    std::mutex thread_item_mutex;
    pthread_t tid {};
    bool m_created = false;
    std::unique_ptr<CZQAGENT_THREAD_ITEM> next;
    std::atomic<int> status {kThreadCreated};
    std::unique_ptr<CZQAGENT_ThreadRecord> userdata;
    Function m_function = nullptr;
    std::atomic<bool> m_stopRequested {false};
};
