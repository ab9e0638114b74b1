// A one-shot signal between two threads: a signal sent before anybody waits is kept until the
// next wait takes it.
#pragma once

#include <condition_variable>
#include <mutex>

class CZQR_SIGNAL {
public:
    // Sets the flag and wakes the waiter when one sleeps.
    void send_signal();
    // Returns once the flag is set (looking again at least every second) and clears it.
    void wait_signal();

private:
    std::mutex cond_flg_mutex;   // held by the one waiter, so that a second waiter queues behind it
    std::mutex cond_mutex;       // guards both flags and goes with the condition
    std::condition_variable cond_cond;
    int cond_flg = 0;            // 1 when signalled
    int cond_waiting = 0;        // 1 while a waiter sleeps
};
