// A discovery thread and its record.
#include "CZQAGENT_THREAD_ITEM.h"

#include "AgentLog.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

// Ties a discovery function to a POSIX thread whose life ends with its item. Start returns after
// signal_start, and the item's destructor requests a stop, waits for signal_end and joins. The
// function must send both signals itself when it ends normally; run sends them only for an
// escaping exception.
CZQAGENT_ThreadRecord::~CZQAGENT_ThreadRecord() = default;

CZQAGENT_THREAD_ITEM::~CZQAGENT_THREAD_ITEM()
{
    // Held during the whole wait below, so the thread must not need this lock before it sends its
    // end signal.
    std::lock_guard<std::mutex> lock(thread_item_mutex);
    if (m_created) {
        Cancel();
        signal_end.wait_signal();
        ::pthread_join(tid, nullptr);
    }
}

int CZQAGENT_THREAD_ITEM::Start(Function function)
{
    m_function = function;
    const int error = ::pthread_create(&tid, nullptr, &CZQAGENT_THREAD_ITEM::run, this);
    if (error != 0) {
        nimbrelLog() << "discovery: a thread could not be created:" << std::strerror(error);
        status.store(kThreadFinished);
        signal_end.send_signal();
        return error;
    }
    m_created = true;
    signal_start.wait_signal();
    return 0;
}

void* CZQAGENT_THREAD_ITEM::run(void* argument)
{
    auto* item = static_cast<CZQAGENT_THREAD_ITEM*>(argument);
    try {
        item->m_function(item);
    } catch (const std::exception& e) {
        // Whoever waits for this thread must not wait for ever.
        nimbrelLog() << "discovery: a thread ended by an exception:" << e.what();
        // Stored before the signals, so a waiter that wakes up already reads the finished state.
        item->status.store(kThreadFinished);
        item->signal_start.send_signal();
        item->signal_end.send_signal();
    }
    return nullptr;
}

bool CZQAGENT_THREAD_ITEM::Over() const
{
    const int now = status.load();
    if (now == kThreadFinished || now == kThreadCancelled)
        return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return false;
}
