// The one-shot signal.
#include "CZQR_SIGNAL.h"

#include <chrono>

// Both sides work on cond_flg under cond_mutex, so an early signal is not lost, and several
// signals sent before one wait count as one.
void CZQR_SIGNAL::send_signal()
{
    std::lock_guard<std::mutex> lock(cond_mutex);
    cond_flg = 1;
    if (cond_waiting)
        cond_cond.notify_one();
}

void CZQR_SIGNAL::wait_signal()
{
    std::lock_guard<std::mutex> waiter(cond_flg_mutex);
    std::unique_lock<std::mutex> lock(cond_mutex);
    cond_waiting = 1;
    while (!cond_flg)
        cond_cond.wait_for(lock, std::chrono::seconds(1));
    cond_flg = 0;
    cond_waiting = 0;
}
