// The list of discovery threads.
#include "CZQAGENT_THREAD_LIST.h"

#include <chrono>
#include <thread>

// Owns the discovery threads as a chain of items and stops them as a group. AllCancel only places
// the requests; the waiting and joining happen when an item is destroyed, which the destructor
// does one by one. AllOver is suited to a polling loop because it pauses before each negative
// answer.
CZQAGENT_THREAD_LIST::~CZQAGENT_THREAD_LIST()
{
    std::lock_guard<std::mutex> lock(thread_list_mutex);
    // Every thread is told first, so that they stop together rather than one after the other.
    AllCancel();
    while (top)
        top = std::move(top->next);
}

CZQAGENT_THREAD_ITEM* CZQAGENT_THREAD_LIST::insert()
{
    auto item = std::make_unique<CZQAGENT_THREAD_ITEM>();
    CZQAGENT_THREAD_ITEM* raw = item.get();
    // The current item is the one inserted last, so the chain keeps the order of insertion and the
    // other branch serves the first item.
    if (current) {
        item->next = std::move(current->next);
        current->next = std::move(item);
    } else {
        item->next = std::move(top);
        top = std::move(item);
    }
    current = raw;
    return raw;
}

bool CZQAGENT_THREAD_LIST::AllOver() const
{
    // The first unfinished item settles the answer, and an empty list counts as over.
    for (const CZQAGENT_THREAD_ITEM* item = top.get(); item; item = item->next.get()) {
        const int status = item->Status();
        if (status == kThreadCreated || status == kThreadRunning) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return false;
        }
    }
    return true;
}

void CZQAGENT_THREAD_LIST::AllCancel()
{
    for (CZQAGENT_THREAD_ITEM* item = top.get(); item; item = item->next.get()) {
        item->Lock();
        item->Cancel();
        item->UnLock();
    }
}

size_t CZQAGENT_THREAD_LIST::Count() const
{
    size_t count = 0;
    for (const CZQAGENT_THREAD_ITEM* item = top.get(); item; item = item->next.get())
        ++count;
    return count;
}
