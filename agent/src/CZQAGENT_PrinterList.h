// A locked list of discovered devices with a cursor. The list owns its items. Its operations
// take no lock themselves: callers hold Lock() around a walk or a change.
#pragma once

#include "CZQAGENT_PrinterItem.h"

#include <memory>
#include <mutex>

class CZQAGENT_PrinterList {
public:
    CZQAGENT_PrinterList() = default;
    ~CZQAGENT_PrinterList();
    CZQAGENT_PrinterList(const CZQAGENT_PrinterList&) = delete;
    CZQAGENT_PrinterList& operator=(const CZQAGENT_PrinterList&) = delete;

    void Lock();
    void UnLock();
    int mutexStatus() const { return m_mutexStatus; }   // 1 while locked

    void GoTop();                                        // cursor to the first item
    void GoNext();                                       // cursor to the next item, when there is a cursor
    bool NoData() const { return Current == nullptr; }   // no cursor
    CZQAGENT_PrinterItem* Get_Current() const { return Current; }
    CZQAGENT_PrinterItem* First() const { return Top.get(); }
    static CZQAGENT_PrinterItem* Next(const CZQAGENT_PrinterItem* item) { return item->next.get(); }
    size_t Count() const;

    void Clear();                    // releases every item
    CZQAGENT_PrinterItem* Add();     // appends a new item and puts the cursor on it
    // Removes the cursor's item; the cursor then stands on the new first item (when the first
    // item was removed) or on the removed item's predecessor.
    void Delete();
    // Puts the cursor on `item` when it is in this list.
    bool MoveTo(const CZQAGENT_PrinterItem* item);

    // The first item with that key or MAC text; the cursor stays where it is.
    CZQAGENT_PrinterItem* Find(const char* key) const;
    CZQAGENT_PrinterItem* FindMAC(const char* mac) const;

private:
    std::unique_ptr<CZQAGENT_PrinterItem> Top;
    CZQAGENT_PrinterItem* Current = nullptr;
    std::mutex pList_mutex;
    int m_mutexStatus = 0;
};
