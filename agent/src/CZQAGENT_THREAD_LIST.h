// A locked list of discovery threads. The list owns its items; releasing it stops every thread
// and joins it.
#pragma once

#include "CZQAGENT_THREAD_ITEM.h"

#include <memory>
#include <mutex>

class CZQAGENT_THREAD_LIST {
public:
    CZQAGENT_THREAD_LIST() = default;
    ~CZQAGENT_THREAD_LIST();   // under the list's lock: every item stopped, then released
    CZQAGENT_THREAD_LIST(const CZQAGENT_THREAD_LIST&) = delete;
    CZQAGENT_THREAD_LIST& operator=(const CZQAGENT_THREAD_LIST&) = delete;

    // A new item with a fresh record of type Record, inserted after the current item (or as the
    // first one); it becomes the current item.
    template <class Record>
    CZQAGENT_THREAD_ITEM* addItem()
    {
        CZQAGENT_THREAD_ITEM* item = insert();
        item->setSize<Record>();
        return item;
    }

    // YES when no item has status 0 or 2; otherwise pauses 10 ms and answers NO.
    bool AllOver() const;
    void AllCancel();   // every item, each under its own lock
    size_t Count() const;
    CZQAGENT_THREAD_ITEM* First() const { return top.get(); }
    static CZQAGENT_THREAD_ITEM* Next(const CZQAGENT_THREAD_ITEM* item) { return item->next.get(); }

    void Lock() { thread_list_mutex.lock(); }
    void UnLock() { thread_list_mutex.unlock(); }

private:
    CZQAGENT_THREAD_ITEM* insert();

    std::unique_ptr<CZQAGENT_THREAD_ITEM> top;
    CZQAGENT_THREAD_ITEM* current = nullptr;
    std::mutex thread_list_mutex;
};
